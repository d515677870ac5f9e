// The rows taken from every source, one table per record type, each kept
// in order of USI and, within one USI, of reading (a later row replaces an
// earlier one). A table holds what the build needs of a row and no more;
// its entries go to a temporary file in sorted runs once they fill the
// memory they are given (see sorted_runs.h).
//
// A row that was not read still stands for its licence (`unreadable`), so
// that an older row of the same USI does not take its place: the licence
// is left out unless a later row of the type can be read.
#ifndef VX_TOOLS_VXDIR_ULS_TABLES_H
#define VX_TOOLS_VXDIR_ULS_TABLES_H

#include <stdint.h>

#include "directory/record.h"
#include "tools/vxdir/row_kinds.h"
#include "tools/vxdir/sorted_runs.h"

// The licensee's record bytes, from the last name to the ZIP code.
enum {
  EN_BYTES_OFFSET = FIELD_LAST_NAME.offset,
  EN_BYTES = FIELD_ZIP.offset + FIELD_ZIP.width - FIELD_LAST_NAME.offset,
};

// Every entry begins with the USI and the sequence, the order of tables.
// Dates are one comparable number, YYYYMMDD; 0 for none.
struct hd_entry {
  uint64_t usi;
  uint32_t sequence;     // the order rows were read in: later ones win
  int32_t chosen_date;   // effective date, else grant date
  int32_t expiry;
  unsigned char call[6];  // the record's call fields, when call_fault is CALL_OK
  unsigned char call_fault;
  char status;
  char service[2];
  unsigned char service_cut;
  unsigned char unreadable;
};

// The licensee, already laid out in the record fields it fills.
struct en_entry {
  uint64_t usi;
  uint32_t sequence;
  uint16_t cut_mask;  // bit CUT_x for each field cut to its width
  unsigned char unreadable;
  unsigned char fields[EN_BYTES];
};

struct am_entry {
  uint64_t usi;
  uint32_t sequence;
  char operator_class;
  unsigned char class_cut;
  unsigned char unreadable;
};

// The tables and, while they are joined, the records share one memory
// pool; the temporary files of both are counted in one tally.
struct row_tables {
  run_store hd, en, am;
  spill_file file;
  memory_pool pool;
  disk_tally tally;
  uint32_t next_sequence;
  int weekly;                           // the weekly source is being read
  uint32_t weekly_first[KIND_COUNT];    // the sequence of its first entry of each kind
  int weekly_seen[KIND_COUNT];
};

// `beside` (may be null) is where temporary files go, on `disk`; `memory`
// is the bytes the tables, and the records after them, may hold.
void tables_start(row_tables *tables, Disk *disk, const char *beside, size_t memory);
void tables_close(row_tables *tables);

// Before the join: the tables write out what they hold beyond `share`
// quarters of the pool, the largest first, so that the records have room.
int tables_leave_room(row_tables *tables, int quarters);

// The table of a kind.
run_store *tables_table(row_tables *tables, int kind);

// The weekly source begins: the rows of each kind that come in order may
// be let go rather than written, and read again through `feed` with the
// context of their kind, `contexts[kind]`, when the table is read. Its
// entries are numbered from here on as they were the first time.
void tables_begin_weekly(row_tables *tables, entry_feed feed, void *const *contexts);

// A source has been read: the entries of the next begin afresh. Returns 1,
// or 0 after a message.
int tables_end_source(row_tables *tables);

// Each returns 1, or 0 after a message when a run could not be written.
// The entry's sequence is set here.
int tables_add_hd(row_tables *tables, hd_entry *entry);
int tables_add_en(row_tables *tables, en_entry *entry);
int tables_add_am(row_tables *tables, am_entry *entry);
int tables_add_unreadable(row_tables *tables, int kind, uint64_t usi);

// The latest entry of each USI of one table, in USI order.
struct latest_cursor {
  run_merge merge;
  const unsigned char *head;  // the next entry not yet taken, or null
};

int latest_start(latest_cursor *cursor, run_store *table);

// The latest entry of the next USI into `entry` (the table's entry type).
// Returns 1, or 0 at the end (cursor->merge.failed: after a failed read).
int latest_next(latest_cursor *cursor, void *entry, size_t size);

// The latest entry of `usi` into `entry` when the table has one; passes
// over the USIs below it. Calls must come in USI order.
int latest_find(latest_cursor *cursor, uint64_t usi, void *entry, size_t size);

#endif
