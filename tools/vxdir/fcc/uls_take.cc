#include "tools/vxdir/fcc/uls_take.h"

#include <string.h>

#include "tools/vxdir/record_fill.h"
#include "tools/vxdir/fcc/uls_input.h"
#include "tools/vxdir/vxdir_message.h"

enum { TEXT_MAX = 256 };

void take_start(take_state *state, Disk *disk, row_report *report, row_tables *tables, uls_read_counts *counts) {
  state->disk = disk;
  state->progress = 0;
  state->reader.report = report;
  state->reader.placed.clear();
  state->report = report;
  state->tables = tables;
  state->counts = counts;
  state->members = nullptr;
}

static int take_hd(void *context, const char *row, size_t n, long line);
static int take_en(void *context, const char *row, size_t n, long line);
static int take_am(void *context, const char *row, size_t n, long line);

void take_members(uls_member *members, take_state *state) {
  uls_member list[KIND_COUNT] = {
      {"HD.dat", "HD", take_hd, state, 0, "", "", {}, 0},
      {"EN.dat", "EN", take_en, state, 0, "", "", {}, 0},
      {"AM.dat", "AM", take_am, state, 0, "", "", {}, 0},
  };
  for (int kind = 0; kind < KIND_COUNT; kind++) members[kind] = list[kind];
}

// A row not read: told, and standing for its licence when its USI is
// known. Returns whether to go on.
static int not_read(take_state *s, const row_in *r) {
  row_place place = place_of(r);
  if (!skip_row(s->report, &place, r->fault, r->fault_text)) return 0;
  return !r->usi_known || tables_add_unreadable(s->tables, r->kind, r->usi);
}

// The call's record fields, or why it has none.
static void put_call_fields(hd_entry *hd, const char *call, size_t length) {
  call_parts parts;
  int fault;
  if (!split_call(call, length, &parts, &fault)) {
    hd->call_fault = (unsigned char)fault;
    return;
  }
  unsigned char record[RECORD_SIZE];
  record_blank(record);
  put_call(record, &parts);
  memcpy(hd->call, record, sizeof hd->call);
  hd->call_fault = CALL_OK;
}

