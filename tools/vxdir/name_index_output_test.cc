// The name index every build writes beside its directory: its entries, in
// their order, and the directory it names; the same however little memory
// sorts it.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "directory/credit_trailer.h"
#include "directory/name_index.h"
#include "directory/record.h"
#include "testing/ised_rows.h"
#include "testing/licence_rows.h"
#include "testing/scratch_dir.h"
#include "testing/vxdir_test_files.h"
#include "tools/vxdir/directory_check.h"
#include "tools/vxdir/table_build.h"
#include "tools/vxdir/uls_build.h"

static std::string trimmed(const unsigned char *bytes, int n) {
  while (n > 0 && bytes[n - 1] == ' ') n--;
  return std::string((const char *)bytes, (size_t)n);
}

// The index beside `directory` as "LAST/FIRST/record" lines, after
// checking that its header names the directory as it is.
static std::vector<std::string> index_of(const std::string &directory) {
  std::string bytes = read_file(directory + ".names"), named = read_file(directory);
  name_index_header header;
  EXPECT_EQ(decode_name_index_header((const unsigned char *)bytes.data(), (long)bytes.size(), &header), 1);
  EXPECT_EQ((int64_t)bytes.size(), name_index_length(header.entry_count));
  EXPECT_EQ(header.directory_length, named.size());
  size_t tail = (size_t)directory_tail_offset((int64_t)named.size());
  EXPECT_EQ(header.tail_crc, credit_crc32((const unsigned char *)named.data() + tail, (int)(named.size() - tail)));
  std::vector<std::string> entries;
  for (size_t at = NAME_INDEX_HEADER_SIZE; at + NAME_ENTRY_SIZE <= bytes.size(); at += NAME_ENTRY_SIZE) {
    name_entry entry;
    decode_name_entry((const unsigned char *)bytes.data() + at, NAME_ENTRY_SIZE, &entry);
    entries.push_back(trimmed(entry.last, NAME_ENTRY_LAST_WIDTH) + "/" + trimmed(entry.first, NAME_ENTRY_FIRST_WIDTH) +
                      "/" + std::to_string(entry.record));
  }
  return entries;
}

static std::string check_report(const std::string &directory, long *faults) {
  FILE *out = tmpfile();
  *faults = check_directory(directory.c_str(), out);
  rewind(out);
  char buffer[8192];
  size_t got = fread(buffer, 1, sizeof buffer, out);
  fclose(out);
  return std::string(buffer, got);
}

// The calls' digits put the records in the table's order 0-6: a club's
// name gives its whole name, its words joined, and each of its words once,
// marked as found alone (after the people of that last name); a blank
// first name its last name whole, the same name two records in record
// order, no name nothing; the apostrophe and the full stop join.
TEST(NameIndexOutput, TableBuildIndexesPeopleClubsAndBlankFirstNamesInNameOrder) {
  ScratchDir folder(false);
  write_file(folder.file("t.table"),
             "W3AA|JOHN||SMITH||1 ELM ST|TOWN|MA|01101|A|HA|2030-01-01\n"
             "W0AA|||ELM CITY RADIO CLUB||1 ELM ST|TOWN|MA|01101||HV|2030-01-01\n"
             "W5AA|John||Smith||1 ELM ST|TOWN|MA|01101|A|HA|2030-01-01\n"
             "W1AA|mary|r|o'brien||1 ELM ST|TOWN|MA|01101|E|HA|2030-01-01\n"
             "W2AA|||SAMPLE||1 ELM ST|TOWN|MA|01101|E|HA|2030-01-01\n"
             "W4AA|ANN||ST. JOHN||1 ELM ST|TOWN|MA|01101|G|HA|2030-01-01\n"
             "W6AA|||RADIO RADIO CLUB||1 ELM ST|TOWN|MA|01101||HV|2030-01-01\n"
             "W7AA||||||TOWN|MA|01101|G|HA|2030-01-01\n");
  const std::vector<std::string> expected = {
      "CITY/~/0",       "CLUB/~/0",     "CLUB/~/6",     "ELM/~/0",      "ELMCITYRADIOCLUB//0",
      "OBRIEN/MARY/1",  "RADIO/~/0",    "RADIO/~/6",    "RADIORADIOCLUB//6", "SAMPLE//2",
      "SMITH/JOHN/3",   "SMITH/JOHN/5", "STJOHN/ANN/4",
  };
  const std::string directory = folder.file("t.dir");
  // Without a trailer the directory's tail is its last record; with one,
  // the record and the trailer.
  for (const char *credit : {(const char *)nullptr, "Listings from a table of the club's own"}) {
    RealDisk disk;
    ASSERT_EQ(build_from_table(&disk, folder.file("t.table").c_str(), directory.c_str(), credit), 1);
    EXPECT_EQ(index_of(directory), expected);
    long faults;
    std::string report = check_report(directory, &faults);
    EXPECT_EQ(faults, 0) << report;
    EXPECT_NE(report.find(directory + ".names: 13 entries, no faults\n"), std::string::npos) << report;
  }
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"t.dir", "t.dir.calls", "t.dir.names", "t.table"}));
}

