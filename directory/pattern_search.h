// The records whose calls match a call pattern: the binary search finds
// the first key of the pattern's range, then the range is read in order,
// a block of records at a time, to its end.
#ifndef VX_DIRECTORY_PATTERN_SEARCH_H
#define VX_DIRECTORY_PATTERN_SEARCH_H

#include "directory/call_pattern.h"
#include "directory/find_matches.h"

struct lookup;

enum {
  // Records read by the first read of the range's scan: it covers the
  // matches of most patterns. A range that goes on is read
  // PATTERN_SCAN_MORE_RECORDS at a time, so a broad one costs fewer reads.
  PATTERN_SCAN_RECORDS = 16,
  PATTERN_SCAN_MORE_RECORDS = 64,
};

// Fills `matches` with the records of the lookup's directory that match
// `pattern`, in key order, their bytes kept. A read that fails ends the
// search with what it found so far. Each read goes through the guarded
// read; nothing is kept from one search to the next.
void find_pattern(const lookup *directory, const call_pattern *pattern, find_matches *matches);

#endif
