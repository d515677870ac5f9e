#include "tools/vxdir/ised/ised_list.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "tools/vxdir/line_split.h"
#include "tools/vxdir/record_fill.h"
#include "tools/vxdir/source_read.h"
#include "directory/name_index.h"
#include "directory/text_fold.h"
#include "tools/vxdir/vxdir_message.h"

const char *const ised_header[ISED_FIELDS] = {
    "callsign",     "first_name",   "surname",     "address_line", "city",         "prov_cd",
    "postal_code",  "qual_a",       "qual_b",      "qual_c",       "qual_d",       "qual_e",
    "club_name",    "club_name_2",  "club_address", "club_city",   "club_prov_cd", "club_postal_code",
};

enum {
  FIELD_TEXT_MAX = 256,
  CALL_SHOWN_MAX = 13,  // more than a call can be: what is longer is cut
  SEPARATOR = ';',
};

// One code point of UTF-8 at `text` (n bytes left): its value and length.
// A byte that does not begin a whole, shortest form is taken alone, as
// Windows-1252 would read it, so that a list written in Latin-1 still
// folds its accents.
static uint32_t next_code_point(const unsigned char *text, size_t n, size_t *length) {
  unsigned char lead = text[0];
  int more = lead >= 0xF5 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : 0;
  if (more == 0 || n <= (size_t)more) {
    *length = 1;
    return lead;
  }
  uint32_t value = lead & (0x3F >> more);
  for (int i = 1; i <= more; i++) {
    if ((text[i] & 0xC0) != 0x80) {
      *length = 1;
      return lead;
    }
    value = value << 6 | (text[i] & 0x3F);
  }
  if ((more == 2 && value < 0x800) || (more == 3 && (value < 0x10000 || value > 0x10FFFF))) {
    *length = 1;
    return lead;
  }
  *length = (size_t)more + 1;
  return value;
}

// The apostrophe's entity ends in the separator: that ';' ends no field.
static const char APOSTROPHE[] = "&#x27;";
enum { APOSTROPHE_LENGTH = sizeof APOSTROPHE - 1 };

size_t ised_field_text(const char *text, size_t n, char *out, size_t out_size, int *cut) {
  const unsigned char *p = (const unsigned char *)text;
  size_t at = 0;
  size_t i = 0;
  *cut = 0;
  if (out_size == 0) {
    *cut = n > 0;
    return 0;
  }
  while (i < n) {
    unsigned char ch;
    size_t length;
    if (n - i >= APOSTROPHE_LENGTH && memcmp(p + i, APOSTROPHE, APOSTROPHE_LENGTH) == 0) {
      ch = '\'';
      length = APOSTROPHE_LENGTH;
    } else {
      uint32_t code_point = next_code_point(p + i, n - i, &length);
      ch = length == 1 && code_point >= 0x80 ? fold_byte((unsigned char)code_point) : fold_code_point(code_point);
    }
    i += length;
    if (ch == ' ' && at == 0) continue;  // the spaces before the text
    if (at + 1 >= out_size) {
      // Spaces are all that is left: they would have been dropped anyway.
      if (ch != ' ') *cut = 1;
      continue;
    }
    out[at++] = (char)ch;
  }
  while (at > 0 && out[at - 1] == ' ') at--;
  out[at] = '\0';
  return at;
}

// Where a row's fields lie in its line: the columns the header names for
// the fields read, the others only counted.
struct ised_row {
  const char *field[ISED_FIELDS];
  size_t length[ISED_FIELDS];
  int count;  // fields in the line
};

// Which of the fields read each column of the list holds, as its header
// names them (-1: a column not read), and how many columns it has.
struct ised_columns {
  signed char field[ISED_COLUMNS_MAX];
  int count;
};

static int ends_apostrophe(const char *line, size_t i) {
  return i + 1 >= APOSTROPHE_LENGTH && memcmp(line + i + 1 - APOSTROPHE_LENGTH, APOSTROPHE, APOSTROPHE_LENGTH) == 0;
}

