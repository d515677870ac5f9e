#include "directory/name_search.h"

#include <stdint.h>
#include <string.h>

#include "directory/credit_trailer.h"
#include "directory/lookup.h"
#include "host/guarded_read.h"
#include "host/platform.h"

static int64_t entry_offset(uint32_t entry) { return NAME_INDEX_HEADER_SIZE + (int64_t)entry * NAME_ENTRY_SIZE; }

// The directory's tail, read as it stands now, against the CRC the index
// was built with.
static int tail_matches(const lookup *directory, uint32_t tail_crc) {
  int64_t offset = directory_tail_offset(directory->length);
  int64_t size = directory->length - offset;
  if (size <= 0) return tail_crc == credit_crc32(nullptr, 0);
  unsigned char tail[NAME_INDEX_TAIL_MAX];
  if (size > (int64_t)sizeof tail) return 0;
  long got = guarded_read(&directory->guard, directory->file, offset, tail, (size_t)size);
  return got == size && credit_crc32(tail, (int)got) == tail_crc;
}

name_index_state open_name_index(const lookup *directory, const char *path, name_index *index) {
  Platform *platform = directory->guard.platform;
  int file = platform->file_open_read(path);
  if (file < 0) return NAME_INDEX_MISSING;
  unsigned char bytes[NAME_INDEX_HEADER_SIZE];
  name_index_header header;
  long got = guarded_read(&directory->guard, file, 0, bytes, sizeof bytes);
  name_index_state state = NAME_INDEX_READY;
  if (got != (long)sizeof bytes || !decode_name_index_header(bytes, got, &header) ||
      platform->file_length(file) != name_index_length(header.entry_count)) {
    state = NAME_INDEX_UNUSABLE;
  } else if (header.directory_length != (uint64_t)directory->length || !tail_matches(directory, header.tail_crc)) {
    state = NAME_INDEX_OUT_OF_DATE;
  }
  if (state != NAME_INDEX_READY) {
    platform->file_close(file);
    return state;
  }
  index->file = file;
  index->entry_count = header.entry_count;
  return NAME_INDEX_READY;
}

void close_name_index(const lookup *directory, name_index *index) {
  directory->guard.platform->file_close(index->file);
  index->file = -1;
}

// The entry's names against the query: negative below it, zero when it
// matches, positive above it. Its bytes 0-30 are the order's.
static int compare_entry_to_query(const unsigned char *entry, const name_query *query) {
  int order = memcmp(entry + NAME_ENTRY_LAST_OFFSET, query->last, NAME_ENTRY_LAST_WIDTH);
  if (order == 0) order = memcmp(entry + NAME_ENTRY_FIRST_OFFSET, query->first, (size_t)query->first_length);
  return order;
}

// The first entry not below the query, by binary search: at most
// floor(log2 M) + 1 reads of one entry. -1 when a read fails.
static int64_t first_matching(const lookup *directory, const name_index *index, const name_query *query) {
  int64_t lo = -1;
  int64_t hi = index->entry_count;
  while (lo + 1 < hi) {
    int64_t mid = (lo + hi) / 2;
    unsigned char entry[NAME_ENTRY_SIZE];
    if (guarded_read(&directory->guard, index->file, entry_offset((uint32_t)mid), entry, sizeof entry) !=
        (long)sizeof entry)
      return -1;
    if (compare_entry_to_query(entry, query) < 0)
      lo = mid;
    else
      hi = mid;
  }
  return hi;
}

void find_name(const lookup *directory, const name_index *index, const name_query *query, find_matches *matches) {
  start_matches(matches);
  int64_t at = first_matching(directory, index, query);
  if (at < 0) return;
  unsigned char block[NAME_SCAN_ENTRIES * NAME_ENTRY_SIZE];
  while (at < index->entry_count) {
    int64_t want = index->entry_count - at;
    if (want > NAME_SCAN_ENTRIES) want = NAME_SCAN_ENTRIES;
    long got = guarded_read(&directory->guard, index->file, entry_offset((uint32_t)at), block,
                            (size_t)(want * NAME_ENTRY_SIZE));
    if (got <= 0) return;
    for (long off = 0; off + NAME_ENTRY_SIZE <= got; off += NAME_ENTRY_SIZE, at++) {
      if (compare_entry_to_query(block + off, query) != 0) return;
      name_entry entry;
      decode_name_entry(block + off, NAME_ENTRY_SIZE, &entry);
      // An entry naming a record the directory does not hold (the index
      // was checked against the directory, so only a damaged index has
      // one) is passed over rather than read.
      if ((int64_t)entry.record <= directory->record_count) add_match(matches, (int32_t)entry.record, nullptr);
    }
    if (got < want * NAME_ENTRY_SIZE) return;
  }
}
