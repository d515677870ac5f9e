/*
 * Turns rows that were left out, or read with a repair, into counts, short notes and lines of an
 * optional report file, then prints those counts as the build's summary. A run begins with
 * report_start, which ties a row_report to the caller's counts; the skip, recover and leave-out
 * functions add to the counts and the file; report_finish or report_discard closes it. Printing
 * needs only the counts, so it can follow the closing. A cause is both the index of its count and
 * the key to its words, and static assertions keep the two in step.
 */
#include "tools/vxdir/uls_report.h"

#include <errno.h>
#include <string.h>

#include "tools/vxdir/vxdir_message.h"

// Each cause or field with its words in the summary, in the summary's
// order. Every value has exactly one line (checked below), whatever the
// order the values are declared in.
struct named {
  // The enumerator, which is also the index of its count in arrays such as unreadable[] or cut[].
  int value;
  const char *name;
};

static constexpr named fault_names[] = {
    {FAULT_OTHER_TYPE, "not of the member's record type"},
    {FAULT_FEW_FIELDS, "fields missing"},
    {FAULT_SHORT_MOVED, "fewer fields than the layout, and those read out of place"},
    {FAULT_NOT_PLACED, "more fields than the layout, no placement of them fits"},
    {FAULT_SEVERAL_PLACED, "more fields than the layout, more than one placement fits"},
    {FAULT_TOO_MANY, "more fields than the layout, too many to place"},
    {FAULT_USI, "USI not a number"},
    {FAULT_EXPIRY, "expiry date not a date"},
};

static constexpr named recover_names[] = {
    {RECOVER_PLACED, "a '|' inside a field, the fields placed by their shapes"},
    {RECOVER_EXTRA_UNREAD, "more fields than the layout, none of those read moved"},
    {RECOVER_DATE, "grant or effective date not a date, read as none"},
};

static constexpr named cut_names[] = {
    {CUT_LAST_NAME, "last name"}, {CUT_NAME_SUFFIX, "name suffix"}, {CUT_FIRST_NAME, "first name"},
    {CUT_INITIAL, "middle initial"}, {CUT_STREET, "street"}, {CUT_CITY, "city"},
    {CUT_STATE, "state"}, {CUT_ZIP, "ZIP"}, {CUT_CLASS, "class code"},
    {CUT_CODE, "two-character code"},
};

// Checks at compile time that each value from 0 to count - 1 stands on exactly one line. A table
// of three lines holding 0, 1 and 1 passes value 0 and fails at value 1, where `lines` is 2.
template <size_t N>
static constexpr bool names_every_one(const named (&table)[N], int count) {
  // The loop below looks just for values in range, so a stray line outside it would go unseen if
  // the sizes could differ.
  if ((int)N != count) return false;
  for (int value = 0; value < count; value++) {
    int lines = 0;
    for (size_t i = 0; i < N; i++) lines += table[i].value == value;
    if (lines != 1) return false;
  }
  return true;
}
// A cause added before FAULT_COUNT breaks the build here until it has its words; without them its
// rows would be in the total but on no line of the summary.
static_assert(names_every_one(fault_names, FAULT_COUNT), "every fault is named once");
static_assert(names_every_one(recover_names, RECOVER_COUNT), "every recovery is named once");
static_assert(names_every_one(cut_names, CUT_COUNT), "every field cut is named once");

// Keeps `counts` by pointer, so they must outlive the report, and does not zero them: the caller
// hands them over zeroed. The memset clears the tallies and leaves `file` null, which the other
// functions take to mean that no report file was asked for.
int report_start(row_report *report, uls_read_counts *counts, int strict, const char *path) {
  memset(report, 0, sizeof *report);
  report->counts = counts;
  report->strict = strict;
  counts->report_path = nullptr;
  if (!path) return 1;
  report->file = fopen(path, "w");
  if (!report->file) {
    message("%s: %s", path, strerror(errno));
    return 0;
  }
  // Set once the file is open, so the summary does not point to a report that could not be
  // created. The text is not copied: `path` must stay valid until the summary is printed.
  counts->report_path = path;
  return 1;
}