// The line's fields, by `columns`; null reads the first ISED_FIELDS in
// their published order.
static void split_row(const char *line, size_t n, const ised_columns *columns, ised_row *row) {
  row->count = 0;
  for (int i = 0; i < ISED_FIELDS; i++) {
    row->field[i] = line;
    row->length[i] = 0;
  }
  size_t start = 0;
  for (size_t i = 0; i <= n; i++) {
    if (i < n && (line[i] != SEPARATOR || ends_apostrophe(line, i))) continue;
    int field = -1;
    if (!columns)
      field = row->count < ISED_FIELDS ? row->count : -1;
    else if (row->count < columns->count)
      field = columns->field[row->count];
    if (field >= 0) {
      row->field[field] = line + start;
      row->length[field] = i - start;
    }
    if (row->count < INT32_MAX) row->count++;
    start = i + 1;
  }
}

struct list_reader {
  row_report *report;
  canada_counts *counts;
  record_candidates *candidates;
  const char *path;
  long line;
  int header_seen;
  int failed;  // a message has been given
  int refused;  // and it was that the list is not one to build from
  ised_columns columns;
  long unreadable;  // rows left out for a fault of their own
  char first_fault[NOTE_MAX];
};

static size_t field_text(const ised_row *row, int field, char *out, size_t out_size, int *cut) {
  return ised_field_text(row->field[field], row->length[field], out, out_size, cut);
}

static const char NOT_THE_LIST[] = "not ISED's amateur list as this build reads it";

// The header: each field read found by its name, wherever it stands, so
// that a column ISED adds is no matter; or a message naming the first field
// read that it lacks.
static int header_matches(list_reader *r, const char *line, size_t n) {
  static const char bom[] = "\xEF\xBB\xBF";
  if (n >= 3 && memcmp(line, bom, 3) == 0) {
    line += 3;
    n -= 3;
  }
  ised_row row;
  split_row(line, n, nullptr, &row);
  if (row.count > ISED_COLUMNS_MAX) {
    message("%s: %s line 1: the header has %d fields, more than %d: %s", r->path, r->counts->member, row.count,
            (int)ISED_COLUMNS_MAX, NOT_THE_LIST);
    return 0;
  }
  ised_columns *columns = &r->columns;
  columns->count = row.count;
  int found[ISED_FIELDS] = {0};
  size_t start = 0;
  int column = 0;
  for (size_t i = 0; i <= n; i++) {
    if (i < n && line[i] != SEPARATOR) continue;
    columns->field[column] = -1;
    for (int f = 0; f < ISED_FIELDS; f++) {
      if (found[f] || strlen(ised_header[f]) != i - start || memcmp(line + start, ised_header[f], i - start) != 0)
        continue;
      columns->field[column] = (signed char)f;
      found[f] = 1;
      break;
    }
    column++;
    start = i + 1;
  }
  for (int f = 0; f < ISED_FIELDS; f++) {
    if (found[f]) continue;
    char shown[64];
    int cut;
    ised_field_text(line, n < 48 ? n : 48, shown, sizeof shown, &cut);
    message("%s: %s line 1: the header has no field '%s' (it begins '%s%s'): %s", r->path, r->counts->member,
            ised_header[f], shown, n > 48 ? "..." : "", NOT_THE_LIST);
    return 0;
  }
  return 1;
}

static void put_text(unsigned char *record, record_field field, const ised_row *row, int source, int cut_bit,
                     uint16_t *cuts) {
  char text[FIELD_TEXT_MAX];
  int cut;
  size_t length = field_text(row, source, text, sizeof text, &cut);
  if (!put_field(record, field, text, length) || cut) *cuts |= (uint16_t)(1u << cut_bit);
}

