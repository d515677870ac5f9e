// The records whose calls match a call pattern: the binary search finds
// the first key of the pattern's range, then the range is read in order,
// a block of records at a time, to its end.
#ifndef VX_DIRECTORY_PATTERN_SEARCH_H
#define VX_DIRECTORY_PATTERN_SEARCH_H

#include "directory/call_pattern.h"
#include "directory/find_matches.h"

struct lookup;

enum {
  // Records read by one read of the range's scan (33,024 bytes): a range
  // of one fixed suffix letter and a `?` (W1AB?) holds a few hundred
  // records of a directory of 1.5 million, so one read covers it; a
  // broader one (W1A*) costs a read for each such block.
  PATTERN_SCAN_RECORDS = 256,
};

// Fills `matches` with the records of the lookup's directory that match
// `pattern`, in key order, their bytes kept. A read that fails ends the
// search with what it found so far. Each read goes through the guarded
// read; nothing is kept from one search to the next.
void find_pattern(const lookup *directory, const call_pattern *pattern, find_matches *matches);

#endif