// With no file there is nothing to check, so a build without --report succeeds here, and so does a
// second call after the first has cleared `file`.
int report_finish(row_report *report) {
  if (!report->file) return 1;
  // A report that could not be written in full fails the build, as a
  // directory would: status 0 means everything asked for is there.
  int failed = ferror(report->file);
  // stdio may hold the last lines in its buffer until fclose, so a full disk can show up first
  // here. The file is closed even when ferror has already told of a failure.
  failed |= fclose(report->file) != 0;
  report->file = nullptr;
  if (failed) {
    message("%s: writing the report failed", report->counts->report_path);
    return 0;
  }
  return 1;
}

void report_discard(row_report *report) {
  if (report->file) fclose(report->file);
  // Cleared so that a later finish or discard does not close the same file twice.
  report->file = nullptr;
}

// Counts a row before it is known whether it can be read, so that `unreadable` can be set against
// `rows`. The name is taken from the first row tallied for the kind.
void report_row_begun(row_report *report, int kind, const char *member_name) {
  member_tally &t = report->tallies[kind];
  if (t.rows++ == 0) snprintf(t.name, sizeof t.name, "%s", member_name);
}

// "l_amat.zip: EN.dat line 7 (W1AW): TEXT" into note.
static void write_note(const row_place *place, const char *text, char *note, size_t size) {
  // `call` is tested by its first character, so a row without one must pass "" and not null.
  if (place->call[0])
    snprintf(note, size, "%s: %s line %ld (%s): %s", place->source, place->member, place->line, place->call, text);
  else
    snprintf(note, size, "%s: %s line %ld: %s", place->source, place->member, place->line, text);
}

// The buffer holds 1024 bytes against the 512 of a summary note, so a long text cut short in the
// summary can still stand in full in the report.
static void report_line(row_report *report, const row_place *place, const char *what, const char *text) {
  if (!report->file) return;
  char note[NOTE_MAX + ROW_TEXT_MAX];
  write_note(place, text, note, sizeof note);
  fprintf(report->file, "%s: %s\n", what, note);
}

// The report line comes before the strict check, so the row that stops the build is in the file
// too. Under --strict the function returns before any count, tally or note changes.
int skip_row(row_report *report, const row_place *place, int fault, const char *fault_text) {
  report_line(report, place, "skipped", fault_text);
  if (report->strict) {
    message("%s: %s line %ld: %s", place->source, place->member, place->line, fault_text);
    return 0;
  }
  member_tally &t = report->tallies[place->kind];
  if (t.unreadable++ == 0) snprintf(t.first_fault, sizeof t.first_fault, "line %ld: %.200s", place->line, fault_text);
  uls_read_counts *c = report->counts;
  c->unreadable[fault]++;
  // The total before this row is the index of its note: totals 0 to 4 fill the five places, and
  // from the sixth row on there is no note. The total must therefore be raised after the note is
  // written.
  if (c->unreadable_total < NOTES_SHOWN) write_note(place, fault_text, c->unreadable_notes[c->unreadable_total], NOTE_MAX);
  c->unreadable_total++;
  return 1;
}

// Does not look at `strict` and leaves the member's tally alone, since the row was read.
void recover_row(row_report *report, const row_place *place, int recovery, const char *text) {
  uls_read_counts *c = report->counts;
  c->recovered[recovery]++;
  if (c->recovered_total < NOTES_SHOWN) write_note(place, text, c->recovered_notes[c->recovered_total], NOTE_MAX);
  c->recovered_total++;
  report_line(report, place, "recovered", text);
}

