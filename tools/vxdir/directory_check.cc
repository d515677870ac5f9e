#include "tools/vxdir/directory_check.h"

#include <errno.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>

#include <vector>

#include "directory/call_key.h"
#include "directory/credit_trailer.h"
#include "directory/name_index.h"
#include "directory/record.h"
#include "tools/vxdir/vxdir_message.h"

enum { CHECK_CHUNK_RECORDS = 8192, CHECK_CHUNK_ENTRIES = 8192 };

// The call a record spells: its prefix without the alignment space, the
// digit, the suffix without its padding. Control bytes stay, so a stray
// zero byte shortens the text and the key no longer matches.
static void spelled_call(const unsigned char *record, char *call) {
  size_t n = 0;
  int from = FIELD_PREFIX.offset;
  if (record[from] == ' ') from++;
  for (int i = from; i < FIELD_PREFIX.offset + FIELD_PREFIX.width; i++) call[n++] = (char)record[i];
  call[n++] = (char)record[FIELD_DIGIT.offset];
  int end = FIELD_SUFFIX.offset + FIELD_SUFFIX.width;
  while (end > FIELD_SUFFIX.offset && record[end - 1] == ' ') end--;
  for (int i = FIELD_SUFFIX.offset; i < end; i++) call[n++] = (char)record[i];
  call[n] = '\0';
}

// `n` bytes as text: printable ASCII as it is, any other byte as <XX>, as
// far as `out` holds them.
static void show_escaped(const unsigned char *bytes, int n, char *out, size_t out_size) {
  size_t at = 0;
  for (int i = 0; i < n && at + 5 < out_size; i++) {
    unsigned char ch = bytes[i];
    if (ch >= 0x20 && ch < 0x7F)
      out[at++] = (char)ch;
    else
      at += (size_t)snprintf(out + at, out_size - at, "<%02X>", ch);
  }
  out[at] = '\0';
}

static void show_call(const unsigned char *record, char *out, size_t out_size) {
  show_escaped(record, RECORD_KEY_BYTES, out, out_size);
}

int check_record(const unsigned char *record, char *why, size_t why_size) {
  char shown[32];
  show_call(record, shown, sizeof shown);
  for (int i = 0; i < FIELD_LINE_END.offset; i++) {
    unsigned char ch = record[i];
    if (ch == 0x0D || ch == 0x1A || ch == 0x00) {
      snprintf(why, why_size, "'%s': byte %02Xh at offset %d", shown, ch, i);
      return 0;
    }
  }
  char call[RECORD_KEY_BYTES + 1];
  char typed_key[CALL_KEY_LENGTH + 1];
  char stored_key[CALL_KEY_LENGTH + 1];
  spelled_call(record, call);
  record_key(record, stored_key);
  // A space inside the call would split it into two words on the command
  // line, so no one could ask for it.
  if (strchr(call, ' ') || !make_call_key(call, typed_key) || memcmp(typed_key, stored_key, CALL_KEY_LENGTH) != 0) {
    snprintf(why, why_size, "'%s': key is not one a typed call sign produces", shown);
    return 0;
  }
  if (record[FIELD_LINE_END.offset] != '\r' || record[FIELD_LINE_END.offset + 1] != '\n') {
    snprintf(why, why_size, "'%s': bytes %d-%d are not CR LF", shown, FIELD_LINE_END.offset,
             FIELD_LINE_END.offset + 1);
    return 0;
  }
  return 1;
}

// The regular file at `path`, open for reading, with what fstat says of
// it; or null after a message. With `missing`, a file that is not there is
// no message but *missing set.
static FILE *open_regular(const char *path, int *missing, struct stat *info) {
  FILE *in = fopen(path, "rb");
  if (!in && missing && errno == ENOENT) {
    *missing = 1;
    return nullptr;
  }
  if (!in) {
    message("%s: %s", path, strerror(errno));
    return nullptr;
  }
  if (fstat(fileno(in), info) != 0 || !S_ISREG(info->st_mode)) {
    message("%s: not a regular file", path);
    fclose(in);
    return nullptr;
  }
  return in;
}

// One file being checked: where its faults go, and how many so far.
struct check_run {
  FILE *report;
  const char *path;
  const char *unit;  // what a fault is counted in: "record", "entry"
  long faults;
};

static void fault(check_run *run, long number, const char *why) {
  run->faults++;
  if (run->faults <= CHECK_FAULTS_SHOWN) fprintf(run->report, "%s: %s %ld: %s\n", run->path, run->unit, number, why);
}

// A fault of the file as a whole, not of one of its parts.
static void file_fault(check_run *run, const char *why) {
  run->faults++;
  if (run->faults <= CHECK_FAULTS_SHOWN) fprintf(run->report, "%s: %s\n", run->path, why);
}

