#include "tools/vxdir/directory_check.h"

#include <errno.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>

#include <thread>
#include <vector>

#include "directory/call_index.h"
#include "directory/call_key.h"
#include "directory/credit_trailer.h"
#include "directory/name_index.h"
#include "directory/record.h"
#include "tools/vxdir/disk.h"
#include "tools/vxdir/places/place_check.h"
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
  // The call as shown in a fault, made only for a record that has one: a
  // clean record costs nothing of it.
  char shown[32];
  // The first of the three bytes, by the library's search for each (most
  // records hold none of them).
  const unsigned char *first = nullptr;
  for (int ch : {0x0D, 0x1A, 0x00}) {
    const unsigned char *at = (const unsigned char *)memchr(record, ch, (size_t)FIELD_LINE_END.offset);
    if (at && (!first || at < first)) first = at;
  }
  if (first) {
    show_call(record, shown, sizeof shown);
    snprintf(why, why_size, "'%s': byte %02Xh at offset %d", shown, *first, (int)(first - record));
    return 0;
  }
  char call[RECORD_KEY_BYTES + 1];
  char typed_key[CALL_KEY_LENGTH + 1];
  char stored_key[CALL_KEY_LENGTH + 1];
  spelled_call(record, call);
  record_key(record, stored_key);
  // A space inside the call would split it into two words on the command
  // line, so no one could ask for it.
  if (strchr(call, ' ') || !make_call_key(call, typed_key) || memcmp(typed_key, stored_key, CALL_KEY_LENGTH) != 0) {
    show_call(record, shown, sizeof shown);
    snprintf(why, why_size, "'%s': key is not one a typed call sign produces", shown);
    return 0;
  }
  if (record[FIELD_LINE_END.offset] != '\r' || record[FIELD_LINE_END.offset + 1] != '\n') {
    show_call(record, shown, sizeof shown);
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
  // The file mapped (null when it could not be): an index's entries name
  // records in another order than theirs, and each is looked up there,
  // without a read of its own.
  const unsigned char *mapped;
  uint64_t mapped_size;
  uint64_t length;
  long records;
  uint32_t tail_crc;
  uint64_t entries;
  long cut_clubs;     // Canadian clubs whose names fill their field
  int marks_country;  // its trailer says its records mark their country
  int marks_white_pages;  // and that they may be white pages entries
  // What the record pass found of each name index entry and each call
  // index entry: ENTRY_x.
  std::vector<unsigned char> *entry_states;
  std::vector<unsigned char> *call_states;
};

// An entry of the name index as the record pass leaves it: not looked at
// (its record was not read then), one of its record's names, or none.
enum { ENTRY_UNCHECKED, ENTRY_GIVEN, ENTRY_NOT_GIVEN };

// The name index's entries by record: the entries of record r are
// numbers[start[r]] to numbers[start[r + 1] - 1]. Built from the index
// mapped before the records are read, so that each record's names are
// worked out once, as its turn comes, and its entries checked against
// them: the entries name records in name order, and looking each record
// up for each entry would fold a record's names once per entry, out of
// order.
struct name_buckets {
  const unsigned char *mapped;  // the whole index, or null: no buckets
  uint64_t mapped_size;
  uint32_t count;
  long records;
  std::vector<uint32_t> start, numbers;
  std::vector<unsigned char> states;  // ENTRY_x of each entry
};

