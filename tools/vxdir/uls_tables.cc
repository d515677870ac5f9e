/*
 * Numbers rows as they arrive and gives back, for each USI of a table, the row that arrived last.
 * An added row takes the next number from one counter the three tables share, then goes to the run
 * store of its kind; the stores draw on one memory pool and one temporary file. Read through a
 * latest_cursor, the entries of a USI come together, lowest number first, and the last one is
 * kept. Cursors must be done with before tables_close, which frees what they read.
 */
#include "tools/vxdir/uls_tables.h"

#include <stddef.h>
#include <string.h>

// The beginning every entry type shares.
struct entry_head {
  uint64_t usi;
  uint32_t sequence;
};
static_assert(offsetof(hd_entry, usi) == offsetof(entry_head, usi) &&
                  offsetof(en_entry, usi) == offsetof(entry_head, usi) &&
                  offsetof(am_entry, usi) == offsetof(entry_head, usi),
              "every entry begins with its USI");
static_assert(offsetof(hd_entry, sequence) == offsetof(entry_head, sequence) &&
                  offsetof(en_entry, sequence) == offsetof(entry_head, sequence) &&
                  offsetof(am_entry, sequence) == offsetof(entry_head, sequence),
              "and its sequence");

// Copies the two fields out byte by byte, since an entry may lie in a byte buffer at an address
// not aligned for uint64_t. It works for any entry type because the assertions above pin both
// offsets.
static entry_head head_of(const void *entry) {
  entry_head head;
  memcpy(&head.usi, (const unsigned char *)entry + offsetof(entry_head, usi), sizeof head.usi);
  memcpy(&head.sequence, (const unsigned char *)entry + offsetof(entry_head, sequence), sizeof head.sequence);
  return head;
}

static int usi_then_sequence(const void *a, const void *b) {
  entry_head x = head_of(a), y = head_of(b);
  return x.usi != y.usi ? x.usi < y.usi : x.sequence < y.sequence;
}

// The stores keep pointers to the pool and the file inside `tables`, so the structure must not be
// copied or moved until tables_close.
void tables_start(row_tables *tables, Disk *disk, const char *beside, size_t memory) {
  spill_start(&tables->file, disk, beside);
  tables->tally = disk_tally();
  tables->file.tally = &tables->tally;
  pool_start(&tables->pool, memory);
  runs_start_in(&tables->hd, sizeof(hd_entry), usi_then_sequence, &tables->pool, &tables->file);
  runs_start_in(&tables->en, sizeof(en_entry), usi_then_sequence, &tables->pool, &tables->file);
  runs_start_in(&tables->am, sizeof(am_entry), usi_then_sequence, &tables->pool, &tables->file);
  tables->next_sequence = 0;
  tables->weekly = 0;
  for (int kind = 0; kind < KIND_COUNT; kind++) {
    tables->weekly_first[kind] = 0;
    tables->weekly_seen[kind] = 0;
  }
}

// The weekly_seen marks are not cleared here but only in tables_start, so the first numbers are
// recorded for one weekly source per start.
void tables_begin_weekly(row_tables *tables, entry_feed feed, void *const *contexts) {
  tables->weekly = 1;
  for (int kind = 0; kind < KIND_COUNT; kind++) runs_may_let_go(tables_table(tables, kind), 1, feed, contexts[kind]);
}

int tables_end_source(row_tables *tables) {
  tables->weekly = 0;
  for (int kind = 0; kind < KIND_COUNT; kind++) {
    run_store *table = tables_table(tables, kind);
    // The held entry is placed while the stream may still be let go, so it is treated like the
    // rest of its source; hence the permission ends only afterwards.
    if (!runs_end_source(table)) return 0;
    runs_may_let_go(table, 0, nullptr, nullptr);
  }
  return 1;
}

