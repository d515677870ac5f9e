#include "directory/text_fold.h"

#include <gtest/gtest.h>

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
  };
  for (const auto &c : cases) EXPECT_EQ(fold_code_point(c.code_point), (unsigned char)c.folded) << std::hex << c.code_point;
}

}  // namespace
