/*
 * Turns the text of one row into a row_in whose fields can be used, or into a fault code and a
 * message. begin_row comes first: it checks the record type, splits the row and picks out the USI
 * and the call. read_fields then settles the number of fields and insists on the USI, and dates
 * are read from the fields after that. The fields point into the row, or into reader->placed when
 * a stray '|' had to be placed, so that text must stay unchanged while they are used.
 */
#include "tools/vxdir/fcc/uls_row_read.h"

#include <stdio.h>
#include <string.h>

// A date as one comparable number, YYYYMMDD; 0 for none.
static int32_t pack_date(int year, int month, int day) { return year * 10000 + month * 100 + day; }

row_place place_of(const row_in *r) {
  row_place place = {r->member->source, r->member->shown, r->kind, r->line, r->call};
  return place;
}

// Takes the least of the length, 40 and size - 1 bytes, so the closing NUL fits; size must be at
// least 1.
const char *quoted(field_span field, char *out, size_t size) {
  size_t n = field.length < 40 ? field.length : 40;
  if (n > size - 1) n = size - 1;
  for (size_t i = 0; i < n; i++) out[i] = (char)fold_byte((unsigned char)field.text[i]);
  out[n] = '\0';
  return out;
}

// Quotes r->f[1], so the row must already be split into at least two fields.
void usi_fault(row_in *r) {
  char shown[48];
  r->fault = FAULT_USI;
  snprintf(r->fault_text, sizeof r->fault_text, "USI '%s' is not a number", quoted(r->f[1], shown, sizeof shown));
}

static int parse_usi(field_span field, uint64_t *usi) {
  uint64_t value = 0;
  // Nineteen digits at most: 9999999999999999999 is below 2^64 (about 1.8e19), so the sum cannot
  // overflow. A refused field leaves *usi untouched.
  if (field.length == 0 || field.length > 19) return 0;
  for (size_t i = 0; i < field.length; i++) {
    char ch = field.text[i];
    if (ch < '0' || ch > '9') return 0;
    value = value * 10 + (uint64_t)(ch - '0');
  }
  *usi = value;
  return 1;
}

int begin_row(row_reader *reader, row_in *r, const uls_member *member, int kind, const char *row, size_t n,
              long line) {
  const row_layout *layout = layout_of(kind);
  report_row_begun(reader->report, kind, member->shown);
  r->member = member;
  r->kind = kind;
  r->line = line;
  // A row refused just below is still told with its call and asked for usi_known, so these are
  // cleared before the type is looked at.
  r->call[0] = '\0';
  r->usi = 0;
  r->usi_known = 0;
  if (n < 3 || memcmp(row, layout->type, 2) != 0 || row[2] != '|') {
    // Enough of the row to recognise it.
    char start[48];
    field_span whole = {row, n};
    r->fault = FAULT_OTHER_TYPE;
    snprintf(r->fault_text, sizeof r->fault_text, "does not begin with '%s|': '%s'", layout->type,
             quoted(whole, start, sizeof start));
    return 0;
  }
  const int most = (int)(sizeof r->f / sizeof r->f[0]);
  r->count = split_fields(row, n, r->f, most);
  // The USI and the call come before any field a '|' may be typed into.
  if (r->count >= 2) r->usi_known = parse_usi(r->f[1], &r->usi);
  if (r->count >= 5) clean_field(r->f[4], r->call, sizeof r->call, nullptr);
  return 1;
}

static int fault_of_placement(int placement) {
  switch (placement) {
    case PLACED_NONE: return FAULT_NOT_PLACED;
    case PLACED_SEVERAL: return FAULT_SEVERAL_PLACED;
  }
  return FAULT_TOO_MANY;
}

int read_fields(row_reader *reader, row_in *r, const char *row) {
  const row_layout *layout = layout_of(r->kind);
  int needed = layout->fields_read;
  const char *type = layout->type;
  if (r->count < needed) {
    r->fault = FAULT_FEW_FIELDS;
    snprintf(r->fault_text, sizeof r->fault_text, "%s row has %d fields, at least %d expected", type, r->count,
             needed);
    return 0;
  }
  // A row short of the layout's fields lost some at its end, or a line
  // break cut it; if it also holds a stray bar, the fields read have
  // moved, which shows in those of a fixed shape.
  for (int i = 0; r->count < layout->fields && i < needed; i++) {
    int shape = layout->shape[i];
    if (shape == SHAPE_ANY || shape == SHAPE_TEXT || field_has_shape(shape, r->f[i])) continue;
    char shown[48];
    r->fault = FAULT_SHORT_MOVED;
    snprintf(r->fault_text, sizeof r->fault_text,
             "%s row has %d fields, %d expected, and field %d '%s' is out of shape", type, r->count, layout->fields,
             i + 1, quoted(r->f[i], shown, sizeof shown));
    return 0;
  }
  if (r->count > layout->fields) {
    std::string &placed = reader->placed;
    int placement = place_fields(&reader->search, layout, r->f, r->count, &placed);
    char text[ROW_TEXT_MAX];
    snprintf(text, sizeof text, "%s row has %d fields, %d expected: %s", type, r->count, layout->fields,
             placement_text(placement));
    if (placement != PLACED) {
      r->fault = fault_of_placement(placement);
      snprintf(r->fault_text, sizeof r->fault_text, "%s", text);
      return 0;
    }
    // The fields read as published, or moved?
    const field_span &last = r->f[needed - 1];
    // `last` and `now` are the same slot of r->f, which the next split overwrites, so the
    // published end is measured first, as an offset from row.
    size_t published = (size_t)(last.text + last.length - row);
    split_fields(placed.data(), placed.size(), r->f, needed);
    const field_span &now = r->f[needed - 1];
    size_t read = (size_t)(now.text + now.length - placed.data());
    row_place place = place_of(r);
    // The same end and the same bytes up to it mean the stray bar lies beyond the fields read: one
    // in field 21 of an EN row leaves fields 1 to 20 as they were.
    if (read == published && memcmp(placed.data(), row, read) == 0) {
      snprintf(text, sizeof text, "%s row has %d fields, %d expected: none of those read moved", type, r->count,
               layout->fields);
      recover_row(reader->report, &place, RECOVER_EXTRA_UNREAD, text);
    } else {
      recover_row(reader->report, &place, RECOVER_PLACED, text);
    }
  }
  // Known since begin_row but raised last, so that a wrong number of fields is named first.
  if (!r->usi_known) {
    usi_fault(r);
    return 0;
  }
  return 1;
}

void read_date(const row_in *r, int number, const char *name, date_read *d) {
  field_span field = r->f[number - 1];
  int year, month, day;
  d->number = number;
  d->name = name;
  d->ok = parse_uls_date(field, &year, &month, &day);
  // An empty field is ok with year 0 and packs to 0 like a bad one, so only d->ok tells them
  // apart. 03/15/2045 gives 20450000 + 300 + 15 = 20450315.
  d->packed = d->ok && year ? pack_date(year, month, day) : 0;
}

// Reads the field again, so r must be the row d came from.
void date_fault(const row_in *r, const date_read *d, char *text, size_t size) {
  field_span field = r->f[d->number - 1];
  char shown[48];
  snprintf(text, size, "field %d (%s) '%s' is not a date MM/DD/YYYY", d->number, d->name,
           quoted(field, shown, sizeof shown));
}
