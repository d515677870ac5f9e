/*
 * Opens the place file, checks its header and length, and finds entries in it by binary search. A
 * successful open_place_data must come before find_place, which relies on the stored handle and
 * entry count; close_place_data ends the use.
 */
#include "directory/place_search.h"

#include <string.h>

#include "directory/lookup.h"
#include "host/guarded_read.h"
#include "host/platform.h"

int open_place_data(const lookup *directory, const char *path, place_data *places) {
  Platform *platform = directory->guard.platform;
  // Set first, so that after a failed open close_place_data has nothing to close.
  places->file = -1;
  int file = platform->file_open_read(path);
  if (file < 0) return 0;
  unsigned char bytes[PLACE_HEADER_SIZE];
  place_header header;
  long got = guarded_read(&directory->guard, file, 0, bytes, sizeof bytes);
  // An exact length match means each index below entry_count lies wholly inside the file as
  // opened.
  if (got != (long)sizeof bytes || !decode_place_header(bytes, got, &header) ||
      platform->file_length(file) != place_data_length(header.entry_count)) {
    platform->file_close(file);
    return 0;
  }
  places->file = file;
  places->entry_count = header.entry_count;
  places->sources = header.sources;
  return 1;
}

void close_place_data(const lookup *directory, place_data *places) {
  if (places->file >= 0) directory->guard.platform->file_close(places->file);
  places->file = -1;
}

static int read_entry(const lookup *directory, const place_data *places, uint32_t at, unsigned char *bytes) {
  // Entry 3 starts at 32 + 3 * 14 = 74; the 64-bit product keeps large indexes from wrapping.
  int64_t offset = PLACE_HEADER_SIZE + (int64_t)at * PLACE_ENTRY_SIZE;
  return guarded_read(&directory->guard, places->file, offset, bytes, PLACE_ENTRY_SIZE) == PLACE_ENTRY_SIZE;
}

int find_place(const lookup *directory, const place_data *places, const char *key, place_entry *entry) {
  // The first entry whose key is not below `key`: floor(log2 N) + 1
  // probes at most, then that entry is the match or there is none.
  uint32_t low = 0, high = places->entry_count;
  unsigned char bytes[PLACE_ENTRY_SIZE];
  while (low < high) {
    // low + high could overflow 32 bits; this form cannot.
    uint32_t mid = low + (high - low) / 2;
    if (!read_entry(directory, places, mid, bytes)) return 0;
    int order = memcmp(bytes + PLACE_KEY_OFFSET, key, PLACE_KEY_WIDTH);
    // Only the matching entry is decoded in full; other probes are judged by their key bytes
    // alone.
    if (order == 0) return decode_place_entry(bytes, PLACE_ENTRY_SIZE, entry);
    if (order < 0)
      low = mid + 1;
    else
      high = mid;
  }
  return 0;
}
