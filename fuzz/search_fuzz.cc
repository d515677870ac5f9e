// The search on any directory file with any call key: it ends within
// floor(log2 N) + 2 probes (exactly one for N = 0), reports found only
// for a record whose delivered bytes hold an equal key, and, on a sorted
// file read without faults, finds every key the file holds. The file may
// shrink between the count and the search, and any one probe may fail or
// come up short; the undelivered bytes of its buffer then hold the key
// sought in record form, so a search that compared them would "find" it.
#include <fuzzer/FuzzedDataProvider.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "directory/lookup.h"
#include "directory/record.h"
#include "directory/search.h"
#include "fuzz/memory_platform.h"

static unsigned char fold(unsigned char ch) { return (ch >= 'a' && ch <= 'z') ? (unsigned char)(ch - 32) : ch; }

// The record key of bytes (2-5, then 0-1), folded, or "" for fewer than 6 bytes.
static std::string folded_key(const std::string &record) {
  if (record.size() < RECORD_KEY_BYTES) return "";
  std::string key = record.substr(2, 4) + record.substr(0, 2);
  for (char &ch : key) ch = (char)fold((unsigned char)ch);
  return key;
}

static int floor_log2(int64_t n) {
  int bits = 0;
  while (n > 1) {
    n >>= 1;
    bits++;
  }
  return bits;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  int sorted = in.ConsumeBool();
  int fault = in.ConsumeIntegralInRange<int>(0, 2);  // none, failed read, short read
  int fault_probe = in.ConsumeIntegralInRange<int>(1, 24);
  long short_bytes = in.ConsumeIntegralInRange<long>(0, RECORD_SIZE - 1);
  int shrink = in.ConsumeBool();
  int key_from_file = in.ConsumeBool();
  size_t key_record = in.ConsumeIntegral<uint16_t>();
  std::string key = in.ConsumeBytesAsString(CALL_KEY_LENGTH);
  key.resize(CALL_KEY_LENGTH, ' ');
  size_t kept = in.ConsumeIntegral<uint32_t>();
  std::string file = in.ConsumeRemainingBytesAsString();

  int64_t whole = (int64_t)(file.size() / RECORD_SIZE);
  if (sorted) {
    std::vector<std::string> records;
    for (int64_t i = 0; i < whole; i++) records.push_back(file.substr((size_t)i * RECORD_SIZE, RECORD_SIZE));
    std::stable_sort(records.begin(), records.end(),
                     [](const std::string &a, const std::string &b) { return folded_key(a) < folded_key(b); });
    std::string tail = file.substr((size_t)whole * RECORD_SIZE);
    file.clear();
    for (const std::string &r : records) file += r;
    file += tail;
  }
  if (key_from_file && file.size() >= RECORD_KEY_BYTES) {
    size_t at = (key_record % (size_t)(whole + 1)) * RECORD_SIZE;
    if (at + RECORD_KEY_BYTES > file.size()) at = 0;
    key = file.substr(at + 2, 4) + file.substr(at, 2);
  }

  // Counted as it was, read as it is now.
  std::string now = shrink ? file.substr(0, kept % (file.size() + 1)) : file;
  MemoryPlatform &m = memory_platform();
  m.reset();
  m.add_file("calls.dat", now, (int64_t)file.size());
  if (fault == 1) m.fail_read_at = fault_probe;
  if (fault == 2) {
    m.short_read_at = fault_probe;
    m.short_read_bytes = short_bytes;
  }
  // The key sought, laid out as a record: what a careless search would match.
  std::string bait(RECORD_SIZE, ' ');
  bait.replace(0, 2, key, 4, 2);
  bait.replace(2, 4, key, 0, 4);
  m.poison = bait;
  read_guard guard = {&m, 1, {0}};
  guard.port_flags[0] = 1;
  lookup directory;
  int handle = m.file_open_read("calls.dat");
  start_lookup(&directory, &guard, handle, m.file_length(handle));
  const int32_t record_count = directory.record_count;
  int32_t match_index = -7;
  int found = find_call(&directory, key.c_str(), &match_index);
  int probes = m.read_at_count;

  int n = record_count;
  if (n == 0 && probes != 1) abort();
  if (n > 0 && probes > floor_log2(n) + 2) abort();
  if (m.critical_depth != 0 || m.ports_told != 0) abort();

  std::string folded = key;
  for (char &ch : folded) ch = (char)fold((unsigned char)ch);
  if (found) {
    // The last probe found it, and delivered the key's bytes from the file.
    if (match_index < 0 || match_index > record_count) abort();
    if (m.last_offset != (int64_t)match_index * RECORD_SIZE || m.last_read_at < RECORD_KEY_BYTES) abort();
    size_t at = (size_t)match_index * RECORD_SIZE;
    if (at >= now.size() || folded_key(now.substr(at, RECORD_SIZE)) != folded) abort();
  } else if (match_index != -7) {
    abort();
  }

  if (sorted && fault == 0 && !shrink) {
    int present = 0;
    std::string greatest;
    for (int64_t i = 0; i < whole; i++) {
      std::string k = folded_key(file.substr((size_t)i * RECORD_SIZE, RECORD_SIZE));
      if (k == folded) present = 1;
      greatest = std::max(greatest, k);
    }
    std::string tail = folded_key(file.substr((size_t)whole * RECORD_SIZE));
    if (!tail.empty() && tail == folded && folded > greatest) present = 1;
    if (found != present) abort();
  }

  end_lookup(&directory);
  return 0;
}
