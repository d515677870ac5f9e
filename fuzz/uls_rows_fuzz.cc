// vxdir's licence-database row layers on any member text: physical lines
// joined into rows (checked against a model of the joining, line by
// line), rows split into fields, fields folded to plain ASCII, dates read,
// and the fields of a row longer than its layout placed. (Taking the rows
// of each type is reached by the uls_source target, through uls_read.)
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "host/calendar.h"
#include "tools/vxdir/record_fill.h"
#include "tools/vxdir/uls_build.h"
#include "tools/vxdir/fcc/uls_placement.h"
#include "tools/vxdir/fcc/uls_rows.h"
#include "tools/vxdir/fcc/uls_text.h"

static size_t clean_size;
static const row_layout *layout;

// Letters and digits only: what placing may neither add, drop nor reorder.
static std::string text_of(const char *text, size_t n) {
  std::string kept;
  for (size_t i = 0; i < n; i++)
    if (text[i] != '|' && text[i] != ' ') kept += text[i];
  return kept;
}

// A row with more fields than its layout is placed, or refused, the same
// way every time; a placed row has exactly the layout's fields, each
// closed one of its shape, and the row's text in its order.
static void check_placement(const char *row, size_t n, int count) {
  if (count <= layout->fields) return;
  enum { MOST = LAYOUT_FIELDS_MAX + PLACE_EXTRA_MAX };
  field_span fields[MOST];
  split_fields(row, n, fields, MOST);
  std::string out, again;
  place_search scratch;
  int result = place_fields(&scratch, layout, fields, count, &out);
  if (result < PLACED || result > PLACED_TOO_MANY) abort();
  // Too many: too many fields, or too many ways to try.
  if (count - layout->fields > PLACE_EXTRA_MAX && result != PLACED_TOO_MANY) abort();
  if (place_fields(&scratch, layout, fields, count, &again) != result) abort();
  if (result != PLACED) return;
  if (again != out || out.size() > n) abort();
  field_span placed[LAYOUT_FIELDS_MAX + 1];
  if (split_fields(out.data(), out.size(), placed, LAYOUT_FIELDS_MAX + 1) != layout->fields) abort();
  for (int i = 0; i < layout->fields; i++)
    if (layout->shape[i] != SHAPE_TEXT && !field_has_shape(layout->shape[i], placed[i])) abort();
  std::string before = text_of(row, n), after = text_of(out.data(), out.size());
  if (before.compare(0, after.size(), after) != 0) abort();
}

struct handed_row {
  std::string text;
  long line;
  bool operator==(const handed_row &o) const { return text == o.text && line == o.line; }
};

// The joining as a rule over whole lines: a line begins a row when it
// starts with the member's type, '|', digits, '|'; the lines after it, up
// to the next such line (and at most ROW_PARTS_MAX in all), are its
// continuation, each after one space and one more for every blank line
// before it; blank lines at its end are not part of it. A line that is
// not blank and comes with no row before it is handed over alone.
static int model_begins_row(const std::string &line, const char *type) {
  if (line.size() < 5 || line.compare(0, 2, type) != 0 || line[2] != '|') return 0;
  size_t digits = line.find_first_not_of("0123456789", 3);
  return digits != std::string::npos && digits > 3 && line[digits] == '|';
}

static std::vector<handed_row> model_rows(const std::vector<std::string> &lines, const char *type,
                                          line_tally *tally) {
  std::vector<handed_row> rows;
  memset(tally, 0, sizeof *tally);
  size_t i = 0;
  while (i < lines.size()) {
    const std::string &line = lines[i];
    if (model_begins_row(line, type)) {
      // The row and the lines it takes.
      std::string row = line;
      size_t end = i + 1, blanks = 0;
      while (end < lines.size() && end - i < ROW_PARTS_MAX && !model_begins_row(lines[end], type)) {
        if (lines[end].empty()) {
          blanks++;
        } else {
          row += std::string(blanks + 1, ' ') + lines[end];
          blanks = 0;
        }
        end++;
      }
      rows.push_back({row, (long)i + 1});
      i = end;
    } else {
      if (!line.empty()) rows.push_back({line, (long)i + 1});
      i++;
    }
  }
  for (size_t k = 0; k < lines.size(); k++) {
    const std::string &line = lines[k];
    if (model_begins_row(line, type)) {
      tally->own_rows++;
    } else if (line.size() >= 5 && line[0] >= 'A' && line[0] <= 'Z' && line[1] >= 'A' && line[1] <= 'Z') {
      std::string as_own = std::string(type) + line.substr(2);
      if (model_begins_row(as_own, type) && tally->other_type_lines++ == 0) tally->first_other_line = (long)k + 1;
    }
  }
  return rows;
}

