// Reading a number written in a fixed count of decimal digits, as the
// dates of a text table and of the licence database have them.
#ifndef VX_TOOLS_VXDIR_DIGITS_H
#define VX_TOOLS_VXDIR_DIGITS_H

#include <stddef.h>

// The value of the `n` bytes of `text` (n at most 9) when every one is a
// digit: returns 1 and sets *value, else returns 0.
int digits_value(const char *text, size_t n, int *value);

#endif
