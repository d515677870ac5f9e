// The three-line listing of a found directory entry: name and call sign
// with class, code and date; street; city, state and ZIP code.
#ifndef VX_DIRECTORY_LISTING_H
#define VX_DIRECTORY_LISTING_H

#include <stddef.h>
#include <stdint.h>

struct lookup;

// Copies a fixed-width field of `width` bytes into `target` (width + 1
// bytes) as text: a zero byte ends it, and trailing spaces are cut back
// to the last other byte (or to a zero byte, which stops the cutting).
void copy_field(const unsigned char *source, int width, char *target);

// Reads record `index` of the lookup's directory and writes its listing
// into `out`, a buffer of `out_size` bytes. Bytes the read did not deliver
// count as blanks, so a partial or unreadable record shows those fields
// empty.
void format_listing(const lookup *directory, int32_t index, char *out, size_t out_size);

// The same for a record already read: `record`'s RECORD_SIZE bytes, those
// a read did not deliver blank.
void format_record_listing(const lookup *directory, const unsigned char *record, char *out, size_t out_size);

#endif