// Maps the index at `path` and sorts its entries into buckets of the
// directory's first `records` records; leaves no buckets when it is no
// whole index (its own check says why).
static void fill_name_buckets(const char *path, long records, name_buckets *buckets) {
  buckets->mapped = nullptr;
  FILE *in = fopen(path, "rb");
  if (!in) return;
  struct stat info;
  unsigned char bytes[NAME_INDEX_HEADER_SIZE];
  name_index_header header;
  if (fstat(fileno(in), &info) == 0 && S_ISREG(info.st_mode) && fread(bytes, 1, sizeof bytes, in) == sizeof bytes &&
      decode_name_index_header(bytes, (long)sizeof bytes, &header) &&
      (int64_t)info.st_size == name_index_length(header.entry_count)) {
    buckets->mapped_size = (uint64_t)info.st_size;
    buckets->mapped = map_for_reading(fileno(in), buckets->mapped_size);
  }
  fclose(in);
  if (!buckets->mapped) return;
  buckets->count = header.entry_count;
  buckets->records = records;
  const unsigned char *entries = buckets->mapped + NAME_INDEX_HEADER_SIZE;
  buckets->start.assign((size_t)records + 2, 0);
  for (uint32_t n = 0; n < header.entry_count; n++) {
    uint32_t record = 0;
    for (int i = 0; i < 4; i++) record |= (uint32_t)entries[(size_t)n * NAME_ENTRY_SIZE + NAME_ENTRY_RECORD_OFFSET + i] << (8 * i);
    if ((long)record < records) buckets->start[record + 2]++;
  }
  for (long r = 0; r < records; r++) buckets->start[(size_t)r + 2] += buckets->start[(size_t)r + 1];
  buckets->numbers.resize(buckets->start[(size_t)records + 1]);
  for (uint32_t n = 0; n < header.entry_count; n++) {
    uint32_t record = 0;
    for (int i = 0; i < 4; i++) record |= (uint32_t)entries[(size_t)n * NAME_ENTRY_SIZE + NAME_ENTRY_RECORD_OFFSET + i] << (8 * i);
    if ((long)record < records) buckets->numbers[buckets->start[record + 1]++] = n;
  }
  buckets->states.assign(header.entry_count, ENTRY_UNCHECKED);
}

// Record `number`'s names (`given`, `n` of them) against the index's
// entries for it.
static void check_bucket(name_buckets *buckets, long number, const name_entry *given, int n) {
  if (!buckets->mapped || number >= buckets->records) return;
  const unsigned char *entries = buckets->mapped + NAME_INDEX_HEADER_SIZE;
  // The entries of a record some way ahead are asked of the memory now:
  // they lie anywhere in the index, and by that record's turn they are in
  // the cache.
  enum { AHEAD = 64 };
  if (number + AHEAD < buckets->records) {
    for (uint32_t at = buckets->start[(size_t)number + AHEAD]; at < buckets->start[(size_t)number + AHEAD + 1]; at++) {
      // An entry may straddle two cache lines: both are asked for.
      const unsigned char *ahead = entries + (size_t)buckets->numbers[at] * NAME_ENTRY_SIZE;
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + NAME_ENTRY_SIZE - 1);
    }
  }
  for (uint32_t at = buckets->start[(size_t)number]; at < buckets->start[(size_t)number + 1]; at++) {
    uint32_t entry = buckets->numbers[at];
    const unsigned char *bytes = entries + (size_t)entry * NAME_ENTRY_SIZE;
    unsigned char state = ENTRY_NOT_GIVEN;
    for (int i = 0; i < n; i++) {
      if (memcmp(bytes + NAME_ENTRY_LAST_OFFSET, given[i].last, NAME_ENTRY_LAST_WIDTH) == 0 &&
          memcmp(bytes + NAME_ENTRY_FIRST_OFFSET, given[i].first, NAME_ENTRY_FIRST_WIDTH) == 0) {
        state = ENTRY_GIVEN;
        break;
      }
    }
    buckets->states[entry] = state;
  }
}

// The call index's entry of each record, the same way: mapped before the
// records are read, each record's key bytes compared with its entry's as
// the record's turn comes (the entries are in call order, the records in
// key order).
struct call_slots {
  const unsigned char *mapped;  // the whole index, or null: no slots
  uint64_t mapped_size;
  std::vector<uint32_t> entry_of;     // of each record: its entry, or UINT32_MAX
  std::vector<unsigned char> states;  // ENTRY_x of each entry: GIVEN when it holds its record's key
};

