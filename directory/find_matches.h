// What a `find` search found: how many entries match in all, and the first
// few of them, in the order they are shown.
#ifndef VX_DIRECTORY_FIND_MATCHES_H
#define VX_DIRECTORY_FIND_MATCHES_H

#include <stdint.h>

#include "directory/record.h"

enum {
  // Matches shown one line each; the rest are only counted.
  FIND_SHOWN_MAX = 10,
};

struct find_matches {
  int32_t count;                     // every match, shown or not
  int shown;                         // the first min(count, FIND_SHOWN_MAX) below
  int32_t record[FIND_SHOWN_MAX];    // their record numbers
  // Their bytes, when the search read them (a call pattern's scan reads
  // the records themselves; a name search reads only its index).
  int have_bytes;
  unsigned char bytes[FIND_SHOWN_MAX][RECORD_SIZE];
};

// No match yet.
void start_matches(find_matches *matches);

// Counts one more match, keeping its record number (and its bytes, when
// `bytes` is not null) while fewer than FIND_SHOWN_MAX are kept.
void add_match(find_matches *matches, int32_t record, const unsigned char *bytes);

// Counts the matches of `more` after those of `matches`, keeping theirs
// while fewer than FIND_SHOWN_MAX are kept; one kept already (found by two
// searches) is neither kept nor counted again.
void add_matches(find_matches *matches, const find_matches *more);

#endif
