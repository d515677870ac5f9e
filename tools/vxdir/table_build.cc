/*
 * Builds a directory file from a text table held wholly in memory. Each line is checked and turned
 * into a fixed-size record, the records are put in order through an array of small entries that
 * hold key, line number and position, and only then is the output opened. Faulty lines and
 * repeated call signs add to one error count, and a count above zero ends the build before the
 * output is touched. The line conversion and the credit text check use no file and can be called
 * on their own.
 */
#include "tools/vxdir/table_build.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "directory/call_key.h"
#include "directory/credit_trailer.h"
#include "directory/record.h"
#include "tools/vxdir/digits.h"
#include "tools/vxdir/directory_output.h"
#include "tools/vxdir/record_fill.h"
#include "tools/vxdir/vxdir_message.h"

// These values index the split fields, column_names and column_fields alike, so the three have to
// keep one order. They count from 0, while messages count fields from 1.
enum {
  COLUMN_CALL,
  COLUMN_FIRST_NAME,
  COLUMN_INITIAL,
  COLUMN_LAST_NAME,
  COLUMN_NAME_SUFFIX,
  COLUMN_STREET,
  COLUMN_CITY,
  COLUMN_STATE,
  COLUMN_ZIP,
  COLUMN_CLASS,
  COLUMN_CODE,
  COLUMN_DATE,
};

static const char *const column_names[TABLE_FIELD_COUNT] = {
    "call sign", "first name", "middle initial", "last name", "name suffix", "street",
    "city",      "state",      "ZIP",            "class code", "two-character code", "date",
};

// The record field each plain text column goes into.
static const record_field column_fields[TABLE_FIELD_COUNT] = {
    {0, 0},        FIELD_FIRST_NAME, FIELD_INITIAL, FIELD_LAST_NAME, FIELD_NAME_SUFFIX, FIELD_STREET,
    FIELD_CITY,    FIELD_STATE,      FIELD_ZIP,     FIELD_CLASS,     FIELD_CODE,        {0, 0},
};

// A view into the caller's buffer with no NUL at its end: print it with "%.*s", and use it no
// longer than the buffer lives.
struct text_span {
  const char *text;
  size_t length;
};

static int is_control(unsigned char ch) { return ch < 0x20 || ch == 0x7F; }

// A text of nothing but spaces comes back with length 0, which is how a blank field becomes an
// empty one.
static text_span trim(const char *text, size_t n) {
  while (n > 0 && text[0] == ' ') {
    text++;
    n--;
  }
  while (n > 0 && text[n - 1] == ' ') n--;
  text_span span = {text, n};
  return span;
}

// YYYY-MM-DD into the record's year and day of the year.
static int put_table_date(unsigned char *record, text_span date) {
  int year, month, day;
  // The length is tested first, so that positions 4 and 7 and the digit groups at 0, 5 and 8 lie
  // inside the span. "2030-1-15" has 9 characters and ends here.
  if (date.length != 10 || date.text[4] != '-' || date.text[7] != '-') return 0;
  if (!digits_value(date.text, 4, &year) || !digits_value(date.text + 5, 2, &month) ||
      !digits_value(date.text + 8, 2, &day))
    return 0;
  return put_date(record, year, month, day);
}

