// The records whose calls match a call pattern of a whole prefix and an
// open suffix, found in the call index (call_index.h): the fence's binary
// search names the block where the pattern's calls begin, and the blocks
// from there are read in order to the first call past them.
#ifndef VX_DIRECTORY_CALL_SEARCH_H
#define VX_DIRECTORY_CALL_SEARCH_H

#include <stdint.h>

#include "directory/call_pattern.h"
#include "directory/find_matches.h"
#include "directory/name_search.h"

struct lookup;

// An open call index, read under the directory's guard.
struct call_index {
  int file;
  uint32_t entry_count;
};

// Opens the index at `path` and checks it against the lookup's directory,
// as open_name_index does (its tail's read gives the lookup its trailer).
// Returns NAME_INDEX_READY with `index` open, or why not, nothing left open.
name_index_state open_call_index(lookup *directory, const char *path, call_index *index);

void close_call_index(const lookup *directory, call_index *index);

// Fills `matches` with the record numbers of the records that match
// `pattern`, in the index's order (which for a whole prefix is the key's),
// their bytes not read. `range` and `range_length` are what
// call_index_range gave for it. Returns 1, or 0 when a read of the index
// failed: the caller then searches the directory itself.
int find_pattern_in_index(const lookup *directory, const call_index *index, const call_pattern *pattern,
                          const unsigned char *range, int range_length, find_matches *matches);

#endif
