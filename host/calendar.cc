/*
 * Converts between day counts and calendar dates with closed formulas rather than loops over
 * years. days_from_civil and the date part of civil_time undo each other: both start the year on 1
 * March, so that a leap day falls at its end, and work in eras of 400 years, or 146097 days.
 * Division that rounds down lets dates before 1970 use the same formulas.
 */
#include "host/calendar.h"

#include <limits.h>

int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  // C division truncates towards zero, so an inexact quotient of operands with unlike signs is one
  // too high: -1 / 86400 gives 0, corrected here to -1.
  if (a % b != 0 && (a < 0) != (b < 0)) q--;
  return q;
}

static int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

// 1970-01-01 was a Thursday.
int weekday_of(int64_t days) { return (int)floor_mod(days + 4, 7); }

int is_leap_year(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// January first, in a common year.
static const int8_t common_month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

int month_days(int month, int leap) { return common_month_days[month - 1] + (month == 2 && leap); }

int month_length(int64_t year, int month) { return month_days(month, is_leap_year(year)); }

int day_of_year(int year, int month, int day) {
  if (year < 0 || month < 1 || month > 12 || day < 1) return 0;
  if (day > month_length(year, month)) return 0;
  int total = day;
  for (int m = 1; m < month; m++) total += month_length(year, m);
  return total;
}

int64_t days_from_civil(int64_t year, int month, int day) {
  year -= month <= 2;
  int64_t era = floor_div(year, 400);
  int64_t year_of_era = year - era * 400;
  // Months count from March as 0, and (153 * m + 2) / 5 is the days before month m: 31 for April,
  // 61 for May.
  int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

int civil_time(int64_t seconds, struct local_time *out) {
  if (seconds > TIME_LIMIT || seconds < -TIME_LIMIT) return 0;
  int64_t days = floor_div(seconds, SECONDS_PER_DAY);
  int64_t rest = seconds - days * SECONDS_PER_DAY;

  int64_t z = days + 719468;
  int64_t era = floor_div(z, 146097);
  int64_t day_of_era = z - era * 146097;
  // Takes out the leap days so that 365 divides evenly. Without the last term the era's final day,
  // 146096, would give year 400 instead of 399.
  int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  int64_t shifted_month = (5 * day_of_year + 2) / 153;
  int month = (int)(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  int64_t year = year_of_era + era * 400 + (month <= 2);
  if (year > INT_MAX || year < (int64_t)INT_MIN + 1900) return 0;

  out->year = (int)year;
  out->month = month;
  out->day = (int)(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  out->hour = (int)(rest / SECONDS_PER_HOUR);
  out->minute = (int)(rest / 60 % 60);
  out->second = (int)(rest % 60);
  out->weekday = weekday_of(days);
  return 1;
}