static int take_row(void *context, const char *row, size_t n, long line) {
  std::vector<handed_row> *rows = (std::vector<handed_row> *)context;
  rows->push_back({std::string(row, n), line});
  if (line < 1) abort();
  enum { MAX = 64 };
  field_span fields[MAX];
  int count = split_fields(row, n, fields, MAX);
  if (count != count_fields(row, n) || count < 1) abort();
  int shown = count < MAX ? count : MAX;
  for (int i = 0; i < shown; i++) {
    const field_span &f = fields[i];
    if (f.text < row || f.text + f.length > row + n) abort();
    if (memchr(f.text, '|', f.length) != nullptr) abort();
    if (i + 1 < count && f.text[f.length] != '|') abort();

    char *out = (char *)malloc(clean_size);
    int cut = -1;
    size_t length = clean_field(f, out, clean_size, &cut);
    if (length >= clean_size || out[length] != '\0' || strlen(out) != length) abort();
    if (cut != 0 && cut != 1) abort();
    for (size_t k = 0; k < length; k++)
      if ((unsigned char)out[k] < 0x20 || (unsigned char)out[k] > 0x7E) abort();
    // Trimmed at both ends; a field cut to the buffer may end where a space was.
    if (length > 0 && (out[0] == ' ' || (out[length - 1] == ' ' && !cut))) abort();
    free(out);

    int year = -1, month = -1, day = -1;
    if (parse_uls_date(f, &year, &month, &day)) {
      // A date is a real one, or no date at all (all three zero).
      if (year != 0 && day_of_year(year, month, day) == 0) abort();
      if (year == 0 && (month != 0 || day != 0)) abort();
    }
  }
  check_placement(row, n, count);
  // The first field is the record type the gatherer was started with, or
  // the row is one the handler would refuse: either way it must return.
  return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  static const char *const types[3] = {"HD", "EN", "AM"};
  static const row_layout *const layouts[3] = {&hd_layout, &en_layout, &am_layout};
  int type = data[0] % 3;
  layout = layouts[type];
  clean_size = (size_t)data[1] % 40 + 1;
  const char *text = (const char *)data + 2;
  size_t n = size - 2;

  line_gatherer gatherer;
  std::vector<handed_row> rows;
  std::vector<std::string> lines;
  gather_start(&gatherer, types[type], take_row, &rows);
  size_t start = 0;
  for (size_t i = 0; i <= n; i++) {
    if (i < n && text[i] != '\n') continue;
    if (i == n && start == n) break;
    // Each physical line in a buffer of its own size.
    size_t length = i - start;
    char *line = (char *)malloc(length > 0 ? length : 1);
    memcpy(line, text + start, length);
    if (!gather_line(&gatherer, line, length)) abort();
    free(line);
    lines.push_back(std::string(text + start, length > 0 && text[i - 1] == '\r' ? length - 1 : length));
    start = i + 1;
  }
  if (!gather_finish(&gatherer)) abort();
  if (rows.size() > lines.size()) abort();
  line_tally tally;
  if (model_rows(lines, types[type], &tally) != rows) abort();
  const line_tally &counted = gatherer.tally;
  if (counted.own_rows != tally.own_rows || counted.other_type_lines != tally.other_type_lines ||
      counted.first_other_line != tally.first_other_line)
    abort();
  return 0;
}