// The words of a club's name past what the record holds, for the name
// index: each word of the whole name, folded as the index folds it, that
// the record's name does not have, into `words` (NAME_EXTRA_WORDS_MAX of
// NAME_ENTRY_LAST_WIDTH bytes). Returns how many.
static int words_past_cut(const unsigned char *record, const char *name, size_t length, unsigned char *words) {
  unsigned char whole[2 * FIELD_TEXT_MAX], held[CA_FIELD_NAME.width];
  int whole_length = fold_name((const unsigned char *)name, (int)length, whole, (int)sizeof whole);
  if (whole_length > (int)sizeof whole) whole_length = (int)sizeof whole;
  int held_length = fold_name(record + CA_FIELD_NAME.offset, CA_FIELD_NAME.width, held, CA_FIELD_NAME.width);
  if (held_length > CA_FIELD_NAME.width) held_length = CA_FIELD_NAME.width;
  int n = 0;
  for (int start = 0; start < whole_length && n < NAME_EXTRA_WORDS_MAX;) {
    int end = start;
    while (end < whole_length && whole[end] != ' ') end++;
    int word = end - start, known = 0;
    for (int at = 0; at < held_length && !known;) {
      int stop = at;
      while (stop < held_length && held[stop] != ' ') stop++;
      known = stop - at == word && memcmp(held + at, whole + start, (size_t)word) == 0;
      at = stop + 1;
    }
    if (!known && word > 0) {
      unsigned char *out = words + (size_t)n++ * NAME_ENTRY_LAST_WIDTH;
      memset(out, ' ', NAME_ENTRY_LAST_WIDTH);
      memcpy(out, whole + start, (size_t)(word < NAME_ENTRY_LAST_WIDTH ? word : NAME_ENTRY_LAST_WIDTH));
    }
    start = end + 1;
  }
  return n;
}

// The name: a club's own, with its second line unless that names a person
// in its care ("c/o ..."); else the given names and the surname. A club's
// words past the record's cut go into `words` (*word_count of them).
static void put_name(unsigned char *record, const ised_row *row, int club, uint16_t *cuts, unsigned char *words,
                     int *word_count) {
  char first[FIELD_TEXT_MAX], second[FIELD_TEXT_MAX];
  int cut_first, cut_second;
  size_t n_first, n_second;
  if (club) {
    n_first = field_text(row, ISED_CLUB_NAME, first, sizeof first, &cut_first);
    n_second = field_text(row, ISED_CLUB_NAME_2, second, sizeof second, &cut_second);
    if (n_second >= 3 && strncasecmp(second, "c/o", 3) == 0) n_second = 0;
  } else {
    n_first = field_text(row, ISED_FIRST_NAME, first, sizeof first, &cut_first);
    n_second = field_text(row, ISED_SURNAME, second, sizeof second, &cut_second);
  }
  // A person's name too long for the field loses given names, not the
  // surname, by which find looks the person up: the given names' words
  // that fit before it, whole, or the first cut to what room there is.
  if (!club && n_first > 0 && n_second > 0 && n_first + 1 + n_second > (size_t)CA_FIELD_NAME.width) {
    size_t room = n_second + 1 < (size_t)CA_FIELD_NAME.width ? CA_FIELD_NAME.width - 1 - n_second : 0;
    size_t kept = 0;
    for (size_t i = 0; i <= room && i < n_first; i++)
      if (first[i] == ' ' || i == n_first) kept = i;
    if (kept == 0 && n_first > 0) kept = room;
    while (kept > 0 && first[kept - 1] == ' ') kept--;
    cut_first = 1;
    n_first = kept;
  }
  char name[2 * FIELD_TEXT_MAX];
  snprintf(name, sizeof name, "%.*s%s%.*s", (int)n_first, first, n_first && n_second ? " " : "", (int)n_second,
           second);
  *word_count = 0;
  if (!put_field(record, CA_FIELD_NAME, name, strlen(name)) || cut_first || (n_second && cut_second)) {
    *cuts |= (uint16_t)(1u << CANADA_CUT_NAME);
    if (club) {
      *word_count = words_past_cut(record, name, strlen(name), words);
      record[CA_FIELD_NAME_CUT.offset] = CA_NAME_CUT;
    }
  }
}

// The city: its first 20 characters in FIELD_CITY, the rest after the
// postal code (record.h), so that "Saint-Jean-sur-Richelieu" is whole.
static void put_city(unsigned char *record, const ised_row *row, int source, uint16_t *cuts) {
  char text[FIELD_TEXT_MAX];
  int cut;
  size_t length = field_text(row, source, text, sizeof text, &cut);
  size_t first = length < (size_t)FIELD_CITY.width ? length : (size_t)FIELD_CITY.width;
  put_field(record, FIELD_CITY, text, first);
  if (!put_field(record, CA_FIELD_CITY_MORE, text + first, length - first) || cut)
    *cuts |= (uint16_t)(1u << CANADA_CUT_CITY);
}

