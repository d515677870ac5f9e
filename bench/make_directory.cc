// Makes the request benchmark's data in a folder, from a fixed seed:
//
//   calls.dat    the directory: COUNT records of 129 bytes, sorted by call key
//   calls.dat.names  its name index, as vxdir writes one beside a directory
//                (every 250,000th entry is a ZABRISKIE, for a name of few matches)
//   calls.dat.calls  its call index, as vxdir writes one
//   calls.txt    the same entries as text, one line each, sorted by call sign
//                in byte order (for look(1), and for SQLite's import)
//   queries.txt  QUERIES listed call signs picked at random, one a line
//   canada.txt   for a Canadian lookup of the first query: its record number
//   canada.rec   its record as a Canadian one (the same key, record.h's
//                Canadian shape), 129 bytes
//   canada.trailer  the second credit trailer, whose records mark their
//                country
//
// Usage: make_directory FOLDER [COUNT [QUERIES]]
//
// Every call sign is one that make_call_key accepts, keys are unique, and
// the file order is checked with compare_call_keys before anything is
// written, so the directory is one the program can search.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

#include "directory/call_index.h"
#include "directory/call_key.h"
#include "directory/credit_trailer.h"
#include "directory/name_index.h"
#include "directory/record.h"

namespace {

const uint32_t SEED = 19890301u;
// The surname of every RARE_EVERY-th record (6 of 1,500,000).
const char *const RARE_SURNAME = "ZABRISKIE";
const size_t RARE_EVERY = 250000;

struct entry {
  char call[8];                   // as typed, e.g. "KZ1XYZ"
  char key[CALL_KEY_LENGTH + 1];  // make_call_key's key
  unsigned char *record;          // the directory record, RECORD_SIZE bytes
};

const char *const first_names[] = {"JOHN", "MARY", "ROBERT", "PATRICIA", "JAMES", "LINDA",
                                   "WILLIAM", "BARBARA", "RICHARD", "ELIZABETH", "DAVID",
                                   "SUSAN", "CHARLES", "DOROTHY", "JOSEPH", "MARGARET"};
const char *const last_names[] = {"SMITH", "JOHNSON", "WILLIAMS", "BROWN", "JONES", "MILLER",
                                  "DAVIS", "GARCIA", "RODRIGUEZ", "WILSON", "MARTINEZ",
                                  "ANDERSON", "TAYLOR", "THOMAS", "HERNANDEZ", "MOORE",
                                  "MARTIN", "JACKSON", "THOMPSON", "WHITE", "LOPEZ", "LEE"};
const char *const name_suffixes[] = {"", "", "", "", "", "", "JR", "SR", "III"};
const char *const streets[] = {"ELM ST", "MAIN ST", "OAK AVE", "MAPLE DR", "CEDAR LN",
                               "PINE RD", "LAKE SHORE BLVD", "WASHINGTON ST", "HILLTOP RD"};
const char *const cities[] = {"SPRINGFIELD", "RIVERSIDE", "FRANKLIN", "GREENVILLE", "BRISTOL",
                              "CLINTON", "FAIRVIEW", "SALEM", "MADISON", "GEORGETOWN"};
const char *const states[] = {"MA", "NY", "CA", "TX", "OH", "PA", "IL", "FL", "WA", "CT"};
const char *const codes[] = {"NE", "NY", "CA", "SO", "MW", "NW", "SW", "MA"};
const char classes[] = "AEGNTX";

template <typename T, size_t N>
const T &pick(std::mt19937 &random, const T (&items)[N]) {
  return items[std::uniform_int_distribution<size_t>(0, N - 1)(random)];
}

int uniform(std::mt19937 &random, int lo, int hi) {
  return std::uniform_int_distribution<int>(lo, hi)(random);
}

char letter(std::mt19937 &random) { return (char)('A' + uniform(random, 0, 25)); }

// A call sign of the shapes a licensing authority issues: K, N or W alone,
// or AA-AL, K?, N?, W?; a district digit; a suffix of one to three letters
// (two or three after a one-letter prefix, so the call has four characters).
void make_call(std::mt19937 &random, char *call) {
  int n = 0;
  static const char singles[] = "KNW";
  if (uniform(random, 0, 3) == 0) {
    call[n++] = singles[uniform(random, 0, 2)];
  } else {
    static const char firsts[] = "AKNW";
    char first = firsts[uniform(random, 0, 3)];
    call[n++] = first;
    call[n++] = first == 'A' ? (char)('A' + uniform(random, 0, 11)) : letter(random);
  }
  call[n++] = (char)('0' + uniform(random, 0, 9));
  int suffix = uniform(random, n == 2 ? 2 : 1, 3);
  for (int i = 0; i < suffix; i++) call[n++] = letter(random);
  call[n] = '\0';
}

void put_text(unsigned char *record, record_field field, const char *text) {
  size_t n = strlen(text);
  if (n > (size_t)field.width) n = (size_t)field.width;
  memset(record + field.offset, ' ', (size_t)field.width);
  memcpy(record + field.offset, text, n);
}

void fill_record(std::mt19937 &random, entry *e) {
  unsigned char *r = e->record;
  memset(r, ' ', RECORD_SIZE);
  // The record key is the call key's bytes: 0-3 to bytes 2-5, 4-5 to bytes 0-1.
  memcpy(r + FIELD_DIGIT.offset, e->key, 4);
  memcpy(r + FIELD_PREFIX.offset, e->key + 4, 2);
  char text[40];
  put_text(r, FIELD_LAST_NAME, pick(random, last_names));
  put_text(r, FIELD_NAME_SUFFIX, pick(random, name_suffixes));
  put_text(r, FIELD_FIRST_NAME, pick(random, first_names));
  text[0] = letter(random);
  text[1] = '\0';
  put_text(r, FIELD_INITIAL, text);
  snprintf(text, sizeof text, "%d %s", uniform(random, 1, 9999), pick(random, streets));
  put_text(r, FIELD_STREET, text);
  put_text(r, FIELD_CITY, pick(random, cities));
  put_text(r, FIELD_STATE, pick(random, states));
  snprintf(text, sizeof text, "%05d", uniform(random, 1000, 99999));
  put_text(r, FIELD_ZIP, text);
  put_text(r, FIELD_POSTAL_SIXTH, "0");
  put_text(r, FIELD_COUNTRY, "0");
  put_text(r, FIELD_UNUSED_1, "00000000");
  put_text(r, FIELD_CODE, pick(random, codes));
  snprintf(text, sizeof text, "%02d", uniform(random, 20, 89));
  put_text(r, FIELD_YEAR, text);
  snprintf(text, sizeof text, "%03d", uniform(random, 1, 365));
  put_text(r, FIELD_DAY, text);
  put_text(r, FIELD_UNUSED_2, "00000");
  text[0] = classes[uniform(random, 0, 5)];
  text[1] = '\0';
  put_text(r, FIELD_CLASS, text);
  r[FIELD_LINE_END.offset] = '\r';
  r[FIELD_LINE_END.offset + 1] = '\n';
}

bool key_below(const entry &a, const entry &b) { return compare_call_keys(a.key, b.key) < 0; }
bool key_equal(const entry &a, const entry &b) { return compare_call_keys(a.key, b.key) == 0; }
bool call_below(const entry *a, const entry *b) { return strcmp(a->call, b->call) < 0; }

// COUNT entries with unique keys, in key order.
int make_entries(std::mt19937 &random, long count, std::vector<entry> &entries,
                 std::vector<unsigned char> &records) {
  entries.clear();
  while ((long)entries.size() < count) {
    while ((long)entries.size() < count) {
      entry e;
      make_call(random, e.call);
      if (!make_call_key(e.call, e.key)) {
        fprintf(stderr, "generated call %s is not valid\n", e.call);
        return 0;
      }
      entries.push_back(e);
    }
    std::sort(entries.begin(), entries.end(), key_below);
    entries.erase(std::unique(entries.begin(), entries.end(), key_equal), entries.end());
  }
  records.resize(entries.size() * RECORD_SIZE);
  for (size_t i = 0; i < entries.size(); i++) {
    entries[i].record = &records[i * RECORD_SIZE];
    fill_record(random, &entries[i]);
    // A rare surname, for a name search of a few matches: one record in
    // RARE_EVERY, the rest of the data as the seed made it.
    if (i % RARE_EVERY == RARE_EVERY / 2) put_text(entries[i].record, FIELD_LAST_NAME, RARE_SURNAME);
  }
  // The order the search relies on, record by record, from the records themselves.
  for (size_t i = 1; i < entries.size(); i++) {
    char a[CALL_KEY_LENGTH + 1];
    char b[CALL_KEY_LENGTH + 1];
    record_key(entries[i - 1].record, a);
    record_key(entries[i].record, b);
    if (compare_call_keys(a, b) >= 0) {
      fprintf(stderr, "records %zu and %zu are out of order\n", i - 1, i);
      return 0;
    }
  }
  return 1;
}

// Copies a record field's text without its trailing spaces.
void field_text(const entry &e, record_field field, char *out) {
  int n = field.width;
  while (n > 0 && e.record[field.offset + n - 1] == ' ') n--;
  memcpy(out, e.record + field.offset, (size_t)n);
  out[n] = '\0';
}

// CALL, NAME, CLASS, CODE, YEAR, DAY, STREET, CITY, STATE, ZIP, tab-separated.
void write_text_line(FILE *file, const entry &e) {
  char first[16], initial[4], last[24], suffix[8], street[40], city[24], state[4], zip[8];
  char code[4], year[4], day[4], cls[4];
  field_text(e, FIELD_FIRST_NAME, first);
  field_text(e, FIELD_INITIAL, initial);
  field_text(e, FIELD_LAST_NAME, last);
  field_text(e, FIELD_NAME_SUFFIX, suffix);
  field_text(e, FIELD_STREET, street);
  field_text(e, FIELD_CITY, city);
  field_text(e, FIELD_STATE, state);
  field_text(e, FIELD_ZIP, zip);
  field_text(e, FIELD_CODE, code);
  field_text(e, FIELD_YEAR, year);
  field_text(e, FIELD_DAY, day);
  field_text(e, FIELD_CLASS, cls);
  fprintf(file, "%s\t%s %s. %s%s%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", e.call, first, initial,
          last, suffix[0] ? " " : "", suffix, cls, code, year, day, street, city, state, zip);
}

int write_bytes(const char *folder, const char *name, const void *bytes, size_t n) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%s", folder, name);
  FILE *file = fopen(path, "wb");
  if (file == nullptr) return 0;
  int ok = fwrite(bytes, 1, n, file) == n;
  return fclose(file) == 0 && ok;
}

