#include "tools/vxdir/uls_join.h"

#include <stddef.h>
#include <string.h>

#include "directory/call_key.h"
#include "directory/record.h"
#include "tools/vxdir/record_fill.h"

// An active licence's record, waiting to be sorted into place.
struct candidate {
  char key[CALL_KEY_LENGTH];
  uint16_t cut_mask;  // bit CUT_x for each field cut to its width
  int32_t date;       // effective date, else grant date
  uint32_t sequence;  // of its HD row
  unsigned char record[RECORD_SIZE];
};

static int32_t date_of(const void *c) {
  int32_t date;
  memcpy(&date, (const unsigned char *)c + offsetof(candidate, date), sizeof date);
  return date;
}

static uint32_t sequence_of(const void *c) {
  uint32_t sequence;
  memcpy(&sequence, (const unsigned char *)c + offsetof(candidate, sequence), sizeof sequence);
  return sequence;
}

static const char *key_of(const void *c) { return (const char *)c + offsetof(candidate, key); }

// Call key order; within one call the licence to keep comes first: the
// latest date, then the row read last.
static int candidate_before(const void *a, const void *b) {
  int order = compare_call_keys(key_of(a), key_of(b));
  if (order != 0) return order < 0;
  int32_t x = date_of(a), y = date_of(b);
  if (x != y) return x > y;
  return sequence_of(a) > sequence_of(b);
}

static void count_status(uls_join_counts *counts, char status) {
  if (status == 'C')
    counts->not_active_cancelled++;
  else if (status == 'E')
    counts->not_active_expired++;
  else
    counts->not_active_other++;
}

// Whether the licence gives a record, counting why when it does not.
static int wanted(uls_join_counts *counts, const hd_entry &hd, int has_en, const en_entry &en, int has_am,
                  const am_entry &am) {
  if (hd.unreadable) {
    counts->unreadable_licence++;
    return 0;
  }
  if (hd.status != 'A') {
    count_status(counts, hd.status);
    return 0;
  }
  if (!has_en) {
    counts->no_entity++;
    return 0;
  }
  if (!has_am) {
    counts->no_amateur++;
    return 0;
  }
  if (en.unreadable || am.unreadable) {
    counts->unreadable_licence++;
    return 0;
  }
  if (hd.call_fault != CALL_OK) {
    counts->bad_call[hd.call_fault]++;
    return 0;
  }
  return 1;
}

static void fill_candidate(const hd_entry &hd, const en_entry &en, const am_entry &am, candidate *c) {
  memset(c, 0, sizeof *c);
  unsigned char *record = c->record;
  record_blank(record);
  memcpy(record + EN_BYTES_OFFSET, en.fields, EN_BYTES);
  memcpy(record, hd.call, sizeof hd.call);
  put_field(record, FIELD_CODE, hd.service, sizeof hd.service);
  record[FIELD_CLASS.offset] = (unsigned char)am.operator_class;
  if (hd.expiry) put_date(record, hd.expiry / 10000, hd.expiry / 100 % 100, hd.expiry % 100);
  char key[CALL_KEY_LENGTH + 1];
  record_key(record, key);
  memcpy(c->key, key, sizeof c->key);
  c->cut_mask = en.cut_mask;
  if (hd.service_cut) c->cut_mask |= (uint16_t)(1u << CUT_CODE);
  if (am.class_cut) c->cut_mask |= (uint16_t)(1u << CUT_CLASS);
  c->date = hd.chosen_date;
  c->sequence = hd.sequence;
}

// Every licence, in USI order, into the candidates' runs.
static int join_tables(row_tables *tables, uls_join_counts *counts, run_store *candidates) {
  latest_cursor hd_cursor, en_cursor, am_cursor;
  if (!latest_start(&hd_cursor, &tables->hd) || !latest_start(&en_cursor, &tables->en) ||
      !latest_start(&am_cursor, &tables->am))
    return 0;
  hd_entry hd;
  en_entry en;
  am_entry am;
  while (latest_next(&hd_cursor, &hd, sizeof hd)) {
    counts->licences++;
    int has_en = latest_find(&en_cursor, hd.usi, &en, sizeof en);
    int has_am = latest_find(&am_cursor, hd.usi, &am, sizeof am);
    if (!wanted(counts, hd, has_en, en, has_am, am)) continue;
    candidate c;
    fill_candidate(hd, en, am, &c);
    if (!runs_add(candidates, &c)) return 0;
  }
  return !hd_cursor.merge.failed && !en_cursor.merge.failed && !am_cursor.merge.failed;
}

// The candidates in key order, the first of each call written.
static int write_records(run_store *candidates, uls_join_counts *counts, directory_output *output) {
  run_merge merge;
  if (!merge_start(&merge, candidates)) return 0;
  char previous[CALL_KEY_LENGTH];
  int any = 0;
  const void *next;
  while ((next = merge_next(&merge)) != nullptr) {
    candidate c;
    memcpy(&c, next, sizeof c);
    if (any && compare_call_keys(previous, c.key) == 0) {
      counts->older_licence++;
      continue;
    }
    memcpy(previous, c.key, sizeof previous);
    any = 1;
    if (!output_record(output, c.record)) return 0;
    for (int bit = 0; bit < CUT_COUNT; bit++)
      if (c.cut_mask & (1u << bit)) counts->cut[bit]++;
    counts->written++;
  }
  return !merge.failed;
}

int join_and_write(row_tables *tables, uls_join_counts *counts, directory_output *output, size_t memory) {
  spill_file file;
  spill_start(&file, output->disk, output->final_path);
  run_store candidates;
  runs_start(&candidates, sizeof(candidate), candidate_before, memory, &file);
  int ok = join_tables(tables, counts, &candidates);
  // The rows are done with: their memory and disk go back before the
  // records are written.
  tables_close(tables);
  ok = ok && write_records(&candidates, counts, output);
  runs_clear(&candidates);
  spill_close(&file);
  return ok;
}
