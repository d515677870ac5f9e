/*
 * Cuts text arriving in chunks of any size into lines for a handler, without the '\n' but with any
 * '\r' before it. split_start comes first, then split_chunk for each chunk, then split_end for a
 * last line that has no newline. A 0 from the handler, or a line over LINE_BYTES_MAX, sets failed
 * and returns 0.
 */
#include "tools/vxdir/line_split.h"

#include <stdio.h>
#include <string.h>

#include "tools/vxdir/vxdir_message.h"

enum { PROGRESS_EVERY = 1 << 17 };

void split_start(line_splitter *s, const char *source, const char *member, line_handler handler, void *context,
                 int progress) {
  s->handler = handler;
  s->context = context;
  s->carry.clear();
  s->lines = 0;
  s->source = source;
  s->member = member;
  s->progress = progress;
  s->failed = 0;
}

static int too_long(line_splitter *s) {
  // The long line is not counted yet, hence the + 1.
  message("%s: %s line %ld: longer than %d bytes", s->source, s->member, s->lines + 1, LINE_BYTES_MAX);
  s->failed = 1;
  return 0;
}

static void show_progress(const line_splitter *s, int done) {
  if (!s->progress) return;
  if (!done && s->lines % PROGRESS_EVERY != 0) return;
  fprintf(stderr, "\r%s %s: %ld lines%s", s->source, s->member, s->lines, done ? "\n" : "");
}

void split_progress_done(const line_splitter *s) { show_progress(s, 1); }

static int split_line(line_splitter *s, const char *line, size_t n) {
  if (n > LINE_BYTES_MAX) return too_long(s);
  // Counted before the handler runs, so s->lines is then the current line's number, from 1.
  s->lines++;
  if (!s->handler(s->context, line, n)) {
    s->failed = 1;
    return 0;
  }
  show_progress(s, 0);
  return 1;
}

int split_chunk(line_splitter *s, const char *data, size_t n) {
  const char *p = data;
  const char *end = data + n;
  const char *newline;
  while ((newline = (const char *)memchr(p, '\n', (size_t)(end - p))) != nullptr) {
    size_t length = (size_t)(newline - p);
    // Chunks "ab" and "c\nd" give the line "abc" here, and "d" waits in the carry.
    if (!s->carry.empty()) {
      if (s->carry.size() + length > LINE_BYTES_MAX) return too_long(s);
      s->carry.append(p, length);
      int ok = split_line(s, s->carry.data(), s->carry.size());
      s->carry.clear();
      if (!ok) return 0;
    } else if (!split_line(s, p, length)) {
      return 0;
    }
    p = newline + 1;
  }
  // Checked before the append, so text with no newline cannot grow the carry past the limit.
  if (s->carry.size() + (size_t)(end - p) > LINE_BYTES_MAX) return too_long(s);
  s->carry.append(p, (size_t)(end - p));
  return 1;
}

int split_end(line_splitter *s) {
  if (s->carry.empty()) return 1;
  int ok = split_line(s, s->carry.data(), s->carry.size());
  s->carry.clear();
  return ok;
}
