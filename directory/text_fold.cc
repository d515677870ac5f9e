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

// 1E00h-1EFFh, Latin Extended Additional: pairs of a capital and its small
// letter with dots, hooks and stacked accents (Vietnamese writes most of
// them); the long s is s, the capital sharp s S, the Middle Welsh LL, V and
// looped Y their first letter.
static const char latin_additional_letters[257] =
    "AaBbBbBbCcDdDdDdDdDdEeEeEeEeEeFfGgHhHhHhHhHhIiIiKkKkKkLlLlLlLlMm"
    "MmMmNnNnNnNnOoOoOoOoPpPpRrRrRrRrSsSsSsSsSsTtTtTtTtUuUuUuUuUuVvVv"
    "WwWwWwWwWwXxXxYyZzZzZzhtwyasssSdAaAaAaAaAaAaAaAaAaAaAaAaEeEeEeEe"
    "EeEeEeEeIiIiOoOoOoOoOoOoOoOoOoOoOoOoUuUuUuUuUuUuUuYyYyYyYyLlVvYy";
static_assert(sizeof latin_additional_letters - 1 == 0x1F00 - 0x1E00, "one letter for each code point of U+1E00-U+1EFF");

unsigned char fold_code_point(uint32_t code_point) {
  if (code_point >= 0x20 && code_point < 0x7F) return (unsigned char)code_point;
  if (code_point >= 0xC0 && code_point <= 0xFF) return (unsigned char)latin_letters[code_point - 0xC0];
  if (code_point >= 0x100 && code_point < 0x180) return (unsigned char)latin_extended_letters[code_point - 0x100];
  if (code_point >= 0x1E00 && code_point < 0x1F00) return (unsigned char)latin_additional_letters[code_point - 0x1E00];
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

// 80h-9Fh of Windows-1252; 0 where it has no character (81h, 8Dh, 8Fh,
// 90h, 9Dh), which stays the control code of that value.
static const uint16_t windows_1252_high[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

uint32_t windows_1252_code_point(unsigned char ch) {
  if (ch >= 0x80 && ch < 0xA0 && windows_1252_high[ch - 0x80] != 0) return windows_1252_high[ch - 0x80];
  return ch;
}

unsigned char fold_byte(unsigned char ch) { return fold_code_point(windows_1252_code_point(ch)); }

uint32_t next_text_code_point(const unsigned char *text, int length, int *at) {
  unsigned char lead = text[*at];
  *at += 1;
  if (lead < 0x80) return lead;
  int more = lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 && lead <= 0xEF ? 2 : lead >= 0xC2 && lead <= 0xDF ? 1 : -1;
  if (more < 0 || *at + more > length) return windows_1252_code_point(lead);
  uint32_t code_point = lead & (0x3Fu >> more);
  for (int i = 0; i < more; i++) {
    unsigned char next = text[*at + i];
    if ((next & 0xC0) != 0x80) return windows_1252_code_point(lead);
    code_point = (code_point << 6) | (next & 0x3Fu);
  }
  static const uint32_t shortest[] = {0, 0x80, 0x800, 0x10000};
  if (code_point < shortest[more] || code_point > 0x10FFFF) return windows_1252_code_point(lead);
  *at += more;
  return code_point;
}
