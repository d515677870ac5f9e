#include "directory/credit_trailer.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

namespace {

TEST(CreditTrailer, RoundTripsATextOfEveryLengthAllowed) {
  for (int n : {1, 52, (int)CREDIT_TEXT_MAX}) {
    std::string text(n, 'x');
    unsigned char block[CREDIT_TRAILER_MAX];
    int length = encode_credit_trailer(text.c_str(), 0, block);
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
  for (const char *text : {"", "line\nbreak", "tab\there", "\xff\xfb\x01", too_long.c_str()}) {
    EXPECT_EQ(encode_credit_trailer(text, 0, block), 0) << text;
  }
}

// A cut record, a damaged trailer or one that is not the whole tail is
// never taken for the credit text.
TEST(CreditTrailer, OnlyAWholeUndamagedTrailerIsRead) {
  unsigned char good[CREDIT_TRAILER_MAX];
  int length = encode_credit_trailer("Listings from the FCC licence database of 12/20/2026", 0, good);
  char text[CREDIT_TEXT_MAX + 1];

  unsigned char block[CREDIT_TRAILER_MAX + 8];
  for (int i = 0; i < length; i++) {
    memcpy(block, good, (size_t)length);
    block[i] ^= 0x01;
    EXPECT_EQ(decode_credit_trailer(block, length, text), 0) << "byte " << i;
    EXPECT_STREQ(text, "");
  }
  memcpy(block, good, (size_t)length);
  EXPECT_EQ(decode_credit_trailer(block, length - 1, text), 0);
  block[length] = 0;
  EXPECT_EQ(decode_credit_trailer(block, length + 1, text), 0);

  const unsigned char cut_record[] = " W1AW  HIRAM PERCY MAXIM    ";
  EXPECT_EQ(decode_credit_trailer(cut_record, sizeof cut_record - 1, text), 0);
}

// The second version carries its flags; a cut or damaged one is no trailer
// of either version, and neither version passes for the other.
TEST(CreditTrailer, TheSecondVersionCarriesItsFlagsAndIsCheckedTheSameWay) {
  const char *text = "Listings from the FCC licence database of 12/21/2026 and ISED's amateur list of 12/20/2026";
  unsigned char block[TRAILER_BYTES_MAX + 8];
  int length = encode_credit_trailer(text, TRAILER_COUNTRY_MARKS, block);
  ASSERT_EQ(length, CREDIT2_TRAILER_OVERHEAD + (int)strlen(text));
  directory_trailer trailer;
  ASSERT_EQ(decode_trailer(block, length, &trailer), 1);
  EXPECT_EQ(trailer.version, 2);
  EXPECT_EQ(trailer.flags, TRAILER_COUNTRY_MARKS);
  EXPECT_STREQ(trailer.text, text);
  EXPECT_EQ(encode_credit_trailer(text, 2, block), 0);  // a flag this program does not know

  unsigned char good[TRAILER_BYTES_MAX];
  memcpy(good, block, (size_t)length);
  for (int i = 0; i < length; i++) {
    memcpy(block, good, (size_t)length);
    block[i] ^= 0x01;
    EXPECT_EQ(decode_trailer(block, length, &trailer), 0) << "byte " << i;
    EXPECT_EQ(trailer.flags, 0);
  }
  EXPECT_EQ(decode_trailer(good, length - 1, &trailer), 0);

  ASSERT_EQ(decode_trailer(good, length, &trailer), 1);
  int first = encode_credit_trailer("Listings from a test", 0, block);
  ASSERT_EQ(decode_trailer(block, first, &trailer), 1);
  EXPECT_EQ(trailer.version, 1);
  EXPECT_EQ(trailer.flags, 0);
}

// A directory with white pages flags them beside the country marks, never
// alone: their entries are marked by the same byte.
TEST(CreditTrailer, WhitePagesAreFlaggedBesideTheCountryMarks) {
  unsigned char block[TRAILER_BYTES_MAX];
  int length = encode_credit_trailer("Listings from the BBS white pages", TRAILER_COUNTRY_MARKS | TRAILER_WHITE_PAGES,
                                     block);
  ASSERT_GT(length, 0);
  directory_trailer trailer;
  ASSERT_EQ(decode_trailer(block, length, &trailer), 1);
  EXPECT_EQ(trailer.flags, TRAILER_COUNTRY_MARKS | TRAILER_WHITE_PAGES);
  block[CREDIT2_FLAGS_OFFSET] = TRAILER_WHITE_PAGES;
  EXPECT_EQ(decode_trailer(block, length, &trailer), 0);
  EXPECT_EQ(encode_credit_trailer("Listings from the BBS white pages", TRAILER_WHITE_PAGES, block), 0);
}

}  // namespace
