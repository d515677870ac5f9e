/*
 * Turns a licence's call, text and date into the fixed-width bytes of one directory record.
 * record_blank comes first, since the put_ functions write only their own fields, and split_call
 * must succeed before put_call or join_call can use its parts. The call is folded as it is split,
 * while put_field copies text as it stands. No state is kept between calls: the caller owns the
 * record and the parts.
 */
#include "tools/vxdir/record_fill.h"

#include <stdio.h>
#include <string.h>

#include "directory/call_key.h"
#include "host/calendar.h"

static int is_letter(unsigned char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }
static int is_decimal(unsigned char ch) { return ch >= '0' && ch <= '9'; }

const char *call_fault_text(int fault) {
  switch (fault) {
    case CALL_OK: return "valid";
    case CALL_EMPTY: return "empty";
    case CALL_CHARACTER: return "a character other than a letter or a digit";
    case CALL_PREFIX: return "not one or two letters ahead of the digit";
    case CALL_SUFFIX: return "not one to three characters after the digit";
    case CALL_SHORT: return "three characters, too short to look up";
  }
  return "unknown";
}

// The first check that fails names the fault, so "W1A/B" is CALL_CHARACTER before its shape is
// looked at. `parts` is written only after the last check.
int split_call(const char *call, size_t n, call_parts *parts, int *fault) {
  *fault = CALL_OK;
  if (n == 0) {
    *fault = CALL_EMPTY;
    return 0;
  }
  for (size_t i = 0; i < n; i++) {
    unsigned char ch = (unsigned char)call[i];
    if (!is_letter(ch) && !is_decimal(ch)) {
      *fault = CALL_CHARACTER;
      return 0;
    }
  }
  // The prefix is the letters ahead of the digit, or a digit 2-9 and a
  // letter (2E0ABC) when the district's digit follows them.
  size_t p = 0;
  if (n >= 3 && is_prefix_digit((unsigned char)call[0]) && is_letter((unsigned char)call[1]) &&
      is_decimal((unsigned char)call[2]))
    p = 2;
  else
    while (p < n && is_letter((unsigned char)call[p])) p++;
  // A byte that is no letter must be a digit by now, so call[p] is the district digit once p < n.
  // "WXYZ" runs to p == n and "12AB" stops at p = 0.
  if (p < 1 || p > 2 || p == n) {
    *fault = CALL_PREFIX;
    return 0;
  }
  size_t suffix_length = n - p - 1;
  if (suffix_length < 1 || suffix_length > 3) {
    *fault = CALL_SUFFIX;
    return 0;
  }
  // The lookup takes four to six characters, so a record for a three
  // character call could never be found.
  if (n < 4) {
    *fault = CALL_SHORT;
    return 0;
  }
  // The zeros end both strings; the loops below write no terminator.
  memset(parts, 0, sizeof *parts);
  for (size_t i = 0; i < p; i++) parts->prefix[i] = (char)fold_call_byte((unsigned char)call[i]);
  parts->digit = call[p];
  for (size_t i = 0; i < suffix_length; i++) parts->suffix[i] = (char)fold_call_byte((unsigned char)call[p + 1 + i]);
  return 1;
}

void join_call(const call_parts *parts, char *out) {
  snprintf(out, 7, "%s%c%s", parts->prefix, parts->digit, parts->suffix);
}

void record_blank(unsigned char *record) {
  memset(record, ' ', RECORD_SIZE);
  record[FIELD_LINE_END.offset] = '\r';
  record[FIELD_LINE_END.offset + 1] = '\n';
}

int put_field(unsigned char *record, record_field field, const char *text, size_t n) {
  size_t width = (size_t)field.width;
  size_t take = n < width ? n : width;
  memset(record + field.offset, ' ', width);
  memcpy(record + field.offset, text, take);
  return n <= width;
}

void put_call(unsigned char *record, const call_parts *parts) {
  size_t prefix_length = strlen(parts->prefix);
  memset(record + FIELD_PREFIX.offset, ' ', (size_t)FIELD_PREFIX.width);
  // A one-letter prefix goes into the second byte: "W" is stored as " W".
  memcpy(record + FIELD_PREFIX.offset + FIELD_PREFIX.width - prefix_length, parts->prefix, prefix_length);
  record[FIELD_DIGIT.offset] = (unsigned char)parts->digit;
  put_field(record, FIELD_SUFFIX, parts->suffix, strlen(parts->suffix));
}

int put_date(unsigned char *record, int year, int month, int day) {
  int yday = day_of_year(year, month, day);
  memset(record + FIELD_YEAR.offset, ' ', (size_t)FIELD_YEAR.width);
  memset(record + FIELD_DAY.offset, ' ', (size_t)FIELD_DAY.width);
  if (yday == 0) return 0;
  char text[32];
  // 29 February 2024 gives "24060": two characters for the year field, three for the day. 1900 and
  // 2000 both store "00".
  snprintf(text, sizeof text, "%02d%03d", year % 100, yday);
  memcpy(record + FIELD_YEAR.offset, text, (size_t)FIELD_YEAR.width);
  memcpy(record + FIELD_DAY.offset, text + FIELD_YEAR.width, (size_t)FIELD_DAY.width);
  return 1;
}
