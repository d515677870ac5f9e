#include "directory/call_pattern.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "directory/call_key.h"
#include "directory/lookup.h"
#include "directory/pattern_search.h"
#include "directory/record.h"
#include "host/fake_platform.h"
#include "testing/records.h"
#include "testing/scratch_dir.h"

namespace {

TEST(CallPattern, TheKeyRangeIsTheKeysFixedLeadingBytes) {
  const struct {
    const char *word;
    call_pattern_fault fault;
    const char *prefix, *suffix, *range;
  } cases[] = {
      {"*1abc", PATTERN_OK, "*", "ABC", "1ABC"},      // the prefix's place in the key is not known
      {"W1AB?", PATTERN_OK, "W", "AB?", "1AB"},       // the range ends at the first wildcard
      {"K?1XYZ", PATTERN_OK, "K?", "XYZ", "1XYZK"},   // a prefix of two: its first byte is fixed
      {"?1XYZ", PATTERN_OK, "?", "XYZ", "1XYZ "},     // a prefix of one: right-aligned after a space
      {"W1XZ", PATTERN_OK, "W", "XZ", "1XZ  W"},      // no wildcard: the whole key
      {"VE3A*", PATTERN_OK, "VE", "A*", "3A"},
      {"W*1AB", PATTERN_OK, "W*", "AB", "1AB "},
      {"?W1A", PATTERN_OK, "?W", "A", "1A  "},
      {"W1A-B", PATTERN_BAD_CHARACTER, "", "", ""},
      {"W1\xc3\xa9", PATTERN_BAD_CHARACTER, "", "", ""},
      {"????", PATTERN_NO_DIGIT, "", "", ""},
      {"W*", PATTERN_NO_DIGIT, "", "", ""},
      {"W1*", PATTERN_NO_LETTER, "", "", ""},
      {"*1*", PATTERN_NO_LETTER, "", "", ""},
      {"W1", PATTERN_NO_LETTER, "", "", ""},
      {"W1?BC", PATTERN_NO_LETTER, "", "", ""},
      {"**1A", PATTERN_TWO_STARS, "", "", ""},
      {"1ABC", PATTERN_NOT_A_CALL, "", "", ""},       // no prefix
      {"KZA1B", PATTERN_NOT_A_CALL, "", "", ""},      // a prefix of three
      {"W1ABCD", PATTERN_NOT_A_CALL, "", "", ""},     // a suffix of four
      {"KZ1ABC*", PATTERN_OK, "KZ", "ABC*", "1ABC"},  // the longest pattern
      {"KZ1ABC**", PATTERN_TWO_STARS, "", "", ""},
      {"KZ1ABCD*", PATTERN_NOT_A_CALL, "", "", ""},
      // A prefix that begins with a digit: 2-9, a letter or `?`, then the district.
      {"2E0AB?", PATTERN_OK, "2E", "AB?", "0AB"},
      {"2e0abc", PATTERN_OK, "2E", "ABC", "0ABC2E"},
      {"2E0A", PATTERN_OK, "2E", "A", "0A  2E"},
      {"2?0ABC", PATTERN_OK, "2?", "ABC", "0ABC2"},
      {"9A1*", PATTERN_NO_LETTER, "", "", ""},
      {"2E0", PATTERN_NO_LETTER, "", "", ""},
      {"2*0ABC", PATTERN_NO_LETTER, "", "", ""},  // read as before: a district 2 with nothing fixed after it
      {"12AB", PATTERN_NOT_A_CALL, "", "", ""},   // no prefix begins with 0 or 1
      {"2EA1B", PATTERN_NOT_A_CALL, "", "", ""},
      {"2E0ABCD", PATTERN_NOT_A_CALL, "", "", ""},
      {"*0ABC", PATTERN_OK, "*", "ABC", "0ABC"},
      {"?E0ABC", PATTERN_OK, "?E", "ABC", "0ABC"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.word);
    call_pattern pattern;
    ASSERT_EQ(parse_call_pattern(c.word, &pattern), c.fault);
    if (c.fault != PATTERN_OK) continue;
    EXPECT_STREQ(pattern.prefix, c.prefix);
    EXPECT_STREQ(pattern.suffix, c.suffix);
    EXPECT_EQ(std::string(pattern.range, (size_t)pattern.range_length), c.range);
  }
  EXPECT_TRUE(is_call_pattern_word("W1AB"));
  EXPECT_TRUE(is_call_pattern_word("SM?TH"));
  EXPECT_TRUE(is_call_pattern_word("*"));
  EXPECT_FALSE(is_call_pattern_word("O'BRIEN-SMYTHE"));
}

TEST(CallPattern, TheFilterMatchesPrefixDigitAndSuffixEachWhole) {
  const struct {
    const char *word, *call;
    bool matches;
  } cases[] = {
      {"*1ABC", "W1ABC", true},   {"*1ABC", "KA1ABC", true},  {"*1ABC", "W1ABD", false},
      {"W1AB?", "W1ABC", true},   {"W1AB?", "W1AB", false},   {"W1AB?", "K1ABC", false},
      {"W1AB?", "WA1ABC", false}, {"K?1XYZ", "KZ1XYZ", true}, {"K?1XYZ", "K1XYZ", false},
      {"VE3A*", "VE3A", true},    {"VE3A*", "VE3ABC", true},  {"VE3A*", "VA3ABC", false},
      {"w*1ab", "W1AB", true},    {"w*1ab", "WA1AB", true},   {"W*1AB", "K1AB", false},
      {"W1?", "W1A", true},       {"W1XZ", "w1xz", true},     {"W1XZ", "W2XZ", false},
      {"*0ABC", "2E0ABC", true},  {"?E0ABC", "2E0ABC", true}, {"??0ABC", "2E0ABC", true},
      {"?0ABC", "2E0ABC", false}, {"2E0AB?", "2E0ABD", true}, {"2E0AB?", "GE0ABC", false},
      {"2?0ABC", "2E0ABC", true}, {"2?0ABC", "3E0ABC", false}, {"2E0ABC", "2E0ABC", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.word) + " " + c.call);
    call_pattern pattern;
    // W1? is refused by the range rule; its filter alone is tested here.
    if (parse_call_pattern(c.word, &pattern) != PATTERN_OK) {
      ASSERT_EQ(strcmp(c.word, "W1?"), 0);
      strcpy(pattern.prefix, "W");
      pattern.prefix_length = 1;
      pattern.prefix_star = -1;
      pattern.digit = '1';
      strcpy(pattern.suffix, "?");
      pattern.suffix_length = 1;
      pattern.suffix_star = -1;
    }
    std::string record = record_for_call(c.call);
    EXPECT_EQ(call_pattern_matches(&pattern, (const unsigned char *)record.data()) == 1, c.matches);
  }
  // A prefix stored left-aligned is the same prefix; a blank one matches nothing.
  call_pattern pattern;
  ASSERT_EQ(parse_call_pattern("W1AB", &pattern), PATTERN_OK);
  std::string record = record_for_call("W1AB", {{FIELD_PREFIX, "W "}});
  EXPECT_TRUE(call_pattern_matches(&pattern, (const unsigned char *)record.data()));
  ASSERT_EQ(parse_call_pattern("*1AB", &pattern), PATTERN_OK);
  record = record_for_call("W1AB", {{FIELD_PREFIX, "  "}});
  EXPECT_FALSE(call_pattern_matches(&pattern, (const unsigned char *)record.data()));
}

