#include "tools/vxdir/fcc/uls_rows.h"

#include <stdio.h>
#include <string.h>

#include "tools/vxdir/fcc/uls_text.h"

void gather_start(line_gatherer *gatherer, const char *type, row_handler handler, void *context) {
  snprintf(gatherer->type, sizeof gatherer->type, "%.2s|", type);
  gatherer->handler = handler;
  gatherer->context = context;
  gatherer->line_number = 0;
  gatherer->pending.clear();
  gatherer->pending_line = 0;
  gatherer->pending_parts = 0;
  gatherer->pending_blanks = 0;
  memset(&gatherer->tally, 0, sizeof gatherer->tally);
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
static int begins_row(const line_gatherer *gatherer, const char *line, size_t n) {
  return begins_typed_row(line, n) && memcmp(line, gatherer->type, 3) == 0;
}

static int hand_over_pending(line_gatherer *gatherer) {
  if (gatherer->pending_parts == 0) return 1;
  int go_on = gatherer->handler(gatherer->context, gatherer->pending.data(), gatherer->pending.size(), gatherer->pending_line);
  gatherer->pending.clear();
  gatherer->pending_parts = 0;
  gatherer->pending_blanks = 0;
  return go_on;
}

// A row waits for the line after it: only a line that begins a row, or
// the member's end, shows that it is whole. Counting fields cannot: a row
// with a '|' typed into one field and a line break in another reaches the
// full count on its first line, and handed over then it would be read
// with its fields moved and its tail taken for a row of its own.
static void count_line(line_gatherer *gatherer, const char *line, size_t n) {
  if (!begins_typed_row(line, n)) return;
  line_tally *t = &gatherer->tally;
  if (memcmp(line, gatherer->type, 3) == 0) {
    t->own_rows++;
    return;
  }
  if (t->other_type_lines++ > 0) return;
  t->first_other_line = gatherer->line_number;
  t->first_other_length = (unsigned)(n < sizeof t->first_other ? n : sizeof t->first_other);
  memcpy(t->first_other, line, t->first_other_length);
}

int gather_line(line_gatherer *gatherer, const char *line, size_t n) {
  gatherer->line_number++;
  if (n > 0 && line[n - 1] == '\r') n--;
  count_line(gatherer, line, n);

  if (gatherer->pending_parts > 0) {
    if (begins_row(gatherer, line, n) || gatherer->pending_parts >= ROW_PARTS_MAX) {
      if (!hand_over_pending(gatherer)) return 0;
    } else if (n == 0) {
      // A blank line inside a field, or between rows: which, only the
      // next line tells.
      gatherer->pending_blanks++;
      gatherer->pending_parts++;
      return 1;
    } else {
      gatherer->pending.append((size_t)gatherer->pending_blanks + 1, ' ');
      gatherer->pending.append(line, n);
      gatherer->pending_parts++;
      gatherer->pending_blanks = 0;
      return 1;
    }
  }

  if (n == 0) return 1;
  // A line that does not begin a row goes to the handler, which says what
  // is wrong with it.
  if (!begins_row(gatherer, line, n)) return gatherer->handler(gatherer->context, line, n, gatherer->line_number);
  gatherer->pending.assign(line, n);
  gatherer->pending_line = gatherer->line_number;
  gatherer->pending_parts = 1;
  gatherer->pending_blanks = 0;
  return 1;
}

int gather_finish(line_gatherer *gatherer) { return hand_over_pending(gatherer); }
