#include "directory/name_search.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "directory/lookup.h"
#include "directory/record.h"
#include "host/fake_platform.h"
#include "testing/records.h"
#include "testing/scratch_dir.h"

namespace {

// 2000 people of 40 surnames and 3 of a rarer one, and the index beside them: every search
// reads the header, the directory's tail, the binary search's entries and
// one block, and finds each surname's 50 people in first-name order.
TEST(NameSearch, FindsEverySurnameInOrderWithFewReads) {
  std::string bytes;
  for (int i = 0; i < 2000; i++) {
    std::string call = "W1";
    call += (char)('A' + i / 676 % 26);
    call += (char)('A' + i / 26 % 26);
    call += (char)('A' + i % 26);
    std::string last = std::string("SURNAME") + (char)('A' + i % 40 / 26) + (char)('A' + i % 40 % 26);
    int down = 1999 - i;
    std::string first = std::string("F") + (char)('A' + down / 676) + (char)('A' + down / 26 % 26) + (char)('A' + down % 26);
    bytes += record_for_call(call, {{FIELD_LAST_NAME, last}, {FIELD_FIRST_NAME, first}});
  }
  for (const char *call : {"W9AA", "W9AB", "W9AC"})
    bytes += record_for_call(call, {{FIELD_LAST_NAME, "SURNAMEZZ"}, {FIELD_FIRST_NAME, call}});
  ScratchDir scratch(false);
  scratch.write("calls.dat", bytes);
  scratch.write("calls.dat.names", name_index_for(bytes));
  FakePlatform fake;
  read_guard guard = {&fake, 0, {0}};
  lookup directory;
  start_lookup(&directory, &guard, fake.file_open_read(scratch.file("calls.dat").c_str()), (int64_t)bytes.size());

  for (int s = 0; s < 40; s += 13) {
    std::string last = std::string("SURNAME") + (char)('A' + s / 26) + (char)('A' + s % 26);
    SCOPED_TRACE(last);
    fake.read_at_count = 0;
    name_index index;
    ASSERT_EQ(open_name_index(&directory, scratch.file("calls.dat.names").c_str(), &index), NAME_INDEX_READY);
    name_query query;
    ASSERT_EQ(fold_name((const unsigned char *)last.data(), (int)last.size(), query.last, NAME_ENTRY_LAST_WIDTH),
              (int)last.size());
    memset(query.first, ' ', sizeof query.first);
    query.first_length = 0;
    find_matches matches;
    find_name(&directory, &index, &query, &matches);
    close_name_index(&directory, &index);
    EXPECT_EQ(matches.count, 50);
    ASSERT_EQ(matches.shown, FIND_SHOWN_MAX);
    // First names fall as record numbers rise: name order is the reverse.
    for (int m = 0; m < matches.shown; m++) EXPECT_EQ(matches.record[m], 1960 + s - 40 * m);
    // Header, tail, at most floor(log2 2000) + 1 probes, one block of 32,
    // then the rest counted by doubling and halving steps: 2 x 6 at most.
    EXPECT_LE(fake.read_at_count, 2 + 11 + 1 + 12);
  }

  // A name of a few entries is read in one block and counted there: the
  // header, the tail, the probes and that block. A name between two others
  // finds nothing for as few.
  for (const char *rare : {"SURNAMEZZ", "SURNAMEAAA", "AAA"}) {
    SCOPED_TRACE(rare);
    fake.read_at_count = 0;
    name_index index;
    ASSERT_EQ(open_name_index(&directory, scratch.file("calls.dat.names").c_str(), &index), NAME_INDEX_READY);
    name_query query;
    fold_name((const unsigned char *)rare, (int)strlen(rare), query.last, NAME_ENTRY_LAST_WIDTH);
    memset(query.first, ' ', sizeof query.first);
    query.first_length = 0;
    find_matches matches;
    find_name(&directory, &index, &query, &matches);
    close_name_index(&directory, &index);
    EXPECT_EQ(matches.count, strcmp(rare, "SURNAMEZZ") == 0 ? 3 : 0);
    EXPECT_LE(fake.read_at_count, 2 + 12 + 1);
  }

  // The same directory with a trailer added is another directory.
  std::string longer = bytes + credit_trailer_for("Listings");
  scratch.write("longer.dat", longer);
  scratch.write("longer.dat.names", name_index_for(bytes));
  lookup other;
  start_lookup(&other, &guard, fake.file_open_read(scratch.file("longer.dat").c_str()), (int64_t)longer.size());
  name_index index;
  EXPECT_EQ(open_name_index(&other, scratch.file("longer.dat.names").c_str(), &index), NAME_INDEX_OUT_OF_DATE);
  EXPECT_EQ(open_name_index(&other, scratch.file("nothing.names").c_str(), &index), NAME_INDEX_MISSING);
  end_lookup(&other);
  end_lookup(&directory);
}

}  // namespace

namespace {

// Counts at the edges of the first block and of each doubling step, with
// entries after the name and without.
TEST(NameSearch, CountsEveryMatchBeyondTheFirstBlock) {
  for (int n : {1, 31, 32, 33, 63, 64, 65, 96, 97, 200}) {
    for (bool more_after : {false, true}) {
      SCOPED_TRACE(std::to_string(n) + (more_after ? " then others" : " last"));
      std::string bytes;
      for (int i = 0; i < n + (more_after ? 5 : 0); i++) {
        std::string call = std::string("W1") + (char)('A' + i / 26 % 26) + (char)('A' + i % 26);
        bytes += record_for_call(call, {{FIELD_LAST_NAME, i < n ? "SAME" : "ZED"}, {FIELD_FIRST_NAME, "X"}});
      }
      ScratchDir scratch(false);
      scratch.write("calls.dat", bytes);
      scratch.write("calls.dat.names", name_index_for(bytes));
      FakePlatform fake;
      read_guard guard = {&fake, 0, {0}};
      lookup directory;
      start_lookup(&directory, &guard, fake.file_open_read(scratch.file("calls.dat").c_str()), (int64_t)bytes.size());
      name_index index;
      ASSERT_EQ(open_name_index(&directory, scratch.file("calls.dat.names").c_str(), &index), NAME_INDEX_READY);
      name_query query;
      fold_name((const unsigned char *)"same", 4, query.last, NAME_ENTRY_LAST_WIDTH);
      memcpy(query.first, "X          ", sizeof query.first);
      query.first_length = 1;
      find_matches matches;
      find_name(&directory, &index, &query, &matches);
      EXPECT_EQ(matches.count, n);
      EXPECT_EQ(matches.shown, n < FIND_SHOWN_MAX ? n : FIND_SHOWN_MAX);
      close_name_index(&directory, &index);
      end_lookup(&directory);
    }
  }
}

}  // namespace
