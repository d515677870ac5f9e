// The calendar: proleptic Gregorian, days counted from 1970-01-01.
#ifndef VX_HOST_CALENDAR_H
#define VX_HOST_CALENDAR_H

#include <stdint.h>

enum { SECONDS_PER_DAY = 86400, SECONDS_PER_HOUR = 3600 };

// Far enough out that no offset or day count worked from a time within it
// can overflow, and well beyond any year an int holds.
constexpr int64_t TIME_LIMIT = (int64_t)1 << 56;

// Broken-down time.
struct local_time {
  int year;     // e.g. 1991
  int month;    // 1..12
  int day;      // 1..31
  int hour;     // 0..23
  int minute;   // 0..59
  int second;   // 0..60
  int weekday;  // 0 = Sunday
};

// The quotient rounded towards minus infinity.
int64_t floor_div(int64_t a, int64_t b);

int is_leap_year(int64_t year);

// The days of `month` (1-12) in a leap year (`leap` 1) or a common one:
// the one table of month lengths.
int month_days(int month, int leap);

// The days of `month` (1-12) of `year`.
int month_length(int64_t year, int month);

// Day of the year (1..366) of a date, or 0 when the date does not exist.
int day_of_year(int year, int month, int day);

// The day number (from 1970-01-01) of a date, and its weekday (0 = Sunday).
int64_t days_from_civil(int64_t year, int month, int day);
int weekday_of(int64_t days);

// The calendar date and time of `seconds` since the epoch, no zone applied.
// Returns 0 when the year does not fit an int.
int civil_time(int64_t seconds, struct local_time *out);

#endif
