#include "tools/vxdir/uls_join.h"

#include <stddef.h>
#include <string.h>

#include <algorithm>

#include "directory/call_key.h"
#include "directory/record.h"
#include "tools/vxdir/record_fill.h"

// A record waiting to be sorted into place, in no more bytes than the
// sort needs: its call key (the call fields in key order, so that the sort
// compares them as they are), the rest of the record's bytes up to the
// code (a licence's fill them up to the ZIP code, a Canadian record's to
// the end of its city), the code and the date (a Canadian record's
// qualifications and kind), and the class; the unused field and the line
// end, the same in every record, are put back as it is written. After them, the fields cut to their width, and what picks the
// record to keep of a call: a US one before a Canadian one, then for a
// licence its date and its row, for a Canadian entry its line.
enum {
  CANDIDATE_KEY = 0,                              // CALL_KEY_LENGTH bytes
  CANDIDATE_HEAD_BYTES = FIELD_CODE.offset,       // in all, for record bytes 0-113
  CANDIDATE_MIDDLE = CANDIDATE_HEAD_BYTES,        // record bytes 114-120: code, year, day
  CANDIDATE_MIDDLE_BYTES = FIELD_UNUSED_2.offset - FIELD_CODE.offset,
  CANDIDATE_CLASS = CANDIDATE_MIDDLE + CANDIDATE_MIDDLE_BYTES,  // record byte 126
  CANDIDATE_CUTS = CANDIDATE_CLASS + 1,           // 16 bits: bit CUT_x for each field cut
  CANDIDATE_DATE = CANDIDATE_CUTS + 2,            // 32 bits: effective date, else grant date
  CANDIDATE_SEQUENCE = CANDIDATE_DATE + 4,        // 32 bits: of its HD row, or its line in ISED's list
  CANDIDATE_SIZE = CANDIDATE_SEQUENCE + 4,
};
static_assert(FIELD_UNUSED_2.offset + FIELD_UNUSED_2.width == FIELD_CLASS.offset &&
                  FIELD_CLASS.offset + FIELD_CLASS.width == FIELD_LINE_END.offset &&
                  CA_FIELD_CITY_MORE.offset + CA_FIELD_CITY_MORE.width <= FIELD_CODE.offset &&
                  CA_FIELD_KIND.offset + CA_FIELD_KIND.width <= FIELD_UNUSED_2.offset &&
                  CA_FIELD_NAME_CUT.offset + CA_FIELD_NAME_CUT.width <= FIELD_UNUSED_2.offset &&
                  FIELD_UNUSED_2.offset >= CA_FIELD_UNUSED.offset,
              "a candidate leaves out only what is unused in both shapes, and the line end");
// The key is the record's first bytes in another order: digit and suffix,
// then prefix.
static_assert((int)CALL_KEY_LENGTH == (int)RECORD_KEY_BYTES &&
                  FIELD_PREFIX.offset == 0 && FIELD_DIGIT.offset == FIELD_PREFIX.width &&
                  FIELD_PREFIX.width + FIELD_DIGIT.width + FIELD_SUFFIX.width == CALL_KEY_LENGTH,
              "a candidate's key stands for the record's call fields");

static int32_t date_of(const void *c) {
  int32_t date;
  memcpy(&date, (const unsigned char *)c + CANDIDATE_DATE, sizeof date);
  return date;
}

static uint32_t sequence_of(const void *c) {
  uint32_t sequence;
  memcpy(&sequence, (const unsigned char *)c + CANDIDATE_SEQUENCE, sizeof sequence);
  return sequence;
}

static uint16_t cuts_of(const void *c) {
  uint16_t cuts;
  memcpy(&cuts, (const unsigned char *)c + CANDIDATE_CUTS, sizeof cuts);
  return cuts;
}

static const char *key_of(const void *c) { return (const char *)c + CANDIDATE_KEY; }

// The record's country byte: its place in the record, as the head keeps it.
static_assert(FIELD_COUNTRY.offset >= CALL_KEY_LENGTH && FIELD_COUNTRY.offset < CANDIDATE_HEAD_BYTES,
              "the country byte is among the head's bytes, where it stands in the record");
static int canadian(const void *c) { return ((const unsigned char *)c)[FIELD_COUNTRY.offset] == COUNTRY_CANADA; }

