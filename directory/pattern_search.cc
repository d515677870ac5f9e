#include "directory/pattern_search.h"

#include <stdint.h>

#include "directory/call_key.h"
#include "directory/lookup.h"
#include "directory/record.h"
#include "host/guarded_read.h"

static int32_t midpoint(int32_t lo, int32_t hi) { return (int32_t)(((int64_t)lo + hi) >> 1); }

// The first record whose key is not below the pattern's range, by binary
// search over the whole records: lo stays below the range, hi at or above
// it. At most floor(log2 N) + 1 probes. A probe that cannot be read gives
// -1: the search has nothing to go on.
static int32_t first_in_range(const lookup *directory, const call_pattern *pattern) {
  int32_t lo = -1;
  int32_t hi = directory->record_count;
  while (lo + 1 < hi) {
    int32_t mid = midpoint(lo, hi);
    char key[CALL_KEY_LENGTH + 1];
    if (read_record_key(directory, mid, key) < RECORD_KEY_BYTES) return -1;
    if (compare_key_to_range(pattern, key) < 0)
      lo = mid;
    else
      hi = mid;
  }
  return hi;
}

// The range is read from its first record on, in blocks, until a key
// above it. A record counts only when every byte a line
// or a listing shows arrived: the last block may end in a partial record,
// which is looked at when it holds those bytes (as a search's last probe
// may find it) and never when it is shorter, so the credit trailer after
// the records is never taken for one.
void find_pattern(const lookup *directory, const call_pattern *pattern, find_matches *matches) {
  start_matches(matches);
  int32_t index = first_in_range(directory, pattern);
  if (index < 0) return;
  unsigned char block[PATTERN_SCAN_RECORDS * RECORD_SIZE];
  for (;;) {
    long got = guarded_read(&directory->guard, directory->file, (int64_t)index * RECORD_SIZE, block, sizeof block);
    if (got <= 0) return;
    for (long at = 0; at + RECORD_READ_BYTES <= got; at += RECORD_SIZE, index++) {
      const unsigned char *record = block + at;
      if (got - at < RECORD_SIZE) blank_undelivered(block + at, got - at);
      int order = compare_record_to_range(pattern, record);
      if (order > 0) return;
      if (order == 0 && call_pattern_matches(pattern, record)) add_match(matches, index, record);
    }
    if (got < (long)sizeof block || index == INT32_MAX) return;
  }
}
