#include "directory/name_search.h"

#include <stdint.h>
#include <string.h>

#include "directory/credit_trailer.h"
#include "directory/lookup.h"
#include "host/guarded_read.h"
#include "host/platform.h"

static int64_t entry_offset(uint32_t entry) { return NAME_INDEX_HEADER_SIZE + (int64_t)entry * NAME_ENTRY_SIZE; }

// The directory's tail, read as it stands now, against the CRC the index
// was built with. The bytes read hold the credit trailer too, when there is
// one: it is taken from them, so the listings after need no read of their
// own.
static int tail_matches(lookup *directory, uint32_t tail_crc) {
  int64_t offset = directory_tail_offset(directory->length);
  int64_t size = directory->length - offset;
  if (size <= 0) return tail_crc == credit_crc32(nullptr, 0);
  unsigned char tail[NAME_INDEX_TAIL_MAX];
  if (size > (int64_t)sizeof tail) return 0;
  long got = guarded_read(&directory->guard, directory->file, offset, tail, (size_t)size);
  if (got != size || credit_crc32(tail, (int)got) != tail_crc) return 0;
  take_trailer(directory, offset, tail, got);
  return 1;
}

name_index_state open_index_file(lookup *directory, const char *path, const char *magic,
                                 int64_t (*length_of)(uint32_t), int *file_out, uint32_t *count) {
  Platform *platform = directory->guard.platform;
  int file = platform->file_open_read(path);
  if (file < 0) return NAME_INDEX_MISSING;
  // Its header and then its entries are read a few at a time, far apart:
  // read-ahead would only bring in pages no search looks at.
  platform->file_advise_random(file);
  unsigned char bytes[NAME_INDEX_HEADER_SIZE];
  name_index_header header;
  long got = guarded_read(&directory->guard, file, 0, bytes, sizeof bytes);
  name_index_state state = NAME_INDEX_READY;
  if (got == (long)sizeof bytes && strcmp(magic, NAME_INDEX_MAGIC) == 0 && name_index_is_earlier(bytes, got)) {
    state = NAME_INDEX_OUT_OF_DATE;  // its names are folded another way: the next build replaces it
  } else if (got != (long)sizeof bytes || !decode_index_header(magic, bytes, got, &header) ||
             platform->file_length(file) != length_of(header.entry_count)) {
    state = NAME_INDEX_UNUSABLE;
  } else if (header.directory_length != (uint64_t)directory->length || !tail_matches(directory, header.tail_crc)) {
    state = NAME_INDEX_OUT_OF_DATE;
  }
  if (state != NAME_INDEX_READY) {
    platform->file_close(file);
    return state;
  }
  *file_out = file;
  *count = header.entry_count;
  return NAME_INDEX_READY;
}

name_index_state open_name_index(lookup *directory, const char *path, name_index *index) {
  return open_index_file(directory, path, NAME_INDEX_MAGIC, name_index_length, &index->file, &index->entry_count);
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

// Whether entry `at` matches the query; -1 when it cannot be read.
static int entry_matches(const lookup *directory, const name_index *index, int64_t at, const name_query *query) {
  unsigned char entry[NAME_ENTRY_SIZE];
  if (guarded_read(&directory->guard, index->file, entry_offset((uint32_t)at), entry, sizeof entry) != (long)sizeof entry)
    return -1;
  return compare_entry_to_query(entry, query) == 0;
}

// The end of the matching entries, known to run from `first` past
// `matched`: every entry from the first match to the end matches, so the
// end is found by doubling steps from `matched` until an entry does not,
// then by halving back. About 2 log2 of the count in one-entry reads,
// whatever the index's size. A read that fails ends the count where it
// stands.
static int64_t end_of_matches(const lookup *directory, const name_index *index, int64_t matched,
                              const name_query *query) {
  int64_t lo = matched;  // matches
  int64_t hi = -1;       // the first known not to, or the index's end
  for (int64_t step = NAME_SCAN_ENTRIES; hi < 0; step *= 2) {
    int64_t probe = lo + step;
    if (probe >= index->entry_count) {
      hi = index->entry_count;
      break;
    }
    int m = entry_matches(directory, index, probe, query);
    if (m < 0) return lo + 1;
    if (m)
      lo = probe;
    else
      hi = probe;
  }
  while (lo + 1 < hi) {
    int64_t mid = lo + (hi - lo) / 2;
    int m = entry_matches(directory, index, mid, query);
    if (m < 0) return lo + 1;
    if (m)
      lo = mid;
    else
      hi = mid;
  }
  return hi;
}

// The first matches are read in one block; when all of it matches, the
// rest are counted, not read.
void find_name(const lookup *directory, const name_index *index, const name_query *query, find_matches *matches) {
  start_matches(matches);
  // A first name longer than the field begins none.
  if (query->first_length < 0 || query->first_length > NAME_ENTRY_FIRST_WIDTH) return;
  int64_t first = first_matching(directory, index, query);
  if (first < 0 || first >= index->entry_count) return;
  unsigned char block[NAME_SCAN_ENTRIES * NAME_ENTRY_SIZE];
  int64_t want = index->entry_count - first;
  if (want > NAME_SCAN_ENTRIES) want = NAME_SCAN_ENTRIES;
  long got = guarded_read(&directory->guard, index->file, entry_offset((uint32_t)first), block,
                          (size_t)(want * NAME_ENTRY_SIZE));
  int64_t end = first;
  for (long off = 0; off + NAME_ENTRY_SIZE <= got; off += NAME_ENTRY_SIZE, end++) {
    if (compare_entry_to_query(block + off, query) != 0) break;
    name_entry entry;
    decode_name_entry(block + off, NAME_ENTRY_SIZE, &entry);
    // An entry naming a record the directory does not hold (the index was
    // checked against the directory, so only a damaged one has it) is
    // counted but never read.
    if (matches->shown < FIND_SHOWN_MAX && (int64_t)entry.record <= directory->record_count)
      add_match(matches, (int32_t)entry.record, nullptr);
  }
  if (end == first + want && end < index->entry_count) end = end_of_matches(directory, index, end - 1, query);
  int64_t count = end - first;
  matches->count = count > INT32_MAX ? INT32_MAX : (int32_t)count;
}
