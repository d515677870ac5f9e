#include "tools/vxdir/uls_build.h"

#include <errno.h>
#include <stdarg.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "directory/call_key.h"
#include "directory/record.h"
#include "tools/vxdir/directory_output.h"
#include "tools/vxdir/uls_input.h"
#include "tools/vxdir/uls_layout.h"
#include "tools/vxdir/uls_text.h"
#include "tools/vxdir/vxdir_message.h"

enum { CALL_TEXT_MAX = 12, TEXT_MAX = 256, ROW_TEXT_MAX = 512, MEMBER_NAME_MAX = 64 };

// A date as one comparable number, YYYYMMDD; 0 for none.
static int32_t pack_date(int year, int month, int day) { return year * 10000 + month * 100 + day; }

// A row that was not read still stands for its licence (`unreadable`), so
// that an older row of the same USI does not take its place: the licence
// is left out unless a later row of the type can be read.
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
  unsigned char unreadable;
};

// The licensee, already laid out in the record fields it fills.
struct en_row {
  uint64_t usi;
  uint32_t sequence;
  uint16_t cut_mask;     // bit CUT_x for each field cut to its width
  unsigned char record[RECORD_SIZE];
  unsigned char unreadable;
};

struct am_row {
  uint64_t usi;
  uint32_t sequence;
  char operator_class;
  unsigned char class_cut;
  unsigned char unreadable;
};

// Deques, not vectors: 1.5 million rows grow without ever being copied
// into a block twice the size.
static std::deque<hd_row> hd_rows;
static std::deque<en_row> en_rows;
static std::deque<am_row> am_rows;
static uint32_t next_sequence;
static uls_summary summary;
static int progress;  // standard error is a terminal
static int strict;
static FILE *report;
static const char *report_path;

enum { KIND_HD, KIND_EN, KIND_AM, KIND_COUNT };

static const row_layout *const layouts[KIND_COUNT] = {&hd_layout, &en_layout, &am_layout};
static const int fields_needed[KIND_COUNT] = {HD_FIELDS_READ, EN_FIELDS_READ, AM_FIELDS_READ};

// The rows of each member of the source being read, for telling a member
// wrong as a whole from one with a few bad rows.
struct member_tally {
  long rows, unreadable;
  char name[MEMBER_NAME_MAX];  // as the source spells it
  char first_fault[NOTE_MAX];  // "line 1: does not begin with 'HD|': ..."
};
static member_tally tallies[KIND_COUNT];

static void close_report() {
  if (report) fclose(report);
  report = nullptr;
}

void uls_reset() {
  std::deque<hd_row>().swap(hd_rows);
  std::deque<en_row>().swap(en_rows);
  std::deque<am_row>().swap(am_rows);
  next_sequence = 0;
  memset(&summary, 0, sizeof summary);
  memset(tallies, 0, sizeof tallies);
  strict = 0;
  close_report();
  report_path = nullptr;
}

