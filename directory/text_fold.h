// Text of any source as the directory holds it: plain printable ASCII,
// accented letters as their base letters. One table for vxdir, which
// folds what its sources hold, and for the name index, which folds what a
// user types the same way.
#ifndef VX_DIRECTORY_TEXT_FOLD_H
#define VX_DIRECTORY_TEXT_FOLD_H

#include <stdint.h>

// A Unicode code point as one printable ASCII character: accented Latin
// letters (U+00C0-U+017F, and Latin Extended Additional, U+1E00-U+1EFF, as
// Vietnamese and Welsh write) become their base letter in their case, the
// ligatures and the Nordic letters keep their first letter (so the text
// keeps its length), a few quotation marks and dashes their ASCII form;
// anything else outside 20h-7Eh is a space.
unsigned char fold_code_point(uint32_t code_point);

// The code point a Windows-1252 byte stands for: its letters, quotation
// marks and dashes among 80h-9Fh, where Latin-1 has control codes; every
// other byte the code point of the same value.
uint32_t windows_1252_code_point(unsigned char ch);

// A Windows-1252 byte the same way as fold_code_point.
unsigned char fold_byte(unsigned char ch);

// The next character of `text` (`length` bytes), from text[*at], moving
// *at past it: a whole, shortest UTF-8 sequence is its code point; any
// other byte is taken alone, as Windows-1252 reads it, since Latin-1 and
// Windows-1252 terminals send accents that way.
uint32_t next_text_code_point(const unsigned char *text, int length, int *at);

#endif