int table_line_to_record(const char *line, size_t n, unsigned char *record, char *error, size_t error_size) {
  // The whole line is checked before it is split, so that no control byte reaches the record or a
  // message that quotes a field.
  for (size_t i = 0; i < n; i++) {
    unsigned char ch = (unsigned char)line[i];
    if (is_control(ch) || ch >= 0x80) {
      // Name the field the byte is in: count the separators before it.
      int field = 1;
      for (size_t j = 0; j < i; j++) field += line[j] == '|';
      // With twelve or more separators ahead of the byte the field number passes 12, where
      // column_names has no entry; the name is then left out.
      snprintf(error, error_size, "%s byte %02Xh in field %d%s%s%s", ch >= 0x80 ? "non-ASCII" : "control", ch,
               field, field <= TABLE_FIELD_COUNT ? " (" : "",
               field <= TABLE_FIELD_COUNT ? column_names[field - 1] : "", field <= TABLE_FIELD_COUNT ? ")" : "");
      return 0;
    }
  }

  text_span fields[TABLE_FIELD_COUNT];
  int count = 0;
  size_t start = 0;
  // The index runs up to n itself, so that the end of the line closes the last field as a
  // separator would: eleven '|' make twelve fields.
  for (size_t i = 0; i <= n; i++) {
    if (i < n && line[i] != '|') continue;
    // Fields past the twelfth are counted but not stored, which keeps the array within bounds and
    // the count in the message right.
    if (count < TABLE_FIELD_COUNT) fields[count] = trim(line + start, i - start);
    count++;
    start = i + 1;
  }
  if (count != TABLE_FIELD_COUNT) {
    snprintf(error, error_size, "%d fields, expected %d separated by '|'", count, TABLE_FIELD_COUNT);
    return 0;
  }

  // The record starts out blank because an empty date is never put into it and has to read as
  // blank.
  record_blank(record);
  call_parts parts;
  int fault;
  text_span call = fields[COLUMN_CALL];
  if (!split_call(call.text, call.length, &parts, &fault)) {
    snprintf(error, error_size, "field 1 (call sign) '%.*s' cannot be split into prefix, digit and suffix: %s",
             (int)call.length, call.text, call_fault_text(fault));
    return 0;
  }
  put_call(record, &parts);

  // The call sign and the date need conversions of their own, so the loop runs between them and
  // their {0, 0} places in column_fields go unused.
  for (int c = COLUMN_FIRST_NAME; c <= COLUMN_CODE; c++) {
    if (!put_field(record, column_fields[c], fields[c].text, fields[c].length)) {
      snprintf(error, error_size, "field %d (%s) '%.*s' is %zu characters, at most %d fit", c + 1, column_names[c],
               (int)fields[c].length, fields[c].text, fields[c].length, column_fields[c].width);
      return 0;
    }
  }

  text_span date = fields[COLUMN_DATE];
  if (date.length > 0 && !put_table_date(record, date)) {
    snprintf(error, error_size, "field 12 (date) '%.*s' is not a date of the form YYYY-MM-DD", (int)date.length,
             date.text);
    return 0;
  }
  return 1;
}

// Sorting moves these instead of whole records. The index times RECORD_SIZE gives the record's
// offset; a pointer would not do, since the vector of records moves as it grows.
struct table_entry {
  char key[CALL_KEY_LENGTH + 1];
  long line;
  size_t index;
};

// Equal keys fall back on the line number, so that the order is fixed and the earlier of two lines
// with one call sign comes first.
static bool key_before(const table_entry &a, const table_entry &b) {
  int order = compare_call_keys(a.key, b.key);
  return order != 0 ? order < 0 : a.line < b.line;
}

// Reads one line into `line` (without LF, or CR LF). Returns 0 at the end
// of the file; sets *too_long when the line did not fit (the rest of it
// is read and dropped).
static int read_line(FILE *in, char *line, size_t *n, int *too_long) {
  int ch;
  size_t have = 0;
  *too_long = 0;
  while ((ch = getc(in)) != EOF && ch != '\n') {
    if (have < TABLE_LINE_MAX)
      line[have++] = (char)ch;
    else
      *too_long = 1;
  }
  // A last line without a line end still counts: the end of the file is told only when nothing was
  // read before it.
  if (ch == EOF && have == 0 && !*too_long) return 0;
  if (have > 0 && line[have - 1] == '\r' && !*too_long) have--;
  *n = have;
  return 1;
}

static int is_blank(const char *line, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (line[i] != ' ') return 0;
  return 1;
}

