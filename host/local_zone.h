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

#include "host/calendar.h"

// The folder of zone files named relatively in TZ, unless TZDIR names another.
#define ZONE_DIRECTORY "/usr/share/zoneinfo"
// The zone file read when TZ is not set.
#define ZONE_DEFAULT_FILE "/etc/localtime"

enum {
  ZONE_PATH_SIZE = 512,    // the zone file's path, its zero byte included
  ZONE_FILE_MAX = 65536,   // a larger zone file is not taken (the biggest are ~4 KB)
};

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

#endif