// A qualification field holds its letter, or nothing.
static void put_qualifications(unsigned char *record, const ised_row *row) {
  for (int q = 0; q < CA_FIELD_QUALIFICATIONS.width; q++) {
    char text[8];
    int cut;
    size_t n = field_text(row, ISED_QUALIFICATION_A + q, text, sizeof text, &cut);
    char letter = (char)('A' + q);
    if (n == 1 && (text[0] == letter || text[0] == letter - 'A' + 'a'))
      record[CA_FIELD_QUALIFICATIONS.offset + q] = (unsigned char)letter;
  }
}

// The postal code as the record holds it: its spaces dropped ("K1A 0B1"
// is "K1A0B1").
static void put_postal_code(unsigned char *record, const ised_row *row, int source, uint16_t *cuts) {
  char text[FIELD_TEXT_MAX];
  int cut;
  size_t n = field_text(row, source, text, sizeof text, &cut);
  size_t kept = 0;
  for (size_t i = 0; i < n; i++)
    if (text[i] != ' ') text[kept++] = text[i];
  if (!put_field(record, CA_FIELD_POSTAL, text, kept)) *cuts |= (uint16_t)(1u << CANADA_CUT_POSTAL);
}

// A row left out for a fault of its own, counted to tell a list wrong as a
// whole from one with a few bad rows.
static int unreadable_row(list_reader *r, const char *call, int cause, const char *text) {
  if (r->unreadable++ == 0) {
    if (call[0])
      snprintf(r->first_fault, sizeof r->first_fault, "line %ld (%s): %s", r->line, call, text);
    else
      snprintf(r->first_fault, sizeof r->first_fault, "line %ld: %s", r->line, text);
  }
  if (leave_out_canadian(r->report, r->counts, r->line, call, cause, text)) return 1;
  r->refused = 1;  // --strict: the list stops the build
  return 0;
}

static int take_row(list_reader *r, const char *line, size_t n) {
  r->counts->rows++;
  ised_row row;
  split_row(line, n, &r->columns, &row);
  // The call as the notes show it: a field longer than any call is cut.
  char call[CALL_SHOWN_MAX];
  int cut;
  size_t call_length = field_text(&row, ISED_CALL, call, sizeof call, &cut);
  if (row.count != r->columns.count) {
    char text[32];
    snprintf(text, sizeof text, "%d fields", row.count);
    return unreadable_row(r, call, CANADA_FIELDS, text);
  }
  call_parts parts;
  int fault;
  // A cut call has more characters than any call: split_call refuses what
  // is left of it too.
  if (!split_call(call, call_length, &parts, &fault)) {
    char text[96];
    snprintf(text, sizeof text, "call sign %s", call_fault_text(fault));
    return unreadable_row(r, call, CANADA_CALL, text);
  }
  unsigned char record[RECORD_SIZE];
  record_blank(record);
  put_call(record, &parts);
  record[FIELD_COUNTRY.offset] = COUNTRY_CANADA;
  char club_name[FIELD_TEXT_MAX];
  int club = field_text(&row, ISED_CLUB_NAME, club_name, sizeof club_name, &cut) > 0;
  uint16_t cuts = 0;
  unsigned char words[NAME_EXTRA_WORDS_MAX * NAME_ENTRY_LAST_WIDTH];
  int word_count;
  put_name(record, &row, club, &cuts, words, &word_count);
  int address = club ? ISED_CLUB_ADDRESS : ISED_ADDRESS;
  put_text(record, FIELD_STREET, &row, address, CANADA_CUT_STREET, &cuts);
  put_city(record, &row, club ? ISED_CLUB_CITY : ISED_CITY, &cuts);
  put_text(record, FIELD_STATE, &row, club ? ISED_CLUB_PROVINCE : ISED_PROVINCE, CANADA_CUT_PROVINCE, &cuts);
  put_postal_code(record, &row, club ? ISED_CLUB_POSTAL_CODE : ISED_POSTAL_CODE, &cuts);
  put_qualifications(record, &row);
  if (club) record[CA_FIELD_KIND.offset] = CA_KIND_CLUB;
  if (!candidates_add_canadian(r->candidates, record, r->line, cuts)) {
    r->failed = 1;
    return 0;
  }
  candidates_add_words(r->candidates, record, r->line, words, word_count);
  return 1;
}

