#include "tools/vxdir/uls_input.h"

#include <archive.h>
#include <archive_entry.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <string>
#include <vector>

#include "tools/vxdir/vxdir_message.h"

enum { READ_CHUNK = 256 * 1024, PROGRESS_EVERY = 1 << 17 };

// Cuts a member's bytes into physical lines for its gatherer. A line that
// crosses a chunk boundary is carried over in `carry`.
struct line_splitter {
  line_gatherer gatherer;
  std::string carry;
  const char *source;
  const char *member;
  uls_member *taker;
  int progress;  // show a line count on standard error
  int failed;    // a message has been given
};

static int too_long(line_splitter *s) {
  message("%s: %s line %ld: longer than %d bytes", s->source, s->member, s->gatherer.line_number + 1,
          ROW_LINE_MAX);
  s->failed = 1;
  return 0;
}

static void show_progress(line_splitter *s, int done) {
  if (!s->progress) return;
  if (!done && s->gatherer.line_number % PROGRESS_EVERY != 0) return;
  fprintf(stderr, "\r%s %s: %ld lines%s", s->source, s->member, s->gatherer.line_number, done ? "\n" : "");
}

static int split_line(line_splitter *s, const char *line, size_t n) {
  if (n > ROW_LINE_MAX) return too_long(s);
  if (!gather_line(&s->gatherer, line, n)) {
    s->failed = 1;
    return 0;
  }
  show_progress(s, 0);
  return 1;
}

static int split_chunk(line_splitter *s, const char *data, size_t n) {
  const char *p = data;
  const char *end = data + n;
  const char *newline;
  while ((newline = (const char *)memchr(p, '\n', (size_t)(end - p))) != nullptr) {
    size_t length = (size_t)(newline - p);
    if (!s->carry.empty()) {
      if (s->carry.size() + length > ROW_LINE_MAX) return too_long(s);
      s->carry.append(p, length);
      int ok = split_line(s, s->carry.data(), s->carry.size());
      s->carry.clear();
      if (!ok) return 0;
    } else if (!split_line(s, p, length)) {
      return 0;
    }
    p = newline + 1;
  }
  if (s->carry.size() + (size_t)(end - p) > ROW_LINE_MAX) return too_long(s);
  s->carry.append(p, (size_t)(end - p));
  return 1;
}

static int split_end(line_splitter *s) {
  if (!s->carry.empty()) {
    int ok = split_line(s, s->carry.data(), s->carry.size());
    s->carry.clear();
    if (!ok) return 0;
  }
  if (!gather_finish(&s->gatherer)) {
    s->failed = 1;
    return 0;
  }
  s->taker->lines = s->gatherer.tally;
  show_progress(s, 1);
  return 1;
}

