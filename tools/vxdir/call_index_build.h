// The call index's entries as a build gathers them: one for each record
// written, numbered in the order the records are written, put in the
// index's order (directory/call_index.h) within the build's memory, in
// sorted runs beside the directory when they do not fit (sorted_runs.h).
// Read back in order, they are the index's entries as its file holds them.
#ifndef VX_TOOLS_VXDIR_CALL_INDEX_BUILD_H
#define VX_TOOLS_VXDIR_CALL_INDEX_BUILD_H

#include <stddef.h>
#include <stdint.h>

#include "tools/vxdir/disk.h"
#include "tools/vxdir/sorted_runs.h"

struct call_index_build {
  int started;
  run_store entries;  // encoded entries, CALL_ENTRY_SIZE bytes each
  spill_file file;
  uint64_t count;     // the records taken: the next one's number
  run_merge merge;
};

// Starts gathering, as names_start does (name_index_build.h).
void calls_start(call_index_build *calls, Disk *disk, const char *beside, memory_pool *pool, size_t memory,
                 disk_tally *tally);

// The entry of the next record (RECORD_SIZE bytes). Returns 1, or 0 after
// a message (a run could not be written; more records than the index can
// number).
int calls_add_record(call_index_build *calls, const unsigned char *record);

// Starts reading the entries in the index's order. Returns 1, or 0 after
// a message.
int calls_read_start(call_index_build *calls);

// The next entry's CALL_ENTRY_SIZE bytes, or null at the end or after a
// failed read (calls->merge.failed says which).
const unsigned char *calls_next(call_index_build *calls);

// Lets go of the entries' memory and files; may be called again.
void calls_end(call_index_build *calls);

#endif
