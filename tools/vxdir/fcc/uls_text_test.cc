#include "tools/vxdir/fcc/uls_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

static field_span span(const std::string &text) {
  field_span s = {text.data(), text.size()};
  return s;
}

TEST(FoldByte, EveryByteBecomesPrintableAscii) {
  for (int ch = 0; ch < 256; ch++) {
    unsigned char folded = fold_byte((unsigned char)ch);
    EXPECT_TRUE(folded >= 0x20 && folded < 0x7F) << std::hex << ch;
    if (ch >= 0x20 && ch < 0x7F) {
      EXPECT_EQ(folded, ch);
    }
  }
}

TEST(FoldByte, AccentedLettersKeepTheirBaseLetter) {
  const struct {
    unsigned char in;
    char out;
  } cases[] = {
      {0xC9, 'E'}, {0xE9, 'e'}, {0xD1, 'N'}, {0xF1, 'n'}, {0xC7, 'C'}, {0xFC, 'u'}, {0xC5, 'A'}, {0xD8, 'O'},
      {0xDF, 's'}, {0xFF, 'y'}, {0x8A, 'S'}, {0x9A, 's'}, {0x8E, 'Z'}, {0x9F, 'Y'}, {0xD7, ' '}, {0xF7, ' '},
      {0x80, ' '}, {0x93, '"'}, {0x92, '\''}, {0x96, '-'}, {0xA0, ' '}, {0xB0, ' '}, {0x00, ' '}, {0x0D, ' '}, {0x1A, ' '}, {0x7F, ' '},
  };
  for (const auto &c : cases) EXPECT_EQ(fold_byte(c.in), (unsigned char)c.out) << std::hex << (int)c.in;
}

TEST(CleanField, FoldsTrimsAndCuts) {
  char out[8];
  int cut = -1;
  EXPECT_EQ(clean_field(span("  Jos\xE9 "), out, sizeof out, &cut), 4u);
  EXPECT_STREQ(out, "Jose");
  EXPECT_EQ(cut, 0);
  // Control bytes and a no-break space at the ends go with the spaces.
  EXPECT_EQ(clean_field(span(std::string("\xA0\0A\rB\x1A", 6)), out, sizeof out, &cut), 3u);
  EXPECT_STREQ(out, "A B");
  EXPECT_EQ(clean_field(span("ABCDEFGHIJ"), out, sizeof out, &cut), 7u);
  EXPECT_STREQ(out, "ABCDEFG");
  EXPECT_EQ(cut, 1);
}

TEST(SplitFields, QuotesAreTextAndEmptyFieldsCount) {
  const std::string row = "EN|1|\"|O\"BRIEN||";
  field_span f[8];
  ASSERT_EQ(split_fields(row.data(), row.size(), f, 8), 6);
  EXPECT_EQ(std::string(f[2].text, f[2].length), "\"");
  EXPECT_EQ(std::string(f[3].text, f[3].length), "O\"BRIEN");
  EXPECT_EQ(f[5].length, 0u);
  EXPECT_EQ(count_fields(row.data(), row.size()), 6);
  // More fields than asked for are counted, not stored.
  EXPECT_EQ(split_fields(row.data(), row.size(), f, 2), 6);
}

// The bars are taken eight bytes at a time: every place a bar may stand
// in a word and across two, beside bytes one bit from a bar's ('}', '}'
// after a bar, 0xFC, 0x7D), against a split byte by byte.
TEST(SplitFields, EightBytesAtATimeAsByteByByte) {
  const char pool[] = {'|', '}', '|', '}', 'A', '\xFC', '|', '|', '\x7D', '\0', '|', 'x'};
  for (unsigned seed = 1; seed < 400; seed++) {
    std::string row;
    unsigned x = seed;
    for (size_t n = seed % 29; n > 0; n--) {
      x = x * 1103515245u + 12345u;
      row += pool[(x >> 16) % sizeof pool];
    }
    std::vector<std::string> expected(1);
    for (char ch : row) {
      if (ch == '|')
        expected.emplace_back();
      else
        expected.back() += ch;
    }
    field_span f[32];
    ASSERT_EQ(split_fields(row.data(), row.size(), f, 32), (int)expected.size()) << seed;
    for (size_t i = 0; i < expected.size(); i++) EXPECT_EQ(std::string(f[i].text, f[i].length), expected[i]) << seed;
  }
}

TEST(ParseUlsDate, MonthDayYearOrEmpty) {
  const struct {
    const char *text;
    int ok, year, month, day;
  } cases[] = {
      {"03/15/2045", 1, 2045, 3, 15}, {"", 1, 0, 0, 0},          {"  ", 1, 0, 0, 0},
      {"02/29/2024", 1, 2024, 2, 29}, {"02/29/2023", 0, 0, 0, 0}, {"13/01/2020", 0, 0, 0, 0},
      {"3/15/2045", 0, 0, 0, 0},      {"2045-03-15", 0, 0, 0, 0}, {"03/15/45", 0, 0, 0, 0},
      // Year 0 would read as "no date" to every caller: it is no date at all.
      {"08/01/0000", 0, 0, 0, 0},
  };
  for (const auto &c : cases) {
    int year = -1, month = -1, day = -1;
    EXPECT_EQ(parse_uls_date(span(c.text), &year, &month, &day), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(year * 10000 + month * 100 + day, c.year * 10000 + c.month * 100 + c.day) << c.text;
    }
  }
}