static const char *base_name(const char *path) {
  const char *slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The listed member a file name stands for, or null.
static uls_member *match_member(const char *name, uls_member *members, int count) {
  const char *base = base_name(name);
  for (int i = 0; i < count; i++)
    if (strcasecmp(base, members[i].name) == 0) return &members[i];
  return nullptr;
}

// `shown` is the member's name as the archive or folder spells it.
static void start_splitter(line_splitter *s, const char *source, const char *shown, uls_member *member,
                           int progress) {
  gather_start(&s->gatherer, member->type, member->handler, member->context);
  s->carry.clear();
  s->source = source;
  s->member = shown;
  s->taker = member;
  s->progress = progress;
  member->source = source;
  member->shown = shown;
  s->failed = 0;
}

static int claim(const char *source, uls_member *member) {
  if (member->found) {
    message("%s: holds %s twice (names differ only in case?)", source, member->name);
    return 0;
  }
  member->found = 1;
  return 1;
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
static int read_archive(Disk *disk, const char *path, uls_member *members, int count, int progress) {
  int fd = disk->open_read(path);
  if (fd < 0) {
    message("%s: cannot read the archive: Failed to open '%s'", path, path);
    return 0;
  }
  struct archive *archive = archive_read_new();
  archive_read_support_format_zip(archive);
  if (archive_read_open_fd(archive, fd, READ_CHUNK) != ARCHIVE_OK) {
    message("%s: cannot read the archive: %s", path, archive_error_string(archive));
    archive_read_free(archive);
    disk->close(fd);
    return 0;
  }
  std::vector<char> buffer(READ_CHUNK);
  line_splitter splitter;
  struct archive_entry *entry;
  int ok = 1;
  int r;
  while (ok && (r = archive_read_next_header(archive, &entry)) == ARCHIVE_OK) {
    const char *shown = archive_entry_pathname(entry);
    uls_member *member = match_member(shown, members, count);
    if (!member || archive_entry_filetype(entry) != AE_IFREG) continue;  // the next header skips its data
    if (!claim(path, member)) {
      ok = 0;
      break;
    }
    start_splitter(&splitter, path, shown, member, progress);
    member->written = zip_member_written(disk, fd, archive_read_header_position(archive), shown);
    la_ssize_t got;
    while ((got = archive_read_data(archive, buffer.data(), buffer.size())) > 0)
      if (!split_chunk(&splitter, buffer.data(), (size_t)got)) break;
    if (splitter.failed) {
      ok = 0;
    } else if (got < 0) {
      message("%s: %s line %ld: cannot read the archive: %s", path, shown, splitter.gatherer.line_number + 1,
              archive_error_string(archive));
      ok = 0;
    } else if (!split_end(&splitter)) {
      ok = 0;
    }
  }
  if (ok && r != ARCHIVE_EOF) {
    message("%s: cannot read the archive: %s", path, archive_error_string(archive));
    ok = 0;
  }
  archive_read_free(archive);
  disk->close(fd);
  return ok;
}

static int read_plain_file(Disk *disk, const char *source, const char *name, const char *path, uls_member *member,
                           int progress) {
  int fd = disk->open_read(path);
  if (fd < 0) {
    message("%s: %s", path, strerror(errno));
    return 0;
  }
  std::vector<char> buffer(READ_CHUNK);
  line_splitter splitter;
  start_splitter(&splitter, source, name, member, progress);
  uint64_t at = 0;
  long got;
  int ok = 1;
  while (ok) {
    got = disk->read_at(fd, buffer.data(), buffer.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    at += (uint64_t)got;
    ok = split_chunk(&splitter, buffer.data(), (size_t)got);
  }
  if (ok && got < 0) {
    message("%s: read failed at line %ld", path, splitter.gatherer.line_number + 1);
    ok = 0;
  }
  disk->close(fd);
  return ok && split_end(&splitter);
}

static int read_folder(Disk *disk, const char *path, uls_member *members, int count, int progress) {
  // Names first, reading after, so the folder is not held open meanwhile.
  // A listing that fails part way is told with the system's reason: the
  // members it did not reach would otherwise be reported missing.
  std::vector<std::string> listed;
  if (disk->list(path, &listed) != 0) {
    message("%s: %s", path, strerror(errno));
    return 0;
  }
  std::vector<std::string> names;
  for (const std::string &name : listed)
    if (match_member(name.c_str(), members, count)) names.push_back(name);
  for (const std::string &name : names) {
    std::string file = std::string(path) + "/" + name;
    disk_stat info;
    if (disk->stat(file.c_str(), &info) != 0) {
      message("%s: %s", file.c_str(), strerror(errno));
      return 0;
    }
    if (info.kind != DISK_FILE) continue;
    uls_member *member = match_member(name.c_str(), members, count);
    if (!claim(path, member)) return 0;
    member->written = info.written;
    if (!read_plain_file(disk, path, name.c_str(), file.c_str(), member, progress)) return 0;
  }
  return 1;
}

int read_uls_source(Disk *disk, const char *path, uls_member *members, int count, int progress) {
  for (int i = 0; i < count; i++) {
    members[i].found = 0;
    memset(&members[i].lines, 0, sizeof members[i].lines);
    members[i].written = 0;
  }
  disk_stat info;
  if (disk->stat(path, &info) != 0) {
    message("%s: %s", path, strerror(errno));
    return 0;
  }
  if (info.kind == DISK_FOLDER) return read_folder(disk, path, members, count, progress);
  return read_archive(disk, path, members, count, progress);
}

struct member_stream {
  Disk *disk;
  std::string source, shown, file;
  int fd;
  struct archive *archive;  // null for a file of a folder
  uint64_t at;              // in the file of a folder
  std::vector<char> buffer;
  line_splitter splitter;
  int ended;
};

void stream_close(member_stream *stream) {
  if (!stream) return;
  if (stream->archive) archive_read_free(stream->archive);
  if (stream->fd >= 0) stream->disk->close(stream->fd);
  delete stream;
}

// The member's name in the folder, found as read_folder finds it.
static int find_in_folder(member_stream *s, const char *path, uls_member *member) {
  std::vector<std::string> listed;
  if (s->disk->list(path, &listed) != 0) {
    message("%s: %s", path, strerror(errno));
    return 0;
  }
  for (const std::string &name : listed) {
    if (!match_member(name.c_str(), member, 1)) continue;
    s->shown = name;
    s->file = std::string(path) + "/" + name;
    s->fd = s->disk->open_read(s->file.c_str());
    if (s->fd < 0) message("%s: %s", s->file.c_str(), strerror(errno));
    return s->fd >= 0;
  }
  message("%s: holds no %s any more", path, member->name);
  return 0;
}

static int find_in_archive(member_stream *s, const char *path, uls_member *member) {
  s->fd = s->disk->open_read(path);
  if (s->fd < 0) {
    message("%s: cannot read the archive: Failed to open '%s'", path, path);
    return 0;
  }
  s->archive = archive_read_new();
  archive_read_support_format_zip(s->archive);
  if (archive_read_open_fd(s->archive, s->fd, READ_CHUNK) != ARCHIVE_OK) {
    message("%s: cannot read the archive: %s", path, archive_error_string(s->archive));
    return 0;
  }
  struct archive_entry *entry;
  int r;
  while ((r = archive_read_next_header(s->archive, &entry)) == ARCHIVE_OK) {
    const char *shown = archive_entry_pathname(entry);
    if (!match_member(shown, member, 1) || archive_entry_filetype(entry) != AE_IFREG) continue;
    s->shown = shown;
    return 1;
  }
  message("%s: %s", path, r == ARCHIVE_EOF ? "holds the member no more" : archive_error_string(s->archive));
  return 0;
}

member_stream *stream_open(Disk *disk, const char *path, uls_member *member) {
  member_stream *s = new member_stream();
  s->disk = disk;
  s->source = path;
  s->fd = -1;
  s->archive = nullptr;
  s->at = 0;
  s->ended = 0;
  disk_stat info;
  int found = disk->stat(path, &info) == 0 &&
              (info.kind == DISK_FOLDER ? find_in_folder(s, path, member) : find_in_archive(s, path, member));
  if (!found) {
    stream_close(s);
    return nullptr;
  }
  s->buffer.resize(READ_CHUNK);
  start_splitter(&s->splitter, s->source.c_str(), s->shown.c_str(), member, 0);
  return s;
}

int stream_pump(member_stream *s, int *failed) {
  if (s->ended) return 0;
  long got;
  if (s->archive) {
    got = archive_read_data(s->archive, s->buffer.data(), s->buffer.size());
    if (got < 0)
      message("%s: %s line %ld: cannot read the archive: %s", s->source.c_str(), s->shown.c_str(),
              s->splitter.gatherer.line_number + 1, archive_error_string(s->archive));
  } else {
    do
      got = s->disk->read_at(s->fd, s->buffer.data(), s->buffer.size(), s->at);
    while (got < 0 && errno == EINTR);
    if (got < 0) message("%s: read failed at line %ld", s->file.c_str(), s->splitter.gatherer.line_number + 1);
    if (got > 0) s->at += (uint64_t)got;
  }
  if (got > 0) {
    if (split_chunk(&s->splitter, s->buffer.data(), (size_t)got)) return 1;
  } else if (got == 0 && split_end(&s->splitter)) {
    s->ended = 1;
    return 0;
  }
  s->ended = 1;
  *failed = 1;
  return 0;
}
