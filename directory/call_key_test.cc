/*
 * Checks how calls are turned into keys, how keys are ordered and how a key is read back from a
 * record. The byte values at the edges of the digit class and of case folding get cases of their
 * own.
 */
#include "directory/call_key.h"

#include <gtest/gtest.h>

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
