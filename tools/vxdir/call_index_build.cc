/*
 * Encodes each record into an entry carrying its running number, gathers the entries in a run
 * store and merges them back in the index's order. Calls go calls_start, calls_add_record once per
 * record, calls_read_start, then calls_next until it gives null; calls_end releases what they
 * share in call_index_build.
 */
#include "tools/vxdir/call_index_build.h"

#include "directory/call_index.h"
#include "tools/vxdir/vxdir_message.h"

static int call_entry_before(const void *a, const void *b) {
  return compare_call_entries((const unsigned char *)a, (const unsigned char *)b) < 0;
}

// The call text's six bytes, the first the highest, then the record
// number's upper half: the index's order as far as it goes.
static uint64_t call_entry_prefix(const void *entry) {
  const unsigned char *bytes = (const unsigned char *)entry;
  unsigned char text[CALL_TEXT_LENGTH];
  call_text_of(bytes + CALL_ENTRY_KEY_OFFSET, text);
  uint64_t prefix = 0;
  for (int i = 0; i < CALL_TEXT_LENGTH; i++) prefix = prefix << 8 | text[i];
  // Record 0x00012345 adds 0x0001 here, so entries of one text whose numbers differ only in the
  // low sixteen bits get equal prefixes.
  return prefix << 16 | call_entry_record(bytes) >> 16;
}
static_assert(CALL_TEXT_LENGTH == 6, "six bytes of text and sixteen bits of the record number fill 64 bits");

void calls_start(call_index_build *calls, Disk *disk, const char *beside, memory_pool *pool, size_t memory,
                 disk_tally *tally) {
  spill_start(&calls->file, disk, beside);
  calls->file.tally = tally;
  // With a pool given, `memory` goes unused.
  if (pool)
    runs_start_in(&calls->entries, CALL_ENTRY_SIZE, call_entry_before, pool, &calls->file);
  else
    runs_start(&calls->entries, CALL_ENTRY_SIZE, call_entry_before, memory, &calls->file);
  runs_sort_by_prefix(&calls->entries, call_entry_prefix);
  // Read once the records are written, as the name index's entries are.
  runs_read_last(&calls->entries);
  calls->count = 0;
  calls->started = 1;
}

int calls_add_record(call_index_build *calls, const unsigned char *record) {
  // The last number given is 4294967294, so the cast below loses nothing and the count of entries
  // still fits 32 bits.
  if (calls->count >= UINT32_MAX) {
    message("more than %u records: the call index cannot number them", (unsigned)UINT32_MAX);
    return 0;
  }
  unsigned char entry[CALL_ENTRY_SIZE];
  encode_call_entry(record, (uint32_t)calls->count, entry);
  calls->count++;
  return runs_add(&calls->entries, entry);
}

int calls_read_start(call_index_build *calls) { return merge_start(&calls->merge, &calls->entries); }

const unsigned char *calls_next(call_index_build *calls) {
  return (const unsigned char *)merge_next(&calls->merge);
}

void calls_end(call_index_build *calls) {
  // Reads `started` first, so it must be 0 in a structure that calls_start has not yet filled.
  if (!calls->started) return;
  runs_clear(&calls->entries);
  spill_close(&calls->file);
  calls->merge.sources.clear();
  calls->merge.heap.clear();
  calls->started = 0;
}