static void report_more(const check_run *run) {
  if (run->faults > CHECK_FAULTS_SHOWN)
    fprintf(run->report, "%s: %ld more faults not shown\n", run->path, run->faults - CHECK_FAULTS_SHOWN);
}

// What the index's check needs of the directory: the file open, its
// length, its records, the CRC of its tail and the entries its records
// give.
struct directory_facts {
  FILE *in;
  uint64_t length;
  long records;
  uint32_t tail_crc;
  uint64_t entries;
  long cut_clubs;     // Canadian clubs whose names fill their field
  int marks_country;  // its trailer says its records mark their country
  int marks_white_pages;  // and that they may be white pages entries
};

// Whether the index reads `record` as a Canadian one.
static int record_is_canadian(const directory_facts *directory, const unsigned char *record) {
  return directory->marks_country && record[FIELD_COUNTRY.offset] == COUNTRY_CANADA;
}

// How the index reads `record`'s names: as a white pages entry's, a
// Canadian one's or a US one's.
static int name_shape(const directory_facts *directory, const unsigned char *record) {
  if (directory->marks_white_pages && record[FIELD_COUNTRY.offset] == COUNTRY_WHITE_PAGES)
    return NAME_SHAPE_WHITE_PAGES;
  return record_is_canadian(directory, record) ? NAME_SHAPE_CANADIAN : NAME_SHAPE_US;
}

// Whether `record` is a Canadian club's whose name the build cut to its
// field: it may have indexed words of the whole name (from ISED's list)
// that the record does not hold, each as a word found alone.
static int cut_club(const directory_facts *directory, const unsigned char *record) {
  return record_is_canadian(directory, record) && record[CA_FIELD_KIND.offset] == CA_KIND_CLUB &&
         record[CA_FIELD_NAME_CUT.offset] == CA_NAME_CUT;
}

// A name field as text, the spaces after its last other byte left out.
static void show_bytes(const unsigned char *bytes, int n, char *out, size_t out_size) {
  while (n > 0 && bytes[n - 1] == ' ') n--;
  show_escaped(bytes, n, out, out_size);
}

// Whether `entry` is one that record `number` of the directory gives.
static int entry_of_record(const directory_facts *directory, const name_entry *entry, char *why, size_t why_size) {
  unsigned char record[RECORD_SIZE];
  if (fseeko(directory->in, (off_t)entry->record * RECORD_SIZE, SEEK_SET) != 0 ||
      fread(record, 1, RECORD_SIZE, directory->in) != RECORD_SIZE) {
    snprintf(why, why_size, "record %u cannot be read", (unsigned)entry->record);
    return 0;
  }
  name_entry given[NAME_ENTRIES_PER_RECORD_MAX];
  int n = name_entries_of_record(record, name_shape(directory, record), entry->record, given);
  for (int i = 0; i < n; i++)
    if (compare_name_entries(&given[i], entry) == 0) return 1;
  int word_alone = entry->first[0] == NAME_ENTRY_WORD_MARK;
  for (int i = 1; i < NAME_ENTRY_FIRST_WIDTH; i++) word_alone &= entry->first[i] == ' ';
  if (word_alone && cut_club(directory, record)) return 1;
  char last[NAME_ENTRY_LAST_WIDTH * 4 + 1], first[NAME_ENTRY_FIRST_WIDTH * 4 + 1], call[32];
  show_bytes(entry->last, NAME_ENTRY_LAST_WIDTH, last, sizeof last);
  show_bytes(entry->first, NAME_ENTRY_FIRST_WIDTH, first, sizeof first);
  show_call(record, call, sizeof call);
  snprintf(why, why_size, "'%s' '%s' is not a name of record %u ('%s')", last, first, (unsigned)entry->record, call);
  return 0;
}

// The entries one after another: in order, each of a record there is
// and one of that record's names.
static void check_entries(check_run *run, FILE *in, uint32_t count, const directory_facts *directory) {
  // No larger than the index: a small one is checked without a large buffer.
  size_t chunk_entries = count < (uint32_t)CHECK_CHUNK_ENTRIES ? count : (size_t)CHECK_CHUNK_ENTRIES;
  std::vector<unsigned char> chunk(chunk_entries * NAME_ENTRY_SIZE);
  name_entry previous;
  uint32_t number = 0;
  while (number < count) {
    size_t want = count - number < (uint32_t)CHECK_CHUNK_ENTRIES ? count - number : (size_t)CHECK_CHUNK_ENTRIES;
    size_t got = fread(chunk.data(), NAME_ENTRY_SIZE, want, in);
    for (size_t i = 0; i < got; i++, number++) {
      name_entry entry;
      decode_name_entry(&chunk[i * NAME_ENTRY_SIZE], NAME_ENTRY_SIZE, &entry);
      char why[256];
      if (number > 0) {
        int order = compare_name_entries(&previous, &entry);
        if (order >= 0) {
          snprintf(why, sizeof why, "%s entry %ld", order == 0 ? "the same as" : "sorts before", (long)number - 1);
          fault(run, number, why);
        }
      }
      previous = entry;
      if ((long)entry.record >= directory->records) {
        snprintf(why, sizeof why, "record %u, past the directory's last", (unsigned)entry.record);
        fault(run, number, why);
      } else if (!entry_of_record(directory, &entry, why, sizeof why)) {
        fault(run, number, why);
      }
    }
    if (got < want) return;  // shorter than its header says: a fault told already
  }
}

