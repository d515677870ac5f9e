// Text of the licence database's pipe-delimited rows: splitting a row into
// fields, folding Windows-1252 into plain ASCII, reading its dates.
#ifndef VX_TOOLS_VXDIR_FCC_ULS_TEXT_H
#define VX_TOOLS_VXDIR_FCC_ULS_TEXT_H

#include <stddef.h>

#include "directory/text_fold.h"

struct field_span {
  const char *text;
  size_t length;
};

// The number of '|'-separated fields in a row (one more than the bars).
int count_fields(const char *row, size_t n);

// Splits a row; fills at most `max` spans (later ones are left alone) and
// returns the number of fields. Fields are never quoted: a '"' is text.
int split_fields(const char *row, size_t n, field_span *fields, int max);

// Folds a field into `out` (at most out_size - 1 bytes, zero-terminated),
// drops spaces at both ends, and returns its length. A field longer than
// the buffer is cut; *cut says so when not null.
size_t clean_field(field_span field, char *out, size_t out_size, int *cut);

// MM/DD/YYYY. Returns 1 and the parts for a real date, 1 and all zero for
// an empty field, 0 for anything else.
int parse_uls_date(field_span field, int *year, int *month, int *day);

#endif