// The first query's entry as a Canadian certificate with every
// qualification, the longest listing of its kind.
int write_canadian(const char *folder, const entry &e, size_t index) {
  unsigned char r[RECORD_SIZE];
  memset(r, ' ', RECORD_SIZE);
  memcpy(r, e.record, RECORD_KEY_BYTES);
  put_text(r, CA_FIELD_NAME, "Marie-Eve Tremblay");
  put_text(r, FIELD_STREET, "12 Rue Sainte-Anne");
  put_text(r, FIELD_CITY, "Gatineau");
  put_text(r, FIELD_STATE, "QC");
  put_text(r, CA_FIELD_POSTAL, "J8X2A1");
  r[FIELD_COUNTRY.offset] = COUNTRY_CANADA;
  put_text(r, CA_FIELD_QUALIFICATIONS, "ABCDE");
  r[FIELD_LINE_END.offset] = '\r';
  r[FIELD_LINE_END.offset + 1] = '\n';
  unsigned char trailer[TRAILER_BYTES_MAX];
  int length = encode_credit_trailer("Listings from a benchmark directory and a list of Canada", TRAILER_COUNTRY_MARKS,
                                     trailer);
  char number[32];
  int n = snprintf(number, sizeof number, "%zu\n", index);
  return length > 0 && write_bytes(folder, "canada.rec", r, RECORD_SIZE) &&
         write_bytes(folder, "canada.trailer", trailer, (size_t)length) &&
         write_bytes(folder, "canada.txt", number, (size_t)n);
}

