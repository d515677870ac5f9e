#include "host/local_zone.h"

#include <stdio.h>

#include "host/tzif.h"
#include "host/zone_rule.h"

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