// The name index beside the directory, against the directory. Returns
// its faults, or -1 when it cannot be read.
static long check_name_index(const char *directory_path, const directory_facts *directory, FILE *report) {
  char path[PATH_MAX + sizeof NAME_INDEX_SUFFIX];
  if (!name_index_path(directory_path, path, sizeof path)) {
    message("%s: path too long for its name index beside it", directory_path);
    return -1;
  }
  check_run run = {report, path, "entry", 0};
  int missing = 0;
  struct stat info;
  FILE *in = open_regular(path, &missing, &info);
  if (missing) {
    fprintf(report, "%s: no name index beside it: find cannot answer a name\n", directory_path);
    return 0;
  }
  if (!in) return -1;
  unsigned char bytes[NAME_INDEX_HEADER_SIZE];
  size_t got = fread(bytes, 1, sizeof bytes, in);
  name_index_header header;
  char why[256];
  if (name_index_is_earlier(bytes, (long)got)) {
    file_fault(&run, "out of date: an index of an earlier vxdir, whose names find no longer matches; rebuild");
  } else if (!decode_name_index_header(bytes, (long)got, &header)) {
    file_fault(&run, "not a name index: its header's magic, CRC or zero bytes are wrong");
  } else {
    int64_t length = name_index_length(header.entry_count);
    if ((int64_t)info.st_size != length) {
      snprintf(why, sizeof why, "%lld bytes, but its header counts %u entries, %lld bytes", (long long)info.st_size,
               (unsigned)header.entry_count, (long long)length);
      file_fault(&run, why);
    }
    if (header.directory_length != directory->length || header.tail_crc != directory->tail_crc) {
      snprintf(why, sizeof why,
               "built from another directory: of %llu bytes ending in CRC %08X, not %s's %llu bytes ending in CRC %08X",
               (unsigned long long)header.directory_length, (unsigned)header.tail_crc, directory_path,
               (unsigned long long)directory->length, (unsigned)directory->tail_crc);
      file_fault(&run, why);
    }
    // A cut club's words past its field give entries its record does not.
    if (header.entry_count < directory->entries ||
        (header.entry_count > directory->entries && directory->cut_clubs == 0)) {
      snprintf(why, sizeof why, "%u entries, but the directory's records give %llu", (unsigned)header.entry_count,
               (unsigned long long)directory->entries);
      file_fault(&run, why);
    }
    check_entries(&run, in, header.entry_count, directory);
  }
  int read_failed = ferror(in) || ferror(directory->in);
  fclose(in);
  if (read_failed) {
    message("%s: read failed", path);
    return -1;
  }
  report_more(&run);
  if (run.faults == 0)
    fprintf(report, "%s: %u entries, no faults\n", path, (unsigned)header.entry_count);
  else
    fprintf(report, "%s: %ld fault%s\n", path, run.faults, run.faults == 1 ? "" : "s");
  return run.faults;
}