// The name index of the directory's records, from the index's own
// encoders and entry rule.
int write_name_index(const char *folder, const std::vector<entry> &entries) {
  std::vector<name_entry> index;
  index.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); i++) {
    name_entry found[NAME_ENTRIES_PER_RECORD_MAX];
    int n = name_entries_of_record(entries[i].record, 0, (uint32_t)i, found);
    index.insert(index.end(), found, found + n);
  }
  std::sort(index.begin(), index.end(),
            [](const name_entry &a, const name_entry &b) { return compare_name_entries(&a, &b) < 0; });
  const unsigned char *last = entries.back().record;
  name_index_header header = {(uint64_t)entries.size() * RECORD_SIZE, credit_crc32(last, RECORD_SIZE),
                              (uint32_t)index.size()};
  std::vector<unsigned char> bytes(NAME_INDEX_HEADER_SIZE + index.size() * NAME_ENTRY_SIZE);
  encode_name_index_header(&header, bytes.data());
  for (size_t i = 0; i < index.size(); i++)
    encode_name_entry(&index[i], bytes.data() + NAME_INDEX_HEADER_SIZE + i * NAME_ENTRY_SIZE);
  return write_bytes(folder, "calls.dat.names", bytes.data(), bytes.size());
}

// The call index of the directory's records, from the index's own
// encoders: its entries in call order, then the fence.
int write_call_index(const char *folder, const std::vector<entry> &entries) {
  size_t n = entries.size();
  std::vector<unsigned char> sorted(n * CALL_ENTRY_SIZE);
  for (size_t i = 0; i < n; i++) encode_call_entry(entries[i].record, (uint32_t)i, &sorted[i * CALL_ENTRY_SIZE]);
  std::vector<uint32_t> order(n);
  for (size_t i = 0; i < n; i++) order[i] = (uint32_t)i;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return compare_call_entries(&sorted[a * CALL_ENTRY_SIZE], &sorted[b * CALL_ENTRY_SIZE]) < 0;
  });
  const unsigned char *last = entries.back().record;
  name_index_header header = {(uint64_t)n * RECORD_SIZE, credit_crc32(last, RECORD_SIZE), (uint32_t)n};
  std::vector<unsigned char> bytes((size_t)call_index_length((uint32_t)n));
  encode_index_header(CALL_INDEX_MAGIC, &header, bytes.data());
  for (size_t i = 0; i < n; i++) {
    const unsigned char *entry = &sorted[order[i] * CALL_ENTRY_SIZE];
    memcpy(&bytes[(size_t)call_entry_offset((uint32_t)i)], entry, CALL_ENTRY_SIZE);
    if (i % CALL_BLOCK_ENTRIES == 0)
      call_text_of(entry + CALL_ENTRY_KEY_OFFSET,
                   &bytes[(size_t)call_fence_offset((uint32_t)n, (uint32_t)(i / CALL_BLOCK_ENTRIES))]);
  }
  return write_bytes(folder, "calls.dat.calls", bytes.data(), bytes.size());
}

