// The rules for the words of a request, and the request they make.
#include "tools/vxhost/request.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

TEST(VxhostRequest, Words) {
  char line[] = "  qth  kz1xyz w1xz   ";
  char *words[3];
  // The line holds exactly as many words as the limit, so the split ends on the count and never
  // looks at the trailing spaces.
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

  // The last two bytes are one UTF-8 letter: both lie outside a-z and A-Z, so neither conversion
  // may touch them.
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
    // On a null call only the return value is checked, as there is no text to compare.
    if (c.call != nullptr) {
      EXPECT_STREQ(out, c.call);
    }
  }
  // 200 letters against a limit of 31: the call is cut to its first 31 and still accepted, not
  // refused.
  std::string long_word(200, 'k');
  char out[USER_CALL_MAX + 1];
  ASSERT_TRUE(user_call_from_word(long_word.c_str(), out));
  EXPECT_EQ(std::string(out), std::string(USER_CALL_MAX, 'K'));
}

TEST(VxhostRequest, SsidsDroppedFromTheCallsOfAQth) {
  struct {
    const char *word;
    const char *call;
  } cases[] = {
      {"W6ZEA-7", "W6ZEA"},
      {"WI7T-1", "WI7T"},
      {"K1ABC-0", "K1ABC"},
      {"K1ABC-9", "K1ABC"},
      {"K1ABC-10", "K1ABC"},
      {"K1ABC-15", "K1ABC"},
      {"G4ABC/P-2", "G4ABC/P"},
      {"K1ABC", "K1ABC"},
      {"K1ABC-16", "K1ABC-16"},
      {"K1ABC-07", "K1ABC-07"},
      {"K1ABC-00", "K1ABC-00"},
      {"K1ABC-115", "K1ABC-115"},
      {"K1ABC-1A", "K1ABC-1A"},
      {"K1ABC--7", "K1ABC--7"},
      {"K1ABC/-7", "K1ABC/-7"},
      {"K1ABC-", "K1ABC-"},
      {"-7", "-7"},
      {"-", "-"},
      {"", ""},
      // Only the last SSID goes: what is left is no call, and vxqth says so.
      {"K1ABC-1-2", "K1ABC-1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.word);
    char call[32];
    // drop_ssid cuts its argument in place, so it gets a writable copy, not the literal.
    snprintf(call, sizeof call, "%s", c.word);
    // The expected result follows from the table: 1 exactly where the two columns differ, as for
    // K1ABC-15, and 0 for K1ABC-16.
    EXPECT_EQ(drop_ssid(call), strcmp(c.word, c.call) != 0);
    EXPECT_STREQ(call, c.call);
  }
}

// What vxqth gets: the user in upper case, the function in lower case, and
// only a qth's calls upper-cased and without SSIDs.
TEST(VxhostRequest, FoldedForVxqth) {
  struct {
    const char *name;
    std::vector<std::string> words;  // USERCALL FUNCTION ARGS...
    std::vector<std::string> folded;
  } cases[] = {
      {"a qth", {"n0call-7", "QTH", "w6zea-7", "wi7t-15", "k1abc-16", "w1xz"},
       {"N0CALL-7", "qth", "W6ZEA", "WI7T", "K1ABC-16", "W1XZ"}},
      {"any other function's words stay as typed", {"n0call", "Time", "w1xz-7"}, {"N0CALL", "time", "w1xz-7"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Folding writes into the words, so each case works on a copy; the request points into these
    // strings, which must stay alive and unmoved until the results are read.
    std::vector<std::string> words = c.words;
    std::vector<char *> args;
    // Taken by reference: the address of a loop copy would dangle after each round.
    for (std::string &w : words) args.push_back(&w[0]);
    request q;
    request_start(&q, "1");
    take_arguments(&q, args.data(), (int)args.size(), 1);
    fold_request(&q);
    // Both must be set here, since a std::string can't be made from null; each case gives a user
    // and a function. Building from the char pointers also stops at the terminator drop_ssid
    // wrote, so w6zea-7 comes back as W6ZEA, five characters long.
    std::vector<std::string> folded = {q.user, q.function};
    for (int i = 0; i < q.arg_count; i++) folded.push_back(q.args[i]);
    // Comparing whole vectors checks the number of arguments and their order too.
    EXPECT_EQ(folded, c.folded);
  }
}

}  // namespace