// Where a candidate comes from, in the order the lists win: a licence, a
// Canadian entry, a white pages entry.
enum { FROM_FCC, FROM_ISED, FROM_WHITE_PAGES };
static int source_of(const void *c) {
  unsigned char country = ((const unsigned char *)c)[FIELD_COUNTRY.offset];
  return country == COUNTRY_CANADA ? FROM_ISED : country == COUNTRY_WHITE_PAGES ? FROM_WHITE_PAGES : FROM_FCC;
}

// Call key order; within one call the record to keep comes first: a
// licence before a Canadian entry, and both before a white pages entry;
// of the licences the latest date, then the row read last; of the
// Canadian entries the first in the list; of the white pages the last
// read, which is the newest word of the call.
static int candidate_before(const void *a, const void *b) {
  int order = compare_call_keys(key_of(a), key_of(b));
  if (order != 0) return order < 0;
  int sa = source_of(a), sb = source_of(b);
  if (sa != sb) return sa < sb;
  if (sa == FROM_WHITE_PAGES) return sequence_of(a) > sequence_of(b);
  int ca = canadian(a);
  if (ca) return sequence_of(a) < sequence_of(b);
  int32_t x = date_of(a), y = date_of(b);
  if (x != y) return x > y;
  return sequence_of(a) > sequence_of(b);
}

// The call key as a number in the order compare_call_keys gives: its
// letters folded to capitals, the first the highest.
static uint64_t key_prefix(const void *c) {
  const unsigned char *key = (const unsigned char *)key_of(c);
  uint64_t prefix = 0;
  for (int i = 0; i < CALL_KEY_LENGTH; i++) {
    prefix = prefix << 8 | fold_call_byte(key[i]);
  }
  return prefix;
}

