#include "directory/call_pattern.h"

#include <string.h>

#include "directory/call_key.h"
#include "directory/record.h"

static int is_decimal(unsigned char ch) { return ch >= '0' && ch <= '9'; }
static int is_letter(unsigned char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }
static int is_wild(unsigned char ch) { return ch == '?' || ch == '*'; }

int is_call_pattern_word(const char *word) {
  for (const unsigned char *p = (const unsigned char *)word; *p != '\0'; p++) {
    if (is_decimal(*p) || is_wild(*p)) return 1;
  }
  return 0;
}

int call_without_ssid_length(const char *word) {
  int length = (int)strlen(word);
  const char *dash = strrchr(word, '-');
  if (dash == nullptr || dash == word) return length;
  unsigned char before = (unsigned char)dash[-1];
  if (!is_letter(before) && !is_decimal(before) && !is_wild(before)) return length;
  const char *ssid = dash + 1;
  int number = is_decimal((unsigned char)ssid[0]) &&
               (ssid[1] == '\0' || (ssid[0] == '1' && ssid[1] >= '0' && ssid[1] <= '5' && ssid[2] == '\0'));
  return number ? (int)(dash - word) : length;
}

// Characters of a part that stand for one character each (all but `*`).
static int fixed_width(const char *part) {
  int n = 0;
  for (; *part != '\0'; part++) n += *part != '*';
  return n;
}

call_pattern_fault parse_call_pattern(const char *word, call_pattern *pattern) {
  size_t length = strlen(word);
  int stars = 0;
  int digit_at = -1;
  for (size_t i = 0; i < length; i++) {
    unsigned char ch = (unsigned char)word[i];
    if (!is_letter(ch) && !is_decimal(ch) && !is_wild(ch)) return PATTERN_BAD_CHARACTER;
    stars += ch == '*';
    if (digit_at < 0 && is_decimal(ch)) digit_at = (int)i;
  }
  // A prefix that begins with a digit (2E0AB?, 2?0ABC) puts the district
  // after it; in any other word the first digit is the district.
  if (length >= 3 && is_prefix_digit((unsigned char)word[0]) &&
      (is_letter((unsigned char)word[1]) || word[1] == '?') && is_decimal((unsigned char)word[2]))
    digit_at = 2;
  // What to add comes first: it is what the user can act on at once.
  if (digit_at < 0) return PATTERN_NO_DIGIT;
  unsigned char after = (unsigned char)word[digit_at + 1];
  if (after == '\0' || is_wild(after)) return PATTERN_NO_LETTER;
  if (stars > 1) return PATTERN_TWO_STARS;
  if (length > CALL_PATTERN_MAX) return PATTERN_NOT_A_CALL;

  size_t prefix_length = (size_t)digit_at;
  size_t suffix_length = length - prefix_length - 1;
  for (size_t i = 0; i < prefix_length; i++) pattern->prefix[i] = (char)fold_call_byte((unsigned char)word[i]);
  pattern->prefix[prefix_length] = '\0';
  pattern->digit = word[digit_at];
  for (size_t i = 0; i < suffix_length; i++) pattern->suffix[i] = (char)fold_call_byte((unsigned char)word[digit_at + 1 + i]);
  pattern->suffix[suffix_length] = '\0';

  pattern->prefix_length = (int)prefix_length;
  pattern->suffix_length = (int)suffix_length;
  const char *star = strchr(pattern->prefix, '*');
  pattern->prefix_star = star != nullptr ? (int)(star - pattern->prefix) : -1;
  star = strchr(pattern->suffix, '*');
  pattern->suffix_star = star != nullptr ? (int)(star - pattern->suffix) : -1;
  int prefix_fixed = fixed_width(pattern->prefix);
  int suffix_fixed = fixed_width(pattern->suffix);
  int prefix_star = pattern->prefix_star >= 0;
  if (prefix_fixed > FIELD_PREFIX.width || suffix_fixed > FIELD_SUFFIX.width ||
      (prefix_fixed == 0 && !prefix_star)) {
    return PATTERN_NOT_A_CALL;
  }

  // The fixed leading bytes of the key: the digit, the suffix up to its
  // first wildcard and, when the whole suffix is fixed, the prefix as far
  // as its place in the key is known.
  pattern->range[0] = pattern->digit;
  int n = 1;
  const char *suffix = pattern->suffix;
  for (; *suffix != '\0' && !is_wild((unsigned char)*suffix); suffix++) pattern->range[n++] = *suffix;
  if (*suffix == '\0') {
    // The suffix is space-filled to its width in the key.
    for (; n < KEY_PREFIX_POSITION; n++) pattern->range[n] = ' ';
    // A prefix without `*` has a known length, so a known place in the
    // key (right-aligned): its bytes up to the first `?` are fixed.
    if (!prefix_star) {
      char key_prefix[FIELD_PREFIX.width];
      int width = (int)prefix_length;
      for (int i = 0; i < FIELD_PREFIX.width; i++)
        key_prefix[i] = i < FIELD_PREFIX.width - width ? ' ' : pattern->prefix[i - (FIELD_PREFIX.width - width)];
      for (int i = 0; i < FIELD_PREFIX.width && key_prefix[i] != '?'; i++) pattern->range[n++] = key_prefix[i];
    }
  }
  pattern->range_length = n;
  return PATTERN_OK;
}

