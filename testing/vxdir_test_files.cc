#include "testing/vxdir_test_files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "testing/uls_archive.h"

void write_zip(const std::string &path, const member_list &members, time_t written) {
  std::vector<archive_member> listed;
  for (const auto &member : members) listed.push_back({member.first.c_str(), &member.second});
  std::string error;
  ASSERT_EQ(write_uls_archive(path.c_str(), listed, written, &error), 1) << path << ": " << error;
}

// Standard error goes to a file of the catcher's while it lives, and back
// where it went after.
message_catcher::message_catcher() : stream(tmpfile()), saved(-1) {
  fflush(stderr);
  saved = dup(STDERR_FILENO);
  dup2(fileno(stream), STDERR_FILENO);
}

message_catcher::~message_catcher() {
  fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  fclose(stream);
}

// Read where it lies, so that what is written after goes on after it.
std::string stream_text(FILE *stream) {
  fflush(stream);
  std::string bytes;
  char buffer[4096];
  ssize_t got;
  while ((got = pread(fileno(stream), buffer, sizeof buffer, (off_t)bytes.size())) > 0)
    bytes.append(buffer, (size_t)got);
  return bytes;
}

std::string message_catcher::text() {
  fflush(stderr);
  return stream_text(stream);
}
