#include "tools/vxdir/name_index_build.h"

#include <string.h>

#include "directory/name_index.h"
#include "directory/record.h"
#include "tools/vxdir/vxdir_message.h"

// The index's order on encoded entries: the names as unsigned bytes, then
// the record number. Called for most comparisons of the sort, so the
// entries are compared where they lie; only their numbers are decoded.
static uint32_t entry_record(const unsigned char *entry) {
  uint32_t value = 0;
  for (int i = 0; i < 4; i++) value |= (uint32_t)entry[NAME_ENTRY_RECORD_OFFSET + i] << (8 * i);
  return value;
}

static int name_entry_before(const void *a, const void *b) {
  const unsigned char *x = (const unsigned char *)a, *y = (const unsigned char *)b;
  int order = memcmp(x, y, NAME_ENTRY_KEY_BYTES);
  if (order != 0) return order < 0;
  // Equal names are common (many a JOHN SMITH): only the numbers are read,
  // not the whole entries decoded.
  return entry_record(x) < entry_record(y);
}
static_assert(NAME_ENTRY_LAST_OFFSET == 0 && NAME_ENTRY_FIRST_OFFSET == NAME_ENTRY_LAST_WIDTH &&
                  NAME_ENTRY_KEY_BYTES == NAME_ENTRY_LAST_WIDTH + NAME_ENTRY_FIRST_WIDTH,
              "the names are the entry's first bytes, in the order they are compared");

// The last name's first eight bytes, the first the highest: the order of
// the bytes as far as they go.
static uint64_t name_entry_prefix(const void *entry) {
  const unsigned char *bytes = (const unsigned char *)entry + NAME_ENTRY_LAST_OFFSET;
  uint64_t prefix = 0;
  for (int i = 0; i < 8; i++) prefix = prefix << 8 | bytes[i];
  return prefix;
}
static_assert(NAME_ENTRY_LAST_OFFSET == 0 && NAME_ENTRY_LAST_WIDTH >= 8, "the prefix is the entry's first bytes");

void names_start(name_index_build *names, Disk *disk, const char *beside, memory_pool *pool, size_t memory,
                 disk_tally *tally) {
  spill_start(&names->file, disk, beside);
  names->file.tally = tally;
  if (pool)
    runs_start_in(&names->entries, NAME_ENTRY_SIZE, name_entry_before, pool, &names->file);
  else
    runs_start(&names->entries, NAME_ENTRY_SIZE, name_entry_before, memory, &names->file);
  runs_sort_by_prefix(&names->entries, name_entry_prefix);
  // Read once the records are written: what memory holds of them then is
  // merged with their runs as it is.
  runs_read_last(&names->entries);
  names->records = 0;
  names->count = 0;
  names->canadian_seen = 0;
  names->white_pages_seen = 0;
  names->started = 1;
}

int names_add_record(name_index_build *names, const unsigned char *record) {
  return names_add_record_words(names, record, nullptr, 0);
}

int names_add_record_words(name_index_build *names, const unsigned char *record, const unsigned char *words,
                           int word_count) {
  if (names->records >= UINT32_MAX) {
    message("more than %u records: the name index cannot number them", (unsigned)UINT32_MAX);
    return 0;
  }
  // Which records are Canadian the directory's trailer tells, after them:
  // a record marked so is taken for one, and the output makes sure the
  // trailer then says so.
  int canadian = record[FIELD_COUNTRY.offset] == COUNTRY_CANADA;
  int white_pages = record[FIELD_COUNTRY.offset] == COUNTRY_WHITE_PAGES;
  names->canadian_seen |= canadian;
  names->white_pages_seen |= white_pages;
  name_entry found[NAME_ENTRIES_PER_RECORD_MAX + NAME_EXTRA_WORDS_MAX];
  int shape = white_pages ? NAME_SHAPE_WHITE_PAGES : canadian ? NAME_SHAPE_CANADIAN : NAME_SHAPE_US;
  int n = name_entries_of_record(record, shape, (uint32_t)names->records, found);
  for (int w = 0; w < word_count && w < NAME_EXTRA_WORDS_MAX; w++) {
    name_entry extra;
    memcpy(extra.last, words + (size_t)w * NAME_ENTRY_LAST_WIDTH, NAME_ENTRY_LAST_WIDTH);
    // A word found alone, as the record's own words are; not when an
    // entry of that last name is there already, which would find the
    // record twice.
    memset(extra.first, ' ', NAME_ENTRY_FIRST_WIDTH);
    extra.first[0] = NAME_ENTRY_WORD_MARK;
    extra.record = (uint32_t)names->records;
    int known = 0;
    for (int i = 0; i < n && !known; i++) known = memcmp(found[i].last, extra.last, NAME_ENTRY_LAST_WIDTH) == 0;
    if (!known) found[n++] = extra;
  }
  names->records++;
  for (int i = 0; i < n; i++) {
    unsigned char entry[NAME_ENTRY_SIZE];
    encode_name_entry(&found[i], entry);
    if (!runs_add(&names->entries, entry)) return 0;
  }
  names->count += (uint64_t)n;
  return 1;
}

int names_read_start(name_index_build *names) {
  if (names->count > UINT32_MAX) {
    message("%llu name index entries: at most %u can be counted", (unsigned long long)names->count,
            (unsigned)UINT32_MAX);
    return 0;
  }
  return merge_start(&names->merge, &names->entries);
}

const unsigned char *names_next(name_index_build *names) {
  return (const unsigned char *)merge_next(&names->merge);
}

void names_end(name_index_build *names) {
  if (!names->started) return;
  runs_clear(&names->entries);
  spill_close(&names->file);
  names->merge.sources.clear();
  names->merge.heap.clear();
  names->started = 0;
}