static int take_hd(void *context, const char *row, size_t n, long line) {
  take_state *s = (take_state *)context;
  row_in r;
  if (!begin_row(&s->reader, &r, &s->members[KIND_HD], KIND_HD, row, n, line) || !read_fields(&s->reader, &r, row)) return not_read(s, &r);
  hd_entry hd;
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
  const date_read *fatal = s->report->strict ? bad : !dates[1].ok ? &dates[1] : nullptr;
  if (fatal != nullptr) {
    r.fault = FAULT_EXPIRY;
    date_fault(&r, fatal, r.fault_text, sizeof r.fault_text);
    return not_read(s, &r);
  }
  if (bad != nullptr) {
    char text[ROW_TEXT_MAX + 32];
    date_fault(&r, bad, r.fault_text, sizeof r.fault_text);
    snprintf(text, sizeof text, "%s: read as no date", r.fault_text);
    row_place place = place_of(&r);
    recover_row(s->report, &place, RECOVER_DATE, text);
  }
  hd.expiry = dates[1].packed;
  hd.chosen_date = dates[2].packed ? dates[2].packed : dates[0].packed;
  char call[CALL_TEXT_MAX];
  size_t call_length = clean_field(r.f[HD_CALL - 1], call, sizeof call, nullptr);
  put_call_fields(&hd, call, call_length);
  char text[8];
  // A status of more than one letter is none of the known ones.
  size_t length = clean_field(r.f[HD_STATUS - 1], text, sizeof text, nullptr);
  hd.status = length == 1 ? text[0] : '?';
  length = clean_field(r.f[HD_SERVICE - 1], text, sizeof text, nullptr);
  hd.service[0] = length > 0 ? text[0] : ' ';
  hd.service[1] = length > 1 ? text[1] : ' ';
  hd.service_cut = length > 2;
  if (!tables_add_hd(s->tables, &hd)) return 0;
  s->counts->hd_rows++;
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

static int take_en(void *context, const char *row, size_t n, long line) {
  take_state *s = (take_state *)context;
  row_in r;
  if (!begin_row(&s->reader, &r, &s->members[KIND_EN], KIND_EN, row, n, line)) return not_read(s, &r);
  // Contacts and other entities of the licence share its USI; only the
  // licensee's row names the station. The entity type comes before any
  // field a '|' may be typed into, so a contact's row is passed over
  // whatever is wrong with the rest of it.
  char type[8];
  if (r.count >= EN_ENTITY_TYPE &&
      (clean_field(r.f[EN_ENTITY_TYPE - 1], type, sizeof type, nullptr) != 1 || type[0] != 'L')) {
    if (!r.usi_known) {
      usi_fault(&r);
      return not_read(s, &r);
    }
    s->counts->en_rows++;
    s->counts->contact_rows++;
    return 1;
  }
  if (!read_fields(&s->reader, &r, row)) return not_read(s, &r);
  const field_span *f = r.f;
  en_entry en;
  memset(&en, 0, sizeof en);
  en.usi = r.usi;
  unsigned char record[RECORD_SIZE];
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
  memcpy(en.fields, record + EN_BYTES_OFFSET, EN_BYTES);
  if (!tables_add_en(s->tables, &en)) return 0;
  s->counts->en_rows++;
  return 1;
}

static int take_am(void *context, const char *row, size_t n, long line) {
  take_state *s = (take_state *)context;
  row_in r;
  if (!begin_row(&s->reader, &r, &s->members[KIND_AM], KIND_AM, row, n, line) || !read_fields(&s->reader, &r, row)) return not_read(s, &r);
  am_entry am;
  memset(&am, 0, sizeof am);
  am.usi = r.usi;
  char text[8];
  size_t length = clean_field(r.f[AM_CLASS - 1], text, sizeof text, nullptr);
  am.operator_class = length > 0 ? text[0] : ' ';  // clubs have none
  am.class_cut = length > 1;
  if (!tables_add_am(s->tables, &am)) return 0;
  s->counts->am_rows++;
  return 1;
}

// Whether `bad` of `rows` is more than a member that is the file it is
// named for has.
static int too_many(long bad, long rows) {
  return (bad * 2 > rows && bad > 1) || bad > MEMBER_FAULTS_ALLOWED + rows / MEMBER_FAULTS_PER;
}

// A member most of whose rows cannot be read, or are of another type, is
// the wrong file, or one in a format this build does not know: the build
// stops rather than leave out much of the directory.
static int member_usable(const row_report *report, const char *path, const uls_member *member, int kind,
                         int weekly) {
  const member_tally &t = report->tallies[kind];
  const char *name = t.name[0] ? t.name : member->name;
  if (too_many(t.unreadable, t.rows)) {
    message("%s: %s: %ld of its %ld rows cannot be read, so it is not taken for %s rows (the first, %s)", path, name,
            t.unreadable, t.rows, member->type, t.first_fault);
    return 0;
  }
  // Lines of another record type go on the row before them, so the rows
  // alone may not show a wrong file: the record types its lines begin with
  // do, by the same measure.
  const line_tally &lines = member->lines;
  long typed = lines.own_rows + lines.other_type_lines;
  if (too_many(lines.other_type_lines, typed)) {
    char start[48];
    field_span shown = {lines.first_other, lines.first_other_length};
    message("%s: %s: %ld of its %ld rows are of another record type, so it is not taken for %s rows (the first, "
            "line %ld: '%s')",
            path, name, lines.other_type_lines, typed, member->type, lines.first_other_line,
            quoted(shown, start, sizeof start));
    return 0;
  }
  if (weekly && t.rows == 0) {
    message("%s: %s holds no %s rows", path, name, member->type);
    return 0;
  }
  return 1;
}

int take_source(take_state *state, const char *path, int weekly, time_t *written) {
  uls_member members[KIND_COUNT];
  take_members(members, state);
  state->members = members;
  memset(state->report->tallies, 0, sizeof state->report->tallies);
  *written = 0;
  int read = read_uls_source(state->disk, path, members, KIND_COUNT, state->progress);
  state->members = nullptr;  // the handlers are done with them
  if (!tables_end_source(state->tables)) return 0;
  if (!read) return 0;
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
    if (members[kind].found && !member_usable(state->report, path, &members[kind], kind, weekly)) return 0;
  for (const uls_member &member : members)
    if (member.found && member.written > *written) *written = member.written;
  return 1;
}
