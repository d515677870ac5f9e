/*
 * Checks the calendar arithmetic against the C library and against fixed facts. The first test
 * runs civil_time and gmtime_r on the same instants and compares every field, then tries the two
 * ends of the 64-bit range. The second checks month_length on chosen years and month_days by its
 * yearly sums.
 */
#include "host/calendar.h"

#include <gtest/gtest.h>
#include <time.h>

#include <random>
#include <vector>

TEST(CivilTime, MatchesGmtime) {
  std::mt19937_64 random(42);
  std::uniform_int_distribution<int64_t> any(-70000000000LL, 70000000000LL);
  // Edges where carries go wrong: 951782400 and 951868799 are the first and last second of 29
  // February 2000, and 4107542400 is 1 March 2100, the day after a 28 February.
  std::vector<int64_t> instants = {0, -1, 59, 60, 86399, 86400, 951782400, 951868799,
                                   4107542400LL, -62135596800LL, -62135596801LL, 253402300799LL};
  for (int i = 0; i < 20000; i++) instants.push_back(any(random));
  for (int64_t t : instants) {
    time_t value = (time_t)t;
    struct tm tm;
    ASSERT_NE(gmtime_r(&value, &tm), nullptr);
    struct local_time ours;
    ASSERT_EQ(civil_time(t, &ours), 1);
    ASSERT_EQ(ours.year, tm.tm_year + 1900) << t;
    ASSERT_EQ(ours.month, tm.tm_mon + 1) << t;
    ASSERT_EQ(ours.day, tm.tm_mday) << t;
    ASSERT_EQ(ours.hour, tm.tm_hour) << t;
    ASSERT_EQ(ours.minute, tm.tm_min) << t;
    ASSERT_EQ(ours.second, tm.tm_sec) << t;
    ASSERT_EQ(ours.weekday, tm.tm_wday) << t;
  }
  struct local_time ours;
  // These lie some 292 billion years from 1970, and the conversion must refuse them with 0.
  EXPECT_EQ(civil_time(INT64_MAX, &ours), 0);
  EXPECT_EQ(civil_time(INT64_MIN, &ours), 0);
}

TEST(MonthLength, GregorianLeapYearsAndTheCommonTable) {
  const struct {
    int64_t year;
    int month;
    int days;
  } cases[] = {
      {2023, 1, 31}, {2023, 2, 28}, {2024, 2, 29}, {1900, 2, 28}, {2000, 2, 29},
      {2100, 2, 28}, {2024, 4, 30}, {2024, 12, 31}, {0, 2, 29},   {-4, 2, 29},
  };
  for (const auto &c : cases) EXPECT_EQ(month_length(c.year, c.month), c.days) << c.year << "-" << c.month;
  int common = 0, leap = 0;
  for (int m = 1; m <= 12; m++) {
    common += month_days(m, 0);
    leap += month_days(m, 1);
  }
  EXPECT_EQ(common, 365);
  EXPECT_EQ(leap, 366);
}
