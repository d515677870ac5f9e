// POSIX TZ rules such as "EST5EDT,M3.2.0,M11.1.0", read the way glibc
// reads them: from bytes in memory, with no allocation and no OS calls.
#ifndef VX_HOST_ZONE_RULE_H
#define VX_HOST_ZONE_RULE_H

#include <stddef.h>
#include <stdint.h>

// The day a POSIX rule changes on: 'J' for Jn (1-365, February 29 never
// counted), 'D' for n (0-365, counting February 29), 'M' for Mm.w.d.
struct zone_change {
  char kind;
  int day;        // Jn / n: the day; Mm.w.d: the weekday d, 0 = Sunday
  int month;      // Mm.w.d: m, 1-12
  int week;       // Mm.w.d: w, 1-5 (5 = the last)
  int32_t time;   // seconds after local midnight, may be negative or past 24 h
};

// A POSIX TZ rule. Offsets are seconds east of UTC (the rule's text gives
// them west, so "EST5" is -18000 here).
struct zone_rule {
  int32_t standard_offset;
  int32_t daylight_offset;
  int has_daylight;
  struct zone_change start;  // daylight time begins, in standard time
  struct zone_change end;    // daylight time ends, in daylight time
};

// Parses a POSIX TZ rule from `text` (zero-terminated, at most `size`
// bytes looked at). Returns 1 when it is one, else 0. A rule with a
// daylight name but no dates takes the US dates, M3.2.0,M11.1.0.
int parse_zone_rule(const char *text, size_t size, struct zone_rule *out);

// The UTC offset the rule gives at `t` (seconds since the epoch). The
// change dates are worked out for t's year in UTC, as glibc does.
int32_t zone_rule_offset(const struct zone_rule *rule, int64_t t);

#endif
