#include "directory/call_search.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "directory/call_index.h"
#include "directory/call_key.h"
#include "directory/lookup.h"
#include "directory/pattern_search.h"
#include "directory/record.h"
#include "host/fake_platform.h"
#include "testing/records.h"
#include "testing/scratch_dir.h"

namespace {

TEST(CallIndex, CallTextAndTheRangeAPatternGives) {
  const struct {
    const char *key_bytes;  // a record's bytes 0-5
    const char *text;
  } texts[] = {
      {" W1AB ", "W1AB  "}, {"W 1AB ", "W1AB  "}, {"KZ1XYZ", "KZ1XYZ"},
      {"wa4nw ", "WA4NW "}, {"  1A  ", "1A    "}, {"K 1A B", "K1A B "},
  };
  for (const auto &t : texts) {
    unsigned char text[CALL_TEXT_LENGTH];
    call_text_of((const unsigned char *)t.key_bytes, text);
    EXPECT_EQ(std::string((const char *)text, sizeof text), t.text) << t.key_bytes;
  }
  const struct {
    const char *pattern;
    const char *range;  // "" when the index does not serve it
  } ranges[] = {
      {"WA4N*", "WA4N"}, {"wa4n?", "WA4N"}, {"VE3RQ*", "VE3RQ"}, {"K1A?C", "K1A"},
      {"W1ABC", ""},   // a whole call: the key's exact range
      {"*1ABC", ""},   // no prefix fixed
      {"K?1AB*", ""},  // a prefix not fixed whole
      {"W*1AB?", ""},
  };
  for (const auto &r : ranges) {
    call_pattern pattern;
    ASSERT_EQ(parse_call_pattern(r.pattern, &pattern), PATTERN_OK) << r.pattern;
    unsigned char range[CALL_TEXT_LENGTH];
    int n = call_index_range(&pattern, range);
    EXPECT_EQ(std::string((const char *)range, (size_t)n), r.range) << r.pattern;
  }
}

// A directory of `count` calls under many prefixes, in key order: every
// prefix of one letter and of two (A?, K?, N?, W?), digits 1-3, suffixes
// of two letters.
std::string many_prefixes(int count) {
  std::vector<std::string> records;
  static const char *const firsts[] = {"K", "N", "W", "AA", "KA", "KB", "KZ", "NA", "WA", "WB", "WZ"};
  for (int i = 0; i < count; i++) {
    std::string call = std::string(firsts[i % 11]) + (char)('1' + i / 11 % 3) + (char)('A' + i / 33 % 26) +
                       (char)('A' + i / 858 % 26);
    records.push_back(record_for_call(call));
  }
  std::sort(records.begin(), records.end(), [](const std::string &a, const std::string &b) {
    char x[CALL_KEY_LENGTH + 1], y[CALL_KEY_LENGTH + 1];
    record_key((const unsigned char *)a.data(), x);
    record_key((const unsigned char *)b.data(), y);
    return compare_call_keys(x, y) < 0;
  });
  records.erase(std::unique(records.begin(), records.end()), records.end());
  std::string bytes;
  for (const std::string &r : records) bytes += r;
  return bytes;
}

class CallIndexedDirectory {
 public:
  explicit CallIndexedDirectory(const std::string &bytes) {
    scratch.write("calls.dat", bytes);
    scratch.write("calls.dat.calls", call_index_for(bytes));
    read_guard guard = {&fake, 0, {0}};
    start_lookup(&directory, &guard, fake.file_open_read(scratch.file("calls.dat").c_str()), (int64_t)bytes.size());
  }
  ~CallIndexedDirectory() { end_lookup(&directory); }

  name_index_state open(call_index *index) {
    return open_call_index(&directory, scratch.file("calls.dat.calls").c_str(), index);
  }