static void fill_call_slots(const char *path, long records, call_slots *slots) {
  slots->mapped = nullptr;
  FILE *in = fopen(path, "rb");
  if (!in) return;
  struct stat info;
  unsigned char bytes[NAME_INDEX_HEADER_SIZE];
  name_index_header header;
  if (fstat(fileno(in), &info) == 0 && S_ISREG(info.st_mode) && fread(bytes, 1, sizeof bytes, in) == sizeof bytes &&
      decode_index_header(CALL_INDEX_MAGIC, bytes, (long)sizeof bytes, &header) &&
      (int64_t)info.st_size == call_index_length(header.entry_count)) {
    slots->mapped_size = (uint64_t)info.st_size;
    slots->mapped = map_for_reading(fileno(in), slots->mapped_size);
  }
  fclose(in);
  if (!slots->mapped) return;
  slots->entry_of.assign((size_t)records, UINT32_MAX);
  slots->states.assign(header.entry_count, ENTRY_UNCHECKED);
  for (uint32_t n = 0; n < header.entry_count; n++) {
    uint32_t record = call_entry_record(slots->mapped + call_entry_offset(n));
    // A second entry of a record is a fault the entries' check tells.
    if ((long)record < records && slots->entry_of[record] == UINT32_MAX) slots->entry_of[record] = n;
  }
}

static void check_slot(call_slots *slots, long number, const unsigned char *record) {
  if (!slots->mapped || number >= (long)slots->entry_of.size()) return;
  enum { AHEAD = 32 };
  if (number + AHEAD < (long)slots->entry_of.size() && slots->entry_of[(size_t)number + AHEAD] != UINT32_MAX)
    __builtin_prefetch(slots->mapped + call_entry_offset(slots->entry_of[(size_t)number + AHEAD]));
  uint32_t entry = slots->entry_of[(size_t)number];
  if (entry == UINT32_MAX) return;
  const unsigned char *bytes = slots->mapped + call_entry_offset(entry) + CALL_ENTRY_KEY_OFFSET;
  slots->states[entry] = memcmp(bytes, record, CALL_ENTRY_KEY_BYTES) == 0 ? ENTRY_GIVEN : ENTRY_NOT_GIVEN;
}

static void free_call_slots(call_slots *slots) {
  unmap(slots->mapped, slots->mapped_size);
  slots->mapped = nullptr;
}

static void free_name_buckets(name_buckets *buckets) {
  unmap(buckets->mapped, buckets->mapped_size);
  buckets->mapped = nullptr;
}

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
// Record `number` of the directory: in its mapping, or read into `buffer`
// (RECORD_SIZE bytes). Null when it cannot be read.
static const unsigned char *record_at(const directory_facts *directory, uint32_t number, unsigned char *buffer) {
  uint64_t offset = (uint64_t)number * RECORD_SIZE;
  if (directory->mapped && offset + RECORD_SIZE <= directory->mapped_size) return directory->mapped + offset;
  if (fseeko(directory->in, (off_t)offset, SEEK_SET) != 0 || fread(buffer, 1, RECORD_SIZE, directory->in) != RECORD_SIZE)
    return nullptr;
  return buffer;
}

