// TZif files (version 1 to 4): the transition table, then, past its last
// transition, the POSIX TZ rule in the file's footer. Every count a file
// declares is checked against the bytes that are really there; a file that
// is not well formed gives no zone.
#ifndef VX_HOST_TZIF_H
#define VX_HOST_TZIF_H

#include <stddef.h>
#include <stdint.h>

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

#endif
