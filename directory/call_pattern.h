// A half-heard call as `find` takes it: letters and digits, `?` for any one
// character, `*` for a run of any length (at most one). The first digit of
// the pattern is the call district, unless the pattern begins with a digit
// 2-9, a letter or `?`, and a digit (2E0AB?): then those two are a prefix
// that begins with a digit and the digit after them is the district. What
// stands before the district is the prefix (wildcards there stand for
// prefix characters only, a digit-led prefix's among them), what follows
// it the suffix. Since the key leads with the digit and the suffix, a pattern
// that fixes the digit and the character after it matches only records of
// one key range: the keys that begin with its fixed leading bytes, found
// by the binary search and then read in order.
#ifndef VX_DIRECTORY_CALL_PATTERN_H
#define VX_DIRECTORY_CALL_PATTERN_H

#include "directory/record.h"

enum {
  // The longest pattern: a prefix of two, the digit, a suffix of three
  // and one `*`.
  CALL_PATTERN_MAX = FIELD_PREFIX.width + FIELD_DIGIT.width + FIELD_SUFFIX.width + 1,
};

// Why a word is not a pattern that can be searched; PATTERN_OK when it is.
enum call_pattern_fault {
  PATTERN_OK = 0,
  PATTERN_BAD_CHARACTER,  // a byte that is not a letter, a digit, `?` or `*`
  PATTERN_NO_DIGIT,       // too broad: no district digit
  PATTERN_NO_LETTER,      // too broad: the character after the digit is not fixed
  PATTERN_TWO_STARS,      // more than one `*`
  PATTERN_NOT_A_CALL,     // no call has this shape (a prefix of none or over two, a suffix of over three)
};

struct call_pattern {
  // Each part in upper case, `?` and `*` kept, zero-terminated, with its
  // length and where its `*` stands (-1 for none).
  char prefix[CALL_PATTERN_MAX + 1];
  int prefix_length, prefix_star;
  char digit;
  char suffix[CALL_PATTERN_MAX + 1];
  int suffix_length, suffix_star;
  // The key's leading bytes every match has (upper case): the digit, then
  // as much of the suffix and the prefix as the pattern fixes.
  char range[CALL_KEY_LENGTH];
  int range_length;
};

// Whether a word of `find` is a call pattern: it holds a digit, `?` or `*`.
int is_call_pattern_word(const char *word);

// The length of `word` without a trailing SSID: packet users type a call
// as node listings show it, with "-0" to "-15" after it (no leading zero),
// and qth looks such a call up without it. The SSID counts only after a
// letter, a digit, `?` or `*`; for any other word, its whole length.
int call_without_ssid_length(const char *word);

// Reads `word` into `pattern`. Returns PATTERN_OK, or the first fault
// found in the order above (`pattern` then holds nothing of use).
call_pattern_fault parse_call_pattern(const char *word, call_pattern *pattern);

// Where a record key (six characters) lies against the pattern's range:
// negative below it, zero in it, positive above it (letters compared
// without case, as the search compares keys).
int compare_key_to_range(const call_pattern *pattern, const char *key);

// The same for the key of a record whose bytes are `record` (at least its
// key's bytes), read in place.
int compare_record_to_range(const call_pattern *pattern, const unsigned char *record);

// Whether the call of a record, `record` holding at least its key's bytes,
// matches the pattern: its prefix, digit and suffix, trimmed of spaces,
// each against the pattern's part, without case.
int call_pattern_matches(const call_pattern *pattern, const unsigned char *record);

#endif
