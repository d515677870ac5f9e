#include "directory/call_search.h"

#include <stdint.h>
#include <string.h>

#include "directory/call_index.h"
#include "directory/lookup.h"
#include "host/guarded_read.h"
#include "host/platform.h"

name_index_state open_call_index(lookup *directory, const char *path, call_index *index) {
  return open_index_file(directory, path, CALL_INDEX_MAGIC, call_index_length, &index->file, &index->entry_count);
}

void close_call_index(const lookup *directory, call_index *index) {
  directory->guard.platform->file_close(index->file);
  index->file = -1;
}

// A call text's first `length` bytes against the range: negative below
// it, zero in it, positive above it.
static int compare_text_to_range(const unsigned char *text, const unsigned char *range, int length) {
  return memcmp(text, range, (size_t)length);
}

// The block where the range's entries begin: the last whose first text is
// below the range (the entries before the first in range are there), or 0.
// At most log2 of the blocks in six-byte reads of the fence. -1 when a
// read fails.
static int64_t first_block(const lookup *directory, const call_index *index, const unsigned char *range,
                           int range_length) {
  int64_t lo = -1;  // below the range
  int64_t hi = call_index_blocks(index->entry_count);  // at or above it
  while (lo + 1 < hi) {
    int64_t mid = lo + (hi - lo) / 2;
    unsigned char text[CALL_TEXT_LENGTH];
    if (guarded_read(&directory->guard, index->file, call_fence_offset(index->entry_count, (uint32_t)mid), text,
                     sizeof text) != (long)sizeof text)
      return -1;
    if (compare_text_to_range(text, range, range_length) < 0)
      lo = mid;
    else
      hi = mid;
  }
  return lo < 0 ? 0 : lo;
}

// The first of the block's `count` entries whose text is not below the
// range, by binary search within the block; `count` when there is none.
static int64_t first_in_block(const unsigned char *bytes, int64_t count, const unsigned char *range,
                              int range_length) {
  int64_t lo = -1, hi = count;
  while (lo + 1 < hi) {
    int64_t mid = lo + (hi - lo) / 2;
    unsigned char text[CALL_TEXT_LENGTH];
    call_text_of(bytes + mid * CALL_ENTRY_SIZE + CALL_ENTRY_KEY_OFFSET, text);
    if (compare_text_to_range(text, range, range_length) < 0)
      lo = mid;
    else
      hi = mid;
  }
  return hi;
}

int find_pattern_in_index(const lookup *directory, const call_index *index, const call_pattern *pattern,
                          const unsigned char *range, int range_length, find_matches *matches) {
  start_matches(matches);
  int64_t block = first_block(directory, index, range, range_length);
  if (block < 0) return 0;
  unsigned char bytes[CALL_BLOCK_ENTRIES * CALL_ENTRY_SIZE];
  for (int64_t entry = block * CALL_BLOCK_ENTRIES; entry < index->entry_count;) {
    int64_t want = index->entry_count - entry;
    if (want > CALL_BLOCK_ENTRIES) want = CALL_BLOCK_ENTRIES;
    long got = guarded_read(&directory->guard, index->file, call_entry_offset((uint32_t)entry), bytes,
                            (size_t)(want * CALL_ENTRY_SIZE));
    if (got != want * CALL_ENTRY_SIZE) {
      start_matches(matches);
      return 0;
    }
    // In the first block the range begins part way: the entries before
    // it are passed over by halves, not one by one.
    int64_t i = entry == block * CALL_BLOCK_ENTRIES ? first_in_block(bytes, want, range, range_length) : 0;
    entry += i;
    for (; i < want; i++, entry++) {
      const unsigned char *at = bytes + i * CALL_ENTRY_SIZE;
      unsigned char text[CALL_TEXT_LENGTH];
      call_text_of(at + CALL_ENTRY_KEY_OFFSET, text);
      int order = compare_text_to_range(text, range, range_length);
      if (order > 0) return 1;
      if (order < 0 || !call_pattern_matches(pattern, at + CALL_ENTRY_KEY_OFFSET)) continue;
      // An entry naming a record the directory does not hold (only a
      // damaged index has one: it was checked against the directory) is
      // passed over: there is nothing to show for it.
      uint32_t record = call_entry_record(at);
      if ((int64_t)record < directory->record_count) add_match(matches, (int32_t)record, nullptr);
    }
  }
  return 1;
}
