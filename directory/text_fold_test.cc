#include "directory/text_fold.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

namespace {

// Latin Extended-A keeps each letter's case, as Latin-1 does.
TEST(TextFold, AccentedLettersAreTheirBaseLetterInTheirCase) {
  const struct {
    uint32_t code_point;
    char folded;
  } cases[] = {
      {0xC9, 'E'},  {0xE9, 'e'},  {0x100, 'A'}, {0x101, 'a'}, {0x130, 'I'}, {0x131, 'i'}, {0x138, 'k'},
      {0x141, 'L'}, {0x142, 'l'}, {0x149, 'n'}, {0x152, 'O'}, {0x153, 'o'}, {0x160, 'S'}, {0x161, 's'},
      {0x178, 'Y'}, {0x17D, 'Z'}, {0x17E, 'z'}, {0x17F, 's'}, {0x180, ' '}, {0x2019, '\''},
      // Latin Extended Additional, Vietnamese's letters among them
      {0x1DFF, ' '}, {0x1E00, 'A'}, {0x1E01, 'a'}, {0x1E9E, 'S'}, {0x1EA0, 'A'}, {0x1EC5, 'e'}, {0x1EF3, 'y'},
      {0x1EFF, 'y'}, {0x1F00, ' '},
  };
  for (const auto &c : cases) EXPECT_EQ(fold_code_point(c.code_point), (unsigned char)c.folded) << std::hex << c.code_point;
}

// Windows-1252's letters, quotation marks and dashes among 80h-9Fh.
TEST(TextFold, WindowsBytesAreTheirCharacters) {
  const struct {
    unsigned char byte;
    char folded;
  } cases[] = {{0x80, ' '}, {0x81, ' '}, {0x83, 'f'}, {0x8A, 'S'}, {0x91, '\''}, {0x92, '\''}, {0x93, '"'},
               {0x96, '-'}, {0x97, '-'}, {0x9C, 'o'}, {0x9F, 'Y'}, {0xA0, ' '}, {0xE8, 'e'}, {0xFF, 'y'}};
  for (const auto &c : cases) EXPECT_EQ(fold_byte(c.byte), (unsigned char)c.folded) << std::hex << (int)c.byte;
}

// Whole, shortest UTF-8 sequences are code points; any other byte alone
// is Windows-1252's.
TEST(TextFold, TheNextCharacterIsUtf8OrElseAWindowsByte) {
  const struct {
    const char *text;
    std::vector<uint32_t> code_points;
  } cases[] = {
      {"A\xc3\xa9", {'A', 0xE9}},
      {"Lef\xe8vre", {'L', 'e', 'f', 0xE8, 'v', 'r', 'e'}},
      {"\xe1\xbb\x85", {0x1EC5}},
      {"\xe1\xbb", {0xE1, 0xBB}},                     // cut short
      {"\xc0\xaf", {0xC0, 0xAF}},                     // not the shortest form
      {"\xf4\x90\x80\x80", {0xF4, 0x90, 0x20AC, 0x20AC}},  // past U+10FFFF; 90h is no character of 1252
      {"\x92\x9f", {0x2019, 0x178}},
      {"\xf0\x9f\x98\x80", {0x1F600}},
  };
  for (const auto &c : cases) {
    std::vector<uint32_t> got;
    int length = (int)strlen(c.text);
    for (int at = 0; at < length;) got.push_back(next_text_code_point((const unsigned char *)c.text, length, &at));
    EXPECT_EQ(got, c.code_points) << c.text;
  }
}

}  // namespace
