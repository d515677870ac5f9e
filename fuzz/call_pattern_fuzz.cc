// A call pattern from any word, and the range scan on any directory file:
// an SSID is cut only at the word's last '-'; a pattern accepted has a
// range of the digit and at least one character more; a word that begins
// with a digit has a prefix of it and one more character; every record it
// matches lies in its range; the scan never reads
// or keeps a byte the file did not deliver, and on a sorted file read
// without faults finds exactly the records the filter matches, in order.
#include <fuzzer/FuzzedDataProvider.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "directory/call_key.h"
#include "directory/call_pattern.h"
#include "directory/lookup.h"
#include "directory/pattern_search.h"
#include "directory/record.h"
#include "fuzz/memory_platform.h"

static std::string folded_key(const std::string &record) {
  char key[CALL_KEY_LENGTH + 1];
  std::string whole = record;
  whole.resize(RECORD_SIZE, ' ');
  record_key((const unsigned char *)whole.data(), key);
  for (char *p = key; *p != '\0'; p++)
    if (*p >= 'a' && *p <= 'z') *p = (char)(*p - 32);
  return std::string(key, CALL_KEY_LENGTH);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::string word = in.ConsumeRandomLengthString(12);
  word.resize(strlen(word.c_str()));  // a word of the command line ends at its first zero byte
  int sorted = in.ConsumeBool();
  int fault = in.ConsumeIntegralInRange<int>(0, 2);  // none, failed read, short read
  int fault_read = in.ConsumeIntegralInRange<int>(1, 24);
  long short_bytes = in.ConsumeIntegralInRange<long>(0, PATTERN_SCAN_RECORDS * RECORD_SIZE);
  std::string file = in.ConsumeRemainingBytesAsString();

  // An SSID cut off leaves the word before its last '-', a call's
  // character ending it.
  int bare = call_without_ssid_length(word.c_str());
  if (bare < 0 || (size_t)bare > word.size()) abort();
  if ((size_t)bare < word.size() && (bare == 0 || word[(size_t)bare] != '-' || word.size() - (size_t)bare > 3)) abort();

  call_pattern pattern;
  if (parse_call_pattern(word.c_str(), &pattern) != PATTERN_OK) return 0;
  if (pattern.range_length < 2 || pattern.range_length > CALL_KEY_LENGTH) abort();
  if (strlen(pattern.prefix) + strlen(pattern.suffix) + 1 != word.size()) abort();
  // A word that begins with a digit is a call only by a prefix of that
  // digit (2-9) and one more character, the district after them.
  if (word[0] >= '0' && word[0] <= '9' &&
      (word[0] < '2' || strlen(pattern.prefix) != 2 || pattern.digit != word[2]))
    abort();

  size_t whole = file.size() / RECORD_SIZE;
  std::vector<std::string> records;
  for (size_t i = 0; i < whole; i++) records.push_back(file.substr(i * RECORD_SIZE, RECORD_SIZE));
  std::string tail = file.substr(whole * RECORD_SIZE);
  if (sorted) {
    std::stable_sort(records.begin(), records.end(),
                     [](const std::string &a, const std::string &b) { return folded_key(a) < folded_key(b); });
    // A partial record ends a sorted file only where its key belongs.
    if (tail.size() >= RECORD_READ_BYTES && !records.empty() && folded_key(tail) < folded_key(records.back()))
      tail.clear();
    file.clear();
    for (const std::string &r : records) file += r;
    file += tail;
  }
  if (tail.size() >= RECORD_READ_BYTES) records.push_back(tail);

  // Every match lies in the range.
  std::vector<int32_t> expected;
  for (size_t i = 0; i < records.size(); i++) {
    std::string record = records[i];
    record.resize(RECORD_SIZE, ' ');
    if (!call_pattern_matches(&pattern, (const unsigned char *)record.data())) continue;
    if (compare_key_to_range(&pattern, folded_key(record).c_str()) != 0) abort();
    expected.push_back((int32_t)i);
  }

  MemoryPlatform &m = memory_platform();
  m.reset();
  m.add_file("calls.dat", file);
  if (fault == 1) m.fail_read_at = fault_read;
  if (fault == 2) {
    m.short_read_at = fault_read;
    m.short_read_bytes = short_bytes;
  }
  // A record of the range that matches, in every undelivered byte.
  std::string bait(RECORD_SIZE, 'A');
  bait.replace(FIELD_DIGIT.offset, 1, 1, pattern.digit);
  m.poison = bait;
  read_guard guard = {&m, 1, {0}};
  guard.port_flags[0] = 1;
  lookup directory;
  int handle = m.file_open_read("calls.dat");
  start_lookup(&directory, &guard, handle, m.file_length(handle));
  find_matches matches;
  find_pattern(&directory, &pattern, &matches);
  if (m.critical_depth != 0 || m.ports_told != 0) abort();
  if (matches.shown < 0 || matches.shown > FIND_SHOWN_MAX || matches.shown > matches.count) abort();
  for (int i = 0; i < matches.shown; i++) {
    size_t at = (size_t)matches.record[i] * RECORD_SIZE;
    if (matches.record[i] < 0 || at + RECORD_READ_BYTES > file.size()) abort();
    // The bytes kept are the file's, what lies past its end blank.
    std::string kept((const char *)matches.bytes[i], RECORD_READ_BYTES);
    if (kept != file.substr(at, RECORD_READ_BYTES)) abort();
  }
  if (sorted && fault == 0) {
    if (matches.count != (int32_t)expected.size()) abort();
    for (int i = 0; i < matches.shown; i++)
      if (matches.record[i] != expected[(size_t)i]) abort();
  }
  end_lookup(&directory);
  return 0;
}
