#include "directory/name_search.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "directory/lookup.h"
#include "directory/record.h"
#include "host/fake_platform.h"
#include "testing/records.h"
#include "testing/scratch_dir.h"

namespace {

// A directory of `bytes` with the index built from them, open for lookups.
class IndexedDirectory {
 public:
  explicit IndexedDirectory(const std::string &bytes, const std::string &index_of = "") {
    scratch.write("calls.dat", bytes);
    scratch.write("calls.dat.names", name_index_for(index_of.empty() ? bytes : index_of));
    read_guard guard = {&fake, 0, {0}};
    start_lookup(&directory, &guard, fake.file_open_read(scratch.file("calls.dat").c_str()), (int64_t)bytes.size());
  }
  ~IndexedDirectory() { end_lookup(&directory); }

  name_index_state open(name_index *index) {
    return open_name_index(&directory, scratch.file("calls.dat.names").c_str(), index);
  }

  // One whole search, as find makes it: the index opened and checked, the
  // name looked up, the index closed; its positioned reads in `reads`.
  find_matches search(const std::string &last, const std::string &first = "") {
    fake.read_at_count = 0;
    find_matches matches;
    start_matches(&matches);
    name_index index;
    EXPECT_EQ(open(&index), NAME_INDEX_READY);
    name_query query;
    fold_name((const unsigned char *)last.data(), (int)last.size(), query.last, NAME_ENTRY_LAST_WIDTH);
    query.first_length =
        fold_name((const unsigned char *)first.data(), (int)first.size(), query.first, NAME_ENTRY_FIRST_WIDTH);
    find_name(&directory, &index, &query, &matches);
    close_name_index(&directory, &index);
    reads = fake.read_at_count;
    return matches;
  }

  ScratchDir scratch{false};
  FakePlatform fake;
  lookup directory;
  int reads = 0;
};

std::string two_letters(int i) { return std::string(1, (char)('A' + i / 26 % 26)) + (char)('A' + i % 26); }

// 2000 people of 40 surnames and 3 of a rarer one: every search reads the
// header, the directory's tail, the binary search's entries and one block,
// then counts the rest; each surname's 50 people come in first-name order.
TEST(NameSearch, FindsEverySurnameInOrderWithFewReads) {
  std::string bytes;
  for (int i = 0; i < 2000; i++) {
    int down = 1999 - i;
    std::string first = std::string("F") + (char)('A' + down / 676) + two_letters(down);
    bytes += record_for_call("W1" + std::string(1, (char)('A' + i / 676)) + two_letters(i),
                             {{FIELD_LAST_NAME, "SURNAME" + two_letters(i % 40)}, {FIELD_FIRST_NAME, first}});
  }
  for (const char *call : {"W9AA", "W9AB", "W9AC"})
    bytes += record_for_call(call, {{FIELD_LAST_NAME, "SURNAMEZZ"}, {FIELD_FIRST_NAME, call}});
  IndexedDirectory d(bytes);

  for (int s = 0; s < 40; s += 13) {
    SCOPED_TRACE(s);
    find_matches matches = d.search("SURNAME" + two_letters(s));
    EXPECT_EQ(matches.count, 50);
    ASSERT_EQ(matches.shown, FIND_SHOWN_MAX);
    // First names fall as record numbers rise: name order is the reverse.
    for (int m = 0; m < matches.shown; m++) EXPECT_EQ(matches.record[m], 1960 + s - 40 * m);
    // Header, tail, at most floor(log2 2003) + 1 probes, one block of 32,
    // then the rest counted by doubling and halving steps: 2 x 6 at most.
    EXPECT_LE(d.reads, 2 + 11 + 1 + 12);
  }
  // A name of a few entries is read in one block and counted there; a name
  // between two others, or before them all, finds nothing for as few reads.
  for (const char *rare : {"SURNAMEZZ", "SURNAMEAAA", "AAA"}) {
    SCOPED_TRACE(rare);
    EXPECT_EQ(d.search(rare).count, strcmp(rare, "SURNAMEZZ") == 0 ? 3 : 0);
    EXPECT_LE(d.reads, 2 + 12 + 1);
  }
  EXPECT_EQ(d.search("SURNAMEZZ", "W9A").count, 3);
  EXPECT_EQ(d.search("SURNAMEZZ", "W9AB").count, 1);
  EXPECT_EQ(d.search("SURNAMEZZ", "W9ABCDEFGHIJK").count, 0);  // longer than the field

  // The same records with a trailer after them are another directory.
  IndexedDirectory longer(bytes + credit_trailer_for("Listings"), bytes);
  name_index index;
  EXPECT_EQ(longer.open(&index), NAME_INDEX_OUT_OF_DATE);
  longer.scratch.write("calls.dat.names", "");
  EXPECT_EQ(longer.open(&index), NAME_INDEX_UNUSABLE);
  remove(longer.scratch.file("calls.dat.names").c_str());
  EXPECT_EQ(longer.open(&index), NAME_INDEX_MISSING);
  EXPECT_EQ(longer.fake.open_handles, 1);  // the directory alone
}

// Counts at the edges of the first block and of each doubling step, with
// entries after the name and without.
TEST(NameSearch, CountsEveryMatchBeyondTheFirstBlock) {
  for (int n : {1, 31, 32, 33, 63, 64, 65, 96, 97, 200}) {
    for (bool more_after : {false, true}) {
      SCOPED_TRACE(std::to_string(n) + (more_after ? " then others" : " last"));
      std::string bytes;
      for (int i = 0; i < n + (more_after ? 5 : 0); i++)
        bytes += record_for_call("W1" + two_letters(i), {{FIELD_LAST_NAME, i < n ? "SAME" : "ZED"}, {FIELD_FIRST_NAME, "X"}});
      IndexedDirectory d(bytes);
      find_matches matches = d.search("same", "x");
      EXPECT_EQ(matches.count, n);
      EXPECT_EQ(matches.shown, n < FIND_SHOWN_MAX ? n : FIND_SHOWN_MAX);
    }
  }
}

}  // namespace