int floor_log2(int n) {
  int bits = 0;
  for (; n > 1; n >>= 1) bits++;
  return bits;
}

// The search against every record filtered one by one, on a directory of
// random calls, for patterns made from calls in it and beside it; and its
// reads within the bound whenever ten or fewer match.
TEST(PatternSearch, FindsWhatTheFilterFindsInKeyOrderWithinTheReadBound) {
  std::mt19937 random(30);
  auto letter = [&]() { return (char)('A' + random() % 26); };
  std::vector<std::string> calls;
  for (int i = 0; i < 3000; i++) {
    std::string call;
    call += "KWNA"[random() % 4];
    if (random() % 2) call += letter();
    call += (char)('0' + random() % 10);
    for (int n = 1 + random() % 3; n > 0; n--) call += letter();
    calls.push_back(call);
  }
  // Calls whose prefix begins with a digit, among the others of their keys.
  for (int i = 0; i < 600; i++) {
    std::string call;
    call += "2349"[random() % 4];
    call += "EAKW"[random() % 4];
    call += (char)('0' + random() % 10);
    for (int n = 1 + random() % 3; n > 0; n--) call += letter();
    calls.push_back(call);
  }
  auto key_of = [](const std::string &call) {
    char key[CALL_KEY_LENGTH + 1];
    record_key((const unsigned char *)record_for_call(call).data(), key);
    return std::string(key);
  };
  std::sort(calls.begin(), calls.end(), [&](const std::string &a, const std::string &b) { return key_of(a) < key_of(b); });
  calls.erase(std::unique(calls.begin(), calls.end(), [&](const std::string &a, const std::string &b) {
                return key_of(a) == key_of(b);
              }), calls.end());
  std::string bytes;
  for (const std::string &call : calls) bytes += record_for_call(call);
  ScratchDir scratch(false);
  scratch.write("calls.dat", bytes);
  FakePlatform fake;
  int file = fake.file_open_read(scratch.file("calls.dat").c_str());
  ASSERT_GE(file, 0);
  read_guard guard = {&fake, 0, {0}};
  lookup directory;
  start_lookup(&directory, &guard, file, (int64_t)bytes.size());

  int tried = 0, small = 0;
  for (size_t i = 0; i < calls.size(); i += 7) {
    const std::string &call = calls[i];
    size_t digit = call[0] >= '2' && call[0] <= '9' ? 2 : call.find_first_of("0123456789");
    std::string suffix = call.substr(digit + 1);
    std::vector<std::string> words = {"*" + call.substr(digit), call.substr(0, digit + 2) + "*",
                                      call.substr(0, call.size() - 1) + "?", "?" + call.substr(1)};
    for (const std::string &word : words) {
      call_pattern pattern;
      if (parse_call_pattern(word.c_str(), &pattern) != PATTERN_OK) continue;
      SCOPED_TRACE(word);
      tried++;
      std::vector<int32_t> expected;
      for (size_t r = 0; r < calls.size(); r++)
        if (call_pattern_matches(&pattern, (const unsigned char *)bytes.data() + r * RECORD_SIZE))
          expected.push_back((int32_t)r);
      fake.read_at_count = 0;
      find_matches matches;
      find_pattern(&directory, &pattern, &matches);
      ASSERT_EQ(matches.count, (int32_t)expected.size());
      for (int m = 0; m < matches.shown; m++) {
        EXPECT_EQ(matches.record[m], expected[(size_t)m]);
        EXPECT_EQ(memcmp(matches.bytes[m], bytes.data() + (size_t)expected[(size_t)m] * RECORD_SIZE, RECORD_SIZE), 0);
      }
      if (expected.size() <= FIND_SHOWN_MAX) {
        small++;
        EXPECT_LE(fake.read_at_count, floor_log2((int)calls.size()) + 2 + (int)expected.size() + 1);
      }
    }
  }
  EXPECT_GT(tried, 1000);
  EXPECT_GT(small, 500);
  end_lookup(&directory);
}

