#include "tools/vxdir/fcc/uls_text.h"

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

int split_fields(const char *row, size_t n, field_span *fields, int max) {
  int count = 0;
  size_t start = 0;
  for (size_t i = 0; i <= n; i++) {
    if (i < n && row[i] != '|') continue;
    if (count < max) {
      fields[count].text = row + start;
      fields[count].length = i - start;
    }
    count++;
    start = i + 1;
  }
  return count;
}

size_t clean_field(field_span field, char *out, size_t out_size, int *cut) {
  size_t start = 0;
  size_t end = field.length;
  // Folding first, then trimming, so a no-break space or a stray control
  // byte at either end goes with the ordinary spaces.
  while (start < end && fold_byte((unsigned char)field.text[start]) == ' ') start++;
  while (end > start && fold_byte((unsigned char)field.text[end - 1]) == ' ') end--;
  size_t n = end - start;
  if (cut) *cut = 0;
  if (n > out_size - 1) {
    n = out_size - 1;
    if (cut) *cut = 1;
  }
  for (size_t i = 0; i < n; i++) out[i] = (char)fold_byte((unsigned char)field.text[start + i]);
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
