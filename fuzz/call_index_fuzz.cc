// The call index's reader on any index file beside any directory, with
// any pattern: an index is used only when its header, its length and its
// directory's identity hold; a search keeps only records the directory
// has, never reads past the index, and ends every guard it begins. With
// the index built from the directory itself (its records put in key
// order first, as a directory is), it finds exactly what the directory's
// own key scan finds, in the same order.
#include <fuzzer/FuzzedDataProvider.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "directory/call_index.h"
#include "directory/call_key.h"
#include "directory/call_pattern.h"
#include "directory/call_search.h"
#include "directory/credit_trailer.h"
#include "directory/lookup.h"
#include "directory/pattern_search.h"
#include "directory/record.h"
#include "fuzz/memory_platform.h"

// The index vxdir would write for `directory`.
static std::string index_of(const std::string &directory) {
  uint32_t count = (uint32_t)(directory.size() / RECORD_SIZE);
  std::vector<std::string> entries;
  for (uint32_t n = 0; n < count; n++) {
    unsigned char one[CALL_ENTRY_SIZE];
    encode_call_entry((const unsigned char *)directory.data() + (size_t)n * RECORD_SIZE, n, one);
    entries.emplace_back((const char *)one, sizeof one);
  }
  std::sort(entries.begin(), entries.end(), [](const std::string &a, const std::string &b) {
    return compare_call_entries((const unsigned char *)a.data(), (const unsigned char *)b.data()) < 0;
  });
  int64_t tail = directory_tail_offset((int64_t)directory.size());
  name_index_header header = {directory.size(),
                              credit_crc32((const unsigned char *)directory.data() + tail, (int)(directory.size() - tail)),
                              count};
  unsigned char bytes[NAME_INDEX_HEADER_SIZE];
  encode_index_header(CALL_INDEX_MAGIC, &header, bytes);
  std::string index((const char *)bytes, sizeof bytes), fence;
  for (size_t i = 0; i < entries.size(); i++) {
    index += entries[i];
    if (i % CALL_BLOCK_ENTRIES == 0) {
      unsigned char text[CALL_TEXT_LENGTH];
      call_text_of((const unsigned char *)entries[i].data() + CALL_ENTRY_KEY_OFFSET, text);
      fence.append((const char *)text, sizeof text);
    }
  }
  return index + fence;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::string word = in.ConsumeRandomLengthString(CALL_PATTERN_MAX + 2);
  int honest = in.ConsumeBool();
  // Records of their key bytes only, the rest blank: many keys, few bytes.
  std::vector<std::string> records;
  size_t wanted = in.ConsumeIntegralInRange<size_t>(0, 3 * CALL_BLOCK_ENTRIES);
  for (size_t i = 0; i < wanted && in.remaining_bytes() >= RECORD_KEY_BYTES; i++) {
    std::string record = in.ConsumeBytesAsString(RECORD_KEY_BYTES);
    record.resize(RECORD_SIZE, ' ');
    records.push_back(record);
  }
  std::string index = in.ConsumeRemainingBytesAsString();
  if (honest) {
    std::stable_sort(records.begin(), records.end(), [](const std::string &a, const std::string &b) {
      char x[CALL_KEY_LENGTH + 1], y[CALL_KEY_LENGTH + 1];
      record_key((const unsigned char *)a.data(), x);
      record_key((const unsigned char *)b.data(), y);
      return compare_call_keys(x, y) < 0;
    });
  }
  std::string directory;
  for (const std::string &r : records) directory += r;
  if (honest) index = index_of(directory);

  call_pattern pattern;
  if (parse_call_pattern(word.c_str(), &pattern) != PATTERN_OK || strlen(word.c_str()) != word.size()) return 0;
  unsigned char range[CALL_TEXT_LENGTH];
  int range_length = call_index_range(&pattern, range);
  if (range_length < 0 || range_length > CALL_TEXT_LENGTH) abort();
  if (range_length == 0) return 0;

  MemoryPlatform &m = memory_platform();
  m.reset();
  m.add_file("calls.dat", directory);
  m.add_file("calls.dat.calls", index);
  read_guard guard = {&m, 1, {0}};
  guard.port_flags[0] = 1;
  lookup lookups;
  int handle = m.file_open_read("calls.dat");
  start_lookup(&lookups, &guard, handle, m.file_length(handle));
  call_index opened;
  name_index_state state = open_call_index(&lookups, "calls.dat.calls", &opened);
  if (honest && state != NAME_INDEX_READY) abort();
  if (state == NAME_INDEX_READY) {
    if ((int64_t)index.size() != call_index_length(opened.entry_count)) abort();
    find_matches matches;
    int done = find_pattern_in_index(&lookups, &opened, &pattern, range, range_length, &matches);
    if (matches.count < 0 || (uint32_t)matches.count > opened.entry_count) abort();
    if (matches.shown > FIND_SHOWN_MAX || matches.shown > matches.count || matches.have_bytes) abort();
    for (int i = 0; i < matches.shown; i++)
      if (matches.record[i] < 0 || matches.record[i] >= lookups.record_count) abort();
    close_call_index(&lookups, &opened);
    if (honest) {
      if (!done) abort();
      find_matches scanned;
      find_pattern(&lookups, &pattern, &scanned);
      if (scanned.count != matches.count || scanned.shown != matches.shown) abort();
      for (int i = 0; i < matches.shown; i++)
        if (scanned.record[i] != matches.record[i]) abort();
    }
  }
  if (m.critical_depth != 0 || m.ports_told != 0) abort();
  end_lookup(&lookups);
  if (m.open_handles != 0) abort();
  return 0;
}