// A trailing SSID as qth takes it: "-0" to "-15", no leading zero, after a
// character of the call; anything else is the word's own.
TEST(CallPattern, AnSsidIsNoPartOfTheCall) {
  const struct {
    const char *word;
    int length;
  } cases[] = {
      {"K1ABC-7", 5}, {"K1ABC-0", 5}, {"K1ABC-15", 5}, {"K1AB?-10", 5}, {"*1ABC-3", 5}, {"W1AB*-9", 5},
      {"K1ABC-16", 8}, {"K1ABC-07", 8}, {"K1ABC-", 6}, {"-7", 2}, {"K1ABC--7", 8}, {"K1ABC-1A", 8},
      {"K1ABC", 5}, {"", 0}, {"K1-AB-2", 5},
  };
  for (const auto &c : cases) EXPECT_EQ(call_without_ssid_length(c.word), c.length) << c.word;
}

// The scan reads past the last whole record: a partial record that holds
// every byte shown is a match, one shorter (or a credit trailer) is not.
TEST(PatternSearch, APartialLastRecordCountsOnlyWhenWhole) {
  for (size_t cut : {0, 2, 3}) {
    SCOPED_TRACE(cut);
    std::string bytes = record_for_call("W1ABC") + record_for_call("W1ABD");
    bytes.resize(bytes.size() - cut);
    if (cut == 0) bytes += credit_trailer_for("Listings");
    ScratchDir scratch(false);
    scratch.write("calls.dat", bytes);
    FakePlatform fake;
    read_guard guard = {&fake, 0, {0}};
    lookup directory;
    start_lookup(&directory, &guard, fake.file_open_read(scratch.file("calls.dat").c_str()), (int64_t)bytes.size());
    call_pattern pattern;
    ASSERT_EQ(parse_call_pattern("W1AB?", &pattern), PATTERN_OK);
    find_matches matches;
    find_pattern(&directory, &pattern, &matches);
    EXPECT_EQ(matches.count, cut == 3 ? 1 : 2);
    end_lookup(&directory);
  }
}

}  // namespace
