#include "tools/vxdir/uls_rows.h"

#include <stdio.h>
#include <string.h>

#include "tools/vxdir/uls_text.h"

void joiner_start(row_joiner *joiner, const char *type, int full_fields, row_handler handler, void *context) {
  snprintf(joiner->type, sizeof joiner->type, "%.2s|", type);
  joiner->full_fields = full_fields;
  joiner->handler = handler;
  joiner->context = context;
  joiner->line_number = 0;
  joiner->pending.clear();
  joiner->pending_line = 0;
  joiner->pending_fields = 0;
  joiner->pending_parts = 0;
}

static int begins_row(const row_joiner *joiner, const char *line, size_t n) {
  return n >= 3 && memcmp(line, joiner->type, 3) == 0;
}

static int hand_over_pending(row_joiner *joiner) {
  if (joiner->pending_parts == 0) return 1;
  int go_on = joiner->handler(joiner->context, joiner->pending.data(), joiner->pending.size(), joiner->pending_line);
  joiner->pending.clear();
  joiner->pending_parts = 0;
  joiner->pending_fields = 0;
  return go_on;
}

int joiner_line(row_joiner *joiner, const char *line, size_t n) {
  joiner->line_number++;
  if (n > 0 && line[n - 1] == '\r') n--;

  if (joiner->pending_parts > 0) {
    // A new row, or a row already as long as a row may get, ends the
    // waiting one: a short row in an older format has fewer fields, and the
    // handler judges whether it has the ones it reads.
    if (begins_row(joiner, line, n) || joiner->pending_parts >= ROW_PARTS_MAX) {
      if (!hand_over_pending(joiner)) return 0;
    } else {
      joiner->pending += ' ';
      joiner->pending.append(line, n);
      joiner->pending_parts++;
      joiner->pending_fields += count_fields(line, n) - 1;
      if (joiner->pending_fields >= joiner->full_fields) return hand_over_pending(joiner);
      return 1;
    }
  }

  if (n == 0) return 1;
  int fields = count_fields(line, n);
  // A line that does not begin a row goes to the handler, which says what
  // is wrong with it.
  if (fields >= joiner->full_fields || !begins_row(joiner, line, n))
    return joiner->handler(joiner->context, line, n, joiner->line_number);
  joiner->pending.assign(line, n);
  joiner->pending_line = joiner->line_number;
  joiner->pending_fields = fields;
  joiner->pending_parts = 1;
  return 1;
}

int joiner_finish(row_joiner *joiner) { return hand_over_pending(joiner); }
