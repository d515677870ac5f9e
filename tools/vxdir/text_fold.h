// Text of any source as the directory holds it: plain printable ASCII,
// accented letters as their base letters.
#ifndef VX_TOOLS_VXDIR_TEXT_FOLD_H
#define VX_TOOLS_VXDIR_TEXT_FOLD_H

#include <stdint.h>

// A Unicode code point as one printable ASCII character: accented Latin
// letters become their base letter, the ligatures and the Nordic letters
// keep their first letter (so the text keeps its length), a few quotation
// marks and dashes their ASCII form; anything else outside 20h-7Eh is a
// space.
unsigned char fold_code_point(uint32_t code_point);

// A Windows-1252 byte the same way.
unsigned char fold_byte(unsigned char ch);

#endif