int uls_set_options(const uls_options *options) {
  strict = options->strict;
  close_report();
  report_path = options->report_path;
  summary.report_path = report_path;
  if (!report_path) return 1;
  report = fopen(report_path, "w");
  if (!report) {
    message("%s: %s", report_path, strerror(errno));
    report_path = summary.report_path = nullptr;
    return 0;
  }
  return 1;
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

// One row on its way in: where it is, what can be said of it before its
// fields are read, and its fields, as published or as placed.
struct row_in {
  int kind;
  long line;
  char call[CALL_TEXT_MAX];  // for notes: "" when the row has none
  uint64_t usi;
  int usi_known;
  int count;                 // fields, as published
  field_span f[LAYOUT_FIELDS_MAX + PLACE_EXTRA_MAX];
  char fault[ROW_TEXT_MAX];  // what is wrong, as a message says it
};

// A row that stands for its licence without being read: it still takes
// its place among the rows of its USI, so an older one cannot win.
template <typename row>
static void push_unreadable_row(std::deque<row> *rows, uint64_t usi, uint32_t sequence) {
  rows->emplace_back();
  row &placeholder = rows->back();
  memset(&placeholder, 0, sizeof placeholder);
  placeholder.usi = usi;
  placeholder.sequence = sequence;
  placeholder.unreadable = 1;
}

static void push_unreadable(const row_in *r) {
  uint32_t sequence = next_sequence++;
  if (r->kind == KIND_HD)
    push_unreadable_row(&hd_rows, r->usi, sequence);
  else if (r->kind == KIND_EN)
    push_unreadable_row(&en_rows, r->usi, sequence);
  else
    push_unreadable_row(&am_rows, r->usi, sequence);
}

// "l_amat.zip: EN.dat line 7 (W1AW): TEXT" into note.
static void write_note(const row_in *r, const char *text, char *note, size_t size) {
  if (r->call[0])
    snprintf(note, size, "%s: %s line %ld (%s): %s", input_source_name(), input_member_name(), r->line, r->call,
             text);
  else
    snprintf(note, size, "%s: %s line %ld: %s", input_source_name(), input_member_name(), r->line, text);
}

static void report_row(const row_in *r, const char *what, const char *text) {
  if (!report) return;
  char note[NOTE_MAX + ROW_TEXT_MAX];
  write_note(r, text, note, sizeof note);
  fprintf(report, "%s: %s\n", what, note);
}

// A row not read, r->fault saying why. Returns whether to go on: under
// --strict the first one stops the build with its message.
static int skip_row(row_in *r, int fault) {
  report_row(r, "skipped", r->fault);
  if (strict) return malformed(r->line, "%s", r->fault);
  member_tally &t = tallies[r->kind];
  if (t.unreadable++ == 0) snprintf(t.first_fault, sizeof t.first_fault, "line %ld: %.200s", r->line, r->fault);
  summary.unreadable[fault]++;
  if (summary.unreadable_total < NOTES_SHOWN)
    write_note(r, r->fault, summary.unreadable_notes[summary.unreadable_total], NOTE_MAX);
  summary.unreadable_total++;
  if (r->usi_known) push_unreadable(r);
  return 1;
}

static void mend_row(const row_in *r, int mend, const char *text) {
  summary.mended[mend]++;
  if (summary.mended_total < NOTES_SHOWN) write_note(r, text, summary.mended_notes[summary.mended_total], NOTE_MAX);
  summary.mended_total++;
  report_row(r, "recovered", text);
}

// A field as a message quotes it: every byte as ASCII, at most 40 of them.
static const char *quoted(field_span field, char *out, size_t size) {
  size_t n = field.length < 40 ? field.length : 40;
  if (n > size - 1) n = size - 1;
  for (size_t i = 0; i < n; i++) out[i] = (char)fold_byte((unsigned char)field.text[i]);
  out[n] = '\0';
  return out;
}

static void usi_fault(row_in *r) {
  char shown[48];
  snprintf(r->fault, sizeof r->fault, "USI '%s' is not a number", quoted(r->f[1], shown, sizeof shown));
}

static int parse_usi(field_span field, uint64_t *usi) {
  uint64_t value = 0;
  if (field.length == 0 || field.length > 19) return 0;
  for (size_t i = 0; i < field.length; i++) {
    char ch = field.text[i];
    if (ch < '0' || ch > '9') return 0;
    value = value * 10 + (uint64_t)(ch - '0');
  }
  *usi = value;
  return 1;
}

// What can be read of any row before its layout is: its record type, its
// fields as published, its call sign and USI. Returns 0 when the row is
// of another type (then *go_on says whether to go on).
static int begin_row(row_in *r, int kind, const char *row, size_t n, long line, int *go_on) {
  const row_layout *layout = layouts[kind];
  member_tally &t = tallies[kind];
  if (t.rows++ == 0) snprintf(t.name, sizeof t.name, "%s", input_member_name());
  r->kind = kind;
  r->line = line;
  r->call[0] = '\0';
  r->usi = 0;
  r->usi_known = 0;
  if (n < 3 || memcmp(row, layout->type, 2) != 0 || row[2] != '|') {
    // Enough of the row to recognise it.
    char start[48];
    field_span whole = {row, n};
    snprintf(r->fault, sizeof r->fault, "does not begin with '%s|': '%s'", layout->type,
             quoted(whole, start, sizeof start));
    *go_on = skip_row(r, FAULT_OTHER_TYPE);
    return 0;
  }
  const int most = (int)(sizeof r->f / sizeof r->f[0]);
  r->count = split_fields(row, n, r->f, most);
  // The USI and the call come before any field a '|' may be typed into.
  if (r->count >= 2) r->usi_known = parse_usi(r->f[1], &r->usi);
  if (r->count >= 5) clean_field(r->f[4], r->call, sizeof r->call, nullptr);
  return 1;
}

// The rest of the row's reading: enough fields, placed when there are
// more than the layout has, and a USI. Returns 0 when the row is not read
// (then *go_on says whether to go on).
static int read_fields(row_in *r, const char *row, int *go_on) {
  static std::string placed;  // the row as placed, for the one row at a time
  const row_layout *layout = layouts[r->kind];
  int needed = fields_needed[r->kind];
  const char *type = layout->type;
  if (r->count < needed) {
    snprintf(r->fault, sizeof r->fault, "%s row has %d fields, at least %d expected", type, r->count, needed);
    *go_on = skip_row(r, FAULT_FEW_FIELDS);
    return 0;
  }
  // A row short of the layout's fields lost some at its end, or a line
  // break cut it; if it also holds a stray bar, the fields read have
  // moved, which shows in those of a fixed shape.
  for (int i = 0; r->count < layout->fields && i < needed; i++) {
    int shape = layout->shape[i];
    if (shape == SHAPE_ANY || shape == SHAPE_TEXT || field_has_shape(shape, r->f[i])) continue;
    char shown[48];
    snprintf(r->fault, sizeof r->fault, "%s row has %d fields, %d expected, and field %d '%s' is out of shape", type,
             r->count, layout->fields, i + 1, quoted(r->f[i], shown, sizeof shown));
    *go_on = skip_row(r, FAULT_SHORT_MOVED);
    return 0;
  }
  if (r->count > layout->fields) {
    int placement = place_fields(layout, r->f, r->count, &placed);
    char text[ROW_TEXT_MAX];
    snprintf(text, sizeof text, "%s row has %d fields, %d expected: %s", type, r->count, layout->fields,
             placement_text(placement));
    if (placement != PLACED) {
      snprintf(r->fault, sizeof r->fault, "%s", text);
      static const int faults[] = {0, FAULT_NOT_PLACED, FAULT_SEVERAL_PLACED, FAULT_TOO_MANY};
      *go_on = skip_row(r, faults[placement]);
      return 0;
    }
    // The fields read as published, or moved?
    const field_span &last = r->f[needed - 1];
    size_t published = (size_t)(last.text + last.length - row);
    split_fields(placed.data(), placed.size(), r->f, needed);
    const field_span &now = r->f[needed - 1];
    size_t read = (size_t)(now.text + now.length - placed.data());
    if (read == published && memcmp(placed.data(), row, read) == 0) {
      snprintf(text, sizeof text, "%s row has %d fields, %d expected: none of those read moved", type, r->count,
               layout->fields);
      mend_row(r, MEND_EXTRA_UNREAD, text);
    } else {
      mend_row(r, MEND_PLACED, text);
    }
  }
  if (!r->usi_known) {
    usi_fault(r);
    *go_on = skip_row(r, FAULT_USI);
    return 0;
  }
  return 1;
}

struct date_read {
  int number;
  const char *name;
  int32_t packed;  // 0: none
  int ok;
};

static void read_date(const row_in *r, int number, const char *name, date_read *d) {
  field_span field = r->f[number - 1];
  int year, month, day;
  d->number = number;
  d->name = name;
  d->ok = parse_uls_date(field, &year, &month, &day);
  d->packed = d->ok && year ? pack_date(year, month, day) : 0;
}

static void date_fault(const row_in *r, const date_read *d, char *text, size_t size) {
  field_span field = r->f[d->number - 1];
  char shown[48];
  snprintf(text, size, "field %d (%s) '%s' is not a date MM/DD/YYYY", d->number, d->name,
           quoted(field, shown, sizeof shown));
}

static int take_hd(void *, const char *row, size_t n, long line) {
  static row_in r;
  int go_on = 1;
  if (!begin_row(&r, KIND_HD, row, n, line, &go_on) || !read_fields(&r, row, &go_on)) return go_on;
  hd_row hd;
  memset(&hd, 0, sizeof hd);
  hd.usi = r.usi;
  // The expiry date is shown to the user: one that is not a date leaves
  // the licence out. The others only choose between licences of a call,
  // and one that is not a date counts as none.
  date_read dates[3];
  read_date(&r, HD_GRANT, "grant date", &dates[0]);
  read_date(&r, HD_EXPIRY, "expiry date", &dates[1]);
  read_date(&r, HD_EFFECTIVE, "effective date", &dates[2]);
  const date_read *bad = nullptr;  // the first that is not a date
  for (const date_read &d : dates)
    if (!d.ok && bad == nullptr) bad = &d;
  const date_read *fatal = strict ? bad : !dates[1].ok ? &dates[1] : nullptr;
  if (fatal != nullptr) {
    date_fault(&r, fatal, r.fault, sizeof r.fault);
    return skip_row(&r, FAULT_EXPIRY);
  }
  if (bad != nullptr) {
    char text[ROW_TEXT_MAX + 32];
    date_fault(&r, bad, r.fault, sizeof r.fault);
    snprintf(text, sizeof text, "%s: read as no date", r.fault);
    mend_row(&r, MEND_DATE, text);
  }
  hd.expiry = dates[1].packed;
  hd.chosen_date = dates[2].packed ? dates[2].packed : dates[0].packed;
  hd.call_length = (unsigned char)clean_field(r.f[HD_CALL - 1], hd.call, sizeof hd.call, nullptr);
  char text[8];
  // A status of more than one letter is none of the known ones.
  size_t length = clean_field(r.f[HD_STATUS - 1], text, sizeof text, nullptr);
  hd.status = length == 1 ? text[0] : '?';
  length = clean_field(r.f[HD_SERVICE - 1], text, sizeof text, nullptr);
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
  static row_in r;
  int go_on = 1;
  if (!begin_row(&r, KIND_EN, row, n, line, &go_on)) return go_on;
  // Contacts and other entities of the licence share its USI; only the
  // licensee's row names the station. The entity type comes before any
  // field a '|' may be typed into, so a contact's row is passed over
  // whatever is wrong with the rest of it.
  char type[8];
  if (r.count >= EN_ENTITY_TYPE &&
      (clean_field(r.f[EN_ENTITY_TYPE - 1], type, sizeof type, nullptr) != 1 || type[0] != 'L')) {
    if (!r.usi_known) {
      usi_fault(&r);
      return skip_row(&r, FAULT_USI);
    }
    summary.en_rows++;
    summary.contact_rows++;
    return 1;
  }
  if (!read_fields(&r, row, &go_on)) return go_on;
  summary.en_rows++;
  const field_span *f = r.f;
  en_rows.emplace_back();
  en_row &en = en_rows.back();
  en.usi = r.usi;
  en.sequence = next_sequence++;
  en.cut_mask = 0;
  en.unreadable = 0;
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
  static row_in r;
  int go_on = 1;
  if (!begin_row(&r, KIND_AM, row, n, line, &go_on) || !read_fields(&r, row, &go_on)) return go_on;
  am_row am;
  memset(&am, 0, sizeof am);
  am.usi = r.usi;
  char text[8];
  size_t length = clean_field(r.f[AM_CLASS - 1], text, sizeof text, nullptr);
  am.operator_class = length > 0 ? text[0] : ' ';  // clubs have none
  am.class_cut = length > 1;
  am.sequence = next_sequence++;
  am_rows.push_back(am);
  summary.am_rows++;
  return 1;
}

// A member most of whose rows cannot be read is the wrong file, or one in
// a format this build does not know: the build stops rather than leave
// out much of the directory.
static int member_usable(const char *path, const uls_member *member, int kind, int weekly) {
  const member_tally &t = tallies[kind];
  const char *name = t.name[0] ? t.name : member->name;
  if ((t.unreadable * 2 > t.rows && t.unreadable > 1) ||
      t.unreadable > MEMBER_FAULTS_ALLOWED + t.rows / MEMBER_FAULTS_PER) {
    message("%s: %s: %ld of its %ld rows cannot be read, so it is not taken for %s rows (the first, %s)", path, name,
            t.unreadable, t.rows, member->type, t.first_fault);
    return 0;
  }
  // Lines of another record type go on the row before them, so the rows
  // alone may not show a wrong file: the record types its lines begin with
  // do, by the same measure.
  const line_tally &lines = member->lines;
  long typed = lines.own_rows + lines.other_type_lines;
  long other = lines.other_type_lines;
  if ((other * 2 > typed && other > 1) || other > MEMBER_FAULTS_ALLOWED + typed / MEMBER_FAULTS_PER) {
    char start[48];
    field_span shown = {lines.first_other, lines.first_other_length};
    message("%s: %s: %ld of its %ld rows are of another record type, so it is not taken for %s rows (the first, "
            "line %ld: '%s')",
            path, name, other, typed, member->type, lines.first_other_line, quoted(shown, start, sizeof start));
    return 0;
  }
  if (weekly && t.rows == 0) {
    message("%s: %s holds no %s rows", path, name, member->type);
    return 0;
  }
  return 1;
}

int uls_read(const char *path, int weekly) {
  uls_member members[] = {
      {"HD.dat", "HD", take_hd, nullptr, 0, {}},
      {"EN.dat", "EN", take_en, nullptr, 0, {}},
      {"AM.dat", "AM", take_am, nullptr, 0, {}},
  };
  const int count = (int)(sizeof members / sizeof members[0]);
  memset(tallies, 0, sizeof tallies);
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
  for (int kind = 0; kind < KIND_COUNT; kind++)
    if (members[kind].found && !member_usable(path, &members[kind], kind, weekly)) return 0;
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
    if (row.unreadable) {
      summary.unreadable_licence++;
      continue;
    }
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
    if (en_rows[en[e].index].unreadable || am_rows[am[a].index].unreadable) {
      summary.unreadable_licence++;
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
  memcpy(summary.unreadable, read.unreadable, sizeof summary.unreadable);
  memcpy(summary.mended, read.mended, sizeof summary.mended);
  summary.unreadable_total = read.unreadable_total;
  summary.mended_total = read.mended_total;
  memcpy(summary.unreadable_notes, read.unreadable_notes, sizeof summary.unreadable_notes);
  memcpy(summary.mended_notes, read.mended_notes, sizeof summary.mended_notes);
  summary.report_path = read.report_path;

  if (progress) fprintf(stderr, "joining, sorting and writing %s\n", output_path);
  std::vector<candidate> candidates;
  collect_candidates(&candidates);
  std::sort(candidates.begin(), candidates.end(), candidate_before);

  if (!output_open(output_path)) {
    close_report();
    return 0;
  }
  for (size_t i = 0; i < candidates.size(); i++) {
    if (i > 0 && compare_call_keys(candidates[i - 1].key, candidates[i].key) == 0) {
      summary.older_licence++;
      continue;
    }
    unsigned char record[RECORD_SIZE];
    fill_record(candidates[i], record);
    if (!output_record(record)) {
      output_abandon();
      close_report();
      return 0;
    }
    summary.written++;
  }
  // A report that could not be written in full fails the build, as a
  // directory would: status 0 means everything asked for is there.
  if (report) {
    int failed = ferror(report);
    failed |= fclose(report) != 0;
    report = nullptr;
    if (failed) {
      message("%s: writing the report failed", report_path);
      output_abandon();
      return 0;
    }
  }
  return output_commit();
}

static const char *const cut_names[CUT_COUNT] = {
    "last name", "name suffix", "first name", "middle initial", "street",
    "city",      "state",       "ZIP",        "class code",     "two-character code",
};

static const char *const fault_names[FAULT_COUNT] = {
    "not of the member's record type",
    "fields missing",
    "fewer fields than the layout, and those read out of place",
    "more fields than the layout, no placement of them fits",
    "more fields than the layout, more than one placement fits",
    "more fields than the layout, too many to place",
    "USI not a number",
    "expiry date not a date",
};

static const char *const mend_names[MEND_COUNT] = {
    "a '|' inside a field, the fields placed by their shapes",
    "more fields than the layout, none of those read moved",
    "grant or effective date not a date, read as none",
};

// The first few rows of a kind, and where to see them all.
static void print_notes(FILE *out, const char (*notes)[NOTE_MAX], long total, const char *report_path) {
  for (long i = 0; i < total && i < NOTES_SHOWN; i++) fprintf(out, "  %s\n", notes[i]);
  if (total <= NOTES_SHOWN) return;
  if (report_path)
    fprintf(out, "  ... and %ld more, every one in %s\n", total - NOTES_SHOWN, report_path);
  else
    fprintf(out, "  ... and %ld more: --report FILE lists every one\n", total - NOTES_SHOWN);
}

void print_uls_summary(FILE *out, const uls_summary *s) {
  fprintf(out, "rows read: HD %ld, EN %ld (%ld of them contacts, not used), AM %ld\n", s->hd_rows, s->en_rows,
          s->contact_rows, s->am_rows);
  fprintf(out, "rows recovered: %ld\n", s->mended_total);
  for (int m = 0; m < MEND_COUNT; m++)
    if (s->mended[m]) fprintf(out, "  %s: %ld\n", mend_names[m], s->mended[m]);
  print_notes(out, s->mended_notes, s->mended_total, s->report_path);
  fprintf(out, "rows not read: %ld\n", s->unreadable_total);
  for (int f = 0; f < FAULT_COUNT; f++)
    if (s->unreadable[f]) fprintf(out, "  %s: %ld\n", fault_names[f], s->unreadable[f]);
  print_notes(out, s->unreadable_notes, s->unreadable_total, s->report_path);
  fprintf(out, "licences read: %ld\n", s->licences);
  fprintf(out, "records written: %ld\n", s->written);
  fprintf(out, "skipped:\n");
  fprintf(out, "  cancelled: %ld\n", s->not_active_cancelled);
  fprintf(out, "  expired: %ld\n", s->not_active_expired);
  fprintf(out, "  other status than active: %ld\n", s->not_active_other);
  fprintf(out, "  active, no licensee (EN) row: %ld\n", s->no_entity);
  fprintf(out, "  active, no amateur (AM) row: %ld\n", s->no_amateur);
  fprintf(out, "  active, an active licence of the same call is newer: %ld\n", s->older_licence);
  fprintf(out, "  a row of it not read (see above): %ld\n", s->unreadable_licence);
  for (int f = CALL_OK + 1; f < CALL_FAULT_COUNT; f++)
    if (s->bad_call[f]) fprintf(out, "  call sign %s: %ld\n", call_fault_text(f), s->bad_call[f]);
  long cut_total = 0;
  for (int c = 0; c < CUT_COUNT; c++) cut_total += s->cut[c];
  fprintf(out, "fields cut to width: %ld\n", cut_total);
  for (int c = 0; c < CUT_COUNT; c++)
    if (s->cut[c]) fprintf(out, "  %s: %ld\n", cut_names[c], s->cut[c]);
}

int build_from_uls(const char *weekly, const char *const *daily, int daily_count, const char *output_path,
                   const uls_options *options) {
  uls_reset();
  progress = isatty(STDERR_FILENO);
  set_input_progress(progress);
  uls_options none = {0, nullptr};
  if (!uls_set_options(options ? options : &none)) return 0;
  int ok = uls_read(weekly, 1);
  for (int i = 0; ok && i < daily_count; i++) ok = uls_read(daily[i], 0);
  if (ok) ok = uls_write(output_path);
  close_report();
  if (ok) print_uls_summary(stdout, &summary);
  return ok;
}