// An empty table still gets an index, of no entries, naming the empty
// directory (or the trailer alone).
TEST(NameIndexOutput, ADirectoryOfNoRecordHasAnIndexOfNoEntry) {
  ScratchDir folder(false);
  write_file(folder.file("t.table"), "# nothing yet\n");
  const std::string directory = folder.file("t.dir");
  for (const char *credit : {(const char *)nullptr, "Listings to come"}) {
    RealDisk disk;
    ASSERT_EQ(build_from_table(&disk, folder.file("t.table").c_str(), directory.c_str(), credit), 1);
    EXPECT_EQ(index_of(directory), std::vector<std::string>{});
    long faults;
    std::string report = check_report(directory, &faults);
    EXPECT_EQ(faults, 0) << report;
  }
}

// build-uls indexes the records it writes, a club by the words of its
// name; one entry a run in memory gives the same index as all in memory,
// and leaves nothing beside it.
TEST(NameIndexOutput, BuildUlsIndexesItsRecordsTheSameWhateverTheMemory) {
  ScratchDir folder(false);
  std::string h, e, a;
  person club, cooper, no_first;
  club.first = club.last = "";
  club.entity_name = "EXAMPLE RADIO CLUB";
  cooper.first = "Raymond";
  cooper.last = "Cooper";
  no_first.first = "";
  no_first.last = "VAN DER BERG";
  h += hd("1", "W1CC", "A", "01/01/2020", ""), e += en("1", "W1CC", club), a += am("1", "W1CC", "");
  licence(&h, &e, &a, "2", "K2AB", cooper);
  licence(&h, &e, &a, "3", "N0ZZ", no_first);
  for (int i = 0; i < 30; i++)
    licence(&h, &e, &a, std::to_string(10 + i), "W4A" + std::string(1, (char)('A' + i % 26)) + (char)('A' + i / 26));
  write_zip(folder.file("l_amat.zip"), {{"HD.dat", h}, {"EN.dat", e}, {"AM.dat", a}});
  const std::string directory = folder.file("out.dir");
  std::string built[2];
  for (int small = 0; small < 2; small++) {
    RealDisk disk;
    uls_options options = {0, nullptr, small ? (size_t)1 : (size_t)64 << 20, nullptr};
    ASSERT_EQ(build_from_uls(&disk, folder.file("l_amat.zip").c_str(), nullptr, 0, directory.c_str(), &options), 1);
    built[small] = read_file(directory + ".names");
    long faults;
    std::string report = check_report(directory, &faults);
    EXPECT_EQ(faults, 0) << report;
  }
  EXPECT_EQ(built[1], built[0]);
  // Records in key order: N0ZZ (0), W1CC (1), K2AB (2), then the W4s,
  // all ANN ROE. A blank first name gives the last name whole and each of
  // its words.
  std::vector<std::string> expected = {"BERG/~/0",   "CLUB/~/1",           "COOPER/RAYMOND/2",
                                       "DER/~/0",    "EXAMPLE/~/1",        "EXAMPLERADIOCLUB//1",
                                       "RADIO/~/1"};
  for (int i = 0; i < 30; i++) expected.push_back("ROE/ANN/" + std::to_string(3 + i));
  expected.push_back("VAN/~/0");
  expected.push_back("VANDERBERG//0");
  EXPECT_EQ(index_of(directory), expected);
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"l_amat.zip", "out.dir", "out.dir.calls", "out.dir.names"}));
}

// With ISED's list the Canadian records are indexed as they are read,
// "Given Surname" in one field: by the surname with the given names, and
// by each other word; the check reads them the same way.
TEST(NameIndexOutput, BuildUlsWithIsedsListIndexesTheCanadiansByTheirOwnRule) {
  ScratchDir folder(false);
  std::string h, e, a;
  licence(&h, &e, &a, "1", "K1ABC");
  write_zip(folder.file("l_amat.zip"), {{"HD.dat", h}, {"EN.dat", e}, {"AM.dat", a}});
  ised_values jean;
  jean.call = "VE3ABC";
  jean.first = "Jean";
  jean.surname = "Tremblay";
  write_file(folder.file("amateur_delim.txt"), ised_header_line() + ised_line(jean));
  const std::string directory = folder.file("out.dir");
  RealDisk disk;
  uls_options options = {0, nullptr, 0, nullptr};
  std::string list = folder.file("amateur_delim.txt");
  options.canada_path = list.c_str();
  ASSERT_EQ(build_from_uls(&disk, folder.file("l_amat.zip").c_str(), nullptr, 0, directory.c_str(), &options), 1);
  // K1ABC (0) sorts before VE3ABC (1).
  EXPECT_EQ(index_of(directory), (std::vector<std::string>{"JEAN/~/1", "ROE/ANN/0", "TREMBLAY/JEAN/1"}));
  long faults;
  std::string report = check_report(directory, &faults);
  EXPECT_EQ(faults, 0) << report;
}
