// The entries found by name: a binary search in the directory's name
// index (name_index.h), then the matching entries read in order.
#ifndef VX_DIRECTORY_NAME_SEARCH_H
#define VX_DIRECTORY_NAME_SEARCH_H

#include <stdint.h>

#include "directory/find_matches.h"
#include "directory/name_index.h"

struct lookup;

enum {
  // Entries read by one read of the scan after the binary search.
  NAME_SCAN_ENTRIES = 32,
};

// Whether the index can be used for the directory it stands beside.
enum name_index_state {
  NAME_INDEX_READY,
  NAME_INDEX_MISSING,      // no index file could be opened
  NAME_INDEX_UNUSABLE,     // not an index: a header or a length that is wrong
  NAME_INDEX_OUT_OF_DATE,  // built from another directory than the one beside it, or by an earlier layout
};

// An open index, read under the directory's guard.
struct name_index {
  int file;
  uint32_t entry_count;
};

// Opens the index at `path` for the lookup's directory and checks it: its
// header and length, then the directory's length and the CRC of its tail
// against what the header holds (one read of the index, one of the
// directory). Returns NAME_INDEX_READY with `index` open, or why not, with
// nothing left open.
// The tail's read also gives the lookup its credit trailer (take_trailer).
name_index_state open_name_index(lookup *directory, const char *path, name_index *index);

// The same for any index file of the name index's header (the call index
// too): its `magic`, its length as `length_of` its count works it out.
// Returns NAME_INDEX_READY with the file in `*file` and its count in
// `*count`.
name_index_state open_index_file(lookup *directory, const char *path, const char *magic,
                                 int64_t (*length_of)(uint32_t), int *file, uint32_t *count);

void close_name_index(const lookup *directory, name_index *index);

// What a name search looks for: the folded last name, matched whole, and
// the folded beginning of the first name (`first_length` bytes, 0 for any;
// more than the field holds matches nothing).
struct name_query {
  unsigned char last[NAME_ENTRY_LAST_WIDTH];
  unsigned char first[NAME_ENTRY_FIRST_WIDTH];
  int first_length;
};

// Fills `matches` with the record numbers of the entries that match, in
// the index's order. A read that fails ends the search with what it found.
void find_name(const lookup *directory, const name_index *index, const name_query *query, find_matches *matches);

#endif
