/*
 * Reads up to nine digits, which fit a 32-bit int; no bytes give 0.
 */
#include "tools/vxdir/digits.h"

int digits_value(const char *text, size_t n, int *value) {
  if (n > 9) return 0;
  int v = 0;
  for (size_t i = 0; i < n; i++) {
    if (text[i] < '0' || text[i] > '9') return 0;
    v = v * 10 + (text[i] - '0');
  }
  *value = v;
  return 1;
}