// The whole record of a candidate.
static void record_of(const unsigned char *c, unsigned char *record) {
  record_blank(record);
  enum { KEY_TAIL = CALL_KEY_LENGTH - FIELD_PREFIX.width };  // digit and suffix
  memcpy(record + FIELD_PREFIX.offset, c + CANDIDATE_KEY + KEY_TAIL, FIELD_PREFIX.width);
  memcpy(record + FIELD_DIGIT.offset, c + CANDIDATE_KEY, KEY_TAIL);
  memcpy(record + CALL_KEY_LENGTH, c + CALL_KEY_LENGTH, CANDIDATE_HEAD_BYTES - CALL_KEY_LENGTH);
  memcpy(record + FIELD_CODE.offset, c + CANDIDATE_MIDDLE, CANDIDATE_MIDDLE_BYTES);
  record[FIELD_CLASS.offset] = c[CANDIDATE_CLASS];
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

// The record's bytes a candidate keeps, and what picks it.
static void fill_from_record(const unsigned char *record, uint16_t cuts, int32_t date, uint32_t sequence,
                             unsigned char *c) {
  char key[CALL_KEY_LENGTH + 1];
  record_key(record, key);
  memcpy(c + CANDIDATE_KEY, key, CALL_KEY_LENGTH);
  memcpy(c + CALL_KEY_LENGTH, record + CALL_KEY_LENGTH, CANDIDATE_HEAD_BYTES - CALL_KEY_LENGTH);
  memcpy(c + CANDIDATE_MIDDLE, record + FIELD_CODE.offset, CANDIDATE_MIDDLE_BYTES);
  c[CANDIDATE_CLASS] = record[FIELD_CLASS.offset];
  memcpy(c + CANDIDATE_CUTS, &cuts, sizeof cuts);
  memcpy(c + CANDIDATE_DATE, &date, sizeof date);
  memcpy(c + CANDIDATE_SEQUENCE, &sequence, sizeof sequence);
}

static void fill_candidate(const hd_entry &hd, const en_entry &en, const am_entry &am, unsigned char *c) {
  unsigned char record[RECORD_SIZE];
  record_blank(record);
  memcpy(record + EN_BYTES_OFFSET, en.fields, EN_BYTES);
  memcpy(record, hd.call, sizeof hd.call);
  put_field(record, FIELD_CODE, hd.service, sizeof hd.service);
  record[FIELD_CLASS.offset] = (unsigned char)am.operator_class;
  if (hd.expiry) put_date(record, hd.expiry / 10000, hd.expiry / 100 % 100, hd.expiry % 100);
  uint16_t cuts = en.cut_mask;
  if (hd.service_cut) cuts |= (uint16_t)(1u << CUT_CODE);
  if (am.class_cut) cuts |= (uint16_t)(1u << CUT_CLASS);
  fill_from_record(record, cuts, hd.chosen_date, hd.sequence, c);
}

void candidates_start(record_candidates *candidates, row_tables *tables, Disk *disk, const char *beside) {
  spill_start(&candidates->file, disk, beside);
  candidates->file.tally = &tables->tally;
  runs_start_in(&candidates->store, CANDIDATE_SIZE, candidate_before, &tables->pool, &candidates->file);
  runs_sort_by_prefix(&candidates->store, key_prefix);
}

void candidates_close(record_candidates *candidates) {
  runs_clear(&candidates->store);
  spill_close(&candidates->file);
  std::vector<candidate_word>().swap(candidates->words);
}

void candidates_add_words(record_candidates *candidates, const unsigned char *record, long line,
                          const unsigned char *words, int word_count) {
  char key[CALL_KEY_LENGTH + 1];
  record_key(record, key);
  for (int i = 0; i < word_count && candidates->words.size() < (size_t)CANDIDATE_WORDS_MAX; i++) {
    candidate_word w;
    memcpy(w.key, key, CALL_KEY_LENGTH);
    w.line = (uint32_t)line;
    memcpy(w.word, words + (size_t)i * NAME_ENTRY_LAST_WIDTH, NAME_ENTRY_LAST_WIDTH);
    candidates->words.push_back(w);
  }
}

// The words in the order the records are written: by call key, then line.
static int word_before(const candidate_word &a, const candidate_word &b) {
  int order = compare_call_keys(a.key, b.key);
  if (order != 0) return order < 0;
  return a.line < b.line;
}

// The words of the record the candidate `c` gives, from `*next` on in
// `words` (sorted), into `out` (NAME_EXTRA_WORDS_MAX of them); the words
// of records before it are passed. Returns how many.
static int words_of(const std::vector<candidate_word> &words, size_t *next, const unsigned char *c,
                    unsigned char *out) {
  int n = 0;
  while (*next < words.size()) {
    const candidate_word &w = words[*next];
    int order = compare_call_keys(w.key, key_of(c));
    if (order > 0 || (order == 0 && w.line > sequence_of(c))) break;
    if (order == 0 && w.line == sequence_of(c) && n < NAME_EXTRA_WORDS_MAX)
      memcpy(out + (size_t)n++ * NAME_ENTRY_LAST_WIDTH, w.word, NAME_ENTRY_LAST_WIDTH);
    (*next)++;
  }
  return n;
}

int candidates_add_canadian(record_candidates *candidates, const unsigned char *record, long line, uint16_t cuts) {
  unsigned char c[CANDIDATE_SIZE];
  fill_from_record(record, cuts, 0, (uint32_t)line, c);
  return runs_add(&candidates->store, c);
}

int candidates_add_white_pages(record_candidates *candidates, const unsigned char *record, uint32_t sequence) {
  unsigned char c[CANDIDATE_SIZE];
  fill_from_record(record, 0, 0, sequence, c);
  return runs_add(&candidates->store, c);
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
    unsigned char c[CANDIDATE_SIZE];
    fill_candidate(hd, en, am, c);
    if (!runs_add(candidates, c)) return 0;
  }
  return !hd_cursor.merge.failed && !en_cursor.merge.failed && !am_cursor.merge.failed;
}

// A Canadian entry not written, its call taken by the record before it.
static int canadian_left_out(const unsigned char *c, int after_canadian, row_report *report, canada_counts *canada) {
  unsigned char record[RECORD_SIZE];
  record_of(c, record);
  // The record's call fields, without their padding: the call as typed.
  char call[CALL_KEY_LENGTH + 1];
  size_t n = 0;
  for (int i = FIELD_PREFIX.offset; i < FIELD_SUFFIX.offset + FIELD_SUFFIX.width; i++)
    if (record[i] != ' ') call[n++] = (char)record[i];
  call[n] = '\0';
  if (after_canadian)
    return leave_out_canadian(report, canada, sequence_of(c), call, CANADA_TWICE, "listed again: the first row kept");
  return leave_out_canadian(report, canada, sequence_of(c), call, CANADA_IN_BOTH,
                            "also in the FCC's list: its US entry is listed");
}