static constexpr named canada_fault_names[] = {
    {CANADA_FIELDS, "not as many fields as the header"},
    {CANADA_CALL, "a call sign that is none"},
    {CANADA_IN_BOTH, "the call in the FCC's list too, its US entry kept"},
    {CANADA_TWICE, "the call on an earlier row too, that row kept"},
};
static_assert(names_every_one(canada_fault_names, CANADA_FAULT_COUNT), "every cause is named once");

static constexpr named canada_cut_names[] = {
    {CANADA_CUT_NAME, "name"},         {CANADA_CUT_STREET, "street"}, {CANADA_CUT_CITY, "city"},
    {CANADA_CUT_PROVINCE, "province"}, {CANADA_CUT_POSTAL, "postal code"},
};
static_assert(names_every_one(canada_cut_names, CANADA_CUT_COUNT), "every field cut is named once");

// Does for the list's own counts what skip_row does for the FCC's. The note begins with `member`,
// which must be filled before the first call; `path` is left out of it, as the strict message and
// the summary's heading give it.
int leave_out_canadian(row_report *report, canada_counts *counts, long line, const char *call, int cause,
                       const char *text) {
  char note[NOTE_MAX];
  if (call[0])
    snprintf(note, sizeof note, "%s line %ld (%s): %s", counts->member, line, call, text);
  else
    snprintf(note, sizeof note, "%s line %ld: %s", counts->member, line, text);
  if (report->file) fprintf(report->file, "skipped: %s\n", note);
  if (report->strict && cause != CANADA_IN_BOTH && cause != CANADA_TWICE) {
    message("%s: %s", counts->path, note);
    return 0;
  }
  counts->left_out[cause]++;
  if (counts->left_out_total < NOTES_SHOWN) snprintf(counts->notes[counts->left_out_total], NOTE_MAX, "%s", note);
  counts->left_out_total++;
  return 1;
}

static constexpr named white_pages_fault_names[] = {
    {WP_NOT_A_CALL, "a call that is not a call"},
    {WP_DIGIT_PREFIX, "a call whose prefix holds a digit, which the call key cannot hold"},
    {WP_ONLY_CALL, "nothing but its call"},
    {WP_IN_LICENCE_LIST, "the call in a licence list too, that entry kept"},
    {WP_REPLACED, "a later entry of the call kept"},
};
static_assert(names_every_one(white_pages_fault_names, WP_FAULT_COUNT), "every cause is named once");

// Returns nothing and does not look at `strict`, so no entry left out here stops the build. One
// note serves both the file and the summary, so in both it is cut to fit NOTE_MAX.
void leave_out_white_pages(row_report *report, white_pages_counts *counts, const char *where, int cause,
                           const char *text) {
  char note[NOTE_MAX];
  snprintf(note, sizeof note, "%s: %s", where, text);
  if (report->file) fprintf(report->file, "skipped: %s\n", note);
  counts->left_out[cause]++;
  if (counts->left_out_total < NOTES_SHOWN) snprintf(counts->notes[counts->left_out_total], NOTE_MAX, "%s", note);
  counts->left_out_total++;
}

// The first few rows of a kind, and where to see them all.
static void print_notes(FILE *out, const char (*notes)[NOTE_MAX], long total, const char *report_path) {
  // Of 7 rows five are named and the closing line says 2 more; with five or fewer there is no
  // closing line.
  for (long i = 0; i < total && i < NOTES_SHOWN; i++) fprintf(out, "  %s\n", notes[i]);
  if (total <= NOTES_SHOWN) return;
  if (report_path)
    fprintf(out, "  ... and %ld more, every one in %s\n", total - NOTES_SHOWN, report_path);
  else
    fprintf(out, "  ... and %ld more: --report FILE lists every one\n", total - NOTES_SHOWN);
}

