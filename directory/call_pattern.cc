#include "directory/call_pattern.h"

#include <string.h>

#include "directory/record.h"

static int is_decimal(unsigned char ch) { return ch >= '0' && ch <= '9'; }
static int is_letter(unsigned char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }
static int is_wild(unsigned char ch) { return ch == '?' || ch == '*'; }
static unsigned char upper(unsigned char ch) { return (ch >= 'a' && ch <= 'z') ? (unsigned char)(ch - 'a' + 'A') : ch; }

int is_call_pattern_word(const char *word) {
  for (const unsigned char *p = (const unsigned char *)word; *p != '\0'; p++) {
    if (is_decimal(*p) || is_wild(*p)) return 1;
  }
  return 0;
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
  // What to add comes first: it is what the user can act on at once.
  if (digit_at < 0) return PATTERN_NO_DIGIT;
  unsigned char after = (unsigned char)word[digit_at + 1];
  if (after == '\0' || is_wild(after)) return PATTERN_NO_LETTER;
  if (stars > 1) return PATTERN_TWO_STARS;
  if (length > CALL_PATTERN_MAX) return PATTERN_NOT_A_CALL;

  size_t prefix_length = (size_t)digit_at;
  size_t suffix_length = length - prefix_length - 1;
  for (size_t i = 0; i < prefix_length; i++) pattern->prefix[i] = (char)upper((unsigned char)word[i]);
  pattern->prefix[prefix_length] = '\0';
  pattern->digit = word[digit_at];
  for (size_t i = 0; i < suffix_length; i++) pattern->suffix[i] = (char)upper((unsigned char)word[digit_at + 1 + i]);
  pattern->suffix[suffix_length] = '\0';

  int prefix_fixed = fixed_width(pattern->prefix);
  int suffix_fixed = fixed_width(pattern->suffix);
  int prefix_star = strchr(pattern->prefix, '*') != nullptr;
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
    unsigned char x = upper((unsigned char)key[i]);
    unsigned char y = (unsigned char)pattern->range[i];
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// `text` (`length` characters) against a part of the pattern: `?` any one
// character, `*` any run, the rest equal without case.
static int part_matches(const char *part, const unsigned char *text, int length) {
  const char *star = strchr(part, '*');
  int head = star != nullptr ? (int)(star - part) : (int)strlen(part);
  int tail = star != nullptr ? (int)strlen(star + 1) : 0;
  if (star == nullptr ? length != head : length < head + tail) return 0;
  for (int i = 0; i < head; i++) {
    if (part[i] != '?' && (unsigned char)part[i] != upper(text[i])) return 0;
  }
  for (int i = 0; i < tail; i++) {
    char want = star[1 + i];
    if (want != '?' && (unsigned char)want != upper(text[length - tail + i])) return 0;
  }
  return 1;
}

int call_pattern_matches(const call_pattern *pattern, const unsigned char *record) {
  // The prefix is stored right-aligned (" W"), now and then left-aligned
  // ("W "): spaces on either side are no part of it.
  const unsigned char *prefix = record + FIELD_PREFIX.offset;
  int prefix_start = 0, prefix_end = FIELD_PREFIX.width;
  while (prefix_start < prefix_end && prefix[prefix_start] == ' ') prefix_start++;
  while (prefix_end > prefix_start && prefix[prefix_end - 1] == ' ') prefix_end--;
  const unsigned char *suffix = record + FIELD_SUFFIX.offset;
  int suffix_end = FIELD_SUFFIX.width;
  while (suffix_end > 0 && suffix[suffix_end - 1] == ' ') suffix_end--;
  // A space inside a part, or a prefix of none, is no call the pattern
  // could have been typed for.
  for (int i = prefix_start; i < prefix_end; i++) {
    if (prefix[i] == ' ') return 0;
  }
  for (int i = 0; i < suffix_end; i++) {
    if (suffix[i] == ' ') return 0;
  }
  if (prefix_end == prefix_start) return 0;
  if (upper(record[FIELD_DIGIT.offset]) != (unsigned char)pattern->digit) return 0;
  return part_matches(pattern->prefix, prefix + prefix_start, prefix_end - prefix_start) &&
         part_matches(pattern->suffix, suffix, suffix_end);
}
