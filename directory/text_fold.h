// Text of any source as the directory holds it: plain printable ASCII,
// accented letters as their base letters. One table for vxdir, which
// folds what its sources hold, and for the name index, which folds what a
// user types the same way.
#ifndef VX_DIRECTORY_TEXT_FOLD_H
#define VX_DIRECTORY_TEXT_FOLD_H

#include <stdint.h>

// A Unicode code point as one printable ASCII character: accented Latin
// letters (U+00C0-U+017F) become their base letter in their case, the ligatures and the Nordic letters
// keep their first letter (so the text keeps its length), a few quotation
// marks and dashes their ASCII form; anything else outside 20h-7Eh is a
// space.
unsigned char fold_code_point(uint32_t code_point);

// A Windows-1252 byte the same way.
unsigned char fold_byte(unsigned char ch);

#endif
