/*
 * Checks the record-filling functions on tables of cases, reading back the bytes they leave. Calls
 * that split are written to a record, and its key is compared with the one the lookup makes from
 * the same typed text, so a mismatch between writer and lookup shows here. The other tests cover
 * the padding and cutting of text, and dates with leap years and days that do not exist.
 */
#include "tools/vxdir/record_fill.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "directory/call_key.h"

struct split_case {
  const char *call;
  int fault;
  const char *prefix_field;  // bytes 0-1 as written
  const char *suffix_field;  // bytes 3-5 as written
};

TEST(SplitCall, ShapesTheLookupCanFind) {
  const split_case cases[] = {
      {"W1AW", CALL_OK, " W", "AW "},     {"KZ1XYZ", CALL_OK, "KZ", "XYZ"},  {"kz1x", CALL_OK, "KZ", "X  "},
      {"W12X", CALL_OK, " W", "2X "},     {"N0QQQ", CALL_OK, " N", "QQQ"},   {"", CALL_EMPTY, "", ""},
      {"W1", CALL_SUFFIX, "", ""},        {"W1ABCD", CALL_SUFFIX, "", ""},   {"KA1ABCD", CALL_SUFFIX, "", ""},
      {"1ABC", CALL_PREFIX, "", ""},      {"ABC1D", CALL_PREFIX, "", ""},    {"WXYZ", CALL_PREFIX, "", ""},
      {"W1A", CALL_SHORT, "", ""},        {"W1A/B", CALL_CHARACTER, "", ""}, {"W:AB", CALL_CHARACTER, "", ""},
      {"W1 AB", CALL_CHARACTER, "", ""},
      // A prefix of a digit 2-9 and a letter, ahead of the district digit.
      {"2E0ABC", CALL_OK, "2E", "ABC"},   {"9a1aa", CALL_OK, "9A", "AA "},   {"3D2AG", CALL_OK, "3D", "AG "},
      {"4X1A2", CALL_OK, "4X", "A2 "},    {"12AB", CALL_PREFIX, "", ""},     {"0E0ABC", CALL_PREFIX, "", ""},
      {"22A1", CALL_PREFIX, "", ""},      {"2EA1B", CALL_PREFIX, "", ""},    {"2E0ABCD", CALL_SUFFIX, "", ""},
      {"2E0", CALL_SUFFIX, "", ""},       {"2E0/P", CALL_CHARACTER, "", ""},
  };
  for (const split_case &c : cases) {
    call_parts parts;
    // -1 is no call_fault, so a split_call that left `fault` unset would fail the next check.
    int fault = -1;
    int ok = split_call(c.call, strlen(c.call), &parts, &fault);
    EXPECT_EQ(fault, c.fault) << c.call;
    EXPECT_EQ(ok, c.fault == CALL_OK) << c.call;
    // A refused call leaves `parts` unfilled, with nothing to write.
    if (!ok) continue;
    unsigned char record[RECORD_SIZE];
    record_blank(record);
    put_call(record, &parts);
    EXPECT_EQ(std::string((const char *)record, 2), c.prefix_field) << c.call;
    EXPECT_EQ(std::string((const char *)record + 3, 3), c.suffix_field) << c.call;
    // Whatever the record holds must be the key the lookup makes of the call.
    char typed[CALL_KEY_LENGTH + 1], stored[CALL_KEY_LENGTH + 1];
    // The key is made from the call as typed, so "kz1x" also checks that both sides fold case
    // alike.
    ASSERT_EQ(make_call_key(c.call, typed), 1) << c.call;
    record_key(record, stored);
    EXPECT_EQ(compare_call_keys(typed, stored), 0) << c.call;
  }
}

TEST(PutField, PadsWithSpacesAndSaysWhenItCuts) {
  unsigned char record[RECORD_SIZE];
  record_blank(record);
  EXPECT_EQ(put_field(record, FIELD_STATE, "MA", 2), 1);
  EXPECT_EQ(put_field(record, FIELD_ZIP, "123", 3), 1);
  EXPECT_EQ(put_field(record, FIELD_NAME_SUFFIX, "JUNIOR", 6), 0);
  // Seven bytes span the two-byte state and the five-byte ZIP next to it, so the padding after
  // "123" shows as well.
  EXPECT_EQ(std::string((const char *)record + FIELD_STATE.offset, 7), "MA123  ");
  EXPECT_EQ(std::string((const char *)record + FIELD_NAME_SUFFIX.offset, 4), "JUNI");
  EXPECT_EQ(std::string((const char *)record + FIELD_LINE_END.offset, 2), "\r\n");
  EXPECT_EQ(record[FIELD_UNUSED_1.offset], ' ');
}

struct date_case {
  int year, month, day;
  const char *fields;  // bytes 116-120, or nullptr when no date
};

TEST(PutDate, TwoDigitYearAndDayOfYear) {
  // 1 March is day 60 in 1900, no leap year, and day 61 in 2000, which is one. The rows with
  // nullptr are dates that do not exist, such as 29 February 2023.
  const date_case cases[] = {
      {2045, 3, 15, "45074"}, {2005, 1, 1, "05001"},  {2024, 2, 29, "24060"}, {2024, 12, 31, "24366"},
      {2023, 12, 31, "23365"}, {1900, 3, 1, "00060"}, {2000, 3, 1, "00061"},  {2023, 2, 29, nullptr},
      {2023, 13, 1, nullptr},  {2023, 0, 10, nullptr}, {2023, 4, 31, nullptr}, {2023, 4, 0, nullptr},
  };
  for (const date_case &c : cases) {
    unsigned char record[RECORD_SIZE];
    record_blank(record);
    int ok = put_date(record, c.year, c.month, c.day);
    // One read covers both fields, the day's three bytes following the year's two; a refused date
    // must leave all five as spaces.
    std::string fields((const char *)record + FIELD_YEAR.offset, 5);
    EXPECT_EQ(ok, c.fields != nullptr) << c.year << "-" << c.month << "-" << c.day;
    EXPECT_EQ(fields, c.fields ? c.fields : "     ") << c.year << "-" << c.month << "-" << c.day;
  }
}
