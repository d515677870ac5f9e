// Time and probes per lookup in a directory the size of the real one:
// 1,500,000 records sorted by call key, made afresh with a fixed seed in a
// scratch folder and removed afterwards. Reads go to the file through the
// page cache, so the times are the program's own cost, not a CD-ROM's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "directory/lookup.h"
#include "directory/record.h"
#include "directory/search.h"
#include "host/platform.h"

namespace {

// Real positioned reads, counted; everything else does nothing.
class counting_platform : public Platform {
 public:
  long reads = 0;

  void port_transmit(int, unsigned char) override {}
  void port_pre_read(int) override {}
  void port_post_read(int) override {}
  void dv_pause() override {}
  void dv_begin_critical() override {}
  void dv_end_critical() override {}
  void console_put(unsigned char) override {}
  void standard_output(const char *) override {}
  void wait_ms(unsigned) override {}
  int64_t clock_seconds() override { return 0; }
  int to_local_time(int64_t, struct local_time *) override { return 0; }
  void change_drive_root() override {}
  int file_open_read(const char *path) override { return open(path, O_RDONLY | O_CLOEXEC); }
  int file_open_append(const char *) override { return -1; }
  int64_t file_length(int) override { return -1; }
  long file_read(int, void *, size_t) override { return -1; }
  long file_read_at(int handle, int64_t offset, void *buf, size_t size) override {
    reads++;
    return (long)pread(handle, buf, size, (off_t)offset);
  }
  int file_append(int, const char *const *, int) override { return 0; }
  void file_close(int handle) override { close(handle); }
  void report_failure(const char *, const char *, const char *) override {}
};

const int32_t RECORDS = 1500000;
const int LOOKUP_KEYS = 4096;

counting_platform bench_platform;
// The directory the lookups search: no multitasker, no port calls.
lookup bench_directory;
std::vector<std::string> found_keys;
std::vector<std::string> missing_keys;

// A call key as six base-27 places (0 a space, 1-26 the letters; the first
// place the digit): district digit, suffix of one to three letters, then
// the prefix, a space or letter and a letter. Numeric order of the codes is
// the directory's key order, so sorting codes sorts the file.
enum { PLACES = 6 };
const uint32_t KEY_SPACE = 10u * 27 * 27 * 27 * 27 * 27;

void key_places(uint32_t code, int *place) {
  for (int i = PLACES - 1; i >= 0; i--) {
    place[i] = (int)(code % 27);
    code /= 27;
  }
}

int valid_code(uint32_t code) {
  int p[PLACES];
  key_places(code, p);
  return p[1] != 0 && (p[2] != 0 || p[3] == 0) && p[5] != 0;
}

std::string key_text(uint32_t code) {
  int p[PLACES];
  key_places(code, p);
  std::string key(6, ' ');
  key[0] = (char)('0' + p[0]);
  for (int i = 1; i < PLACES; i++)
    if (p[i] != 0) key[i] = (char)('A' + p[i] - 1);
  return key;
}

std::vector<uint32_t> make_codes(std::mt19937 &random) {
  std::uniform_int_distribution<uint32_t> any(0, KEY_SPACE - 1);
  std::vector<uint32_t> codes;
  while ((int32_t)codes.size() < RECORDS) {
    size_t wanted = (size_t)RECORDS - codes.size();
    while (wanted > 0) {
      uint32_t code = any(random);
      if (!valid_code(code)) continue;
      codes.push_back(code);
      wanted--;
    }
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  }
  return codes;
}

void put(std::string &record, record_field field, const char *text) {
  size_t n = strlen(text);
  record.replace(field.offset, n < (size_t)field.width ? n : field.width, text, 0,
                 n < (size_t)field.width ? n : field.width);
}

int write_directory(const char *path, const std::vector<uint32_t> &codes) {
  FILE *file = fopen(path, "wb");
  if (file == nullptr) return 0;
  std::string record;
  int ok = 1;
  for (uint32_t code : codes) {
    std::string key = key_text(code);
    record.assign(RECORD_SIZE, ' ');
    record.replace(FIELD_PREFIX.offset, 2, key, 4, 2);
    record.replace(FIELD_DIGIT.offset, 4, key, 0, 4);
    put(record, FIELD_LAST_NAME, "PUBLIC");
    put(record, FIELD_FIRST_NAME, "JOHN");
    put(record, FIELD_INITIAL, "Q");
    put(record, FIELD_STREET, "12 ELM ST");
    put(record, FIELD_CITY, "SPRINGFIELD");
    put(record, FIELD_STATE, "MA");
    put(record, FIELD_ZIP, "01101");
    put(record, FIELD_CODE, "NE");
    put(record, FIELD_YEAR, "45");
    put(record, FIELD_DAY, "074");
    put(record, FIELD_CLASS, "A");
    record.replace(FIELD_LINE_END.offset, 2, "\r\n");
    if (fwrite(record.data(), 1, RECORD_SIZE, file) != RECORD_SIZE) ok = 0;
  }
  if (fclose(file) != 0) ok = 0;
  return ok;
}

void pick_lookup_keys(std::mt19937 &random, const std::vector<uint32_t> &codes) {
  std::uniform_int_distribution<size_t> any_record(0, codes.size() - 1);
  std::uniform_int_distribution<uint32_t> any(0, KEY_SPACE - 1);
  while ((int)found_keys.size() < LOOKUP_KEYS) found_keys.push_back(key_text(codes[any_record(random)]));
  while ((int)missing_keys.size() < LOOKUP_KEYS) {
    uint32_t code = any(random);
    if (valid_code(code) && !std::binary_search(codes.begin(), codes.end(), code))
      missing_keys.push_back(key_text(code));
  }
}

void run_lookups(benchmark::State &state, const std::vector<std::string> &keys, int expect) {
  long reads_before = bench_platform.reads;
  size_t next = 0;
  for (auto _ : state) {
    // Checking the answer keeps the call; find_call reads the file, so it
    // cannot be left out anyway. (DoNotOptimize on the result gave garbage
    // values in the sanitizer build with this compiler and library.)
    int32_t index;
    if (find_call(&bench_directory, keys[next].c_str(), &index) != expect) {
      state.SkipWithError("lookup gave the wrong answer");
      break;
    }
    if (++next == keys.size()) next = 0;
  }
  state.counters["probes_per_lookup"] = benchmark::Counter(
      (double)(bench_platform.reads - reads_before), benchmark::Counter::kAvgIterations);
}

void find_listed_call(benchmark::State &state) { run_lookups(state, found_keys, 1); }
void find_unlisted_call(benchmark::State &state) { run_lookups(state, missing_keys, 0); }

BENCHMARK(find_listed_call);
BENCHMARK(find_unlisted_call);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  const char *tmp = getenv("TMPDIR");
  std::string folder = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/search_bench_XXXXXX";
  if (mkdtemp(&folder[0]) == nullptr) {
    perror("mkdtemp");
    return 1;
  }
  std::string path = folder + "/directory.dat";

  std::mt19937 random(19890301u);
  std::vector<uint32_t> codes = make_codes(random);
  int status = 1;
  if (write_directory(path.c_str(), codes)) {
    pick_lookup_keys(random, codes);
    int file = bench_platform.file_open_read(path.c_str());
    if (file >= 0) {
      read_guard guard = {&bench_platform, 0, {0}};
      start_lookup(&bench_directory, &guard, file, (int64_t)codes.size() * RECORD_SIZE);
      benchmark::RunSpecifiedBenchmarks();
      end_lookup(&bench_directory);
      status = 0;
    }
  } else {
    fprintf(stderr, "cannot write %s\n", path.c_str());
  }
  benchmark::Shutdown();
  remove(path.c_str());
  rmdir(folder.c_str());
  return status;
}