int compare_key_to_range(const call_pattern *pattern, const char *key) {
  for (int i = 0; i < pattern->range_length; i++) {
    unsigned char x = fold_call_byte((unsigned char)key[i]);
    unsigned char y = (unsigned char)pattern->range[i];
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

int compare_record_to_range(const call_pattern *pattern, const unsigned char *record) {
  // The key is the digit and the suffix, then the prefix.
  static_assert(FIELD_SUFFIX.offset == FIELD_DIGIT.offset + FIELD_DIGIT.width, "the suffix follows the digit");
  const unsigned char *digit_and_suffix = record + FIELD_DIGIT.offset;
  const unsigned char *prefix = record + FIELD_PREFIX.offset;
  for (int i = 0; i < pattern->range_length; i++) {
    unsigned char x = fold_call_byte(i < KEY_PREFIX_POSITION ? digit_and_suffix[i] : prefix[i - KEY_PREFIX_POSITION]);
    unsigned char y = (unsigned char)pattern->range[i];
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// `text` (`length` characters) against a part of the pattern (`part_length`
// characters, its `*` at `star` or none for -1): `?` any one character,
// `*` any run, the rest equal without case.
static int part_matches(const char *part, int part_length, int star, const unsigned char *text, int length) {
  int head = star >= 0 ? star : part_length;
  int tail = star >= 0 ? part_length - star - 1 : 0;
  if (star < 0 ? length != head : length < head + tail) return 0;
  for (int i = 0; i < head; i++) {
    if (part[i] != '?' && (unsigned char)part[i] != fold_call_byte(text[i])) return 0;
  }
  for (int i = 0; i < tail; i++) {
    char want = part[part_length - tail + i];
    if (want != '?' && (unsigned char)want != fold_call_byte(text[length - tail + i])) return 0;
  }
  return 1;
}

int call_pattern_matches(const call_pattern *pattern, const unsigned char *record) {
  // The prefix is stored right-aligned (" W"), now and then left-aligned
  // ("W "): spaces on either side are no part of it, and a prefix of
  // none is no call. Most records of a range differ from the pattern in
  // their prefix, so it is looked at first.
  static_assert(FIELD_PREFIX.width == 2, "a prefix of two bytes has no space inside once trimmed");
  const unsigned char *prefix = record + FIELD_PREFIX.offset;
  int prefix_start = prefix[0] == ' ' ? 1 : 0;
  int prefix_end = prefix[1] == ' ' ? 1 : 2;
  if (prefix_end <= prefix_start) return 0;
  if (!part_matches(pattern->prefix, pattern->prefix_length, pattern->prefix_star, prefix + prefix_start,
                    prefix_end - prefix_start))
    return 0;
  if (fold_call_byte(record[FIELD_DIGIT.offset]) != (unsigned char)pattern->digit) return 0;
  // The suffix is left-aligned; a space inside it is no call's.
  const unsigned char *suffix = record + FIELD_SUFFIX.offset;
  int suffix_end = FIELD_SUFFIX.width;
  while (suffix_end > 0 && suffix[suffix_end - 1] == ' ') suffix_end--;
  for (int i = 0; i < suffix_end; i++) {
    if (suffix[i] == ' ') return 0;
  }
  return part_matches(pattern->suffix, pattern->suffix_length, pattern->suffix_star, suffix, suffix_end);
}
