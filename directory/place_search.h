// The place data (place_data.h) as vxqth reads it: its header once, then
// a binary search for each key, one guarded read per probe.
#ifndef VX_DIRECTORY_PLACE_SEARCH_H
#define VX_DIRECTORY_PLACE_SEARCH_H

#include <stdint.h>

#include "directory/place_data.h"

struct lookup;

struct place_data {
  int file;  // -1 when there is none
  uint32_t entry_count;
  uint32_t sources;  // PLACES_FROM_x
};

// Opens the place data at `path`, its reads guarded as the directory's
// are. Returns 1 when it is there and its header and length are right;
// else 0, nothing left open.
int open_place_data(const lookup *directory, const char *path, place_data *places);

void close_place_data(const lookup *directory, place_data *places);

// Searches for `key` (PLACE_KEY_WIDTH bytes). Returns 1 and fills `entry`
// when an entry has that key and decodes; 0 when none does, or a read
// fails, or the entry the probes end on is damaged.
int find_place(const lookup *directory, const place_data *places, const char *key, place_entry *entry);

#endif
