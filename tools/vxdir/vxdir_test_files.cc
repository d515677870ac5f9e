#include "tools/vxdir/vxdir_test_files.h"

#include "testing/run_program.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "tools/vxdir/vxdir_message.h"

scratch_folder::scratch_folder() {
  const char *base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vxdir_test_XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  root = name.data();
}

std::vector<std::string> scratch_folder::names() const {
  std::vector<std::string> found;
  DIR *folder = opendir(root.c_str());
  if (!folder) return found;
  struct dirent *item;
  while ((item = readdir(folder)) != nullptr) {
    std::string name = item->d_name;
    if (name != "." && name != "..") found.push_back(name);
  }
  closedir(folder);
  std::sort(found.begin(), found.end());
  return found;
}

static void remove_tree(const std::string &path) {
  DIR *folder = opendir(path.c_str());
  if (folder) {
    struct dirent *item;
    while ((item = readdir(folder)) != nullptr) {
      std::string name = item->d_name;
      if (name == "." || name == "..") continue;
      remove_tree(path + "/" + name);
    }
    closedir(folder);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

scratch_folder::~scratch_folder() { remove_tree(root); }

void write_file(const std::string &path, const std::string &bytes) {
  FILE *out = fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr) << path;
  fwrite(bytes.data(), 1, bytes.size(), out);
  fclose(out);
}

std::string read_file(const std::string &path) {
  std::string bytes;
  FILE *in = fopen(path.c_str(), "rb");
  if (!in) return bytes;
  char buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, got);
  fclose(in);
  return bytes;
}

void write_zip(const std::string &path, const member_list &members) {
  struct archive *zip = archive_write_new();
  archive_write_set_format_zip(zip);
  archive_write_zip_set_compression_deflate(zip);
  ASSERT_EQ(archive_write_open_filename(zip, path.c_str()), ARCHIVE_OK) << archive_error_string(zip);
  for (const auto &member : members) {
    struct archive_entry *entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.first.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, (la_int64_t)member.second.size());
    archive_write_header(zip, entry);
    archive_write_data(zip, member.second.data(), member.second.size());
    archive_entry_free(entry);
  }
  archive_write_close(zip);
  archive_write_free(zip);
}

message_catcher::message_catcher() : stream(tmpfile()) { set_message_stream(stream); }

message_catcher::~message_catcher() {
  set_message_stream(nullptr);
  fclose(stream);
}

std::string message_catcher::text() {
  fflush(stream);
  std::string bytes;
  rewind(stream);
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, stream)) > 0) bytes.append(buffer, got);
  return bytes;
}

run_result run_vxdir(const std::vector<std::string> &arguments) {
  program_options options;
  options.port_pipe = false;
  char cwd[4096];
  std::string here = getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
  // Run where the test runs, so that relative names mean the same to both.
  program_result r = run_program(VXDIR_BINARY, arguments, here, options);
  run_result result = {r.signal != 0 ? 128 + r.signal : r.status, r.out, r.err};
  return result;
}
