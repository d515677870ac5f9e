// The name index's entries as a build gathers them: each record written
// gives its entries (directory/name_index.h says which), numbered in the
// order the records are written, and they are put in the index's order
// within the build's memory, in sorted runs beside the directory when
// they do not fit (sorted_runs.h). Read back in order, they are the
// index's entries as its file holds them.
#ifndef VX_TOOLS_VXDIR_NAME_INDEX_BUILD_H
#define VX_TOOLS_VXDIR_NAME_INDEX_BUILD_H

#include <stddef.h>
#include <stdint.h>

#include "tools/vxdir/disk.h"
#include "tools/vxdir/sorted_runs.h"

// The most words past a cut name that one record's entries take.
enum { NAME_EXTRA_WORDS_MAX = 16 };

struct name_index_build {
  int started;
  run_store entries;  // encoded entries, NAME_ENTRY_SIZE bytes each
  spill_file file;
  uint64_t records;   // the records taken: the next one's number
  uint64_t count;     // the entries
  int canadian_seen;  // a record taken was read as a Canadian one
  int white_pages_seen;  // and one as a white pages entry
  run_merge merge;
};

// Starts gathering, the runs beside `beside` on `disk`. With `pool` the
// entries draw on it (the build's), else on a pool of `memory` bytes of
// their own; `tally` (may be null) counts their temporary disk.
void names_start(name_index_build *names, Disk *disk, const char *beside, memory_pool *pool, size_t memory,
                 disk_tally *tally);

// The entries of the next record (RECORD_SIZE bytes). Returns 1, or 0
// after a message (a run could not be written; more records than the
// index can number).
int names_add_record(name_index_build *names, const unsigned char *record);

// The same, with `word_count` more words of its name (NAME_ENTRY_LAST_WIDTH
// bytes each, folded and space filled) that the record could not hold: a
// Canadian club's name cut to its field, whose words past the cut come
// from ISED's list. Each gets an entry on its own, the first name blank,
// unless the record's own entries have it.
int names_add_record_words(name_index_build *names, const unsigned char *record, const unsigned char *words,
                           int word_count);

// Starts reading the entries in the index's order. Returns 1, or 0 after
// a message (there are more than the index can count, or a run could not
// be read or merged).
int names_read_start(name_index_build *names);

// The next entry's NAME_ENTRY_SIZE bytes, or null at the end or after a
// failed read (names->merge.failed says which).
const unsigned char *names_next(name_index_build *names);

// Lets go of the entries' memory and files; may be called again.
void names_end(name_index_build *names);

#endif
