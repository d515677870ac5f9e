// Local time from the system's zone data, without the C library's time
// zone code (which reads the zone file through a buffered stream and the
// heap). Two sources, as glibc reads them:
//
// - a TZif file (version 1 to 4): the transition table, then, past its
//   last transition, the POSIX TZ rule in the file's footer;
// - a POSIX TZ rule such as "EST5EDT,M3.2.0,M11.1.0" given as TZ.
//
// Everything here works on bytes already in memory: no allocation, no OS
// calls, and every count a file declares is checked against the bytes
// that are really there. A file that is not well formed gives no zone.
#ifndef VX_HOST_LOCAL_ZONE_H
#define VX_HOST_LOCAL_ZONE_H

#include <stddef.h>
#include <stdint.h>

#include "host/platform.h"

// The folder of zone files named relatively in TZ, unless TZDIR names another.
#define ZONE_DIRECTORY "/usr/share/zoneinfo"
// The zone file read when TZ is not set.
#define ZONE_DEFAULT_FILE "/etc/localtime"

enum {
  ZONE_PATH_SIZE = 512,    // the zone file's path, its zero byte included
  ZONE_FILE_MAX = 65536,   // a larger zone file is not taken (the biggest are ~4 KB)
};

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

// What a TZif file says about `t`: the UTC offset, and the leap-second
// correction with the count of inserted leap seconds that `t` falls on.
struct zone_offset {
  int32_t utc_offset;
  int32_t leap_correction;
  int leap_hit;
};

// Looks `t` up in the TZif file held in `data` (`size` bytes). Returns 1
// when the file is well formed, else 0.
int tzif_offset(const unsigned char *data, size_t size, int64_t t, struct zone_offset *out);

// 1 while `data` (`size` bytes, read from the start of a file) is a
// well-formed beginning of a TZif file that its header says goes on.
int tzif_wants_more(const unsigned char *data, size_t size);

// Which file TZ names, as glibc reads it: TZ unset gives the default file;
// an empty TZ (or ':' alone) gives none (UTC); a leading ':' is dropped;
// an absolute path is taken as it is; any other name lies under `tzdir`
// (ZONE_DIRECTORY when null or empty). Returns 1 with the path in `path`
// (ZONE_PATH_SIZE bytes), 0 when there is no file to read or its path
// does not fit.
int zone_file_path(const char *tz, const char *tzdir, char *path);

// The local time of `t`. `file` holds the `file_size` bytes read from the
// zone file (file_size < 0 when there was none or it could not be read),
// `tz` the value of TZ (null when unset). A well-formed file decides; else
// TZ read as a POSIX rule; else UTC. Returns 0 only when the year does not
// fit an int.
int zone_local_time(int64_t t, const char *tz, const unsigned char *file, long file_size,
                    struct local_time *out);

// The calendar date and time of `seconds` since the epoch, no zone applied.
// Returns 0 when the year does not fit an int.
int civil_time(int64_t seconds, struct local_time *out);

#endif
