#include "directory/call_key.h"

#include <string.h>

#include "directory/record.h"

int is_call_digit(unsigned char ch) { return (ch & 0x70) == 0x30; }

int is_prefix_digit(unsigned char ch) { return ch >= '2' && ch <= '9'; }

static int is_letter(unsigned char ch) { return fold_call_byte(ch) >= 'A' && fold_call_byte(ch) <= 'Z'; }
static int is_decimal(unsigned char ch) { return ch >= '0' && ch <= '9'; }

// A call whose prefix is a digit and a letter (n is 4 to 6): the district
// is the decimal digit after them, the suffix letters or digits, as the
// directory's builds write such calls. The wider digit class above is
// kept for the calls it has always keyed; these calls never had it.
static int make_digit_prefix_key(const char *call, size_t n, char *key) {
  if (!is_prefix_digit((unsigned char)call[0]) || !is_letter((unsigned char)call[1]) ||
      !is_decimal((unsigned char)call[2]))
    return 0;
  for (size_t i = 3; i < n; i++) {
    unsigned char ch = (unsigned char)call[i];
    if (!is_letter(ch) && !is_decimal(ch)) return 0;
  }
  memset(key, ' ', CALL_KEY_LENGTH);
  key[CALL_KEY_LENGTH] = '\0';
  memcpy(key, call + 2, n - 2);
  key[KEY_PREFIX_POSITION] = call[0];
  key[KEY_PREFIX_POSITION + 1] = call[1];
  return 1;
}

int make_call_key(const char *call, char *key) {
  size_t n = strlen(call);
  if (n < 4 || n > 6) return 0;

  // The prefix is one or two characters ahead of the first digit.
  int p = -1;
  for (int i = 0; i < 3; i++) {
    if (is_call_digit((unsigned char)call[i])) {
      p = i;
      break;
    }
  }
  if (p == 0) return make_digit_prefix_key(call, n, key);
  if (p != 1 && p != 2) return 0;

  // The digit and what follows, space-filled to six characters. A fourth
  // character after the digit (p = 1, n = 6) is overwritten by the prefix
  // below, so 'W1XYZQ' and 'W1XYZ' share a key.
  memset(key, ' ', CALL_KEY_LENGTH);
  key[CALL_KEY_LENGTH] = '\0';
  memcpy(key, call + p, n - p);

  char *prefix = key + KEY_PREFIX_POSITION;
  if (p == 1) {
    prefix[0] = ' ';
    prefix[1] = call[0];
  } else {
    prefix[0] = call[0];
    prefix[1] = call[1];
  }
  return 1;
}

void record_key(const unsigned char *record, char *key) {
  decoded_record fields;
  decode_record(record, RECORD_SIZE, &fields);
  // The suffix follows the digit in the record as in the key: one copy.
  static_assert(FIELD_SUFFIX.offset == FIELD_DIGIT.offset + FIELD_DIGIT.width, "the suffix follows the digit");
  memcpy(key, fields.digit.bytes, KEY_PREFIX_POSITION);
  memcpy(key + KEY_PREFIX_POSITION, fields.prefix.bytes, FIELD_PREFIX.width);
  key[CALL_KEY_LENGTH] = '\0';
}

int compare_call_keys(const char *a, const char *b) {
  for (int i = 0; i < CALL_KEY_LENGTH; i++) {
    unsigned char x = fold_call_byte((unsigned char)a[i]);
    unsigned char y = fold_call_byte((unsigned char)b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}
