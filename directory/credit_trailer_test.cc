/*
 * Encodes credit trailers and reads them back, then hands the decoder blocks that are damaged,
 * cut, too long or no trailer. The encoder supplies the good blocks, so its output must be right
 * before a refusal by the decoder means anything.
 */
#include "directory/credit_trailer.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

namespace {

TEST(CreditTrailer, RoundTripsATextOfEveryLengthAllowed) {
  for (int n : {1, 52, (int)CREDIT_TEXT_MAX}) {
    std::string text(n, 'x');
    unsigned char block[CREDIT_TRAILER_MAX];
    int length = encode_credit_trailer(text.c_str(), block);
    ASSERT_EQ(length, CREDIT_TRAILER_OVERHEAD + n);
    char back[CREDIT_TEXT_MAX + 1];
    ASSERT_EQ(decode_credit_trailer(block, length, back), 1);
    EXPECT_EQ(text, back);
  }
  // The CRC is zip's: the standard check value of "123456789".
  EXPECT_EQ(credit_crc32((const unsigned char *)"123456789", 9), 0xCBF43926u);
}

TEST(CreditTrailer, RefusesTextsThatCannotBeSentAsTheyStand) {
  unsigned char block[CREDIT_TRAILER_MAX];
  const std::string too_long(CREDIT_TEXT_MAX + 1, 'x');
  // The empty text fails the lower limit of 1 and too_long, at 101 characters, the upper one of
  // 100; the others hold bytes outside 20h-7Eh.
  for (const char *text : {"", "line\nbreak", "tab\there", "\xff\xfb\x01", too_long.c_str()}) {
    EXPECT_EQ(encode_credit_trailer(text, block), 0) << text;
  }
}

// A cut record, a damaged trailer or one that is not the whole tail is
// never taken for the credit text.
TEST(CreditTrailer, OnlyAWholeUndamagedTrailerIsRead) {
  unsigned char good[CREDIT_TRAILER_MAX];
  int length = encode_credit_trailer("Listings from the FCC licence database of 12/20/2026", good);
  char text[CREDIT_TEXT_MAX + 1];

  unsigned char block[CREDIT_TRAILER_MAX + 8];
  for (int i = 0; i < length; i++) {
    memcpy(block, good, (size_t)length);
    // Flipping the lowest bit turns 'L' into 'M', still printable, so only the CRC can tell that
    // such a text byte was changed.
    block[i] ^= 0x01;
    EXPECT_EQ(decode_credit_trailer(block, length, text), 0) << "byte " << i;
    EXPECT_STREQ(text, "");
  }
  memcpy(block, good, (size_t)length);
  EXPECT_EQ(decode_credit_trailer(block, length - 1, text), 0);
  block[length] = 0;
  EXPECT_EQ(decode_credit_trailer(block, length + 1, text), 0);

  // These 28 bytes lie within the 14 to 113 a trailer may have, so length alone does not rule them
  // out.
  const unsigned char cut_record[] = " W1AW  HIRAM PERCY MAXIM    ";
  EXPECT_EQ(decode_credit_trailer(cut_record, sizeof cut_record - 1, text), 0);
}

}  // namespace