long check_directory(const char *path, FILE *report) {
  struct stat info;
  FILE *in = open_regular(path, nullptr, &info);
  if (!in) return -1;
  check_run run = {report, path, "record", 0};
  directory_facts facts = {in, 0, 0, 0, 0, 0, 0, 0};
  // The trailer first: whether the records mark their country decides what
  // byte 105 may hold.
  directory_trailer trailer;
  size_t tail_length = (size_t)(info.st_size % RECORD_SIZE);
  unsigned char tail[RECORD_SIZE];
  int has_credit = tail_length > 0 && fseeko(in, info.st_size - (off_t)tail_length, SEEK_SET) == 0 &&
                   fread(tail, 1, tail_length, in) == tail_length &&
                   decode_trailer(tail, (int64_t)tail_length, &trailer);
  int marks_country = has_credit && (trailer.flags & TRAILER_COUNTRY_MARKS) != 0;
  facts.marks_country = marks_country;
  int marks_white_pages = has_credit && (trailer.flags & TRAILER_WHITE_PAGES) != 0;
  facts.marks_white_pages = marks_white_pages;
  rewind(in);
  long canadian = 0, white_pages = 0;
  // The bytes after the last whole record as they were read.
  unsigned char rest[RECORD_SIZE];
  // No larger than the file (and a record at least, so that a read can be made).
  size_t chunk_records = (size_t)(info.st_size / RECORD_SIZE) + 1;
  if (chunk_records > (size_t)CHECK_CHUNK_RECORDS) chunk_records = CHECK_CHUNK_RECORDS;
  std::vector<unsigned char> chunk(chunk_records * RECORD_SIZE);
  unsigned char previous[RECORD_SIZE];
  long number = 0;
  size_t got;
  size_t partial = 0;
  while ((got = fread(chunk.data(), 1, chunk.size(), in)) > 0) {
    facts.length += got;
    size_t whole = got / RECORD_SIZE;
    partial = got % RECORD_SIZE;
    memcpy(rest, &chunk[whole * RECORD_SIZE], partial);
    for (size_t i = 0; i < whole; i++, number++) {
      const unsigned char *record = &chunk[i * RECORD_SIZE];
      char why[160];
      if (!check_record(record, why, sizeof why)) fault(&run, number, why);
      unsigned char country = record[FIELD_COUNTRY.offset];
      canadian += country == COUNTRY_CANADA;
      white_pages += marks_white_pages && country == COUNTRY_WHITE_PAGES;
      if (marks_white_pages && country != ' ' && country != COUNTRY_CANADA && country != COUNTRY_WHITE_PAGES) {
        char shown[32];
        show_call(record, shown, sizeof shown);
        snprintf(why, sizeof why, "'%s': byte %d is neither blank nor %c nor %c, the trailer's marks of a record's source",
                 shown, FIELD_COUNTRY.offset, COUNTRY_CANADA, COUNTRY_WHITE_PAGES);
        fault(&run, number, why);
      } else if (!marks_white_pages && marks_country && country != ' ' && country != COUNTRY_CANADA) {
        char shown[32];
        show_call(record, shown, sizeof shown);
        snprintf(why, sizeof why, "'%s': byte %d is neither blank nor %c, the trailer's mark of a Canadian record",
                 shown, FIELD_COUNTRY.offset, COUNTRY_CANADA);
        fault(&run, number, why);
      }
      if (number > 0) {
        char a[CALL_KEY_LENGTH + 1], b[CALL_KEY_LENGTH + 1];
        record_key(previous, a);
        record_key(record, b);
        int order = compare_call_keys(a, b);
        if (order >= 0) {
          char shown[32];
          show_call(record, shown, sizeof shown);
          snprintf(why, sizeof why, "'%s': %s record %ld", shown, order == 0 ? "same key as" : "key sorts before",
                   number - 1);
          fault(&run, number, why);
        }
      }
      name_entry entries[NAME_ENTRIES_PER_RECORD_MAX];
      facts.entries += (uint64_t)name_entries_of_record(record, name_shape(&facts, record), (uint32_t)number, entries);
      facts.cut_clubs += cut_club(&facts, record);
      memcpy(previous, record, RECORD_SIZE);
    }
    if (partial > 0) break;  // only the last read of a regular file comes up short
  }
  if (ferror(in)) {
    message("%s: read failed", path);
    fclose(in);
    return -1;
  }
  // The file grew or shrank while it was read: what was taken for its
  // trailer is not its tail now.
  if (partial != tail_length) has_credit = marks_country = marks_white_pages = 0;
  facts.records = number;
  // The tail the name index names its directory by: the last whole record
  // and the bytes after it.
  unsigned char identity[NAME_INDEX_TAIL_MAX];
  int identity_length = 0;
  if (number > 0) {
    memcpy(identity, previous, RECORD_SIZE);
    identity_length = RECORD_SIZE;
  }
  memcpy(identity + identity_length, rest, partial);
  facts.tail_crc = credit_crc32(identity, identity_length + (int)partial);
  if (partial > 0 && !has_credit) {
    char why[160];
    snprintf(why, sizeof why, "only %zu of %d bytes: the file length is not a whole number of records", partial,
             RECORD_SIZE);
    fault(&run, number, why);
  }
  report_more(&run);
  if (has_credit) fprintf(report, "%s: credit trailer: \"%s\"\n", path, trailer.text);
  if (marks_country)
    fprintf(report, "%s: its records mark their country: %ld Canadian, listed in their own shape\n", path, canadian);
  if (marks_white_pages)
    fprintf(report, "%s: %ld white pages entries, listed in their own shape\n", path, white_pages);
  if (run.faults == 0)
    fprintf(report, "%s: %ld records, no faults\n", path, number);
  else
    fprintf(report, "%s: %ld records, %ld fault%s\n", path, number, run.faults, run.faults == 1 ? "" : "s");
  long index_faults = check_name_index(path, &facts, report);
  fclose(in);
  if (index_faults < 0) return -1;
  return run.faults + index_faults;
}
