#include "testing/vxdir_test_files.h"

#include <gtest/gtest.h>

#include "testing/uls_archive.h"
#include "tools/vxdir/vxdir_message.h"

void write_zip(const std::string &path, const member_list &members, time_t written) {
  std::vector<archive_member> listed;
  for (const auto &member : members) listed.push_back({member.first.c_str(), &member.second});
  std::string error;
  ASSERT_EQ(write_uls_archive(path.c_str(), listed, written, &error), 1) << path << ": " << error;
}

message_catcher::message_catcher() : stream(tmpfile()) { set_message_stream(stream); }

message_catcher::~message_catcher() {
  set_message_stream(nullptr);
  fclose(stream);
}

std::string stream_text(FILE *stream) {
  fflush(stream);
  std::string bytes;
  rewind(stream);
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, stream)) > 0) bytes.append(buffer, got);
  return bytes;
}

std::string message_catcher::text() { return stream_text(stream); }