static int entry_of_record(const directory_facts *directory, const name_entry *entry, char *why, size_t why_size) {
  unsigned char buffer[RECORD_SIZE];
  const unsigned char *record = record_at(directory, entry->record, buffer);
  if (!record) {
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
      // What the record pass found of it, when it looked; a fault's text
      // is made by looking again.
      unsigned char state = directory->entry_states && number < directory->entry_states->size()
                                ? (*directory->entry_states)[number]
                                : (unsigned char)ENTRY_UNCHECKED;
      if ((long)entry.record >= directory->records) {
        snprintf(why, sizeof why, "record %u, past the directory's last", (unsigned)entry.record);
        fault(run, number, why);
      } else if (state != ENTRY_GIVEN && !entry_of_record(directory, &entry, why, sizeof why)) {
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

// A call text as the faults show it.
static void show_text(const unsigned char *text, char *out, size_t out_size) {
  show_bytes(text, CALL_TEXT_LENGTH, out, out_size);
}

// The call index's entries one after another: in order, each of a record
// there is, holding that record's key bytes, no record twice; then its
// fence, each text its block's first. Every record has one when there are
// as many entries as records and none is a second.
static void check_call_entries(check_run *run, FILE *in, uint32_t count, const directory_facts *directory) {
  std::vector<unsigned char> seen((size_t)directory->records, 0);
  std::vector<unsigned char> firsts;  // each block's first entry's call text
  size_t chunk_entries = count < (uint32_t)CHECK_CHUNK_ENTRIES ? count : (size_t)CHECK_CHUNK_ENTRIES;
  std::vector<unsigned char> chunk(chunk_entries * CALL_ENTRY_SIZE);
  unsigned char previous[CALL_ENTRY_SIZE];
  uint32_t number = 0;
  while (number < count) {
    size_t want = count - number < (uint32_t)CHECK_CHUNK_ENTRIES ? count - number : (size_t)CHECK_CHUNK_ENTRIES;
    size_t got = fread(chunk.data(), CALL_ENTRY_SIZE, want, in);
    for (size_t i = 0; i < got; i++, number++) {
      const unsigned char *entry = &chunk[i * CALL_ENTRY_SIZE];
      char why[256];
      if (number % CALL_BLOCK_ENTRIES == 0) {
        unsigned char text[CALL_TEXT_LENGTH];
        call_text_of(entry + CALL_ENTRY_KEY_OFFSET, text);
        firsts.insert(firsts.end(), text, text + CALL_TEXT_LENGTH);
      }
      if (number > 0) {
        int order = compare_call_entries(previous, entry);
        if (order >= 0) {
          snprintf(why, sizeof why, "%s entry %ld", order == 0 ? "the same as" : "sorts before", (long)number - 1);
          fault(run, number, why);
        }
      }
      memcpy(previous, entry, CALL_ENTRY_SIZE);
      uint32_t record_number = call_entry_record(entry);
      unsigned char buffer[RECORD_SIZE];
      const unsigned char *record = nullptr;
      if ((long)record_number >= directory->records) {
        snprintf(why, sizeof why, "record %u, past the directory's last", (unsigned)record_number);
        fault(run, number, why);
      } else if (seen[record_number]) {
        snprintf(why, sizeof why, "record %u has an entry before this one", (unsigned)record_number);
        fault(run, number, why);
      } else if (directory->call_states && number < directory->call_states->size() &&
                 (*directory->call_states)[number] == ENTRY_GIVEN) {
        seen[record_number] = 1;  // its record's key, as the record pass found
      } else if (!(record = record_at(directory, record_number, buffer))) {
        seen[record_number] = 1;
        snprintf(why, sizeof why, "record %u cannot be read", (unsigned)record_number);
        fault(run, number, why);
      } else {
        seen[record_number] = 1;
        if (memcmp(record, entry + CALL_ENTRY_KEY_OFFSET, CALL_ENTRY_KEY_BYTES) != 0) {
          char held[32], key[32];
          show_escaped(entry + CALL_ENTRY_KEY_OFFSET, CALL_ENTRY_KEY_BYTES, held, sizeof held);
          show_call(record, key, sizeof key);
          snprintf(why, sizeof why, "'%s' is not the key of record %u ('%s')", held, (unsigned)record_number, key);
          fault(run, number, why);
        }
      }
    }
    if (got < want) return;  // shorter than its header says: a fault told already
  }
  std::vector<unsigned char> fence(firsts.size());
  if (fread(fence.data(), 1, fence.size(), in) != fence.size()) return;
  for (size_t block = 0; block * CALL_TEXT_LENGTH < fence.size(); block++) {
    const unsigned char *held = &fence[block * CALL_TEXT_LENGTH], *first = &firsts[block * CALL_TEXT_LENGTH];
    if (memcmp(held, first, CALL_TEXT_LENGTH) == 0) continue;
    char a[CALL_TEXT_LENGTH * 4 + 1], b[CALL_TEXT_LENGTH * 4 + 1], why[160];
    show_text(held, a, sizeof a);
    show_text(first, b, sizeof b);
    snprintf(why, sizeof why, "fence %zu is '%s', not its block's first call '%s'", block, a, b);
    file_fault(run, why);
  }
}

// The call index beside the directory, against the directory. Returns its
// faults, or -1 when it cannot be read.
static long check_call_index(const char *directory_path, const directory_facts *directory, FILE *report) {
  char path[PATH_MAX + sizeof CALL_INDEX_SUFFIX];
  if (!call_index_path(directory_path, path, sizeof path)) {
    message("%s: path too long for its call index beside it", directory_path);
    return -1;
  }
  check_run run = {report, path, "entry", 0};
  int missing = 0;
  struct stat info;
  FILE *in = open_regular(path, &missing, &info);
  if (missing) {
    fprintf(report, "%s: no call index beside it: find reads a pattern's every prefix\n", directory_path);
    return 0;
  }
  if (!in) return -1;
  unsigned char bytes[NAME_INDEX_HEADER_SIZE];
  size_t got = fread(bytes, 1, sizeof bytes, in);
  name_index_header header;
  char why[256];
  if (!decode_index_header(CALL_INDEX_MAGIC, bytes, (long)got, &header)) {
    file_fault(&run, "not a call index: its header's magic, CRC or zero bytes are wrong");
  } else {
    int64_t length = call_index_length(header.entry_count);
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
    if ((long)header.entry_count != directory->records) {
      snprintf(why, sizeof why, "%u entries, but the directory has %ld records", (unsigned)header.entry_count,
               directory->records);
      file_fault(&run, why);
    }
    check_call_entries(&run, in, header.entry_count, directory);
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

// The records' names folded and checked against their buckets, and their
// keys against their slots, for records `first` to `end` - 1 of
// `records`: one share of the directory, in a thread of its own, since the
// folding is most of the check and each record's is its own. Each share's
// entries are its records' alone, so no two write the same state.
struct name_share {
  const directory_facts *facts;
  name_buckets *buckets;
  call_slots *slots;
  const unsigned char *records;
  long first, end;
  uint64_t entries;  // the names its records give
  long cut_clubs;
};

static void check_names(name_share *share) {
  for (long number = share->first; number < share->end; number++) {
    const unsigned char *record = share->records + (size_t)number * RECORD_SIZE;
    name_entry entries[NAME_ENTRIES_PER_RECORD_MAX];
    int given = name_entries_of_record(record, name_shape(share->facts, record), (uint32_t)number, entries);
    share->entries += (uint64_t)given;
    check_bucket(share->buckets, number, entries, given);
    check_slot(share->slots, number, record);
    share->cut_clubs += cut_club(share->facts, record);
  }
}

// Below this many records the names are checked as each record is read:
// threads would cost more than they save.
enum { CHECK_SHARED_RECORDS_MIN = 65536, CHECK_SHARES_MAX = 4 };

// The shares of the directory's first `records` records (mapped at
// `mapped`), each started in a thread.
struct name_shares {
  const unsigned char *mapped;
  uint64_t mapped_size;
  std::vector<name_share> shares;
  std::vector<std::thread> threads;
};

static void start_name_shares(name_shares *all, const directory_facts *facts, name_buckets *buckets,
                              call_slots *slots, long records) {
  unsigned n = std::thread::hardware_concurrency();
  if (n == 0) n = 1;
  if (n > CHECK_SHARES_MAX) n = CHECK_SHARES_MAX;
  all->shares.resize(n);
  for (unsigned i = 0; i < n; i++) {
    name_share share = {facts, buckets, slots, all->mapped, records * (long)i / (long)n,
                        records * (long)(i + 1) / (long)n, 0, 0};
    all->shares[i] = share;
  }
  for (unsigned i = 0; i < n; i++) all->threads.emplace_back(check_names, &all->shares[i]);
}

// Waits for every share; adds up what they found.
static void finish_name_shares(name_shares *all, uint64_t *entries, long *cut_clubs) {
  for (std::thread &t : all->threads) t.join();
  all->threads.clear();
  for (const name_share &share : all->shares) {
    *entries += share.entries;
    *cut_clubs += share.cut_clubs;
  }
  all->shares.clear();
}

long check_directory(const char *path, FILE *report) {
  struct stat info;
  FILE *in = open_regular(path, nullptr, &info);
  if (!in) return -1;
  check_run run = {report, path, "record", 0};
  directory_facts facts = {in, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr};
  name_buckets buckets;
  call_slots slots;
  {
    char index_path[PATH_MAX + sizeof NAME_INDEX_SUFFIX + sizeof CALL_INDEX_SUFFIX];
    buckets.mapped = nullptr;
    slots.mapped = nullptr;
    long whole = (long)(info.st_size / RECORD_SIZE);
    char call_path[PATH_MAX + sizeof NAME_INDEX_SUFFIX + sizeof CALL_INDEX_SUFFIX];
    // The call index's slots are filled beside the name index's buckets:
    // each is one pass over its own index.
    std::thread call_filler;
    if (call_index_path(path, call_path, sizeof call_path)) {
      if (whole >= CHECK_SHARED_RECORDS_MIN)
        call_filler = std::thread(fill_call_slots, call_path, whole, &slots);
      else
        fill_call_slots(call_path, whole, &slots);
    }
    if (name_index_path(path, index_path, sizeof index_path)) fill_name_buckets(index_path, whole, &buckets);
    if (call_filler.joinable()) call_filler.join();
    if (buckets.mapped) facts.entry_states = &buckets.states;
    if (slots.mapped) facts.call_states = &slots.states;
  }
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
  // With an index to check and a directory large enough, the records'
  // names are checked in shares of the file mapped, beside the pass below.
  name_shares shared;
  shared.mapped = nullptr;
  shared.mapped_size = 0;
  long whole_records = (long)(info.st_size / RECORD_SIZE);
  if ((buckets.mapped || slots.mapped) && whole_records >= CHECK_SHARED_RECORDS_MIN) {
    shared.mapped_size = (uint64_t)whole_records * RECORD_SIZE;
    shared.mapped = map_for_reading(fileno(in), shared.mapped_size);
    if (shared.mapped) start_name_shares(&shared, &facts, &buckets, &slots, whole_records);
  }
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
      if (!shared.mapped) {
        name_entry entries[NAME_ENTRIES_PER_RECORD_MAX];
        int given = name_entries_of_record(record, name_shape(&facts, record), (uint32_t)number, entries);
        facts.entries += (uint64_t)given;
        check_bucket(&buckets, number, entries, given);
        check_slot(&slots, number, record);
        facts.cut_clubs += cut_club(&facts, record);
      }
      memcpy(previous, record, RECORD_SIZE);
    }
    if (partial > 0) break;  // only the last read of a regular file comes up short
  }
  if (shared.mapped) {
    finish_name_shares(&shared, &facts.entries, &facts.cut_clubs);
    unmap(shared.mapped, shared.mapped_size);
    // The file changed length while it was read: the names are those of
    // the records read, checked again from them.
    if (number != whole_records && !ferror(in)) {
      buckets.states.assign(buckets.states.size(), ENTRY_UNCHECKED);
      slots.states.assign(slots.states.size(), ENTRY_UNCHECKED);
      facts.entries = 0;
      facts.cut_clubs = 0;
      shared.mapped_size = (uint64_t)number * RECORD_SIZE;
      shared.mapped = map_for_reading(fileno(in), shared.mapped_size);
      if (shared.mapped) {
        name_share again = {&facts, &buckets, &slots, shared.mapped, 0, number, 0, 0};
        check_names(&again);
        facts.entries = again.entries;
        facts.cut_clubs = again.cut_clubs;
        unmap(shared.mapped, shared.mapped_size);
      }
    }
  }
  if (ferror(in)) {
    message("%s: read failed", path);
    free_name_buckets(&buckets);
    free_call_slots(&slots);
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
  // The whole records as they were read, mapped for the indexes' look-ups.
  facts.mapped_size = (uint64_t)number * RECORD_SIZE;
  // Only when the record pass left entries to look up: with both indexes
  // whole, only a fault's text needs a record, and reads it.
  if ((facts.entry_states == nullptr) || (facts.call_states == nullptr))
    facts.mapped = map_for_reading(fileno(in), facts.mapped_size);
  long index_faults = check_name_index(path, &facts, report);
  long call_faults = index_faults < 0 ? 0 : check_call_index(path, &facts, report);
  unmap(facts.mapped, facts.mapped_size);
  free_name_buckets(&buckets);
  free_call_slots(&slots);
  fclose(in);
  if (index_faults < 0 || call_faults < 0) return -1;
  long place_faults = check_place_data(path, report);
  if (place_faults < 0) return -1;
  return run.faults + index_faults + call_faults + place_faults;
}
