#include "tools/vxdir/uls_rows.h"

#include <stdio.h>
#include <string.h>

#include "tools/vxdir/uls_text.h"

void joiner_start(row_joiner *joiner, const char *type, row_handler handler, void *context) {
  snprintf(joiner->type, sizeof joiner->type, "%.2s|", type);
  joiner->handler = handler;
  joiner->context = context;
  joiner->line_number = 0;
  joiner->pending.clear();
  joiner->pending_line = 0;
  joiner->pending_parts = 0;
  joiner->pending_blanks = 0;
  memset(&joiner->tally, 0, sizeof joiner->tally);
}

static int is_digit(char ch) { return ch >= '0' && ch <= '9'; }

int begins_typed_row(const char *line, size_t n) {
  if (n < 5 || line[0] < 'A' || line[0] > 'Z' || line[1] < 'A' || line[1] > 'Z' || line[2] != '|') return 0;
  size_t i = 3;
  while (i < n && is_digit(line[i])) i++;
  return i > 3 && i < n && line[i] == '|';
}

// Only the member's own record type and a USI begin a row. A broken field
// often goes on with a short capitalised word and the next field ("RD|",
// "JR|"), and some of those words are record types too ("CO|CO|80202|"
// is a state on the second line of the city box): none of them is
// followed by a number and a '|'.
static int begins_row(const row_joiner *joiner, const char *line, size_t n) {
  return begins_typed_row(line, n) && memcmp(line, joiner->type, 3) == 0;
}

static int hand_over_pending(row_joiner *joiner) {
  if (joiner->pending_parts == 0) return 1;
  int go_on = joiner->handler(joiner->context, joiner->pending.data(), joiner->pending.size(), joiner->pending_line);
  joiner->pending.clear();
  joiner->pending_parts = 0;
  joiner->pending_blanks = 0;
  return go_on;
}

// A row waits for the line after it: only a line that begins a row, or
// the member's end, shows that it is whole. Counting fields cannot: a row
// with a '|' typed into one field and a line break in another reaches the
// full count on its first line, and handed over then it would be read
// with its fields moved and its tail taken for a row of its own.
static void count_line(row_joiner *joiner, const char *line, size_t n) {
  if (!begins_typed_row(line, n)) return;
  line_tally *t = &joiner->tally;
  if (memcmp(line, joiner->type, 3) == 0) {
    t->own_rows++;
    return;
  }
  if (t->other_type_lines++ > 0) return;
  t->first_other_line = joiner->line_number;
  t->first_other_length = (unsigned)(n < sizeof t->first_other ? n : sizeof t->first_other);
  memcpy(t->first_other, line, t->first_other_length);
}

int joiner_line(row_joiner *joiner, const char *line, size_t n) {
  joiner->line_number++;
  if (n > 0 && line[n - 1] == '\r') n--;
  count_line(joiner, line, n);

  if (joiner->pending_parts > 0) {
    if (begins_row(joiner, line, n) || joiner->pending_parts >= ROW_PARTS_MAX) {
      if (!hand_over_pending(joiner)) return 0;
    } else if (n == 0) {
      // A blank line inside a field, or between rows: which, only the
      // next line tells.
      joiner->pending_blanks++;
      joiner->pending_parts++;
      return 1;
    } else {
      joiner->pending.append((size_t)joiner->pending_blanks + 1, ' ');
      joiner->pending.append(line, n);
      joiner->pending_parts++;
      joiner->pending_blanks = 0;
      return 1;
    }
  }

  if (n == 0) return 1;
  // A line that does not begin a row goes to the handler, which says what
  // is wrong with it.
  if (!begins_row(joiner, line, n)) return joiner->handler(joiner->context, line, n, joiner->line_number);
  joiner->pending.assign(line, n);
  joiner->pending_line = joiner->line_number;
  joiner->pending_parts = 1;
  joiner->pending_blanks = 0;
  return 1;
}

int joiner_finish(row_joiner *joiner) { return hand_over_pending(joiner); }