int write_files(const char *folder, const std::vector<entry> &entries, std::mt19937 &random,
                int queries) {
  char path[4096];
  snprintf(path, sizeof path, "%s/calls.dat", folder);
  FILE *dat = fopen(path, "wb");
  if (dat == nullptr) return 0;
  int ok = 1;
  if (fwrite(entries[0].record, RECORD_SIZE, entries.size(), dat) != entries.size()) ok = 0;
  if (fclose(dat) != 0) ok = 0;
  if (!write_name_index(folder, entries)) ok = 0;
  if (!write_call_index(folder, entries)) ok = 0;

  std::vector<const entry *> by_call;
  by_call.reserve(entries.size());
  for (const entry &e : entries) by_call.push_back(&e);
  std::sort(by_call.begin(), by_call.end(), call_below);
  snprintf(path, sizeof path, "%s/calls.txt", folder);
  FILE *txt = fopen(path, "w");
  if (txt == nullptr) return 0;
  for (const entry *e : by_call) write_text_line(txt, *e);
  if (fclose(txt) != 0) ok = 0;

  snprintf(path, sizeof path, "%s/queries.txt", folder);
  FILE *q = fopen(path, "w");
  if (q == nullptr) return 0;
  std::uniform_int_distribution<size_t> any(0, entries.size() - 1);
  size_t first = 0;
  for (int i = 0; i < queries; i++) {
    size_t pick = any(random);
    if (i == 0) first = pick;
    fprintf(q, "%s\n", entries[pick].call);
  }
  if (fclose(q) != 0) ok = 0;
  return ok && write_canadian(folder, entries[first], first);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2 || argc > 4) {
    fprintf(stderr, "usage: make_directory FOLDER [COUNT [QUERIES]]\n");
    return 2;
  }
  long count = argc > 2 ? strtol(argv[2], nullptr, 10) : 1500000;
  int queries = argc > 3 ? atoi(argv[3]) : 20;
  if (count < 1 || count > 10000000 || queries < 1) {
    fprintf(stderr, "make_directory: COUNT must be 1..10000000 and QUERIES at least 1\n");
    return 2;
  }
  std::mt19937 random(SEED);
  std::vector<entry> entries;
  std::vector<unsigned char> records;
  if (!make_entries(random, count, entries, records)) return 1;
  if (!write_files(argv[1], entries, random, queries)) {
    fprintf(stderr, "make_directory: cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
