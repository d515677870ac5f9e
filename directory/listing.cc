#include "directory/listing.h"

#include <stdio.h>
#include <string.h>

#include "directory/call_key.h"
#include "directory/lookup.h"
#include "directory/record.h"
#include "host/calendar.h"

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
static int field_number(field_bytes field) {
  const unsigned char *text = field.bytes;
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

// Walks the months from January, taking each month's length off the day
// number while the day lies beyond it. The two-digit year as stored
// decides February: divisible by 4 (0 too) is a leap year. A day number
// past the end of the year stops in December with what is left as its day
// (day 400 of '45' is 12/66): the table is never read past its end, and an
// impossible date in the directory stays visibly impossible, just as day 0
// shows as 1/0, instead of turning into a plausible date the record does
// not hold.
static void month_and_day(int year, int day_of_year, int *month, int *day) {
  int leap = year % 4 == 0;
  int m = 1;
  int d = day_of_year;
  while (m < DECEMBER && d > month_days(m, leap)) {
    d -= month_days(m, leap);
    m++;
  }
  *month = m;
  *day = d;
}

// A field into its text buffer, declared one byte longer than the field:
// the width comes from the buffer, a constant, so the copy is made in line.
template <size_t N>
static void take_field(field_bytes field, char (&target)[N]) {
  copy_field(field.bytes, (int)N - 1, target);
}

// The call as it is typed: a one-character prefix is stored right-aligned
// as space and letter.
static void shown_prefix(char *prefix) {
  if (prefix[0] == ' ') {
    prefix[0] = prefix[1];
    prefix[1] = '\0';
  }
}

// Text appended within a buffer, cut at its end: the Canadian listing is
// put together piece by piece, with no format to interpret.
struct text_out {
  char *at;
  char *end;  // the last byte, kept for the zero byte
};

static void append(text_out *o, const char *text, size_t n) {
  size_t room = (size_t)(o->end - o->at);
  if (n > room) n = room;
  memcpy(o->at, text, n);
  o->at += n;
}

static void append_text(text_out *o, const char *text) { append(o, text, strlen(text)); }

// The qualifications, in words a reader needs no manual for: Basic (A), or
// Basic with Honours (E), which includes it; Advanced (D); the Morse code
// qualification, at 12 wpm (C), which includes 5 wpm, else at 5 wpm (B).
// With `room`, only the words that fit in it, whole, from the first.
static void qualification_words(field_bytes field, text_out *o, size_t room) {
  const unsigned char *q = field.bytes;
  int basic = q[0] == 'A', morse_5 = q[1] == 'B', morse_12 = q[2] == 'C', advanced = q[3] == 'D',
      honours = q[4] == 'E';
  const char *words[3];
  int n = 0;
  if (honours)
    words[n++] = "Basic with Honours";
  else if (basic)
    words[n++] = "Basic";
  if (advanced) words[n++] = "Advanced";
  if (morse_12)
    words[n++] = "Morse 12 wpm";
  else if (morse_5)
    words[n++] = "Morse 5 wpm";
  size_t used = 0;
  for (int i = 0; i < n; i++) {
    size_t length = (i > 0 ? 2 : 0) + strlen(words[i]);
    if (used + length > room) return;
    if (i > 0) append(o, ", ", 2);
    append_text(o, words[i]);
    used += length;
  }
}

enum {
  LISTING_LINE_MAX = 79,  // characters in the first line, at the most
  QUALIFICATIONS_TEXT_MAX = 48,
  // "K1A0B1" as Canada Post writes it: "K1A 0B1".
  POSTAL_CODE_LENGTH = 6,
  POSTAL_CODE_GAP = 3,
};

// A Canadian record: "Given Surname - VE3ABC Basic with Honours, Morse 12
// wpm", the street, then "City, ON K1A 0B1". No date: the certificates do
// not expire. The first line stays within 79 characters: a person's name
// too long beside the longest qualifications is cut there; a club's name
// comes whole, and the qualifications that no longer fit are left out.
static void format_canadian(const unsigned char *record, char *out, size_t out_size) {
  char name[CA_FIELD_NAME.width + 1];
  char prefix[FIELD_PREFIX.width + 1];
  char digit[FIELD_DIGIT.width + 1];
  char suffix[FIELD_SUFFIX.width + 1];
  char street[FIELD_STREET.width + 1];
  char city[CA_CITY_LENGTH + 1];
  char province[FIELD_STATE.width + 1];
  char postal[CA_FIELD_POSTAL.width + 1];
  take_field(field_of(record, CA_FIELD_NAME), name);
  take_field(field_of(record, FIELD_PREFIX), prefix);
  take_field(field_of(record, FIELD_DIGIT), digit);
  take_field(field_of(record, FIELD_SUFFIX), suffix);
  take_field(field_of(record, FIELD_STREET), street);
  unsigned char whole_city[CA_CITY_LENGTH];
  memcpy(whole_city, record + FIELD_CITY.offset, FIELD_CITY.width);
  memcpy(whole_city + FIELD_CITY.width, record + CA_FIELD_CITY_MORE.offset, CA_FIELD_CITY_MORE.width);
  copy_field(whole_city, CA_CITY_LENGTH, city);
  take_field(field_of(record, FIELD_STATE), province);
  take_field(field_of(record, CA_FIELD_POSTAL), postal);
  shown_prefix(prefix);
  int club = record[CA_FIELD_KIND.offset] == CA_KIND_CLUB;
  size_t name_length = strlen(name);

  char call_and_words[CALL_KEY_LENGTH + 1 + QUALIFICATIONS_TEXT_MAX];
  text_out tail = {call_and_words, call_and_words + sizeof call_and_words - 1};
  append_text(&tail, prefix);
  append_text(&tail, digit);
  append_text(&tail, suffix);
  char *call_end = tail.at;
  append(&tail, " ", 1);
  // A club's words take what its name leaves them.
  size_t before_words = name_length + sizeof " - " - 1 + (size_t)(tail.at - call_and_words);
  size_t word_room = !club ? (size_t)QUALIFICATIONS_TEXT_MAX
                     : before_words < LISTING_LINE_MAX ? LISTING_LINE_MAX - before_words
                                                       : 0;
  qualification_words(field_of(record, CA_FIELD_QUALIFICATIONS), &tail, word_room);
  if (tail.at == call_end + 1) tail.at = call_end;  // no qualification: no space after the call
  size_t tail_length = (size_t)(tail.at - call_and_words);

  if (out_size == 0) return;
  text_out o = {out, out + out_size - 1};
  // A person's name takes what the line leaves it.
  size_t rest = sizeof " - " - 1 + tail_length;
  size_t name_room = rest < LISTING_LINE_MAX ? LISTING_LINE_MAX - rest : 0;
  append(&o, name, name_length < name_room ? name_length : name_room);
  append(&o, " - ", 3);
  append(&o, call_and_words, tail_length);
  append(&o, "\n", 1);
  append_text(&o, street);
  append(&o, "\n", 1);
  // City, then the province and the postal code together, each part only
  // when there is one: a row with no address gives an empty line.
  size_t postal_length = strlen(postal);
  int has_region = province[0] != '\0' || postal_length > 0;
  append_text(&o, city);
  if (city[0] != '\0' && has_region) append(&o, ", ", 2);
  append_text(&o, province);
  if (province[0] != '\0' && postal_length > 0) append(&o, " ", 1);
  if (postal_length == POSTAL_CODE_LENGTH) {
    append(&o, postal, POSTAL_CODE_GAP);
    append(&o, " ", 1);
    append(&o, postal + POSTAL_CODE_GAP, POSTAL_CODE_LENGTH - POSTAL_CODE_GAP);
  } else {
    append(&o, postal, postal_length);
  }
  append(&o, "\n", 1);
  *o.at = '\0';
}

// A white pages entry: "Fred - G4ABC white pages 12/20/2026", the QTH,
// then "SW1A1AA  @ GB7XYZ.#23.GBR.EURO". The words and the date tell the
// reader that this is what the ham told a BBS, and how long ago; the home
// BBS is where a packet network sends mail for the call. Each part only
// when there is one: an entry with no name begins with its call.
static void format_white_pages(const unsigned char *record, char *out, size_t out_size) {
  char name[WP_FIELD_NAME.width + 1];
  char prefix[FIELD_PREFIX.width + 1];
  char digit[FIELD_DIGIT.width + 1];
  char suffix[FIELD_SUFFIX.width + 1];
  char qth[WP_FIELD_QTH.width + 1];
  char zip[WP_FIELD_ZIP.width + 1];
  char home[WP_FIELD_HOME_BBS.width + 1];
  char date[WP_FIELD_DATE.width + 1];
  take_field(field_of(record, WP_FIELD_NAME), name);
  take_field(field_of(record, FIELD_PREFIX), prefix);
  take_field(field_of(record, FIELD_DIGIT), digit);
  take_field(field_of(record, FIELD_SUFFIX), suffix);
  take_field(field_of(record, WP_FIELD_QTH), qth);
  take_field(field_of(record, WP_FIELD_ZIP), zip);
  take_field(field_of(record, WP_FIELD_HOME_BBS), home);
  take_field(field_of(record, WP_FIELD_DATE), date);
  shown_prefix(prefix);
  if (out_size == 0) return;
  text_out o = {out, out + out_size - 1};
  if (name[0] != '\0') {
    append_text(&o, name);
    append(&o, " - ", 3);
  }
  append_text(&o, prefix);
  append_text(&o, digit);
  append_text(&o, suffix);
  append_text(&o, " white pages");
  int dated = strlen(date) == (size_t)WP_FIELD_DATE.width;
  for (int i = 0; dated && i < WP_FIELD_DATE.width; i++) dated = date[i] >= '0' && date[i] <= '9';
  if (dated) {
    // Month and day as they are stored, "12/20/2026", as the credit line
    // gives its dates.
    append(&o, " ", 1);
    append(&o, date + 4, 2);
    append(&o, "/", 1);
    append(&o, date + 6, 2);
    append(&o, "/", 1);
    append(&o, date, 4);
  }
  append(&o, "\n", 1);
  append_text(&o, qth);
  append(&o, "\n", 1);
  append_text(&o, zip);
  if (home[0] != '\0') {
    if (zip[0] != '\0') append(&o, "  ", 2);
    append(&o, "@ ", 2);
    append_text(&o, home);
  }
  append(&o, "\n", 1);
  *o.at = '\0';
}

void format_listing(const lookup *directory, int32_t index, char *out, size_t out_size) {
  unsigned char record[RECORD_SIZE];
  blank_undelivered(record, read_record(directory, index, record));
  format_record_listing(directory, record, out, out_size);
}

void format_record_listing(const lookup *directory, const unsigned char *record, char *out, size_t out_size) {
  if (record_is_canadian(directory, record)) {
    format_canadian(record, out, out_size);
    return;
  }
  if (record_is_white_pages(directory, record)) {
    format_white_pages(record, out, out_size);
    return;
  }
  decoded_record fields;
  decode_record(record, RECORD_SIZE, &fields);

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
  take_field(fields.first_name, first_name);
  take_field(fields.initial, initial);
  take_field(fields.last_name, last_name);
  take_field(fields.name_suffix, name_suffix);
  take_field(fields.prefix, prefix);
  take_field(fields.digit, digit);
  take_field(fields.suffix, suffix);
  take_field(fields.class_code, class_code);
  take_field(fields.street, street);
  take_field(fields.city, city);
  take_field(fields.state, state);
  take_field(fields.zip, zip);

  const char *initial_dot = initial[0] != '\0' ? ". " : "";
  const char *suffix_gap = name_suffix[0] != '\0' ? " " : "";

  shown_prefix(prefix);

  // The code is shown exactly as stored, spaces and all.
  char code[FIELD_CODE.width + 1];
  memcpy(code, fields.code.bytes, (size_t)fields.code.width);
  code[FIELD_CODE.width] = '\0';

  int year = field_number(fields.year);
  int month;
  int day;
  month_and_day(year, field_number(fields.day), &month, &day);

  // The longest listing the fields allow is well under the buffer; the
  // bound is there all the same. Should formatting fail, the answer is
  // empty text rather than whatever the buffer held.
  if (snprintf(out, out_size, "%s %s%s%s%s%s - %s%s%s %s (%s) %i/%i/%i\n%s\n%s, %s %s\n",
               first_name, initial, initial_dot, last_name, suffix_gap, name_suffix, prefix, digit,
               suffix, class_code, code, month, day, year, street, city, state, zip) < 0)
    out[0] = '\0';
}
