#include "host/local_zone.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

enum { SECONDS_PER_DAY = 86400, SECONDS_PER_HOUR = 3600 };

// ---- The calendar (proleptic Gregorian, days counted from 1970-01-01).

static int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if (a % b != 0 && (a < 0) != (b < 0)) q--;
  return q;
}

static int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

// 1970-01-01 was a Thursday.
static int weekday_of(int64_t days) { return (int)floor_mod(days + 4, 7); }

static int is_leap_year(int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

static int month_length(int64_t year, int month) {
  static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : lengths[month - 1];
}

static int64_t days_from_civil(int64_t year, int month, int day) {
  year -= month <= 2;
  int64_t era = floor_div(year, 400);
  int64_t year_of_era = year - era * 400;
  int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// Far enough out that no offset or day count below can overflow, and
// well beyond any year an int holds.
static const int64_t TIME_LIMIT = (int64_t)1 << 56;

int civil_time(int64_t seconds, struct local_time *out) {
  if (seconds > TIME_LIMIT || seconds < -TIME_LIMIT) return 0;
  int64_t days = floor_div(seconds, SECONDS_PER_DAY);
  int64_t rest = seconds - days * SECONDS_PER_DAY;

  int64_t z = days + 719468;
  int64_t era = floor_div(z, 146097);
  int64_t day_of_era = z - era * 146097;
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

// ---- POSIX TZ rules, read the way glibc reads them.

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

// ---- TZif files.

enum { TZIF_HEADER_SIZE = 44, TZIF_TYPE_SIZE = 6 };

static uint32_t be32(const unsigned char *p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

static int64_t be_time(const unsigned char *p, int width) {
  if (width == 4) return (int32_t)be32(p);
  return (int64_t)((uint64_t)be32(p) << 32 | be32(p + 4));
}

struct tzif_header {
  unsigned char version;  // 0, '2', '3' or '4'
  uint32_t isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt;
};

// The header at `p` if `available` bytes hold one.
static int read_header(const unsigned char *p, size_t available, struct tzif_header *h) {
  if (available < TZIF_HEADER_SIZE || memcmp(p, "TZif", 4) != 0) return 0;
  h->version = p[4];
  h->isutcnt = be32(p + 20);
  h->isstdcnt = be32(p + 24);
  h->leapcnt = be32(p + 28);
  h->timecnt = be32(p + 32);
  h->typecnt = be32(p + 36);
  h->charcnt = be32(p + 40);
  return 1;
}

// Bytes of the data block after a header, in 64 bits: no count can overflow it.
static uint64_t block_size(const struct tzif_header *h, int width) {
  return (uint64_t)h->timecnt * (uint64_t)(width + 1) + (uint64_t)h->typecnt * TZIF_TYPE_SIZE +
         h->charcnt + (uint64_t)h->leapcnt * (uint64_t)(width + 4) + h->isstdcnt + h->isutcnt;
}

// The parts of a file that a look-up needs, every one inside the data.
struct tzif_view {
  int width;  // bytes per time: 4 in version 1 data, 8 after
  uint32_t timecnt, typecnt, leapcnt;
  const unsigned char *times;
  const unsigned char *type_indexes;
  const unsigned char *types;
  const unsigned char *leaps;
  const char *footer;  // the TZ rule text, not zero-terminated; null when none
  size_t footer_size;
};

static int make_view(const unsigned char *data, size_t size, struct tzif_view *v) {
  struct tzif_header h;
  if (!read_header(data, size, &h)) return 0;
  uint64_t start = TZIF_HEADER_SIZE;
  int width = 4;
  if (h.version != 0) {
    // Version 2 and later repeat everything with 64-bit times after the
    // version 1 data; that second part is the one read.
    start += block_size(&h, 4);
    if (start > size || !read_header(data + start, size - (size_t)start, &h)) return 0;
    start += TZIF_HEADER_SIZE;
    width = 8;
  }
  uint64_t end = start + block_size(&h, width);
  if (end > size) return 0;
  if (h.typecnt == 0 || h.isstdcnt > h.typecnt || h.isutcnt > h.typecnt) return 0;

  const unsigned char *p = data + start;
  v->width = width;
  v->timecnt = h.timecnt;
  v->typecnt = h.typecnt;
  v->leapcnt = h.leapcnt;
  v->times = p;
  v->type_indexes = p + (size_t)h.timecnt * (size_t)width;
  v->types = v->type_indexes + h.timecnt;
  v->leaps = v->types + (size_t)h.typecnt * TZIF_TYPE_SIZE + h.charcnt;

  for (uint32_t i = 0; i < h.timecnt; i++)
    if (v->type_indexes[i] >= h.typecnt) return 0;
  for (uint32_t i = 0; i < h.typecnt; i++) {
    const unsigned char *type = v->types + (size_t)i * TZIF_TYPE_SIZE;
    if (type[4] > 1 || type[5] > h.charcnt) return 0;
  }

  // The footer: a line feed, the rule, a line feed. Without the first line
  // feed, or with an empty rule, the last transition holds for ever after.
  v->footer = nullptr;
  v->footer_size = 0;
  if (h.version != 0 && end < size && data[end] == '\n') {
    const char *rule = (const char *)data + end + 1;
    size_t left = size - (size_t)end - 1;
    const char *line_end = (const char *)memchr(rule, '\n', left);
    size_t length = line_end != nullptr ? (size_t)(line_end - rule) : left;
    if (length > 0) {
      v->footer = rule;
      v->footer_size = length;
    }
  }
  return 1;
}

static int64_t transition(const struct tzif_view *v, uint32_t i) {
  return be_time(v->times + (size_t)i * (size_t)v->width, v->width);
}

static int32_t type_offset(const struct tzif_view *v, uint32_t type) {
  return (int32_t)be32(v->types + (size_t)type * TZIF_TYPE_SIZE);
}

static int type_is_daylight(const struct tzif_view *v, uint32_t type) {
  return v->types[(size_t)type * TZIF_TYPE_SIZE + 4];
}

// The leap-second records: the correction of the last one at or before
// `t`, and how many inserted seconds `t` falls on.
static void apply_leaps(const struct tzif_view *v, int64_t t, struct zone_offset *out) {
  out->leap_correction = 0;
  out->leap_hit = 0;
  size_t record = (size_t)v->width + 4;
  uint32_t i = v->leapcnt;
  while (i > 0 && t < be_time(v->leaps + (size_t)(i - 1) * record, v->width)) i--;
  if (i == 0) return;
  i--;
  const unsigned char *leap = v->leaps + (size_t)i * record;
  int32_t change = (int32_t)be32(leap + v->width);
  out->leap_correction = change;
  int32_t before = i == 0 ? 0 : (int32_t)be32(leap - record + v->width);
  if (t != be_time(leap, v->width) || change <= before) return;
  out->leap_hit = 1;
  while (i > 0) {
    const unsigned char *prior = v->leaps + (size_t)(i - 1) * record;
    if (be_time(leap, v->width) != be_time(prior, v->width) + 1 ||
        (int32_t)be32(leap + v->width) != (int32_t)be32(prior + v->width) + 1)
      break;
    out->leap_hit++;
    leap = prior;
    i--;
  }
}

int tzif_offset(const unsigned char *data, size_t size, int64_t t, struct zone_offset *out) {
  struct tzif_view v;
  if (!make_view(data, size, &v)) return 0;
  struct zone_rule rule;
  if (v.footer != nullptr && !parse_zone_rule(v.footer, v.footer_size, &rule)) return 0;

  if (v.timecnt == 0 || t < transition(&v, 0)) {
    // Before every transition: the first standard-time type (the first
    // type when all are daylight time).
    uint32_t type = 0;
    while (type < v.typecnt && type_is_daylight(&v, type)) type++;
    if (type == v.typecnt) type = 0;
    out->utc_offset = type_offset(&v, type);
  } else if (t >= transition(&v, v.timecnt - 1)) {
    out->utc_offset = v.footer != nullptr ? zone_rule_offset(&rule, t)
                                          : type_offset(&v, v.type_indexes[v.timecnt - 1]);
  } else {
    // transition(lo) <= t < transition(hi): the type of transition lo.
    uint32_t lo = 0;
    uint32_t hi = v.timecnt - 1;
    while (lo + 1 < hi) {
      uint32_t mid = lo + (hi - lo) / 2;
      if (t < transition(&v, mid)) hi = mid;
      else lo = mid;
    }
    out->utc_offset = type_offset(&v, v.type_indexes[lo]);
  }
  apply_leaps(&v, t, out);
  return 1;
}

int tzif_wants_more(const unsigned char *data, size_t size) {
  if (size < TZIF_HEADER_SIZE) return memcmp(data, "TZif", size < 4 ? size : 4) == 0;
  struct tzif_header h;
  if (!read_header(data, size, &h)) return 0;
  uint64_t end = TZIF_HEADER_SIZE + block_size(&h, 4);
  if (h.version == 0) return size < end;
  if (size < end + TZIF_HEADER_SIZE) return 1;
  if (!read_header(data + end, size - (size_t)end, &h)) return 0;
  end += TZIF_HEADER_SIZE + block_size(&h, 8);
  // Then the footer, up to its second line feed.
  if (size <= end) return 1;
  if (data[end] != '\n') return 0;
  return memchr(data + end + 1, '\n', size - (size_t)end - 1) == nullptr;
}

// ---- Which zone, and the local time.

int zone_file_path(const char *tz, const char *tzdir, char *path) {
  int n;
  if (tz == nullptr) {
    n = snprintf(path, ZONE_PATH_SIZE, "%s", ZONE_DEFAULT_FILE);
  } else {
    if (*tz == ':') tz++;
    if (*tz == '\0') return 0;
    if (*tz == '/') {
      n = snprintf(path, ZONE_PATH_SIZE, "%s", tz);
    } else {
      const char *folder = tzdir != nullptr && *tzdir != '\0' ? tzdir : ZONE_DIRECTORY;
      n = snprintf(path, ZONE_PATH_SIZE, "%s/%s", folder, tz);
    }
  }
  return n > 0 && n < ZONE_PATH_SIZE;
}

// A TZ longer than this is no rule anyone writes; only so much is read.
enum { ZONE_RULE_TEXT_MAX = 1024 };

int zone_local_time(int64_t t, const char *tz, const unsigned char *file, long file_size,
                    struct local_time *out) {
  if (t > TIME_LIMIT || t < -TIME_LIMIT) return 0;
  struct zone_offset zone = {0, 0, 0};
  if (file == nullptr || file_size < 0 || !tzif_offset(file, (size_t)file_size, t, &zone)) {
    zone.utc_offset = 0;
    zone.leap_correction = 0;
    zone.leap_hit = 0;
    // No usable file: TZ itself may be a rule; when it is not either, UTC.
    struct zone_rule rule;
    if (tz != nullptr) {
      if (*tz == ':') tz++;
      if (parse_zone_rule(tz, ZONE_RULE_TEXT_MAX, &rule)) zone.utc_offset = zone_rule_offset(&rule, t);
    }
  }
  if (!civil_time(t + zone.utc_offset - zone.leap_correction, out)) return 0;
  out->second += zone.leap_hit;
  return 1;
}
