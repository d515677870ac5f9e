// The rules for the words of a request, and the request they make.
#include "tools/vxhost/request.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(VxhostRequest, Words) {
  char line[] = "  qth  kz1xyz w1xz   ";
  char *words[3];
  ASSERT_EQ(split_words(line, words, 3), 3);
  EXPECT_STREQ(words[0], "qth");
  EXPECT_STREQ(words[1], "kz1xyz");
  EXPECT_STREQ(words[2], "w1xz");

  char blank[] = "    ";
  EXPECT_EQ(split_words(blank, words, 3), 0);
  char many[] = "a b c d";
  EXPECT_EQ(split_words(many, words, 2), 2);  // "c d" left out
  EXPECT_STREQ(words[1], "b");

  EXPECT_TRUE(is_empty_argument(""));
  EXPECT_TRUE(is_empty_argument(" \t "));
  EXPECT_FALSE(is_empty_argument(" x "));

  char mixed[] = "qTh-w1Xz/9\xc3\xa9";
  to_upper_case(mixed);
  EXPECT_STREQ(mixed, "QTH-W1XZ/9\xc3\xa9");
  to_lower_case(mixed);
  EXPECT_STREQ(mixed, "qth-w1xz/9\xc3\xa9");
}

TEST(VxhostRequest, UserCallFromALoginWord) {
  struct {
    const char *word;
    const char *call;  // null: nothing usable
  } cases[] = {
      {"n0call", "N0CALL"},
      {"N0CALL-7", "N0CALL"},
      {"g4abc/p", "G4ABC/P"},
      {"w1xz-15 extra", "W1XZ"},
      {"<W1XZ>", "W1XZ"},
      {"$(reboot)", "REBOOT"},
      {"-7", nullptr},
      {"***", nullptr},
      {"", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.word);
    char out[USER_CALL_MAX + 1];
    int got = user_call_from_word(c.word, out);
    EXPECT_EQ(got, c.call != nullptr);
    if (c.call != nullptr) {
      EXPECT_STREQ(out, c.call);
    }
  }
  std::string long_word(200, 'k');
  char out[USER_CALL_MAX + 1];
  ASSERT_TRUE(user_call_from_word(long_word.c_str(), out));
  EXPECT_EQ(std::string(out), std::string(USER_CALL_MAX, 'K'));
}

}  // namespace