// A null `path` means the build had no such list, and nothing is printed. Causes with a count of
// zero get no line; those shown add up to the total above them, as both are raised together.
static void print_canada_summary(FILE *out, const canada_counts *c, const char *report_path) {
  if (!c->path) return;
  fprintf(out, "Canada, ISED's amateur list %s:\n", c->path);
  fprintf(out, "  rows read: %ld\n", c->rows);
  fprintf(out, "  entries written: %ld\n", c->written);
  fprintf(out, "  rows left out: %ld\n", c->left_out_total);
  for (const named &f : canada_fault_names)
    if (c->left_out[f.value]) fprintf(out, "    %s: %ld\n", f.name, c->left_out[f.value]);
  print_notes(out, c->notes, c->left_out_total, report_path);
  // No total is kept while reading, so it is summed here: 2 names and 3 cities cut give 5, whether
  // or not they come from the same rows.
  long cut_total = 0;
  for (int f = 0; f < CANADA_CUT_COUNT; f++) cut_total += c->cut[f];
  fprintf(out, "  fields cut to width: %ld\n", cut_total);
  for (const named &f : canada_cut_names)
    if (c->cut[f.value]) fprintf(out, "    %s: %ld\n", f.name, c->cut[f.value]);
}

static void print_white_pages_summary(FILE *out, const white_pages_counts *c, const char *report_path) {
  if (!c->path) return;
  // `files` includes the first one, so three files print as its path and 2 more.
  if (c->files > 1)
    fprintf(out, "white pages, %s and %d more:\n", c->path, c->files - 1);
  else
    fprintf(out, "white pages, %s:\n", c->path);
  fprintf(out, "  entries read: %ld\n", c->entries);
  if (c->not_update_lines) fprintf(out, "  lines that are no update line: %ld\n", c->not_update_lines);
  fprintf(out, "  entries written: %ld\n", c->written);
  fprintf(out, "  entries left out: %ld\n", c->left_out_total);
  for (const named &f : white_pages_fault_names)
    if (c->left_out[f.value]) fprintf(out, "    %s: %ld\n", f.name, c->left_out[f.value]);
  print_notes(out, c->notes, c->left_out_total, report_path);
}

// Follows the data through the build: rows read, recovered and not read, then the licences and why
// they were skipped, then the fields cut, then the other lists.
void print_uls_summary(FILE *out, const uls_summary *s) {
  if (s->fcc_left_out) {
    print_canada_summary(out, &s->canada, s->report_path);
    print_white_pages_summary(out, &s->white_pages, s->report_path);
    return;
  }
  fprintf(out, "rows read: HD %ld, EN %ld (%ld of them contacts, not used), AM %ld\n", s->hd_rows, s->en_rows,
          s->contact_rows, s->am_rows);
  fprintf(out, "rows recovered: %ld\n", s->recovered_total);
  for (const named &m : recover_names)
    if (s->recovered[m.value]) fprintf(out, "  %s: %ld\n", m.name, s->recovered[m.value]);
  print_notes(out, s->recovered_notes, s->recovered_total, s->report_path);
  fprintf(out, "rows not read: %ld\n", s->unreadable_total);
  for (const named &f : fault_names)
    if (s->unreadable[f.value]) fprintf(out, "  %s: %ld\n", f.name, s->unreadable[f.value]);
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
  // Starts after CALL_OK, which is no fault. The words come from call_fault_text, not from a table
  // here.
  for (int f = CALL_OK + 1; f < CALL_FAULT_COUNT; f++)
    if (s->bad_call[f]) fprintf(out, "  call sign %s: %ld\n", call_fault_text(f), s->bad_call[f]);
  long cut_total = 0;
  for (int c = 0; c < CUT_COUNT; c++) cut_total += s->cut[c];
  fprintf(out, "fields cut to width: %ld\n", cut_total);
  for (const named &c : cut_names)
    if (s->cut[c.value]) fprintf(out, "  %s: %ld\n", c.name, s->cut[c.value]);
  print_canada_summary(out, &s->canada, s->report_path);
  print_white_pages_summary(out, &s->white_pages, s->report_path);
}
