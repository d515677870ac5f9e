#include "directory/listing.h"

#include <stdio.h>
#include <string.h>

#include "directory/record.h"
#include "host/guarded_read.h"
#include "request/output_buffer.h"

int16_t days_in_month[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

enum { DECEMBER = 12 };

void copy_field(const unsigned char *source, int width, char *target) {
  int i = 0;
  for (; i < width && source[i] != 0; i++) target[i] = (char)source[i];
  for (; i <= width; i++) target[i] = '\0';

  // Only the spaces after the last character are cut; a zero byte inside
  // the field already ended the text, so spaces just before it stay.
  for (int j = width - 1; j >= 0 && target[j] == ' '; j--) target[j] = '\0';
}

static int is_blank(unsigned char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// The signed decimal number at the start of a fixed field: leading white
// space, one optional sign, then digits up to the first other byte or the
// end of the field. Nothing numeric is 0. The fields are three bytes at
// most, but the value is held back from growing past any field's reach
// all the same.
static int field_number(const unsigned char *record, record_field field) {
  const unsigned char *text = record + field.offset;
  int i = 0;
  while (i < field.width && is_blank(text[i])) i++;

  int negative = 0;
  if (i < field.width && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    i++;
  }

  int value = 0;
  for (; i < field.width && text[i] >= '0' && text[i] <= '9'; i++)
    if (value < 100000) value = value * 10 + (text[i] - '0');
  return negative ? -value : value;
}

// The two-digit year as stored decides: divisible by 4 (0 too) is a leap year.
static void set_february(int year) { days_in_month[1] = (year % 4 == 0) ? 29 : 28; }

// Walks the months from January, taking each month's length off the day
// number while the day lies beyond it. A day number past the end of the
// year stops in December with what is left as its day (day 400 of '45' is
// 12/66): the table is never read past its end, and an impossible date in
// the directory stays visibly impossible, just as day 0 shows as 1/0,
// instead of turning into a plausible date the record does not hold.
static void month_and_day(int day_of_year, int *month, int *day) {
  int m = 1;
  int d = day_of_year;
  while (m < DECEMBER && d > days_in_month[m - 1]) {
    d -= days_in_month[m - 1];
    m++;
  }
  *month = m;
  *day = d;
}

void format_listing(int32_t index, char *out) {
  unsigned char record[RECORD_SIZE];
  long got = read_record(index, record);
  // Whatever the read did not deliver (a partial last record, a short or
  // failed read) is shown as blanks, never as stale bytes.
  if (got < 0) got = 0;
  memset(record + got, ' ', (size_t)(RECORD_SIZE - got));

  // Each field text in a buffer one byte longer than its field.
  char first_name[FIELD_FIRST_NAME.width + 1];
  char initial[FIELD_INITIAL.width + 1];
  char last_name[FIELD_LAST_NAME.width + 1];
  char name_suffix[FIELD_NAME_SUFFIX.width + 1];
  char prefix[FIELD_PREFIX.width + 1];
  char digit[FIELD_DIGIT.width + 1];
  char suffix[FIELD_SUFFIX.width + 1];
  char class_code[FIELD_CLASS.width + 1];
  char street[FIELD_STREET.width + 1];
  char city[FIELD_CITY.width + 1];
  char state[FIELD_STATE.width + 1];
  char zip[FIELD_ZIP.width + 1];
  copy_field(record + FIELD_FIRST_NAME.offset, FIELD_FIRST_NAME.width, first_name);
  copy_field(record + FIELD_INITIAL.offset, FIELD_INITIAL.width, initial);
  copy_field(record + FIELD_LAST_NAME.offset, FIELD_LAST_NAME.width, last_name);
  copy_field(record + FIELD_NAME_SUFFIX.offset, FIELD_NAME_SUFFIX.width, name_suffix);
  copy_field(record + FIELD_PREFIX.offset, FIELD_PREFIX.width, prefix);
  copy_field(record + FIELD_DIGIT.offset, FIELD_DIGIT.width, digit);
  copy_field(record + FIELD_SUFFIX.offset, FIELD_SUFFIX.width, suffix);
  copy_field(record + FIELD_CLASS.offset, FIELD_CLASS.width, class_code);
  copy_field(record + FIELD_STREET.offset, FIELD_STREET.width, street);
  copy_field(record + FIELD_CITY.offset, FIELD_CITY.width, city);
  copy_field(record + FIELD_STATE.offset, FIELD_STATE.width, state);
  copy_field(record + FIELD_ZIP.offset, FIELD_ZIP.width, zip);

  const char *initial_dot = initial[0] != '\0' ? ". " : "";
  const char *suffix_gap = name_suffix[0] != '\0' ? " " : "";

  // A one-character prefix is stored right-aligned as space and letter.
  if (prefix[0] == ' ') {
    prefix[0] = prefix[1];
    prefix[1] = '\0';
  }

  // The code is shown exactly as stored, spaces and all.
  char code[3];
  code[0] = (char)record[FIELD_CODE.offset];
  code[1] = (char)record[FIELD_CODE.offset + 1];
  code[2] = '\0';

  int year = field_number(record, FIELD_YEAR);
  int day_of_year = field_number(record, FIELD_DAY);
  set_february(year);
  int month;
  int day;
  month_and_day(day_of_year, &month, &day);

  // The longest listing the fields allow is well under the buffer; the
  // bound is there all the same. Should formatting fail, the answer is
  // empty text rather than whatever the buffer held.
  if (snprintf(out, OUTPUT_BUFFER_SIZE, "%s %s%s%s%s%s - %s%s%s %s (%s) %i/%i/%i\n%s\n%s, %s %s\n",
               first_name, initial, initial_dot, last_name, suffix_gap, name_suffix, prefix, digit,
               suffix, class_code, code, month, day, year, street, city, state, zip) < 0)
    out[0] = '\0';
}