// Each `why` is worded to follow a subject, as in "--credit text is empty". It is left untouched
// when the text is usable.
int credit_text_usable(const char *text, char *why, size_t why_size) {
  size_t n = strlen(text);
  if (n == 0) {
    snprintf(why, why_size, "is empty");
    return 0;
  }
  if (n > CREDIT_TEXT_MAX) {
    snprintf(why, why_size, "is %zu characters, at most %d fit", n, CREDIT_TEXT_MAX);
    return 0;
  }
  for (size_t i = 0; i < n; i++) {
    unsigned char ch = (unsigned char)text[i];
    if (ch < 0x20 || ch > 0x7E) {
      snprintf(why, why_size, "has byte %02Xh at character %zu: only printable ASCII can be sent", ch, i + 1);
      return 0;
    }
  }
  if (!credit_text_valid(text)) {
    snprintf(why, why_size, "cannot be a credit text");
    return 0;
  }
  return 1;
}

int build_from_table(Disk *disk, const char *table_path, const char *output_path, const char *credit) {
  char why[128];
  if (credit && !credit_text_usable(credit, why, sizeof why)) {
    message("--credit text %s", why);
    return 0;
  }
  FILE *in = fopen(table_path, "rb");
  if (!in) {
    message("%s: %s", table_path, strerror(errno));
    return 0;
  }
  std::vector<unsigned char> records;
  std::vector<table_entry> entries;
  char line[TABLE_LINE_MAX];
  size_t n;
  int too_long;
  long line_number = 0;
  int errors = 0;
  // The error limit is tested before the next line is read. Skipped lines count in line_number
  // too, so that the numbers match the file.
  while (errors < TABLE_ERRORS_SHOWN && read_line(in, line, &n, &too_long)) {
    line_number++;
    if (too_long) {
      message("%s:%ld: line longer than %d bytes", table_path, line_number, TABLE_LINE_MAX);
      errors++;
      continue;
    }
    // An empty line is blank, so line[0] is looked at only when there is a byte. A '#' counts only
    // in the first column.
    if (is_blank(line, n) || line[0] == '#') continue;
    unsigned char record[RECORD_SIZE];
    char error[512];
    if (!table_line_to_record(line, n, record, error, sizeof error)) {
      message("%s:%ld: %s", table_path, line_number, error);
      errors++;
      continue;
    }
    table_entry entry;
    record_key(record, entry.key);
    entry.line = line_number;
    // The number of entries before the push is the position of the record appended below; the two
    // vectors have to grow together.
    entry.index = entries.size();
    entries.push_back(entry);
    records.insert(records.end(), record, record + RECORD_SIZE);
  }
  // getc returns EOF for a failed read as well as at the end. Without this test a table cut short
  // would be built as if complete. It has to come before fclose, which ends the stream.
  int read_failed = ferror(in);
  fclose(in);
  if (read_failed) {
    message("%s: read failed", table_path);
    return 0;
  }
  if (errors >= TABLE_ERRORS_SHOWN) message("%s: stopped after %d faulty lines", table_path, errors);

  std::sort(entries.begin(), entries.end(), key_before);
  for (size_t i = 1; i < entries.size() && errors < TABLE_ERRORS_SHOWN; i++) {
    if (compare_call_keys(entries[i - 1].key, entries[i].key) != 0) continue;
    char call[16];
    // The call is taken from the record, so the message shows it as stored: "w1xy" in the table is
    // reported as W1XY.
    const unsigned char *r = &records[entries[i].index * RECORD_SIZE];
    snprintf(call, sizeof call, "%.*s", CALL_KEY_LENGTH, (const char *)r);
    text_span shown = trim(call, strlen(call));
    message("%s:%ld: call sign %.*s is already on line %ld", table_path, entries[i].line, (int)shown.length,
            shown.text, entries[i - 1].line);
    errors++;
  }
  if (errors > 0) return 0;

  directory_output out;
  if (!output_open(&out, disk, output_path)) return 0;
  for (const table_entry &entry : entries) {
    if (!output_record(&out, &records[entry.index * RECORD_SIZE])) {
      output_abandon(&out);
      return 0;
    }
  }
  if (credit && !output_credit(&out, credit, 0)) {
    output_abandon(&out);
    return 0;
  }
  return output_commit(&out);
}
