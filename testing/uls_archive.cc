#include "testing/uls_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <stdint.h>
#include <stdio.h>

// Where the zip format keeps a member's date and time (MS-DOS form, local
// time): in its local header and in its central directory entry.
enum {
  LOCAL_TIME = 10,             // then the date, 2 bytes each, low byte first
  CENTRAL_TIME = 12,
  CENTRAL_NAME_LENGTH = 28,    // then the extra field's and the comment's lengths
  CENTRAL_LOCAL_OFFSET = 42,
  CENTRAL_HEADER = 46,
  END_ENTRIES = 10,
  END_CENTRAL_OFFSET = 16,
  END_RECORD = 22,
};

static unsigned get_16(const std::string &b, size_t at) {
  return (unsigned)(unsigned char)b[at] | (unsigned)(unsigned char)b[at + 1] << 8;
}

static uint32_t get_32(const std::string &b, size_t at) { return get_16(b, at) | (uint32_t)get_16(b, at + 2) << 16; }

static void put_16(std::string *b, size_t at, unsigned value) {
  (*b)[at] = (char)(value & 0xFF);
  (*b)[at + 1] = (char)(value >> 8 & 0xFF);
}

// Gives every member of the zip at `path` the time `written`, written into
// the headers here: libarchive's archive_entry_set_mtime takes a time_t,
// 32 bits in Debian 12's library of a 32-bit architecture, where a build
// with 64-bit time would hand it a time it reads wrongly.
static int date_members(const char *path, time_t written) {
  struct tm day;
  if (!localtime_r(&written, &day) || day.tm_year < 80) return 0;
  unsigned date = (unsigned)((day.tm_year - 80) << 9 | (day.tm_mon + 1) << 5 | day.tm_mday);
  unsigned clock = (unsigned)(day.tm_hour << 11 | day.tm_min << 5 | day.tm_sec / 2);
  std::string b;
  FILE *f = fopen(path, "rb");
  if (!f) return 0;
  char chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) b.append(chunk, got);
  fclose(f);
  if (b.size() < END_RECORD) return 0;
  size_t end = b.rfind(std::string("PK\5\6", 4));
  if (end == std::string::npos || end + END_RECORD > b.size()) return 0;
  size_t at = get_32(b, end + END_CENTRAL_OFFSET);
  for (unsigned n = get_16(b, end + END_ENTRIES); n > 0; n--) {
    if (at + CENTRAL_HEADER > b.size() || b.compare(at, 4, "PK\1\2", 4) != 0) return 0;
    size_t local = get_32(b, at + CENTRAL_LOCAL_OFFSET);
    if (local + LOCAL_TIME + 4 > b.size() || b.compare(local, 4, "PK\3\4", 4) != 0) return 0;
    put_16(&b, at + CENTRAL_TIME, clock);
    put_16(&b, at + CENTRAL_TIME + 2, date);
    put_16(&b, local + LOCAL_TIME, clock);
    put_16(&b, local + LOCAL_TIME + 2, date);
    at += CENTRAL_HEADER + get_16(b, at + CENTRAL_NAME_LENGTH) + get_16(b, at + CENTRAL_NAME_LENGTH + 2) +
          get_16(b, at + CENTRAL_NAME_LENGTH + 4);
  }
  f = fopen(path, "wb");
  if (!f) return 0;
  int ok = fwrite(b.data(), 1, b.size(), f) == b.size();
  return fclose(f) == 0 && ok;
}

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
    archive_entry_set_size(entry, (la_int64_t)m.bytes->size());
    if (archive_write_header(zip, entry) != ARCHIVE_OK ||
        archive_write_data(zip, m.bytes->data(), m.bytes->size()) != (la_ssize_t)m.bytes->size())
      ok = 0;
    archive_entry_free(entry);
  }
  if (archive_write_close(zip) != ARCHIVE_OK) ok = 0;
  if (!ok) *error = archive_error_string(zip) ? archive_error_string(zip) : "write failed";
  archive_write_free(zip);
  if (ok && written != 0 && !date_members(path, written)) {
    *error = "cannot date the members";
    return 0;
  }
  return ok;
}
