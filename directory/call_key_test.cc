#include "directory/call_key.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "directory/record.h"

struct key_case {
  const char *call;
  const char *key;  // nullptr: not valid
};

TEST(MakeCallKey, ShapesAndRefusals) {
  // The digit class is wider than 0 to 9: '?' (3Fh) and B5h pass the mask, C5h does not.
  const key_case cases[] = {
      {"W1XZ", "1XZ  W"},   {"N2QZ", "2QZ  N"},   {"KZ1XYZ", "1XYZKZ"}, {"KZ1X", "1X  KZ"},
      {"W1XYZ", "1XYZ W"},  {"W1XYZQ", "1XYZ W"}, {"w1xz", "1xz  w"},   {"W?XY", "?XY  W"},
      {"W12X", "12X  W"},   {"W1X", nullptr},     {"KZ1XYZQ", nullptr}, {"1XYZ", nullptr},
      {"ABC1D", nullptr},   {"WXYZ", nullptr},    {"", nullptr},        {"W:AB", ":AB  W"},
      {"W\xB5XY", "\xB5XY  W"}, {"W\xC5XY", nullptr},
  };
  for (const key_case &c : cases) {
    char key[7] = "??????";
    int valid = make_call_key(c.call, key);
    if (c.key == nullptr) {
      EXPECT_EQ(valid, 0) << c.call;
    } else {
      EXPECT_EQ(valid, 1) << c.call;
      EXPECT_EQ(std::string(key), c.key) << c.call;
    }
  }
}

// A prefix of a digit 2-9 and a letter stands where a two-letter prefix
// does; a decimal district and one to three letters or digits follow it.
// Nothing else that begins with a digit is a call.
TEST(MakeCallKey, PrefixesThatBeginWithADigit) {
  const key_case cases[] = {
      {"2E0ABC", "0ABC2E"}, {"9A1AA", "1AA 9A"},  {"4X1AB", "1AB 4X"},  {"3D2AG", "2AG 3D"},
      {"5B4AZ", "4AZ 5B"},  {"2e0abc", "0abc2e"}, {"2E0A", "0A  2E"},   {"9A1A2", "1A2 9A"},
      {"12AB", nullptr},    {"1A1AA", nullptr},   {"0E0ABC", nullptr},  {"2E0", nullptr},
      {"2E0ABCD", nullptr}, {"22A1", nullptr},    {"2EA1B", nullptr},   {"2E?AB", nullptr},
      {"2E0A?", nullptr},   {"2E0A B", nullptr},  {"2\xC5" "0AB", nullptr}, {"\xB2" "E0AB", nullptr},
      {"2E\xB0" "AB", nullptr},
  };
  for (const key_case &c : cases) {
    char key[7] = "??????";
    int valid = make_call_key(c.call, key);
    if (c.key == nullptr) {
      EXPECT_EQ(valid, 0) << c.call;
    } else {
      EXPECT_EQ(valid, 1) << c.call;
      EXPECT_EQ(std::string(key), c.key) << c.call;
    }
  }
}

// The rule every call that does not begin with a digit 2-9 was keyed by,
// written out again: their keys stay what they were, byte for byte, and
// none of them puts a digit 2-9 where a digit-led prefix stands.
static int earlier_key(const std::string &call, std::string *key) {
  size_t n = call.size();
  if (n < 4 || n > 6) return 0;
  size_t p = 3;
  for (size_t i = 0; i < 3; i++) {
    if (((unsigned char)call[i] & 0x70) == 0x30) {
      p = i;
      break;
    }
  }
  if (p != 1 && p != 2) return 0;
  *key = call.substr(p);
  key->resize(6, ' ');
  (*key)[4] = p == 1 ? ' ' : call[0];
  (*key)[5] = p == 1 ? call[0] : call[1];
  return 1;
}

TEST(MakeCallKey, EveryOtherCallKeepsItsKey) {
  const std::string alphabet = "AKNWZakz0129:?\xB5\xC5 $";
  std::mt19937 random(37);
  int valid_calls = 0;
  for (int i = 0; i < 200000; i++) {
    std::string call;
    for (int n = (int)(random() % 8); n > 0; n--) call += alphabet[random() % alphabet.size()];
    if (!call.empty() && call[0] >= '2' && call[0] <= '9') continue;
    std::string wanted;
    int expected = earlier_key(call, &wanted);
    char key[7] = "??????";
    ASSERT_EQ(make_call_key(call.c_str(), key), expected) << call;
    if (!expected) continue;
    valid_calls++;
    ASSERT_EQ(std::string(key), wanted) << call;
    ASSERT_FALSE(key[4] >= '2' && key[4] <= '9') << call;
  }
  EXPECT_GT(valid_calls, 10000);
}

TEST(CompareCallKeys, FoldsOnlyLettersAndComparesUnsigned) {
  EXPECT_EQ(compare_call_keys("1xz  w", "1XZ  W"), 0);
  EXPECT_LT(compare_call_keys("1X   W", "1XA  W"), 0);  // space sorts before letters
  EXPECT_LT(compare_call_keys("1XZ  W", "1XZ \xE9W"), 0);  // E9h is above every ASCII byte
  // The zero byte is compared like any other character, and 00h is below the space.
  EXPECT_GT(compare_call_keys("1XZ  W", std::string("1XZ\0 W", 6).c_str()), 0);
  EXPECT_NE(compare_call_keys("1X{  W", "1X[  W"), 0);  // only a-z fold
  EXPECT_NE(compare_call_keys("1X\xE9  W", "1X\xC9  W"), 0);
}

TEST(RecordKey, TakesDigitSuffixThenPrefix) {
  std::string record = " W1XZ rest";
  // record_key decodes a full RECORD_SIZE bytes, so the short text is filled up first.
  record.resize(RECORD_SIZE, ' ');
  char key[7];
  record_key((const unsigned char *)record.data(), key);
  EXPECT_EQ(std::string(key), "1XZ  W");
}
