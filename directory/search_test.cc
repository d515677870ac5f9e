#include "directory/search.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "directory/call_key.h"
#include "directory/lookup.h"
#include "directory/record.h"
#include "host/fake_platform.h"
#include "testing/scratch_dir.h"

namespace {

// A 129-byte record carrying `key` (digit, suffix, prefix) in its own
// layout: prefix in bytes 0-1, digit and suffix in bytes 2-5.
std::string record_for(const std::string &key) {
  std::string record(RECORD_SIZE, ' ');
  record.replace(FIELD_PREFIX.offset, 2, key, 4, 2);
  record.replace(FIELD_DIGIT.offset, 4, key, 0, 4);
  record.replace(FIELD_LINE_END.offset, 2, "\r\n");
  return record;
}

// Keys in ascending order of v: '1', three letters counting v in base 26, ' W'.
std::string key_for(int v) {
  std::string key = "1AAA W";
  key[1] = (char)('A' + v / 676 % 26);
  key[2] = (char)('A' + v / 26 % 26);
  key[3] = (char)('A' + v % 26);
  return key;
}

int floor_log2(int n) {
  int bits = 0;
  while (n > 1) {
    n >>= 1;
    bits++;
  }
  return bits;
}

class Search : public testing::Test {
 protected:
  void SetUp() override { path = scratch.file("directory.dat"); }

  void TearDown() override { close_directory(); }

  // Writes the records for `keys` in the order given, less the last
  // `missing` bytes, and opens the file as the qth driver would.
  void open_directory(const std::vector<std::string> &keys, size_t missing = 0) {
    close_directory();
    std::string bytes;
    for (const std::string &key : keys) bytes += record_for(key);
    bytes.resize(bytes.size() > missing ? bytes.size() - missing : 0);
    scratch.write("directory.dat", bytes);
    int file = fake.file_open_read(path.c_str());
    ASSERT_GE(file, 0);
    read_guard guard = {&fake, 0, {0}};
    start_lookup(&directory, &guard, file, (int64_t)bytes.size());
  }

  // Keys for v = 1, 3, 5, ...: every even v falls below, between or above them.
  void open_numbered(int n, size_t missing = 0) {
    std::vector<std::string> keys;
    for (int i = 0; i < n; i++) keys.push_back(key_for(2 * i + 1));
    open_directory(keys, missing);
  }

  void close_directory() {
    if (directory.file >= 0) end_lookup(&directory);
  }

  // One search, counting its probes into `probes`.
  int search(const std::string &key) {
    fake.read_at_count = 0;
    int found = find_call(&directory, key.c_str(), &match_index);
    probes = fake.read_at_count;
    return found;
  }

  // The record number of each probe of the last search, in order.
  std::vector<int64_t> probed_records() const {
    std::vector<int64_t> records;
    for (const std::string &call : fake.calls_starting("read_at ")) {
      long long offset = 0;
      sscanf(call.c_str(), "read_at %*d %lld", &offset);
      records.push_back(offset / RECORD_SIZE);
    }
    return records;
  }

  FakePlatform fake;
  lookup directory = {-1, 0, 0, 0, {&fake, 0, {0}}, 0, {}};
  ScratchDir scratch{false};  // a folder of its own, so parallel tests never share a file
  std::string path;
  int probes = 0;
  // What find_call hands back, left alone when nothing was found.
  int32_t match_index = -7;
};

TEST_F(Search, EmptyFileMakesOneProbeAtRecordZero) {
  open_directory({});
  EXPECT_EQ(search("1XZ  W"), 0);
  EXPECT_EQ(probes, 1);
  EXPECT_EQ(probed_records(), std::vector<int64_t>{0});
  EXPECT_EQ(match_index, -7);
}

TEST_F(Search, OneRecordFoundAndMissed) {
  open_directory({"1XZ  W"});
  EXPECT_EQ(search("1XZ  W"), 1);
  EXPECT_EQ(match_index, 0);
  EXPECT_EQ(search("1XY  W"), 0);
  EXPECT_EQ(search("1YY  W"), 0);
  EXPECT_EQ(match_index, 0);
}

TEST_F(Search, LettersMatchWhateverTheirCase) {
  open_directory({"1AB  K", "1XZ  W", "2QZ  N"});
  EXPECT_EQ(search("1xz  w"), 1);
  EXPECT_EQ(match_index, 1);
}

TEST_F(Search, FirstLastAndFirstMidpointAreFound) {
  open_numbered(9);  // the first midpoint of (-1, 9) is record 4
  for (int i : {0, 4, 8}) {
    fake.calls.clear();
    EXPECT_EQ(search(key_for(2 * i + 1)), 1) << i;
    EXPECT_EQ(match_index, i);
  }
  fake.calls.clear();
  search(key_for(9));
  EXPECT_EQ(probed_records(), std::vector<int64_t>{4});
}

TEST_F(Search, BelowEveryKeyTheLastProbeRereadsRecordZero) {
  open_numbered(6);
  fake.calls.clear();
  EXPECT_EQ(search(key_for(0)), 0);
  std::vector<int64_t> records = probed_records();
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records.back(), 0);
  EXPECT_EQ(records[records.size() - 2], 0);
}

TEST_F(Search, AboveEveryKeyTheLastProbeReadsPastTheEndAndLaterSearchesStillWork) {
  open_numbered(6);
  fake.calls.clear();
  EXPECT_EQ(search(key_for(12)), 0);
  EXPECT_EQ(probed_records().back(), 6);
  EXPECT_EQ(search(key_for(5)), 1);
  EXPECT_EQ(match_index, 2);
}