int tables_leave_room(row_tables *tables, int quarters) {
  run_store *all[] = {&tables->hd, &tables->en, &tables->am};
  for (;;) {
    size_t held = 0;
    run_store *most = nullptr;
    for (run_store *table : all) {
      held += runs_memory(table);
      if (!most || runs_memory(table) > runs_memory(most)) most = table;
    }
    // Dividing first keeps the product from overflowing and rounds the share down. With a limit of
    // 400 and 2 quarters the share is 200: tables holding 150, 120 and 60 write out the 150, and
    // the 180 left fits.
    if (held <= tables->pool.limit / 4 * (size_t)quarters || runs_memory(most) == 0) return 1;
    if (!runs_spill(most)) return 0;
  }
}

void tables_close(row_tables *tables) {
  runs_clear(&tables->hd);
  runs_clear(&tables->en);
  runs_clear(&tables->am);
  spill_close(&tables->file);
}

run_store *tables_table(row_tables *tables, int kind) {
  return kind == KIND_HD ? &tables->hd : kind == KIND_EN ? &tables->en : &tables->am;
}

static int add(row_tables *tables, int kind, const void *entry) { return runs_add(tables_table(tables, kind), entry); }

template <class entry_type>
static int add_in_order(row_tables *tables, int kind, entry_type *entry) {
  // Noted before the number is taken: if HD rows used 0 to 99, the first EN row records 100.
  // Counting up from there gives the same numbers again only if no other kind's rows came in
  // between.
  if (tables->weekly && !tables->weekly_seen[kind]) {
    tables->weekly_first[kind] = tables->next_sequence;
    tables->weekly_seen[kind] = 1;
  }
  entry->sequence = tables->next_sequence++;
  return add(tables, kind, entry);
}

int tables_add_hd(row_tables *tables, hd_entry *entry) { return add_in_order(tables, KIND_HD, entry); }
int tables_add_en(row_tables *tables, en_entry *entry) { return add_in_order(tables, KIND_EN, entry); }
int tables_add_am(row_tables *tables, am_entry *entry) { return add_in_order(tables, KIND_AM, entry); }

template <class entry_type>
static int add_unreadable(row_tables *tables, int kind, uint64_t usi) {
  entry_type entry;
  memset(&entry, 0, sizeof entry);
  entry.usi = usi;
  entry.unreadable = 1;
  // Numbered like a row that was read, so it replaces earlier rows of its USI and gives way to
  // later ones.
  return add_in_order(tables, kind, &entry);
}

int tables_add_unreadable(row_tables *tables, int kind, uint64_t usi) {
  if (kind == KIND_HD) return add_unreadable<hd_entry>(tables, kind, usi);
  if (kind == KIND_EN) return add_unreadable<en_entry>(tables, kind, usi);
  return add_unreadable<am_entry>(tables, kind, usi);
}

int latest_start(latest_cursor *cursor, run_store *table) {
  if (!merge_start(&cursor->merge, table)) return 0;
  // A failed first read also leaves the head null and still returns 1; merge.failed tells it from
  // an empty table.
  cursor->head = (const unsigned char *)merge_next(&cursor->merge);
  return 1;
}

int latest_next(latest_cursor *cursor, void *entry, size_t size) {
  if (!cursor->head) return 0;
  uint64_t usi = head_of(cursor->head).usi;
  do {
    // Copied before merge_next, which ends the entry's validity. For numbers 1 and 3 of one USI,
    // the copy of 3 overwrites that of 1.
    memcpy(entry, cursor->head, size);
    cursor->head = (const unsigned char *)merge_next(&cursor->merge);
  } while (cursor->head && head_of(cursor->head).usi == usi);
  return 1;
}

int latest_find(latest_cursor *cursor, uint64_t usi, void *entry, size_t size) {
  while (cursor->head && head_of(cursor->head).usi < usi)
    cursor->head = (const unsigned char *)merge_next(&cursor->merge);
  // A higher USI stays at the head for a later call: with 3, 5 and 9 stored, asking for 4 drops 3
  // and returns 0, and 5 can still be found. A USI found is used up, so asking for it twice fails
  // the second time.
  if (!cursor->head || head_of(cursor->head).usi != usi) return 0;
  return latest_next(cursor, entry, size);
}