static int take_line(void *context, const char *line, size_t n) {
  list_reader *r = (list_reader *)context;
  r->line++;
  if (n > 0 && line[n - 1] == '\r') n--;
  if (!r->header_seen) {
    r->header_seen = 1;
    if (header_matches(r, line, n)) return 1;
    r->failed = 1;
    r->refused = 1;
    return 0;
  }
  if (n == 0) return 1;  // a blank line, at the end most likely
  if (take_row(r, line, n)) return 1;
  r->failed = 1;
  return 0;
}

// Whether the file at `path` begins as a zip archive does.
static int looks_like_zip(Disk *disk, const char *path) {
  int fd = disk->open_read(path);
  if (fd < 0) return 1;  // the archive's reader says why it cannot be read
  unsigned char start[4];
  long got = disk->read_at(fd, start, sizeof start, 0);
  disk->close(fd);
  return got == (long)sizeof start && start[0] == 'P' && start[1] == 'K' &&
         ((start[2] == 3 && start[3] == 4) || (start[2] == 5 && start[3] == 6));
}

// A list with no certificates, or most of whose rows cannot be read, is
// the wrong file or one in a shape this build does not know: built from,
// it would take every Canadian call out of the directory.
static int list_usable(const list_reader *r) {
  const canada_counts *c = r->counts;
  if (c->rows == 0) {
    message("%s: %s holds no certificates after its header: %s", r->path, c->member, NOT_THE_LIST);
    return 0;
  }
  if (r->unreadable * 2 > c->rows) {
    message("%s: %s: %ld of its %ld rows cannot be read (the first, %s): %s", r->path, c->member, r->unreadable,
            c->rows, r->first_fault, NOT_THE_LIST);
    return 0;
  }
  return 1;
}

int read_ised_list(Disk *disk, const char *path, row_report *report, canada_counts *counts,
                   record_candidates *candidates, int progress, time_t *written) {
  *written = 0;
  counts->refused = 0;
  counts->path = path;
  snprintf(counts->member, sizeof counts->member, "%s", ISED_MEMBER);
  disk_stat info;
  int text = disk->stat(path, &info) == 0 && info.kind == DISK_FILE && !looks_like_zip(disk, path);
  source_reader source;
  int ok = source_open(&source, disk, path, text);
  const char *names[] = {ISED_MEMBER};
  int which = 0;
  int found = ok ? source_next(&source, names, 1, &which) : -1;
  if (found == 0) {
    message("%s: holds no %s", path, ISED_MEMBER);
    counts->refused = 1;
  }
  if (found <= 0) {
    source_close(&source);
    return 0;
  }
  snprintf(counts->member, sizeof counts->member, "%s", source.shown.c_str());
  *written = source.written;
  list_reader r;
  memset(&r, 0, sizeof r);
  r.report = report;
  r.counts = counts;
  r.candidates = candidates;
  r.path = path;
  line_splitter splitter;
  split_start(&splitter, path, counts->member, take_line, &r, progress);
  long got;
  while ((got = source_chunk(&source, splitter.lines + 1)) > 0)
    if (!split_chunk(&splitter, source.chunk.data(), (size_t)got)) break;
  ok = got == 0 && !splitter.failed && split_end(&splitter);
  if (ok) split_progress_done(&splitter);
  source_close(&source);
  if (ok && !r.header_seen) {
    message("%s: %s is empty: %s", path, counts->member, NOT_THE_LIST);
    r.refused = 1;
    ok = 0;
  }
  if (ok && !list_usable(&r)) {
    r.refused = 1;
    ok = 0;
  }
  counts->refused = r.refused;
  return ok;
}
