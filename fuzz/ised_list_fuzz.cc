// vxdir's reader of ISED's list on any text, after the published header or
// not: it refuses, or gives Canadian records the program can search and
// list: whole records of printable bytes, sorted, each key once and one a
// typed call gives, byte 105 marking Canada, and a listing of three lines
// whose first fits 79 characters; the name index beside them clean. Each
// field's text alone: printable, no space at either end, within its
// buffer.
#include <fuzzer/FuzzedDataProvider.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "directory/call_key.h"
#include "directory/credit_trailer.h"
#include "directory/listing.h"
#include "directory/lookup.h"
#include "directory/record.h"
#include "fuzz/memory_platform.h"
#include "tools/vxdir/directory_check.h"
#include "tools/vxdir/ised/ised_list.h"
#include "tools/vxdir/uls_join.h"

static std::string folder;

static std::string path_of(const char *name) { return folder + "/" + name; }

static void remove_folder() {
  for (const char *name : {"amateur_delim.txt", "out.dat", "out.dat.names"}) unlink(path_of(name).c_str());
  rmdir(folder.c_str());
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(base) + "/vx-ised-fuzz-XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) abort();
  folder = pattern;
  atexit(remove_folder);
  return 0;
}

static void check_field_text(const std::string &text, size_t room) {
  char out[64];
  if (room > sizeof out) room = sizeof out;
  if (room == 0) room = 1;
  int cut;
  size_t n = ised_field_text(text.data(), text.size(), out, room, &cut);
  if (n >= room || out[n] != '\0' || strlen(out) != n) abort();
  for (size_t i = 0; i < n; i++)
    if ((unsigned char)out[i] < 0x20 || (unsigned char)out[i] > 0x7E) abort();
  if (n > 0 && (out[0] == ' ' || out[n - 1] == ' ')) abort();
}

// Each record as the program lists it, from a directory of this one
// record and the second trailer.
static void check_listing(const unsigned char *record) {
  unsigned char trailer[TRAILER_BYTES_MAX];
  int length = encode_credit_trailer("Listings", TRAILER_COUNTRY_MARKS, trailer);
  std::string bytes((const char *)record, RECORD_SIZE);
  bytes.append((const char *)trailer, (size_t)length);
  MemoryPlatform &m = memory_platform();
  m.reset();
  m.add_file("calls.dat", bytes);
  int handle = m.file_open_read("calls.dat");
  read_guard guard = read_guard();
  guard.platform = &m;
  lookup directory;
  start_lookup(&directory, &guard, handle, m.file_length(handle));
  read_trailer_once(&directory);
  if (!record_is_canadian(&directory, record)) abort();
  char out[255];
  format_listing(&directory, 0, out, sizeof out);
  end_lookup(&directory);
  const char *first_end = strchr(out, '\n');
  if (first_end == nullptr || first_end - out > 79) abort();
  int lines = 0;
  for (const char *p = out; *p; p++) lines += *p == '\n';
  if (lines != 3 || out[strlen(out) - 1] != '\n') abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  int with_header = in.ConsumeBool();
  size_t room = in.ConsumeIntegralInRange<size_t>(0, 64);
  std::string text = in.ConsumeRemainingBytesAsString();
  check_field_text(text.substr(0, 300), room);

  std::string list = with_header ? std::string(
                                       "callsign;first_name;surname;address_line;city;prov_cd;postal_code;qual_a;"
                                       "qual_b;qual_c;qual_d;qual_e;club_name;club_name_2;club_address;club_city;"
                                       "club_prov_cd;club_postal_code\r\n") +
                                       text
                                 : text;
  FILE *f = fopen(path_of("amateur_delim.txt").c_str(), "wb");
  if (f == nullptr) abort();
  fwrite(list.data(), 1, list.size(), f);
  fclose(f);

  RealDisk disk;
  std::string out_path = path_of("out.dat");
  row_tables tables;
  tables_start(&tables, &disk, out_path.c_str(), 1 << 16);
  record_candidates candidates;
  candidates_start(&candidates, &tables, &disk, out_path.c_str());
  row_report report;
  uls_summary summary = uls_summary();
  if (!report_start(&report, &summary, 0, nullptr)) abort();
  time_t written;
  int read = read_ised_list(&disk, path_of("amateur_delim.txt").c_str(), &report, &summary.canada, &candidates, 0,
                            &written);
  directory_output output;
  if (!read || !output_open(&output, &disk, out_path.c_str())) {
    candidates_close(&candidates);
    tables_close(&tables);
    return 0;
  }
  // Ended as the build ends it, in the trailer that says its records mark
  // their country.
  if (!join_and_write(&tables, &candidates, &summary, &report, &summary.canada, &output) ||
      !output_credit(&output, "Listings from ISED's amateur list", TRAILER_COUNTRY_MARKS) || !output_commit(&output))
    abort();

  std::string bytes;
  f = fopen(out_path.c_str(), "rb");
  if (f == nullptr) abort();
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  fclose(f);
  size_t tail = bytes.size() % RECORD_SIZE;
  directory_trailer trailer;
  if (!decode_trailer((const unsigned char *)bytes.data() + bytes.size() - tail, (int64_t)tail, &trailer) ||
      trailer.flags != TRAILER_COUNTRY_MARKS)
    abort();
  bytes.resize(bytes.size() - tail);
  if ((long)(bytes.size() / RECORD_SIZE) != summary.canada.written) abort();
  // Its name index, by the Canadian rule, is one vxdir check finds clean.
  FILE *report_out = fopen("/dev/null", "w");
  if (report_out == nullptr || check_directory(out_path.c_str(), report_out) != 0) abort();
  fclose(report_out);
  if (summary.canada.written + summary.canada.left_out_total != summary.canada.rows) abort();
  char previous[CALL_KEY_LENGTH + 1] = "";
  for (size_t at = 0; at < bytes.size(); at += RECORD_SIZE) {
    const unsigned char *record = (const unsigned char *)bytes.data() + at;
    char why[160];
    if (!check_record(record, why, sizeof why)) abort();
    for (int i = 0; i < FIELD_LINE_END.offset; i++)
      if (record[i] < 0x20 || record[i] > 0x7E) abort();
    if (record[FIELD_COUNTRY.offset] != COUNTRY_CANADA) abort();
    char key[CALL_KEY_LENGTH + 1];
    record_key(record, key);
    if (at > 0 && compare_call_keys(previous, key) >= 0) abort();
    memcpy(previous, key, sizeof key);
    check_listing(record);
  }
  return 0;
}
