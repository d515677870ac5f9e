/*
 * Makes zip archives with libarchive and catches messages in a temporary file. The message stream
 * is one global, so only one catcher should live at a time.
 */
#include "tools/vxdir/vxdir_test_files.h"

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

#include "tools/vxdir/vxdir_message.h"

// Returns void because ASSERT_EQ leaves the function with a plain return.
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
    // The size goes into the entry before its header is written; the data follows.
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
  // Resets the stream before closing it, so that no later message goes to a closed file.
  set_message_stream(nullptr);
  fclose(stream);
}

// Reads from the start to the end, so a second call returns the earlier messages too.
std::string message_catcher::text() {
  fflush(stream);
  std::string bytes;
  rewind(stream);
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, stream)) > 0) bytes.append(buffer, got);
  return bytes;
}