TEST_F(Search, TrailingPartialRecordIsFoundByTheLastProbe) {
  // The last record lacks its line end: 129n - 2 bytes, n - 1 whole records.
  for (int n = 1; n <= 10; n++) {
    open_numbered(n, 2);
    ASSERT_EQ(directory.record_count, n - 1);
    EXPECT_EQ(search(key_for(2 * n - 1)), 1) << n;
    EXPECT_EQ(match_index, directory.record_count) << n;
    EXPECT_LE(probes, floor_log2(n - 1) + 2) << n;
    if (n > 1) {
      EXPECT_EQ(search(key_for(1)), 1) << n;
      EXPECT_EQ(match_index, 0);
    }
  }
}

TEST_F(Search, PartialRecordMatchesOnlyWhenItsWholeKeyArrived) {
  // A whole record, then the first bytes of one more.
  const struct {
    size_t trailing_bytes;
    int found;
  } cases[] = {{1, 0}, {5, 0}, {6, 1}, {60, 1}};
  for (const auto &c : cases) {
    open_directory({"1AB  W", "1XZ  W"}, RECORD_SIZE - c.trailing_bytes);
    EXPECT_EQ(search("1XZ  W"), c.found) << c.trailing_bytes;
  }
}

TEST_F(Search, ZeroByteInARecordKeyIsAnOrdinaryLowByte) {
  const std::string low("1X\0  W", 6);
  open_directory({"1    W", low, "1X   W", "1XA  W"});
  EXPECT_EQ(search(low), 1);
  EXPECT_EQ(match_index, 1);
  EXPECT_EQ(search("1X   W"), 1);
  EXPECT_EQ(match_index, 2);
  EXPECT_EQ(search(std::string("1X\0 \0W", 6)), 0);
}

// A prefix that begins with a digit sorts after the one-letter prefixes of
// its digit and suffix and before the two-letter ones (a space, then
// digits, then letters), and is found there as typed.
TEST_F(Search, DigitLedPrefixesSortBetweenOneAndTwoLetterOnes) {
  const char *calls[] = {"W0ABC", "2E0ABC", "9E0ABC", "GB0ABC", "KA0ABC", "M1AA", "9A1AA", "G1AB"};
  std::vector<std::string> keys;
  for (const char *call : calls) {
    char key[CALL_KEY_LENGTH + 1];
    ASSERT_EQ(make_call_key(call, key), 1) << call;
    if (!keys.empty()) {
      EXPECT_LT(compare_call_keys(keys.back().c_str(), key), 0) << call;
    }
    keys.push_back(key);
  }
  open_directory(keys);
  for (size_t i = 0; i < keys.size(); i++) {
    EXPECT_EQ(search(keys[i]), 1) << calls[i];
    EXPECT_EQ(match_index, (int32_t)i) << calls[i];
  }
  char key[CALL_KEY_LENGTH + 1];
  ASSERT_EQ(make_call_key("2e0abc", key), 1);
  EXPECT_EQ(search(key), 1);
  EXPECT_EQ(match_index, 1);
  ASSERT_EQ(make_call_key("3E0ABC", key), 1);
  EXPECT_EQ(search(key), 0);
}

TEST_F(Search, DuplicateKeysGiveTheFirstOneMet) {
  open_directory({"1AA  W", "1XZ  W", "1XZ  W", "1XZ  W", "1ZZ  W"});
  EXPECT_EQ(search("1XZ  W"), 1);
  EXPECT_EQ(match_index, 2);  // the first midpoint of (-1, 5)
}

TEST_F(Search, ProbesStayWithinTheBoundForEveryKey) {
  std::vector<int> sizes;
  for (int n = 1; n <= 40; n++) sizes.push_back(n);
  for (int n : {127, 128, 1000, 1023, 1024, 4097}) sizes.push_back(n);
  for (int n : sizes) {
    open_numbered(n);
    for (int v = 0; v <= 2 * n; v++) {
      int found = search(key_for(v));
      ASSERT_EQ(found, v % 2) << "n " << n << " v " << v;
      if (found) {
        ASSERT_EQ(match_index, v / 2);
        ASSERT_LE(probes, floor_log2(n) + 1) << "n " << n << " v " << v;
      } else {
        ASSERT_LE(probes, floor_log2(n) + 2) << "n " << n << " v " << v;
      }
    }
  }
}

TEST_F(Search, FailedOrShortProbeEndsTheSearchUncompared) {
  // The first probe of (-1, 3) reads record 1, which holds the key sought:
  // a probe that compared stale or unread bytes could not tell that.
  const struct {
    int fail;
    long deliver;  // for a short read
    int found;
  } cases[] = {{1, 0, 0}, {0, 0, 0}, {0, 5, 0}, {0, 6, 1}};
  open_directory({"1AB  W", "1XZ  W", "2QZ  N"});
  for (const auto &c : cases) {
    EXPECT_EQ(search("1XZ  W"), 1);  // leaves the key in whatever buffers there are
    match_index = -7;
    fake.read_at_count = 0;
    fake.fail_read_at = c.fail;
    fake.short_read_at = c.fail ? 0 : 1;
    fake.short_read_bytes = c.deliver;
    EXPECT_EQ(search("1XZ  W"), c.found) << c.fail << " " << c.deliver;
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(match_index, c.found ? 1 : -7);
    fake.fail_read_at = 0;
    fake.short_read_at = 0;
  }
}

TEST_F(Search, FailureOnALaterProbeAlsoEndsIt) {
  open_numbered(20);
  fake.read_at_count = 0;
  fake.fail_read_at = 3;
  EXPECT_EQ(find_call(&directory, key_for(1).c_str(), &match_index), 0);
  EXPECT_EQ(fake.read_at_count, 3);
}

}  // namespace