  ScratchDir scratch{false};
  FakePlatform fake;
  lookup directory;
};

// Whatever the pattern, the index finds what the key's scan finds, in the
// same order, and reads its header, the directory's tail, the fence's
// binary search and the blocks its calls lie in.
TEST(CallSearch, FindsWhatTheKeysScanFindsInAFewReads) {
  const std::string bytes = many_prefixes(3000);
  CallIndexedDirectory d(bytes);
  uint32_t records = (uint32_t)(bytes.size() / RECORD_SIZE);
  int64_t blocks = call_index_blocks(records);
  ASSERT_GE(blocks, 5);
  int fence_probes = 0;
  while ((int64_t)1 << fence_probes <= blocks) fence_probes++;  // floor(log2 blocks) + 1
  for (const char *word : {"WA1A*", "WA1AB", "WA1A?", "K1B*", "KZ3C?", "AA2B*", "W1Z*", "N3D?", "WZ9A*", "AA1A*",
                           "A1A*", "ZZ9Z*", "WB2C*"}) {
    SCOPED_TRACE(word);
    call_pattern pattern;
    ASSERT_EQ(parse_call_pattern(word, &pattern), PATTERN_OK);
    find_matches scanned;
    find_pattern(&d.directory, &pattern, &scanned);
    unsigned char range[CALL_TEXT_LENGTH];
    int range_length = call_index_range(&pattern, range);
    if (range_length == 0) {
      EXPECT_STREQ(word, "WA1AB");  // a whole call: the key's own range
      continue;
    }
    d.fake.read_at_count = 0;
    call_index index;
    ASSERT_EQ(d.open(&index), NAME_INDEX_READY);
    // Advised for random reads as it was opened.
    EXPECT_EQ(d.fake.calls_starting("advise_random " + std::to_string(index.file)).size(), 1u);
    d.fake.calls.clear();
    find_matches found;
    ASSERT_EQ(find_pattern_in_index(&d.directory, &index, &pattern, range, range_length, &found), 1);
    close_call_index(&d.directory, &index);
    EXPECT_EQ(found.count, scanned.count);
    ASSERT_EQ(found.shown, scanned.shown);
    for (int m = 0; m < found.shown; m++) EXPECT_EQ(found.record[m], scanned.record[m]) << m;
    EXPECT_EQ(found.have_bytes, 0);
    // Header and tail, the fence, and at most two blocks for a range
    // shorter than one.
    EXPECT_LE(d.fake.read_at_count, 2 + fence_probes + 2);
  }
  // The directory's tail was read once, and its trailer (none) taken.
  EXPECT_EQ(d.directory.trailer_read, 1);
}

TEST(CallSearch, AnIndexOfAnotherDirectoryOrNoneIsNotUsed) {
  const std::string bytes = many_prefixes(500);
  CallIndexedDirectory d(bytes);
  call_index index;
  ASSERT_EQ(d.open(&index), NAME_INDEX_READY);
  close_call_index(&d.directory, &index);
  d.scratch.write("calls.dat.calls", call_index_for(bytes.substr(0, bytes.size() - RECORD_SIZE)));
  EXPECT_EQ(d.open(&index), NAME_INDEX_OUT_OF_DATE);
  std::string cut = call_index_for(bytes);
  d.scratch.write("calls.dat.calls", cut.substr(0, cut.size() - 1));
  EXPECT_EQ(d.open(&index), NAME_INDEX_UNUSABLE);
  d.scratch.write("calls.dat.calls", name_index_for(bytes));  // another magic
  EXPECT_EQ(d.open(&index), NAME_INDEX_UNUSABLE);
  remove(d.scratch.file("calls.dat.calls").c_str());
  EXPECT_EQ(d.open(&index), NAME_INDEX_MISSING);
  EXPECT_EQ(d.fake.open_handles, 1);  // the directory alone
}

// A read of the index that fails or comes up short gives the search up:
// find then scans the directory's key instead.
TEST(CallSearch, AFailedReadGivesTheSearchUp) {
  const std::string bytes = many_prefixes(3000);
  CallIndexedDirectory d(bytes);
  call_pattern pattern;
  ASSERT_EQ(parse_call_pattern("WA1A*", &pattern), PATTERN_OK);
  unsigned char range[CALL_TEXT_LENGTH];
  int range_length = call_index_range(&pattern, range);
  for (int k = 1; k <= 20; k++) {
    SCOPED_TRACE(k);
    call_index index;
    ASSERT_EQ(d.open(&index), NAME_INDEX_READY);
    d.fake.read_at_count = 0;
    d.fake.fail_read_at = k;
    find_matches found;
    int done = find_pattern_in_index(&d.directory, &index, &pattern, range, range_length, &found);
    d.fake.fail_read_at = 0;
    close_call_index(&d.directory, &index);
    if (done) {
      EXPECT_LT(d.fake.read_at_count, k);  // the fault came after its last read
      EXPECT_GT(found.count, 0);
    } else {
      EXPECT_EQ(found.count, 0);
    }
  }
}

}  // namespace
