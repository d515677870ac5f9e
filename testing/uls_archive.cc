/*
 * Writes a zip archive through libarchive, one member after another; a failed member is noted and
 * the rest are still tried, with one error text given at the end.
 */
#include "testing/uls_archive.h"

#include <archive.h>
#include <archive_entry.h>

int write_uls_archive(const char *path, const std::vector<archive_member> &members, time_t written,
                      std::string *error) {
  struct archive *zip = archive_write_new();
  archive_write_set_format_zip(zip);
  archive_write_zip_set_compression_deflate(zip);
  if (archive_write_open_filename(zip, path) != ARCHIVE_OK) {
    *error = archive_error_string(zip);
    archive_write_free(zip);
    return 0;
  }
  int ok = 1;
  for (const archive_member &m : members) {
    struct archive_entry *entry = archive_entry_new();
    archive_entry_set_pathname(entry, m.name);
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    // The size must be set before the header is written, as the data is held to it.
    archive_entry_set_size(entry, (la_int64_t)m.bytes->size());
    if (written != 0) archive_entry_set_mtime(entry, written, 0);
    if (archive_write_header(zip, entry) != ARCHIVE_OK ||
        archive_write_data(zip, m.bytes->data(), m.bytes->size()) != (la_ssize_t)m.bytes->size())
      ok = 0;
    archive_entry_free(entry);
  }
  // Closing writes the zip's central directory, so a failure here spoils the archive too.
  if (archive_write_close(zip) != ARCHIVE_OK) ok = 0;
  // The text belongs to `zip`, so it is copied before the free.
  if (!ok) *error = archive_error_string(zip) ? archive_error_string(zip) : "write failed";
  archive_write_free(zip);
  return ok;
}
