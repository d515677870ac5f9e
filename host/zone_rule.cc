#include "host/zone_rule.h"

#include <string.h>

#include "host/calendar.h"

// Read the way glibc reads them.

static int is_alpha(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

static int is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// A zone name: three or more letters, or '<' three or more letters,
// digits, '+' or '-', then '>'. Returns the text after it, or null.
static const char *parse_name(const char *p, const char *end) {
  const char *start = p;
  while (p < end && is_alpha(*p)) p++;
  if (p - start >= 3) return p;
  p = start;
  if (p >= end || *p != '<') return nullptr;
  start = ++p;
  while (p < end && (is_alpha(*p) || is_digit(*p) || *p == '+' || *p == '-')) p++;
  if (p >= end || *p != '>' || p - start < 3) return nullptr;
  return p + 1;
}

// Decimal digits; a value past any real one stops growing, so a long run
// of digits cannot overflow. Returns the text after them, or null when
// there is none.
static const char *parse_number(const char *p, const char *end, int *value) {
  if (p >= end || !is_digit(*p)) return nullptr;
  int v = 0;
  for (; p < end && is_digit(*p); p++)
    if (v < 100000) v = v * 10 + (*p - '0');
  *value = v;
  return p;
}

// hh[:mm[:ss]]: a ':' without digits after it is left unread.
static const char *parse_clock(const char *p, const char *end, int *hours, int *minutes,
                               int *seconds) {
  *minutes = 0;
  *seconds = 0;
  p = parse_number(p, end, hours);
  if (p == nullptr) return nullptr;
  if (p + 1 < end && *p == ':' && is_digit(p[1])) {
    p = parse_number(p + 1, end, minutes);
    if (p + 1 < end && *p == ':' && is_digit(p[1])) p = parse_number(p + 1, end, seconds);
  }
  return p;
}

static int smaller(int a, int b) { return a < b ? a : b; }

// A zone's offset, [+-]hh[:mm[:ss]], west of UTC in the text and turned
// east here. Hours above 24 and minutes or seconds above 59 count as
// 24 and 59. Returns null when no digits follow.
static const char *parse_offset(const char *p, const char *end, int32_t *offset) {
  int32_t sign = -1;
  if (p < end && (*p == '+' || *p == '-')) sign = *p++ == '-' ? 1 : -1;
  int h, m, s;
  p = parse_clock(p, end, &h, &m, &s);
  if (p == nullptr) return nullptr;
  *offset = sign * (smaller(h, 24) * SECONDS_PER_HOUR + smaller(m, 59) * 60 + smaller(s, 59));
  return p;
}

// One change date, an optional comma before it: Jn, n or Mm.w.d, then
// /time (2:00 when absent). When the text has ended, the US date for this
// change (daylight time from the second Sunday of March to the first of
// November). Returns the text after it, or null when it is no date.
static const char *parse_change(const char *p, const char *end, int is_start,
                                struct zone_change *out) {
  memset(out, 0, sizeof *out);
  if (p < end && *p == ',') p++;
  if (p < end && (*p == 'J' || is_digit(*p))) {
    out->kind = *p == 'J' ? 'J' : 'D';
    if (out->kind == 'J') p++;
    p = parse_number(p, end, &out->day);
    if (p == nullptr || out->day > 365 || (out->kind == 'J' && out->day == 0)) return nullptr;
  } else if (p < end && *p == 'M') {
    out->kind = 'M';
    p = parse_number(p + 1, end, &out->month);
    if (p == nullptr || p >= end || *p != '.') return nullptr;
    p = parse_number(p + 1, end, &out->week);
    if (p == nullptr || p >= end || *p != '.') return nullptr;
    p = parse_number(p + 1, end, &out->day);
    if (p == nullptr || out->month < 1 || out->month > 12 || out->week < 1 || out->week > 5 ||
        out->day > 6)
      return nullptr;
  } else if (p == end) {
    out->kind = 'M';
    out->month = is_start ? 3 : 11;
    out->week = is_start ? 2 : 1;
    out->day = 0;
  } else {
    return nullptr;
  }

  out->time = 2 * SECONDS_PER_HOUR;
  if (p < end && *p != '/' && *p != ',') return nullptr;
  if (p < end && *p == '/') {
    p++;
    if (p >= end) return nullptr;
    int negative = *p == '-';
    if (negative) p++;
    // No digits after the slash leave the time at 2:00, its sign taken.
    int h, m, s;
    const char *after = parse_clock(p, end, &h, &m, &s);
    if (after == nullptr) {
      h = 2;
      m = 0;
      s = 0;
    } else {
      p = after;
    }
    out->time = (negative ? -1 : 1) * (h * SECONDS_PER_HOUR + m * 60 + s);
  }
  return p;
}

int parse_zone_rule(const char *text, size_t size, struct zone_rule *out) {
  const char *end = text + strnlen(text, size);
  memset(out, 0, sizeof *out);

  const char *p = parse_name(text, end);
  if (p == nullptr || p >= end || !(*p == '+' || *p == '-' || is_digit(*p))) return 0;
  p = parse_offset(p, end, &out->standard_offset);
  if (p == nullptr) return 0;
  out->daylight_offset = out->standard_offset;
  if (p == end) return 1;

  p = parse_name(p, end);
  if (p == nullptr) return 0;
  out->has_daylight = 1;
  // Without an offset of its own, daylight time is an hour ahead.
  out->daylight_offset = out->standard_offset + SECONDS_PER_HOUR;
  if (p < end && (*p == '+' || *p == '-' || is_digit(*p))) {
    const char *after = parse_offset(p, end, &out->daylight_offset);
    if (after == nullptr) {
      out->daylight_offset = out->standard_offset + SECONDS_PER_HOUR;
      after = p + 1;  // a sign alone
    }
    p = after;
  }
  p = parse_change(p, end, 1, &out->start);
  if (p == nullptr) return 0;
  // Whatever follows the second date is not looked at.
  return parse_change(p, end, 0, &out->end) != nullptr;
}

// The moment, in UTC, of a change in `year`; `offset` is the one in force
// just before it.
static int64_t change_moment(const struct zone_change *change, int64_t year, int32_t offset) {
  int64_t day;
  if (change->kind == 'J') {
    day = days_from_civil(year, 1, 1) + change->day - 1;
    if (change->day >= 60 && is_leap_year(year)) day++;
  } else if (change->kind == 'D') {
    day = days_from_civil(year, 1, 1) + change->day;
  } else {
    int64_t first = days_from_civil(year, change->month, 1);
    int d = change->day - weekday_of(first);
    if (d < 0) d += 7;
    int length = month_length(year, change->month);
    for (int week = 1; week < change->week && d + 7 < length; week++) d += 7;
    day = first + d;
  }
  return day * SECONDS_PER_DAY - offset + change->time;
}

int32_t zone_rule_offset(const struct zone_rule *rule, int64_t t) {
  struct local_time utc;
  if (!rule->has_daylight || !civil_time(t, &utc)) return rule->standard_offset;
  int64_t start = change_moment(&rule->start, utc.year, rule->standard_offset);
  int64_t end = change_moment(&rule->end, utc.year, rule->daylight_offset);
  // In the southern hemisphere daylight time spans the turn of the year.
  int daylight = start > end ? (t < end || t >= start) : (t >= start && t < end);
  return daylight ? rule->daylight_offset : rule->standard_offset;
}
