#include "tools/vxdir/uls_build.h"

#include <stdarg.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "directory/call_key.h"
#include "directory/record.h"
#include "tools/vxdir/directory_output.h"
#include "tools/vxdir/uls_input.h"
#include "tools/vxdir/uls_text.h"
#include "tools/vxdir/vxdir_message.h"

enum { CALL_TEXT_MAX = 12, TEXT_MAX = 256 };

// A date as one comparable number, YYYYMMDD; 0 for none.
static int32_t pack_date(int year, int month, int day) { return year * 10000 + month * 100 + day; }

struct hd_row {
  uint64_t usi;
  uint32_t sequence;     // the order rows were read in: later ones win
  int32_t chosen_date;   // effective date, else grant date
  int32_t expiry;
  char call[CALL_TEXT_MAX];
  unsigned char call_length;
  char status;
  char service[2];
  unsigned char service_cut;
};

// The licensee, already laid out in the record fields it fills.
struct en_row {
  uint64_t usi;
  uint32_t sequence;
  uint16_t cut_mask;     // bit CUT_x for each field cut to its width
  unsigned char record[RECORD_SIZE];
};

struct am_row {
  uint64_t usi;
  uint32_t sequence;
  char operator_class;
  unsigned char class_cut;
};

// Deques, not vectors: 1.5 million rows grow without ever being copied
// into a block twice the size.
static std::deque<hd_row> hd_rows;
static std::deque<en_row> en_rows;
static std::deque<am_row> am_rows;
static uint32_t next_sequence;
static uls_summary summary;
static int progress;  // standard error is a terminal

void uls_reset() {
  std::deque<hd_row>().swap(hd_rows);
  std::deque<en_row>().swap(en_rows);
  std::deque<am_row>().swap(am_rows);
  next_sequence = 0;
  memset(&summary, 0, sizeof summary);
}

const uls_summary *uls_counts() { return &summary; }

static int malformed(long line, const char *format, ...) __attribute__((format(printf, 2, 3)));

static int malformed(long line, const char *format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  message("%s: %s line %ld: %s", input_source_name(), input_member_name(), line, text);
  return 0;
}

// What every row needs: its record type first and the fields read.
static int split_row(const char *type, const char *row, size_t n, long line, field_span *fields, int needed) {
  if (n < 3 || memcmp(row, type, 2) != 0 || row[2] != '|') {
    // Enough of the row to recognise it, every byte shown as ASCII.
    char start[41];
    size_t shown = n < sizeof start - 1 ? n : sizeof start - 1;
    for (size_t i = 0; i < shown; i++) start[i] = (char)fold_byte((unsigned char)row[i]);
    start[shown] = '\0';
    return malformed(line, "does not begin with '%s|': '%s'", type, start);
  }
  int count = split_fields(row, n, fields, needed);
  if (count < needed) return malformed(line, "%s row has %d fields, at least %d expected", type, count, needed);
  return 1;
}

static int parse_usi(field_span field, long line, uint64_t *usi) {
  uint64_t value = 0;
  if (field.length == 0 || field.length > 19) return malformed(line, "USI '%.*s' is not a number", (int)field.length, field.text);
  for (size_t i = 0; i < field.length; i++) {
    char ch = field.text[i];
    if (ch < '0' || ch > '9') return malformed(line, "USI '%.*s' is not a number", (int)field.length, field.text);
    value = value * 10 + (uint64_t)(ch - '0');
  }
  *usi = value;
  return 1;
}

static int parse_date_field(field_span field, long line, int number, const char *name, int32_t *packed) {
  int year, month, day;
  if (!parse_uls_date(field, &year, &month, &day))
    return malformed(line, "field %d (%s) '%.*s' is not a date MM/DD/YYYY", number, name, (int)field.length,
                     field.text);
  *packed = year ? pack_date(year, month, day) : 0;
  return 1;
}

static int take_hd(void *, const char *row, size_t n, long line) {
  field_span f[HD_FIELDS_READ];
  if (!split_row("HD", row, n, line, f, HD_FIELDS_READ)) return 0;
  hd_row hd;
  memset(&hd, 0, sizeof hd);
  if (!parse_usi(f[HD_USI - 1], line, &hd.usi)) return 0;
  int32_t grant, effective;
  if (!parse_date_field(f[HD_GRANT - 1], line, HD_GRANT, "grant date", &grant) ||
      !parse_date_field(f[HD_EXPIRY - 1], line, HD_EXPIRY, "expiry date", &hd.expiry) ||
      !parse_date_field(f[HD_EFFECTIVE - 1], line, HD_EFFECTIVE, "effective date", &effective))
    return 0;
  hd.chosen_date = effective ? effective : grant;
  hd.call_length = (unsigned char)clean_field(f[HD_CALL - 1], hd.call, sizeof hd.call, nullptr);
  char text[8];
  // A status of more than one letter is none of the known ones.
  size_t length = clean_field(f[HD_STATUS - 1], text, sizeof text, nullptr);
  hd.status = length == 1 ? text[0] : '?';
  length = clean_field(f[HD_SERVICE - 1], text, sizeof text, nullptr);
  hd.service[0] = length > 0 ? text[0] : ' ';
  hd.service[1] = length > 1 ? text[1] : ' ';
  hd.service_cut = length > 2;
  hd.sequence = next_sequence++;
  hd_rows.push_back(hd);
  summary.hd_rows++;
  return 1;
}

