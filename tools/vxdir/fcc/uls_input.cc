/*
 * Reads licence members from an archive or folder and turns their bytes into rows for each
 * member's handler. Chunks go from the source reader to the line splitter, which passes lines
 * through gather to the gatherer. read_uls_source runs through all the wanted members in one call,
 * in the order the source gives them, while a member_stream reads a single member one chunk per
 * stream_pump.
 */
#include "tools/vxdir/fcc/uls_input.h"

#include <string.h>

#include <string>

#include "tools/vxdir/line_split.h"
#include "tools/vxdir/source_read.h"
#include "tools/vxdir/vxdir_message.h"

// A member's lines, cut by the splitter, gathered into rows for its handler.
struct member_rows {
  // The splitter is given this struct's address as the context for gather, so the struct must not
  // move between rows_start and the member's end.
  line_gatherer gatherer;
  line_splitter splitter;
  uls_member *member;
};

static int gather(void *context, const char *line, size_t n) {
  return gather_line(&((member_rows *)context)->gatherer, line, n);
}

// `shown` is the member's name as the archive or folder spells it.
static void rows_start(member_rows *rows, const char *source, const char *shown, uls_member *member, int progress) {
  gather_start(&rows->gatherer, member->type, member->handler, member->context);
  split_start(&rows->splitter, source, shown, gather, rows, progress);
  rows->member = member;
  member->source = source;
  member->shown = shown;
}

// One chunk of the member's bytes (`got` from source_chunk): returns 1
// while more may come, 0 at its end or when the reading stopped
// (*failed).
static int rows_take(member_rows *rows, const source_reader *source, long got, int *failed) {
  if (got > 0) {
    if (split_chunk(&rows->splitter, source->chunk.data(), (size_t)got)) return 1;
  } else if (got == 0 && split_end(&rows->splitter) && gather_finish(&rows->gatherer)) {
    // The tally is handed over only after a clean end. The splitter is ended before the gatherer,
    // since it is the one that feeds it.
    rows->member->lines = rows->gatherer.tally;
    split_progress_done(&rows->splitter);
    return 0;
  }
  *failed = 1;
  return 0;
}

static int claim(const char *source, uls_member *member) {
  if (member->found) {
    message("%s: holds %s twice (names differ only in case?)", source, member->name);
    return 0;
  }
  member->found = 1;
  return 1;
}

enum { MEMBERS_MAX = 8 };

static int list_names(const uls_member *members, int count, const char **names) {
  // Keeps the names within the caller's array of MEMBERS_MAX. They stay in the order of `members`,
  // so an index into one fits the other.
  if (count > MEMBERS_MAX) count = MEMBERS_MAX;
  for (int i = 0; i < count; i++) names[i] = members[i].name;
  return count;
}

int read_uls_source(Disk *disk, const char *path, uls_member *members, int count, int progress) {
  // A member the source lacks is no error here: its `found` stays 0 for the caller to check.
  for (int i = 0; i < count; i++) {
    members[i].found = 0;
    memset(&members[i].lines, 0, sizeof members[i].lines);
    members[i].written = 0;
  }
  const char *names[MEMBERS_MAX];
  count = list_names(members, count, names);
  source_reader source;
  int ok = source_open(&source, disk, path, 0);
  member_rows rows;
  int which;
  int next = 0;
  while (ok && (next = source_next(&source, names, count, &which)) > 0) {
    uls_member *member = &members[which];
    if (!claim(path, member)) {
      ok = 0;
      break;
    }
    member->written = source.written;
    rows_start(&rows, path, source.shown.c_str(), member, progress);
    int failed = 0;
    while (rows_take(&rows, &source, source_chunk(&source, rows.splitter.lines + 1), &failed)) {
    }
    ok = !failed;
  }
  // The loop ends on 0 when no members are left and on a negative value when the source fails;
  // only the first is a success.
  if (ok && next < 0) ok = 0;
  source_close(&source);
  return ok;
}

struct member_stream {
  source_reader source;
  std::string path;
  member_rows rows;
  int ended;
};

void stream_close(member_stream *stream) {
  if (!stream) return;
  source_close(&stream->source);
  delete stream;
}

member_stream *stream_open(Disk *disk, const char *path, uls_member *member) {
  member_stream *s = new member_stream();
  // The stream keeps its own copy because rows_start stores the pointer, and the caller's string
  // may be gone by a later pump.
  s->path = path;
  s->ended = 0;
  const char *names[] = {member->name};
  int which;
  int found = source_open(&s->source, disk, path, 0) ? source_next(&s->source, names, 1, &which) : -1;
  if (found == 0) message("%s: holds no %s any more", path, member->name);
  // Null is returned both for a missing member and for a source that fails; stream_close releases
  // the half-made stream.
  if (found <= 0) {
    stream_close(s);
    return nullptr;
  }
  rows_start(&s->rows, s->path.c_str(), s->source.shown.c_str(), member, 0);
  return s;
}

int stream_pump(member_stream *s, int *failed) {
  // Once the member has ended or failed, further pumps return 0 and leave *failed alone. rows_take
  // only ever sets that flag, so the caller must clear it before the first pump.
  if (s->ended) return 0;
  int more = rows_take(&s->rows, &s->source, source_chunk(&s->source, s->rows.splitter.lines + 1), failed);
  if (!more) s->ended = 1;
  return more;
}
