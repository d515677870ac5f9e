// The three-line listing of a found directory entry: name and call sign
// with class, code and date; street; city, state and ZIP code.
#ifndef VX_DIRECTORY_LISTING_H
#define VX_DIRECTORY_LISTING_H

#include <stdint.h>

// Month lengths, January first. February is rewritten to 28 or 29 for
// every listing before the date is worked out.
extern int16_t days_in_month[12];

// Copies a fixed-width field of `width` bytes into `target` (width + 1
// bytes) as text: a zero byte ends it, and trailing spaces are cut back
// to the last other byte (or to a zero byte, which stops the cutting).
void copy_field(const unsigned char *source, int width, char *target);

// Reads record `index` and writes its listing into `out`, a buffer of
// OUTPUT_BUFFER_SIZE bytes. Bytes the read did not deliver count as
// blanks, so a partial or unreadable record shows those fields empty.
void format_listing(int32_t index, char *out);

#endif