// The record's call fields, without their padding: the call as typed.
static void call_of(const unsigned char *c, char *call) {
  unsigned char record[RECORD_SIZE];
  record_of(c, record);
  size_t n = 0;
  for (int i = FIELD_PREFIX.offset; i < FIELD_SUFFIX.offset + FIELD_SUFFIX.width; i++)
    if (record[i] != ' ') call[n++] = (char)record[i];
  call[n] = '\0';
}

// A white pages entry not written, its call taken by the record before it.
static void white_pages_left_out(const unsigned char *c, int after, row_report *report, white_pages_counts *wp) {
  char call[CALL_KEY_LENGTH + 1];
  call_of(c, call);
  char where[64];
  snprintf(where, sizeof where, "white pages entry of %s", call);
  if (after == FROM_WHITE_PAGES)
    leave_out_white_pages(report, wp, where, WP_REPLACED, "given again later: the later entry kept");
  else
    leave_out_white_pages(report, wp, where, WP_IN_LICENCE_LIST,
                          after == FROM_ISED ? "also in ISED's list: its Canadian entry is listed"
                                             : "also in the FCC's list: its US entry is listed");
}

// The candidates in key order, the first of each call written.
static int write_records(record_candidates *all, uls_join_counts *counts, row_report *report, canada_counts *canada,
                         white_pages_counts *wp, directory_output *output) {
  run_store *candidates = &all->store;
  std::sort(all->words.begin(), all->words.end(), word_before);
  size_t next_word = 0;
  run_merge merge;
  if (!merge_start(&merge, candidates)) return 0;
  char previous[CALL_KEY_LENGTH];
  int previous_canadian = 0, previous_source = FROM_FCC;
  int any = 0;
  const void *next;
  while ((next = merge_next(&merge)) != nullptr) {
    const unsigned char *c = (const unsigned char *)next;
    int is_canadian = canadian(c);
    int source = source_of(c);
    if (any && compare_call_keys(previous, key_of(c)) == 0) {
      if (source == FROM_WHITE_PAGES)
        white_pages_left_out(c, previous_source, report, wp);
      else if (!is_canadian)
        counts->older_licence++;
      else if (!canadian_left_out(c, previous_canadian, report, canada))
        return 0;
      continue;
    }
    memcpy(previous, key_of(c), CALL_KEY_LENGTH);
    previous_canadian = is_canadian;
    previous_source = source;
    any = 1;
    unsigned char record[RECORD_SIZE];
    record_of(c, record);
    unsigned char words[NAME_EXTRA_WORDS_MAX * NAME_ENTRY_LAST_WIDTH];
    int word_count = is_canadian ? words_of(all->words, &next_word, c, words) : 0;
    if (!output_record_words(output, record, words, word_count)) return 0;
    if (source == FROM_WHITE_PAGES) {
      wp->written++;
      continue;
    }
    uint16_t cuts = cuts_of(c);
    if (is_canadian) {
      for (int bit = 0; bit < CANADA_CUT_COUNT; bit++)
        if (cuts & (1u << bit)) canada->cut[bit]++;
      canada->written++;
      continue;
    }
    for (int bit = 0; bit < CUT_COUNT; bit++)
      if (cuts & (1u << bit)) counts->cut[bit]++;
    counts->written++;
  }
  return !merge.failed;
}

int join_and_write(row_tables *tables, record_candidates *candidates, uls_join_counts *counts, row_report *report,
                   canada_counts *canada, white_pages_counts *white_pages, directory_output *output) {
  // The records take the place of the tables' rows: held in memory, the
  // rows leave them at least a quarter of it.
  int ok = tables_leave_room(tables, 3) && join_tables(tables, counts, &candidates->store);
  // The rows are done with: their memory and disk go back before the
  // records are written.
  tables_close(tables);
  ok = ok && write_records(candidates, counts, report, canada, white_pages, output);
  candidates_close(candidates);
  return ok;
}

int join_and_write(row_tables *tables, record_candidates *candidates, uls_join_counts *counts, row_report *report,
                   canada_counts *canada, directory_output *output) {
  return join_and_write(tables, candidates, counts, report, canada, nullptr, output);
}
