#include "directory/text_fold.h"

// C0h-FFh: the Latin-1 letters, each as its base letter; the ligatures and
// the Nordic letters keep their first letter; the multiplication and
// division signs are not letters and become spaces.
static const char latin_letters[65] = "AAAAAAACEEEEIIIIDNOOOOO OUUUUYTsaaaaaaaceeeeiiiidnooooo ouuuuyty";

// 100h-17Fh, Latin Extended-A, the same way: mostly pairs of a capital and
// its small letter; the ligatures IJ and OE keep their first letter.
static const char latin_extended_letters[129] =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiIiJjKkkLlLlLlLlLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
static_assert(sizeof latin_extended_letters - 1 == 0x180 - 0x100, "one letter for each code point of U+0100-U+017F");

unsigned char fold_code_point(uint32_t code_point) {
  if (code_point >= 0x20 && code_point < 0x7F) return (unsigned char)code_point;
  if (code_point >= 0xC0 && code_point <= 0xFF) return (unsigned char)latin_letters[code_point - 0xC0];
  if (code_point >= 0x100 && code_point < 0x180) return (unsigned char)latin_extended_letters[code_point - 0x100];
  switch (code_point) {
    case 0x192: return 'f';
    case 0x2018:
    case 0x2019: return '\'';
    case 0x201C:
    case 0x201D: return '"';
    case 0x2013:
    case 0x2014: return '-';
  }
  return ' ';
}

// Windows-1252's few letters among 80h-9Fh, where Unicode (and Latin-1)
// has control codes; 1252's other bytes are the code points of the same
// value.
unsigned char fold_byte(unsigned char ch) {
  switch (ch) {
    case 0x83: return 'f';
    case 0x8A: return 'S';
    case 0x8C: return 'O';
    case 0x8E: return 'Z';
    case 0x9A: return 's';
    case 0x9C: return 'o';
    case 0x9E: return 'z';
    case 0x9F: return 'Y';
  }
  return fold_code_point(ch);
}
