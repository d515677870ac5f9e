#include "tools/vxdir/fcc/uls_text.h"

#include <stdint.h>
#include <string.h>

#include "host/calendar.h"
#include "tools/vxdir/digits.h"
#include "directory/text_fold.h"

// A row's fields are a few bytes each, many of them empty: the bars are
// found by one plain pass over the row, where a library search for each
// field would cost more to start than the field takes to read.
int count_fields(const char *row, size_t n) {
  int count = 1;
  for (size_t i = 0; i < n; i++) count += row[i] == '|';
  return count;
}

// The bars among the eight bytes at `bytes`, as the top bit of each byte
// that is one, the first byte lowest: a row's fields are a few bytes each,
// so the bars are taken eight bytes at a time and a branch is made for
// each bar, not for each byte.
static uint64_t bars_in_eight(const char *bytes) {
  uint64_t word;
  memcpy(&word, bytes, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);  // the first byte lowest, as ctz takes it
#endif
  const uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
  uint64_t x = word ^ 0x7C7C7C7C7C7C7C7CULL;  // a bar's byte is zero
  // Exact for each byte: its top bit set when the byte is zero, with no
  // borrow from the byte below.
  return ~(((x & low7) + low7) | x | low7);
}

static void take_field(field_span *fields, int max, int *count, const char *row, size_t *start, size_t end) {
  if (*count < max) {
    fields[*count].text = row + *start;
    fields[*count].length = end - *start;
  }
  (*count)++;
  *start = end + 1;
}

int split_fields(const char *row, size_t n, field_span *fields, int max) {
  int count = 0;
  size_t start = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    for (uint64_t bars = bars_in_eight(row + i); bars != 0; bars &= bars - 1)
      take_field(fields, max, &count, row, &start, i + (size_t)(__builtin_ctzll(bars) / 8));
  }
  for (; i < n; i++)
    if (row[i] == '|') take_field(fields, max, &count, row, &start, i);
  take_field(fields, max, &count, row, &start, n);
  return count;
}

// fold_byte, without a call for the printable ASCII most fields hold,
// which folds to itself.
static unsigned char fold_plain(unsigned char ch) { return ch >= 0x20 && ch < 0x7F ? ch : fold_byte(ch); }

size_t clean_field(field_span field, char *out, size_t out_size, int *cut) {
  size_t start = 0;
  size_t end = field.length;
  // Folding first, then trimming, so a no-break space or a stray control
  // byte at either end goes with the ordinary spaces.
  while (start < end && fold_plain((unsigned char)field.text[start]) == ' ') start++;
  while (end > start && fold_plain((unsigned char)field.text[end - 1]) == ' ') end--;
  size_t n = end - start;
  if (cut) *cut = 0;
  if (n > out_size - 1) {
    n = out_size - 1;
    if (cut) *cut = 1;
  }
  for (size_t i = 0; i < n; i++) out[i] = (char)fold_plain((unsigned char)field.text[start + i]);
  out[n] = '\0';
  return n;
}

int parse_uls_date(field_span field, int *year, int *month, int *day) {
  *year = *month = *day = 0;
  const char *t = field.text;
  size_t n = field.length;
  while (n > 0 && t[0] == ' ') {
    t++;
    n--;
  }
  while (n > 0 && t[n - 1] == ' ') n--;
  if (n == 0) return 1;
  int y, m, d;
  if (n != 10 || t[2] != '/' || t[5] != '/') return 0;
  if (!digits_value(t, 2, &m) || !digits_value(t + 3, 2, &d) || !digits_value(t + 6, 4, &y))
    return 0;
  // Callers take year 0 for "no date", so a written date must have a year.
  if (y == 0 || day_of_year(y, m, d) == 0) return 0;
  *year = y;
  *month = m;
  *day = d;
  return 1;
}
