// vxdir build-uls end to end on any HD, EN and AM member text, read from a
// folder: it refuses, or writes a directory file the program can search:
// whole 129-byte records, sorted by key, printable bytes only, and every
// record's call one the lookup accepts with the same key, then the credit
// trailer naming the date of the data; and beside it its name index, which
// vxdir check finds clean.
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
#include "directory/record.h"
#include "tools/vxdir/directory_check.h"
#include "tools/vxdir/uls_build.h"

static std::string folder;

static void put_file(const std::string &name, const std::string &bytes) {
  FILE *f = fopen((folder + "/" + name).c_str(), "wb");
  if (f == nullptr) abort();
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

static std::string get_file(const std::string &path) {
  std::string bytes;
  FILE *f = fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  fclose(f);
  return bytes;
}

static void remove_folder() {
  for (const char *name : {"HD.dat", "EN.dat", "AM.dat", "out.dat", "out.dat.names"})
    unlink((folder + "/" + name).c_str());
  rmdir(folder.c_str());
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(base) + "/vx-uls-fuzz-XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) abort();
  folder = pattern;
  atexit(remove_folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  put_file("HD.dat", in.ConsumeRandomLengthString(size));
  put_file("EN.dat", in.ConsumeRandomLengthString(size));
  put_file("AM.dat", in.ConsumeRemainingBytesAsString());
  std::string output = folder + "/out.dat";
  unlink(output.c_str());

  RealDisk disk;
  uls_build build;
  int built = uls_start(&build, &disk, output.c_str(), nullptr) && uls_read(&build, folder.c_str(), 1) &&
              uls_write(&build);
  uls_end(&build);
  if (built) {
    std::string bytes = get_file(output);
    // The files have times, so the records end in a credit trailer.
    size_t tail = bytes.size() % RECORD_SIZE;
    char credit[CREDIT_TEXT_MAX + 1];
    if (tail == 0 || !decode_credit_trailer((const unsigned char *)bytes.data() + bytes.size() - tail,
                                            (int64_t)tail, credit))
      abort();
    if (strncmp(credit, "Listings from the FCC licence database of ", 42) != 0) abort();
    bytes.resize(bytes.size() - tail);
    char previous[CALL_KEY_LENGTH + 1] = "";
    for (size_t at = 0; at < bytes.size(); at += RECORD_SIZE) {
      const unsigned char *record = (const unsigned char *)bytes.data() + at;
      for (int i = 0; i < FIELD_LINE_END.offset; i++)
        if (record[i] < 0x20 || record[i] > 0x7E) abort();
      char key[CALL_KEY_LENGTH + 1];
      record_key(record, key);
      if (at > 0 && compare_call_keys(previous, key) > 0) abort();
      memcpy(previous, key, sizeof key);
      // A call a user can type, whose key the lookup builds the same way.
      char why[256];
      if (!check_record(record, why, sizeof why)) abort();
    }
    // The name index beside it is the directory's, every entry one of its
    // records' names, in order.
    FILE *report = fopen("/dev/null", "w");
    if (report == nullptr || check_directory(output.c_str(), report) != 0) abort();
    fclose(report);
  }
  return 0;
}
