#include "tools/vxdir/source_read.h"

#include <archive.h>
#include <archive_entry.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include "tools/vxdir/vxdir_message.h"

const char *base_name(const char *path) {
  const char *slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// A wanted name that begins with '*' matches any name that ends in the
// rest of it: a file whose name holds its year ("2024_Gaz_zcta_national.txt").
static int match_name(const char *name, const char *const *names, int count) {
  const char *base = base_name(name);
  size_t length = strlen(base);
  for (int i = 0; i < count; i++) {
    if (names[i][0] == '*') {
      size_t tail = strlen(names[i] + 1);
      if (length >= tail && strcasecmp(base + length - tail, names[i] + 1) == 0) return i;
    } else if (strcasecmp(base, names[i]) == 0) {
      return i;
    }
  }
  return -1;
}

// A zip member's local header: its MS-DOS date and time, local time, as
// the archive's writer recorded them, and its name.
enum {
  ZIP_LOCAL_SIGNATURE = 0,  // "PK\3\4"
  ZIP_LOCAL_TIME = 10,      // 16 bits: hour << 11 | minute << 5 | second / 2
  ZIP_LOCAL_DATE = 12,      // 16 bits: (year - 1980) << 9 | month << 5 | day
  ZIP_LOCAL_NAME_LENGTH = 26,
  ZIP_LOCAL_NAME = 30,
  // libarchive tells where it began to look for a header: the previous
  // member's data descriptor (12 to 24 bytes) may lie before it.
  ZIP_HEADER_SLACK = 24,
};

static unsigned little_16(const unsigned char *p) { return p[0] | (unsigned)p[1] << 8; }

static time_t dos_time(unsigned date, unsigned clock) {
  struct tm when;
  memset(&when, 0, sizeof when);
  when.tm_year = 80 + (int)(date >> 9);
  when.tm_mon = (int)((date >> 5) & 15) - 1;
  when.tm_mday = (int)(date & 31);
  when.tm_hour = (int)(clock >> 11);
  when.tm_min = (int)((clock >> 5) & 63);
  when.tm_sec = (int)(clock & 31) * 2;
  when.tm_isdst = -1;
  if (when.tm_mon < 0 || when.tm_mon > 11 || when.tm_mday < 1 || when.tm_hour > 23 || when.tm_min > 59) return 0;
  time_t t = mktime(&when);
  return t == (time_t)-1 ? 0 : t;
}

// When the member `name` was written, from its local header in the archive
// open at `fd` on `disk`, found from `at` on; 0 when no header is found or it gives
// no date (the format's zero date included). Read from the file rather
// than through libarchive, whose member times are time_t: 32 bits in
// Debian 12's library of a 32-bit architecture and 64 in Debian 13's,
// which one package serves.
static time_t zip_member_written(Disk *disk, int fd, int64_t at, const char *name) {
  enum { NAME_MAX_READ = 256 };
  size_t name_length = strlen(name);
  if (fd < 0 || at < 0 || name_length > NAME_MAX_READ) return 0;
  unsigned char h[ZIP_HEADER_SLACK + ZIP_LOCAL_NAME + NAME_MAX_READ];
  long got = disk->read_at(fd, h, sizeof h, (uint64_t)at);
  for (long i = 0; i <= ZIP_HEADER_SLACK && i + ZIP_LOCAL_NAME + (long)name_length <= got; i++) {
    const unsigned char *p = h + i;
    if (memcmp(p + ZIP_LOCAL_SIGNATURE, "PK\3\4", 4) != 0) continue;
    if (little_16(p + ZIP_LOCAL_NAME_LENGTH) != name_length) continue;
    if (memcmp(p + ZIP_LOCAL_NAME, name, name_length) != 0) continue;
    return dos_time(little_16(p + ZIP_LOCAL_DATE), little_16(p + ZIP_LOCAL_TIME));
  }
  return 0;
}

// libarchive reads the descriptor the disk opened; the members' dates are
// read from it too.
static int open_archive(source_reader *r) {
  const char *path = r->path.c_str();
  r->fd = r->disk->open_read(path);
  if (r->fd < 0) {
    message("%s: cannot read the archive: Failed to open '%s'", path, path);
    return 0;
  }
  r->archive = archive_read_new();
  archive_read_support_format_zip(r->archive);
  if (archive_read_open_fd(r->archive, r->fd, SOURCE_CHUNK) != ARCHIVE_OK) {
    message("%s: cannot read the archive: %s", path, archive_error_string(r->archive));
    return 0;
  }
  return 1;
}

// Names first, reading after, so the folder is not held open meanwhile.
// A listing that fails part way is told with the system's reason: the
// members it did not reach would otherwise be reported missing.
static int open_folder(source_reader *r) {
  if (r->disk->list(r->path.c_str(), &r->names) != 0) {
    message("%s: %s", r->path.c_str(), strerror(errno));
    return 0;
  }
  return 1;
}

int source_open(source_reader *r, Disk *disk, const char *path, int text) {
  r->disk = disk;
  r->path = path;
  r->fd = -1;
  r->archive = nullptr;
  r->names.clear();
  r->next_name = 0;
  r->at = 0;
  r->written = 0;
  disk_stat info;
  if (disk->stat(path, &info) != 0) {
    message("%s: %s", path, strerror(errno));
    return 0;
  }
  r->kind = info.kind == DISK_FOLDER ? SOURCE_FOLDER : text ? SOURCE_TEXT : SOURCE_ARCHIVE;
  if (r->kind == SOURCE_FOLDER) return open_folder(r);
  if (r->kind == SOURCE_ARCHIVE) return open_archive(r);
  r->names.push_back(base_name(path));
  return 1;
}

static int next_in_archive(source_reader *r, const char *const *names, int count, int *which) {
  struct archive_entry *entry;
  int got;
  while ((got = archive_read_next_header(r->archive, &entry)) == ARCHIVE_OK) {
    const char *shown = archive_entry_pathname(entry);
    *which = match_name(shown, names, count);
    if (*which < 0 || archive_entry_filetype(entry) != AE_IFREG) continue;  // the next header skips its data
    r->shown = shown;
    r->written = zip_member_written(r->disk, r->fd, archive_read_header_position(r->archive), shown);
    return 1;
  }
  if (got == ARCHIVE_EOF) return 0;
  message("%s: cannot read the archive: %s", r->path.c_str(), archive_error_string(r->archive));
  return -1;
}

// A folder's file, or the text file on its own.
static int next_file(source_reader *r, const char *const *names, int count, int *which) {
  if (r->fd >= 0) r->disk->close(r->fd);
  r->fd = -1;
  while (r->next_name < r->names.size()) {
    const std::string &name = r->names[r->next_name++];
    *which = r->kind == SOURCE_TEXT ? 0 : match_name(name.c_str(), names, count);
    if (*which < 0) continue;
    r->file = r->kind == SOURCE_TEXT ? r->path : r->path + "/" + name;
    disk_stat info;
    if (r->disk->stat(r->file.c_str(), &info) != 0) {
      message("%s: %s", r->file.c_str(), strerror(errno));
      return -1;
    }
    if (info.kind != DISK_FILE) continue;
    r->fd = r->disk->open_read(r->file.c_str());
    if (r->fd < 0) {
      message("%s: %s", r->file.c_str(), strerror(errno));
      return -1;
    }
    r->shown = name;
    r->written = info.written;
    r->at = 0;
    return 1;
  }
  return 0;
}

int source_next(source_reader *r, const char *const *names, int count, int *which) {
  if (r->chunk.empty()) r->chunk.resize(SOURCE_CHUNK);
  if (r->kind == SOURCE_ARCHIVE) return next_in_archive(r, names, count, which);
  return next_file(r, names, count, which);
}

long source_chunk(source_reader *r, long line) {
  long got;
  if (r->kind == SOURCE_ARCHIVE) {
    got = archive_read_data(r->archive, r->chunk.data(), r->chunk.size());
    if (got < 0)
      message("%s: %s line %ld: cannot read the archive: %s", r->path.c_str(), r->shown.c_str(), line,
              archive_error_string(r->archive));
    return got < 0 ? -1 : got;
  }
  do
    got = r->disk->read_at(r->fd, r->chunk.data(), r->chunk.size(), r->at);
  while (got < 0 && errno == EINTR);
  if (got < 0) {
    message("%s: read failed at line %ld", r->file.c_str(), line);
    return -1;
  }
  r->at += (uint64_t)got;
  return got;
}

void source_close(source_reader *r) {
  if (r->archive) archive_read_free(r->archive);
  r->archive = nullptr;
  if (r->fd >= 0) r->disk->close(r->fd);
  r->fd = -1;
}