static void put_cleaned(unsigned char *record, record_field field, field_span source, int cut_bit, uint16_t *mask) {
  char text[TEXT_MAX];
  size_t length = clean_field(source, text, sizeof text, nullptr);
  if (!put_field(record, field, text, length)) *mask |= (uint16_t)(1u << cut_bit);
}

// "PO BOX n" in place of an empty street, unless the box already says so.
static void put_po_box(unsigned char *record, field_span box, uint16_t *mask) {
  char number[TEXT_MAX];
  size_t length = clean_field(box, number, sizeof number, nullptr);
  if (length == 0) return;
  char squeezed[8];
  size_t s = 0;
  for (size_t i = 0; i < length && s < 5; i++) {
    char ch = number[i];
    if (ch == '.' || ch == ' ') continue;
    squeezed[s++] = (char)(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
  }
  squeezed[s] = '\0';
  char street[TEXT_MAX + 8];
  if (strcmp(squeezed, "POBOX") == 0 || strncmp(squeezed, "BOX", 3) == 0)
    snprintf(street, sizeof street, "%s", number);
  else
    snprintf(street, sizeof street, "PO BOX %s", number);
  if (!put_field(record, FIELD_STREET, street, strlen(street))) *mask |= (uint16_t)(1u << CUT_STREET);
}

// The first five digits of a ZIP code of five or nine (ZIP+4, with or
// without the dash); anything else is kept as it is, cut to the width.
static void put_zip(unsigned char *record, field_span source, uint16_t *mask) {
  char zip[TEXT_MAX];
  size_t length = clean_field(source, zip, sizeof zip, nullptr);
  int five_digits = length >= 5;
  for (size_t i = 0; i < 5 && i < length; i++) five_digits &= zip[i] >= '0' && zip[i] <= '9';
  if (five_digits) length = 5;
  if (!put_field(record, FIELD_ZIP, zip, length)) *mask |= (uint16_t)(1u << CUT_ZIP);
}

static int take_en(void *, const char *row, size_t n, long line) {
  field_span f[EN_FIELDS_READ];
  if (!split_row("EN", row, n, line, f, EN_FIELDS_READ)) return 0;
  uint64_t usi;
  if (!parse_usi(f[EN_USI - 1], line, &usi)) return 0;
  summary.en_rows++;
  char type[8];
  // Contacts and other entities of the licence share its USI; only the
  // licensee's row names the station.
  if (clean_field(f[EN_ENTITY_TYPE - 1], type, sizeof type, nullptr) != 1 || type[0] != 'L') {
    summary.contact_rows++;
    return 1;
  }
  en_rows.emplace_back();
  en_row &en = en_rows.back();
  en.usi = usi;
  en.sequence = next_sequence++;
  en.cut_mask = 0;
  unsigned char *record = en.record;
  record_blank(record);
  field_span first = f[EN_FIRST_NAME - 1];
  field_span last = f[EN_LAST_NAME - 1];
  char probe[4];
  // A club is licensed under its name alone; show that as the last name.
  if (clean_field(first, probe, sizeof probe, nullptr) == 0 && clean_field(last, probe, sizeof probe, nullptr) == 0)
    last = f[EN_ENTITY_NAME - 1];
  put_cleaned(record, FIELD_LAST_NAME, last, CUT_LAST_NAME, &en.cut_mask);
  put_cleaned(record, FIELD_NAME_SUFFIX, f[EN_NAME_SUFFIX - 1], CUT_NAME_SUFFIX, &en.cut_mask);
  put_cleaned(record, FIELD_FIRST_NAME, first, CUT_FIRST_NAME, &en.cut_mask);
  put_cleaned(record, FIELD_INITIAL, f[EN_INITIAL - 1], CUT_INITIAL, &en.cut_mask);
  put_cleaned(record, FIELD_STREET, f[EN_STREET - 1], CUT_STREET, &en.cut_mask);
  if (record[FIELD_STREET.offset] == ' ') put_po_box(record, f[EN_PO_BOX - 1], &en.cut_mask);
  put_cleaned(record, FIELD_CITY, f[EN_CITY - 1], CUT_CITY, &en.cut_mask);
  put_cleaned(record, FIELD_STATE, f[EN_STATE - 1], CUT_STATE, &en.cut_mask);
  put_zip(record, f[EN_ZIP - 1], &en.cut_mask);
  return 1;
}

static int take_am(void *, const char *row, size_t n, long line) {
  field_span f[AM_FIELDS_READ];
  if (!split_row("AM", row, n, line, f, AM_FIELDS_READ)) return 0;
  am_row am;
  memset(&am, 0, sizeof am);
  if (!parse_usi(f[AM_USI - 1], line, &am.usi)) return 0;
  char text[8];
  size_t length = clean_field(f[AM_CLASS - 1], text, sizeof text, nullptr);
  am.operator_class = length > 0 ? text[0] : ' ';  // clubs have none
  am.class_cut = length > 1;
  am.sequence = next_sequence++;
  am_rows.push_back(am);
  summary.am_rows++;
  return 1;
}

int uls_read(const char *path, int weekly) {
  uls_member members[] = {
      {"HD.dat", "HD", HD_FIELDS, take_hd, nullptr, 0},
      {"EN.dat", "EN", EN_FIELDS, take_en, nullptr, 0},
      {"AM.dat", "AM", AM_FIELDS, take_am, nullptr, 0},
  };
  const int count = (int)(sizeof members / sizeof members[0]);
  if (!read_uls_source(path, members, count)) return 0;
  int found = 0;
  for (const uls_member &member : members) {
    if (weekly && !member.found) {
      message("%s: holds no %s (a weekly database has HD.dat, EN.dat and AM.dat)", path, member.name);
      return 0;
    }
    found += member.found;
  }
  if (found == 0) {
    message("%s: holds none of HD.dat, EN.dat and AM.dat", path);
    return 0;
  }
  return 1;
}

// The latest row of each USI, in USI order.
struct usi_ref {
  uint64_t usi;
  uint32_t sequence;
  uint32_t index;
};

static bool usi_before(const usi_ref &a, const usi_ref &b) {
  return a.usi != b.usi ? a.usi < b.usi : a.sequence < b.sequence;
}

template <class Row>
static void latest_rows(const std::deque<Row> &rows, std::vector<usi_ref> *refs) {
  refs->clear();
  refs->reserve(rows.size());
  for (size_t i = 0; i < rows.size(); i++) refs->push_back({rows[i].usi, rows[i].sequence, (uint32_t)i});
  std::sort(refs->begin(), refs->end(), usi_before);
  size_t kept = 0;
  for (size_t i = 0; i < refs->size(); i++) {
    if (i + 1 < refs->size() && (*refs)[i + 1].usi == (*refs)[i].usi) continue;
    (*refs)[kept++] = (*refs)[i];
  }
  refs->resize(kept);
}

// An active licence with its rows, waiting to be sorted into place.
struct candidate {
  char key[CALL_KEY_LENGTH + 1];
  int32_t date;
  uint32_t sequence;
  uint32_t hd, en, am;
};

// Call key order; within one call the licence to keep comes first.
static bool candidate_before(const candidate &a, const candidate &b) {
  int order = compare_call_keys(a.key, b.key);
  if (order != 0) return order < 0;
  if (a.date != b.date) return a.date > b.date;
  return a.sequence > b.sequence;
}

static void count_status(char status) {
  if (status == 'C')
    summary.not_active_cancelled++;
  else if (status == 'E')
    summary.not_active_expired++;
  else
    summary.not_active_other++;
}

static int find_usi(const std::vector<usi_ref> &refs, size_t *at, uint64_t usi) {
  while (*at < refs.size() && refs[*at].usi < usi) (*at)++;
  return *at < refs.size() && refs[*at].usi == usi;
}

static void collect_candidates(std::vector<candidate> *out) {
  std::vector<usi_ref> hd, en, am;
  latest_rows(hd_rows, &hd);
  latest_rows(en_rows, &en);
  latest_rows(am_rows, &am);
  size_t e = 0, a = 0;
  out->reserve(hd.size());
  for (const usi_ref &ref : hd) {
    summary.licences++;
    const hd_row &row = hd_rows[ref.index];
    int has_en = find_usi(en, &e, ref.usi);
    int has_am = find_usi(am, &a, ref.usi);
    if (row.status != 'A') {
      count_status(row.status);
      continue;
    }
    if (!has_en) {
      summary.no_entity++;
      continue;
    }
    if (!has_am) {
      summary.no_amateur++;
      continue;
    }
    call_parts parts;
    int fault;
    char call[CALL_TEXT_MAX];
    candidate c;
    if (!split_call(row.call, row.call_length, &parts, &fault)) {
      summary.bad_call[fault]++;
      continue;
    }
    join_call(&parts, call);
    make_call_key(call, c.key);
    c.date = row.chosen_date;
    c.sequence = row.sequence;
    c.hd = ref.index;
    c.en = en[e].index;
    c.am = am[a].index;
    out->push_back(c);
  }
}

static void fill_record(const candidate &c, unsigned char *record) {
  const hd_row &hd = hd_rows[c.hd];
  const en_row &en = en_rows[c.en];
  const am_row &am = am_rows[c.am];
  memcpy(record, en.record, RECORD_SIZE);
  call_parts parts;
  int fault;
  split_call(hd.call, hd.call_length, &parts, &fault);
  put_call(record, &parts);
  put_field(record, FIELD_CODE, hd.service, sizeof hd.service);
  record[FIELD_CLASS.offset] = (unsigned char)am.operator_class;
  if (hd.expiry) put_date(record, hd.expiry / 10000, hd.expiry / 100 % 100, hd.expiry % 100);
  for (int bit = 0; bit < CUT_COUNT; bit++)
    if (en.cut_mask & (1u << bit)) summary.cut[bit]++;
  if (hd.service_cut) summary.cut[CUT_CODE]++;
  if (am.class_cut) summary.cut[CUT_CLASS]++;
}

int uls_write(const char *output_path) {
  // The read counts stay; everything counted from here on starts again.
  uls_summary read = summary;
  memset(&summary, 0, sizeof summary);
  summary.hd_rows = read.hd_rows;
  summary.en_rows = read.en_rows;
  summary.contact_rows = read.contact_rows;
  summary.am_rows = read.am_rows;

  if (progress) fprintf(stderr, "joining, sorting and writing %s\n", output_path);
  std::vector<candidate> candidates;
  collect_candidates(&candidates);
  std::sort(candidates.begin(), candidates.end(), candidate_before);

  if (!output_open(output_path)) return 0;
  for (size_t i = 0; i < candidates.size(); i++) {
    if (i > 0 && compare_call_keys(candidates[i - 1].key, candidates[i].key) == 0) {
      summary.older_licence++;
      continue;
    }
    unsigned char record[RECORD_SIZE];
    fill_record(candidates[i], record);
    if (!output_record(record)) {
      output_abandon();
      return 0;
    }
    summary.written++;
  }
  return output_commit();
}

static const char *const cut_names[CUT_COUNT] = {
    "last name", "name suffix", "first name", "middle initial", "street",
    "city",      "state",       "ZIP",        "class code",     "two-character code",
};

void print_uls_summary(FILE *out, const uls_summary *s) {
  fprintf(out, "rows read: HD %ld, EN %ld (%ld of them contacts, not used), AM %ld\n", s->hd_rows, s->en_rows,
          s->contact_rows, s->am_rows);
  fprintf(out, "licences read: %ld\n", s->licences);
  fprintf(out, "records written: %ld\n", s->written);
  fprintf(out, "skipped:\n");
  fprintf(out, "  cancelled: %ld\n", s->not_active_cancelled);
  fprintf(out, "  expired: %ld\n", s->not_active_expired);
  fprintf(out, "  other status than active: %ld\n", s->not_active_other);
  fprintf(out, "  active, no licensee (EN) row: %ld\n", s->no_entity);
  fprintf(out, "  active, no amateur (AM) row: %ld\n", s->no_amateur);
  fprintf(out, "  active, an active licence of the same call is newer: %ld\n", s->older_licence);
  for (int f = CALL_OK + 1; f < CALL_FAULT_COUNT; f++)
    if (s->bad_call[f]) fprintf(out, "  call sign %s: %ld\n", call_fault_text(f), s->bad_call[f]);
  long cut_total = 0;
  for (int c = 0; c < CUT_COUNT; c++) cut_total += s->cut[c];
  fprintf(out, "fields cut to width: %ld\n", cut_total);
  for (int c = 0; c < CUT_COUNT; c++)
    if (s->cut[c]) fprintf(out, "  %s: %ld\n", cut_names[c], s->cut[c]);
}

int build_from_uls(const char *weekly, const char *const *daily, int daily_count, const char *output_path) {
  uls_reset();
  progress = isatty(STDERR_FILENO);
  set_input_progress(progress);
  int ok = uls_read(weekly, 1);
  for (int i = 0; ok && i < daily_count; i++) ok = uls_read(daily[i], 0);
  if (ok) ok = uls_write(output_path);
  if (ok) print_uls_summary(stdout, &summary);
  return ok;
}
