/*
 * Builds small directory files and the indexes beside them in memory, damages them in one known
 * way at a time, and compares what the checker reports with the expected text. record_for makes
 * one clean record, and the tests join such records, with or without a trailer, into whole files.
 * For the directory alone, check_file writes the bytes to a scratch folder, runs the check and
 * returns the report with the folder's path removed. The index tests do the same inside their own
 * loops, since they write further files first. Record, entry and fence numbers in the reports all
 * count from 0.
 */
#include "tools/vxdir/directory_check.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "directory/call_index.h"
#include "directory/credit_trailer.h"
#include "directory/name_index.h"
#include "directory/record.h"
#include "testing/records.h"
#include "testing/scratch_dir.h"
#include "testing/vxdir_test_files.h"

// A clean record for the call fields given as bytes 0-5.
static std::string record_for(const std::string &call_fields) {
  // Blanks are the filler, so a field that a test leaves alone reads as empty.
  std::string record(RECORD_SIZE, ' ');
  // The fields given must be exactly six bytes. replace swaps six bytes for however many it is
  // handed, so a shorter text would shift every later field and the line end.
  record.replace(0, 6, call_fields);
  record.replace(FIELD_LAST_NAME.offset, 6, "PUBLIC");
  record[FIELD_LINE_END.offset] = '\r';
  record[FIELD_LINE_END.offset + 1] = '\n';
  return record;
}

// One record and a fragment of the complaint expected. The fragment is searched for inside the
// message, so the wording around it can change without breaking the test.
struct record_case {
  std::string record;
  const char *says;  // nullptr: clean
};

TEST(CheckRecord, KeysAndBytesTheLookupCannotUse) {
  // Each of these starts out clean and gets a single bad byte, so a complaint can only come from
  // that byte.
  std::string with_cr = record_for(" W1XY "), with_eof = record_for(" W1XY "), with_zero = record_for(" W1XY ");
  with_cr[50] = '\r';
  with_eof[100] = '\x1A';
  with_zero[FIELD_CITY.offset] = '\0';
  std::string no_line_end = record_for(" W1XY ");
  // Only the LF is overwritten. The CR before it stays, and the message still names both bytes as
  // a pair.
  no_line_end[FIELD_LINE_END.offset + 1] = ' ';
  std::string zero_in_suffix = record_for(" W1X  ");
  // The zero replaces a blank of the suffix, right after the X. The complaint expected is the byte
  // and its offset, not a bad key.
  zero_in_suffix[4] = '\0';
  const record_case cases[] = {
      {record_for(" W1XY "), nullptr},
      {record_for("KZ1XYZ"), nullptr},
      {record_for(" w1xy "), nullptr},  // the search folds case
      {record_for("W 1XY "), "key is not one"},  // prefix left-aligned
      {record_for("  1XY "), "key is not one"},  // no prefix
      {record_for(" W1X Z"), "key is not one"},  // space inside the call
      {record_for(" W1   "), "key is not one"},  // no suffix
      {record_for(" WX1Y "), "key is not one"},  // letter where the digit goes
      {record_for("K11XY "), "key is not one"},  // digit in the prefix
      {zero_in_suffix, "byte 00h at offset 4"},
      {with_cr, "byte 0Dh at offset 50"},
      {with_eof, "byte 1Ah at offset 100"},
      {with_zero, "byte 00h at offset 77"},
      {no_line_end, "bytes 127-128 are not CR LF"},
  };
  for (const record_case &c : cases) {
    // Starts as an empty string so that it can be printed even when the check leaves it untouched
    // for a clean record.
    char why[160] = "";
    int clean = check_record((const unsigned char *)c.record.data(), why, sizeof why);
    EXPECT_EQ(clean, c.says == nullptr) << c.record.substr(0, 6) << ": " << why;
    if (c.says) {
      EXPECT_NE(std::string(why).find(c.says), std::string::npos) << why;
    }
  }
}

// What check says of a directory with no index beside it, as these are.
static const std::string no_index =
    "d.dir: no name index beside it: find cannot answer a name\n"
    "d.dir: no call index beside it: find reads a pattern's every prefix\n";

// Writes the bytes as d.dir with nothing beside it, so each report that comes back ends in the two
// no_index lines. A missing places file adds no line and no fault, as the exact comparisons in the
// tests below show.
static long check_file(const std::string &bytes, std::string *report) {
  ScratchDir folder(false);
  write_file(folder.file("d.dir"), bytes);
  FILE *out = tmpfile();
  long faults = check_directory(folder.file("d.dir").c_str(), out);
  // The stream was just written to. Going back to the start is required before reading from it,
  // and also puts the read at the report's first byte.
  rewind(out);
  char buffer[8192];
  // The read stops at the buffer's size, so a report over 8192 bytes would come back cut and fail
  // an exact comparison.
  size_t got = fread(buffer, 1, sizeof buffer, out);
  fclose(out);
  *report = std::string(buffer, got);
  // Reports name the file; drop its folder so the tests can compare.
  std::string prefix = folder.file("");
  // Each pass removes one occurrence and searches again from the start, which ends because the
  // text gets shorter. This relies on the prefix not being empty: find would return 0 for an empty
  // one without end.
  for (size_t at; (at = report->find(prefix)) != std::string::npos;) report->erase(at, prefix.size());
  return faults;
}

TEST(CheckDirectory, CleanFileAndEmptyFile) {
  std::string report;
  // The order is by digit, then suffix, and the prefix counts last: 0QQQ, 1XYZ, 1ZZZ, 2QZ. Sorted
  // as plain text these four would stand differently.
  EXPECT_EQ(check_file(record_for(" W0QQQ") + record_for("KZ1XYZ") + record_for(" W1ZZZ") + record_for(" N2QZ "),
                       &report),
            0);
  EXPECT_EQ(report, "d.dir: 4 records, no faults\n" + no_index);
  EXPECT_EQ(check_file("", &report), 0);
  EXPECT_EQ(report, "d.dir: 0 records, no faults\n" + no_index);
}

TEST(CheckDirectory, OrderDuplicatesAndPartialRecord) {
  std::string report;
  // Four whole records and one short of its CR LF. 1AA after 1AB is out of order, the next 1AA
  // repeats it, and the lower-case one repeats it again because case is folded. The 127 bytes left
  // over are the fourth fault.
  std::string bytes = record_for(" W1AB ") + record_for(" W1AA ") + record_for(" W1AA ") + record_for(" w1aa ") +
                      record_for(" N2QZ ").substr(0, 127);
  EXPECT_EQ(check_file(bytes, &report), 4);
  EXPECT_EQ(report,
            "d.dir: record 1: ' W1AA ': key sorts before record 0\n"
            "d.dir: record 2: ' W1AA ': same key as record 1\n"
            "d.dir: record 3: ' w1aa ': same key as record 2\n"
            "d.dir: record 4: only 127 of 129 bytes: the file length is not a whole number of records\n"
            "d.dir: 4 records, 4 faults\n" + no_index);
}

// A whole, undamaged credit trailer is reported with its text; any other
// bytes after the last record are the partial record they always were.
TEST(CheckDirectory, ACreditTrailerIsReportedAndIsNoFault) {
  const std::string trailer = credit_trailer_for("Listings from the FCC licence database of 12/20/2026");
  std::string damaged = trailer;
  // One flipped bit keeps the length as it was, so the trailer has to be refused for its contents
  // and not its size.
  damaged[trailer.size() - 1] ^= 0x01;
  const std::string two = record_for(" W1AA ") + record_for(" W1AB ");
  const std::string credit_line = "d.dir: credit trailer: \"Listings from the FCC licence database of 12/20/2026\"\n";
  // The text is 52 characters and the whole trailer 65 bytes, which is the number the damaged case
  // reports. One newline after a good trailer makes it 66 and a fault too: the trailer must be the
  // very end of the file. A trailer with no records before it is accepted.
  const struct {
    std::string bytes;
    long faults;
    std::string report;
  } cases[] = {
      {two + trailer, 0, credit_line + "d.dir: 2 records, no faults\n"},
      {trailer, 0, credit_line + "d.dir: 0 records, no faults\n"},
      {two + damaged, 1,
       "d.dir: record 2: only 65 of 129 bytes: the file length is not a whole number of records\n"
       "d.dir: 2 records, 1 fault\n"},
      {two + trailer + "\n", 1,
       "d.dir: record 2: only 66 of 129 bytes: the file length is not a whole number of records\n"
       "d.dir: 2 records, 1 fault\n"},
  };
  for (const auto &c : cases) {
    std::string report;
    EXPECT_EQ(check_file(c.bytes, &report), c.faults);
    EXPECT_EQ(report, c.report + no_index);
  }
}

// Under the second trailer byte 105 is a country: blank or Canadian, and
// the Canadian records are counted. Under any other it means nothing.
TEST(CheckDirectory, TheSecondTrailerMakesByte105ACountry) {
  const std::string text = "Listings from the FCC licence database and ISED's amateur list";
  // The same text is used for both kinds of trailer in this test, so the kind alone decides
  // whether byte 105 is looked at.
  const std::string marks = credit_trailer_for(text, TRAILER_COUNTRY_MARKS);
  canadian_entry entry = {"VE3ABC", "Marie Tremblay", "12 Elm St", "Ottawa", "ON", "K1A0B1", "A"};
  std::string odd = record_for(" W1AB ");
  odd[FIELD_COUNTRY.offset] = 'X';
  // Digit 3 puts the Canadian call after both W1 calls, so the file is in order and the X is the
  // only thing to complain of.
  const std::string records = record_for(" W1AA ") + odd + canadian_record(entry);
  std::string report;
  // The record marked X is a fault and is left out of the Canadian count, which stays at 1 for the
  // three records.
  EXPECT_EQ(check_file(records + marks, &report), 1);
  EXPECT_EQ(report,
            "d.dir: record 1: ' W1AB ': byte 105 is neither blank nor C, the trailer's mark of a Canadian record\n"
            "d.dir: credit trailer: \"" + text + "\"\n"
            "d.dir: its records mark their country: 1 Canadian, listed in their own shape\n"
            "d.dir: 3 records, 1 fault\n" +
                no_index);
  // Identical records under the other trailer: the X is no fault now and no line counts the
  // countries.
  EXPECT_EQ(check_file(records + credit_trailer_for(text), &report), 0);
  EXPECT_EQ(report, "d.dir: credit trailer: \"" + text + "\"\nd.dir: 3 records, no faults\n" + no_index);
}

TEST(CheckDirectory, ShowsTheFirstFaultsOnly) {
  std::string bytes;
  // WX1Y has a letter where the digit goes. With 20 faults shown this makes 25 records, giving 25
  // bad keys and 24 repeats, 49 faults in all.
  for (int i = 0; i < CHECK_FAULTS_SHOWN + 5; i++) bytes += record_for(" WX1Y ");
  std::string report;
  // One bad key each, and every record after the first repeats the key.
  EXPECT_EQ(check_file(bytes, &report), 2 * (CHECK_FAULTS_SHOWN + 5) - 1);
  // 49 faults less the 20 shown leaves 29. The total returned still counts those that are not
  // printed.
  EXPECT_NE(report.find("d.dir: 29 more faults not shown\n"), std::string::npos) << report;
  // The four lines besides the faults are the one for faults not shown, the closing line and the
  // two about missing indexes.
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), CHECK_FAULTS_SHOWN + 4);
}

TEST(CheckDirectory, UnreadableFile) {
  // Has to exist before the call so that it catches the message. An unreadable file is told there,
  // with -1 returned, and not as a fault in the report.
  message_catcher messages;
  EXPECT_EQ(check_directory("/nonexistent/d.dir", stdout), -1);
  EXPECT_NE(messages.text().find("/nonexistent/d.dir: No such file"), std::string::npos);
}

// An index for `directory` of the entries given, as "LAST/FIRST/record",
// its header naming the directory, or `count` entries when it is not -1.
static std::string index_for(const std::string &directory, const std::vector<std::string> &entries,
                             long count = -1) {
  // The entries are written in the order given and with the record numbers given, with no sorting
  // or checking, so a test can build an index that is wrong in just one respect while its header
  // is still valid.
  name_index_header header;
  header.directory_length = directory.size();
  size_t tail = (size_t)directory_tail_offset((int64_t)directory.size());
  // The header ties the index to its directory by length and by a CRC of the bytes from the tail
  // offset to the end. Both are taken from the directory passed in, so an index made for one
  // directory can be laid beside another.
  header.tail_crc = credit_crc32((const unsigned char *)directory.data() + tail, (int)(directory.size() - tail));
  header.entry_count = (uint32_t)(count < 0 ? (long)entries.size() : count);
  unsigned char bytes[NAME_INDEX_HEADER_SIZE];
  encode_name_index_header(&header, bytes);
  // Built with an explicit length because the encoded bytes are binary, and a zero among them
  // would end a plain C string early.
  std::string index((const char *)bytes, sizeof bytes);
  for (const std::string &text : entries) {
    // For "ROE/ANN/1" the slashes are at 3 and 7, so the last name takes 3 bytes and the first
    // name 3. For "PUBLIC//0" they are at 6 and 7 and the first name is empty.
    size_t slash = text.find('/'), second = text.find('/', slash + 1);
    name_entry entry;
    // Names are padded with blanks, so this must come before the copies. It also fills the record
    // number, which is therefore set afterwards.
    memset(&entry, ' ', sizeof entry);
    memcpy(entry.last, text.data(), slash);
    memcpy(entry.first, text.data() + slash + 1, second - slash - 1);
    entry.record = (uint32_t)std::stoul(text.substr(second + 1));
    unsigned char encoded[NAME_ENTRY_SIZE];
    encode_name_entry(&entry, encoded);
    index.append((const char *)encoded, sizeof encoded);
  }
  return index;
}

// A damaged index, or one of another directory, is a fault of the check,
// named by the index's file and, for an entry, its number.
TEST(CheckDirectory, TheNameIndexBesideItAgainstItsRecords) {
  std::string roe = record_for(" W1AB ");
  // Padded to six bytes to wipe out all of PUBLIC and keep the record's length.
  roe.replace(FIELD_LAST_NAME.offset, 6, "ROE   ");
  roe.replace(FIELD_FIRST_NAME.offset, 3, "ANN");
  const std::string directory = record_for(" W1AA ") + roe + record_for(" W2AA ");
  // Sorted by last name, then first name, then record. The two PUBLIC entries have equal names and
  // differ only in their record, which is what keeps them from being duplicates.
  const std::vector<std::string> good = {"PUBLIC//0", "PUBLIC//2", "ROE/ANN/1"};
  std::string clean = index_for(directory, good);
  // Under the second trailer a Canadian record has its own names.
  canadian_entry marie = {"VE3ABC", "Marie Tremblay", "12 Elm St", "Ottawa", "ON", "K1A0B1", "A"};
  const std::string canadian = record_for(" W1AA ") + canadian_record(marie) +
                               credit_trailer_for("Listings of two countries", TRAILER_COUNTRY_MARKS);
  // A Canadian club's name marked as cut to its field: its words past the
  // cut, from ISED's list, are entries of their own. Not so for a name
  // not marked so.
  canadian_entry club = {"VE3OAR", "Ottawa Amateur Radio Club of the Reg", "", "Ottawa", "ON", "K1A0B1", "A"};
  club.club = 1;
  std::string club_record = canadian_record(club);
  // Has to be built before the cut mark is set in club_record below, since the two directories are
  // to differ in that mark.
  const std::string not_marked = record_for(" W1AA ") + club_record +
                                 credit_trailer_for("Listings of two countries", TRAILER_COUNTRY_MARKS);
  club_record[CA_FIELD_NAME_CUT.offset] = CA_NAME_CUT;
  const std::string cut_club = record_for(" W1AA ") + club_record +
                               credit_trailer_for("Listings of two countries", TRAILER_COUNTRY_MARKS);
  // REGION is entry 7 counting from 0. The name in the record stops at "Reg", so this word can be
  // accepted only for the record marked as cut. The same list serves both cases.
  const std::vector<std::string> club_entries = {"AMATEUR/~/1", "CLUB/~/1",   "OF/~/1",
                                                 "OTTAWA/~/1",  "PUBLIC//0",  "RADIO/~/1",
                                                 "REG/OTTAWAAMATE/1",       "REGION/~/1", "THE/~/1",
                                                 "THEREG/OTTAWAAMATE/1"};
  std::string bad_magic = clean, bad_crc = clean;
  bad_magic[0] = 'X';
  std::string earlier = clean;
  // Only the first eight bytes change, and the report expected is the one about an index out of
  // date, not the one for a foreign magic.
  earlier.replace(0, 8, "VXNAMES1");
  // Changes the count without renewing the header's CRC, so the header is refused before its count
  // is compared with the file's size.
  bad_crc[NAME_INDEX_COUNT_OFFSET] ^= 1;
  // Each case pairs a directory with an index and names the message expected. The last one adds a
  // fourth record to the directory: the index was made for three, and 3 times 129 gives the 387
  // bytes in its message.
  const struct {
    const char *what;
    std::string directory, index;
    const char *says;  // nullptr: clean
  } cases[] = {
      {"clean", directory, clean, nullptr},
      {"Canadian", canadian, index_for(canadian, {"MARIE/~/1", "PUBLIC//0", "TREMBLAY/MARIE/1"}), nullptr},
      {"a cut club's word", cut_club, index_for(cut_club, club_entries), nullptr},
      {"a word past a name not a club's", not_marked, index_for(not_marked, club_entries),
       "d.dir.names: entry 7: 'REGION' '~' is not a name of record 1 ('VE3OAR')"},
      {"an earlier layout's", directory, earlier,
       "d.dir.names: out of date: an index of an earlier vxdir, whose names find no longer matches; rebuild"},
      {"the magic", directory, bad_magic, "d.dir.names: not a name index: its header's magic, CRC or zero bytes"},
      {"the header's CRC", directory, bad_crc, "d.dir.names: not a name index"},
      {"cut short", directory, clean.substr(0, clean.size() - 1),
       "d.dir.names: 136 bytes, but its header counts 3 entries, 137 bytes"},
      {"an entry missing", directory, index_for(directory, {"PUBLIC//0", "ROE/ANN/1"}),
       "d.dir.names: 2 entries, but the directory's records give 3"},
      {"out of order", directory, index_for(directory, {"PUBLIC//0", "ROE/ANN/1", "PUBLIC//2"}),
       "d.dir.names: entry 2: sorts before entry 1"},
      {"twice", directory, index_for(directory, {"PUBLIC//0", "PUBLIC//0", "ROE/ANN/1"}),
       "d.dir.names: entry 1: the same as entry 0"},
      {"past the last record", directory, index_for(directory, {"PUBLIC//0", "PUBLIC//2", "PUBLIC//3"}),
       "d.dir.names: entry 2: record 3, past the directory's last"},
      {"another record's name", directory, index_for(directory, {"PUBLIC//0", "PUBLIC//1", "PUBLIC//2"}),
       "d.dir.names: entry 1: 'PUBLIC' '' is not a name of record 1 (' W1AB ')"},
      {"another directory", directory + record_for(" W3AA "), clean,
       "d.dir.names: built from another directory: of 387 bytes ending in CRC "},
  };
  // A new folder for each case, so no file of an earlier case can lie beside this one's directory.
  for (const auto &c : cases) {
    ScratchDir folder(false);
    write_file(folder.file("d.dir.names"), c.index);
    FILE *out = tmpfile();
    write_file(folder.file("d.dir"), c.directory);
    long faults = check_directory(folder.file("d.dir").c_str(), out);
    rewind(out);
    char buffer[8192];
    // fread is an argument of the constructor, so the buffer is filled before the string copies
    // from it.
    std::string report(buffer, fread(buffer, 1, sizeof buffer, out));
    fclose(out);
    std::string prefix = folder.file("");
    for (size_t at; (at = report.find(prefix)) != std::string::npos;) report.erase(at, prefix.size());
    if (!c.says) {
      EXPECT_EQ(faults, 0) << report;
      // Worked out from the index's own size: what follows the header, divided by the size of an
      // entry, which is 3 for the clean index of 137 bytes.
      std::string entries = std::to_string((c.index.size() - NAME_INDEX_HEADER_SIZE) / NAME_ENTRY_SIZE);
      EXPECT_NE(report.find("d.dir.names: " + entries + " entries, no faults\n"), std::string::npos)
          << c.what << ": " << report;
    } else {
      // Just more than zero, because one piece of damage can lead to several faults. The message
      // below is what tells the cases apart.
      EXPECT_GT(faults, 0) << c.what;
      EXPECT_NE(report.find(c.says), std::string::npos) << c.what << ": " << report;
    }
  }
}

// The call index: each record's key bytes once, in call order, its fence
// each block's first call; one of another directory, or damaged, is a
// fault named by its file and, for an entry, its number.
TEST(CheckDirectory, TheCallIndexBesideItAgainstItsRecords) {
  // The 429 calls alternate between KA1 and W1, with suffixes AA, AB, AC and on. The directory is
  // in key order, where the suffix comes before the prefix, but the index is in call order, so all
  // the KA calls come before the W calls. Entry 5 is therefore KA1AK, which is record 10.
  std::string directory;
  // More records than a block holds, so the fence has two texts.
  for (int i = 0; i < CALL_BLOCK_ENTRIES + 20; i++) {
    // Begins with a string so that each + appends a letter. Two chars added together would give a
    // number instead.
    std::string suffix = std::string(1, (char)('A' + i / 26 % 26)) + (char)('A' + i % 26) + " ";
    directory += record_for(std::string(i % 2 ? " W" : "KA") + "1" + suffix);
  }
  // record_for takes the key's bytes as they stand: sorted by key here.
  std::vector<std::string> records;
  for (size_t at = 0; at < directory.size(); at += RECORD_SIZE) records.push_back(directory.substr(at, RECORD_SIZE));
  // Compares the digit and suffix first and the prefix only on a tie, the order in which the
  // directory must stand for the check to find no fault.
  std::sort(records.begin(), records.end(), [](const std::string &a, const std::string &b) {
    return a.substr(2, 4) + a.substr(0, 2) < b.substr(2, 4) + b.substr(0, 2);
  });
  directory.clear();
  for (const std::string &r : records) directory += r;
  // Taken after the records are put back together, so the record numbers it holds are those of the
  // sorted file.
  const std::string clean = call_index_for(directory);
  // The entries start right after the header, and the fence texts follow the last entry. The
  // offsets below count on that layout.
  const size_t entries = NAME_INDEX_HEADER_SIZE;
  std::string swapped = clean, other_key = clean, twice = clean, past = clean, fence = clean;
  // Entries 3 and 4 change places; entry 5 holds another key; entry 6
  // names entry 7's record; entry 8 a record past the last; the second
  // fence text is not its block's first call.
  swapped.replace(entries + 3 * CALL_ENTRY_SIZE, 2 * CALL_ENTRY_SIZE,
                  clean.substr(entries + 4 * CALL_ENTRY_SIZE, CALL_ENTRY_SIZE) +
                      clean.substr(entries + 3 * CALL_ENTRY_SIZE, CALL_ENTRY_SIZE));
  // Byte 5 of the entry is the last of its key, a blank in KA1AK, so the entry reads KA1AKQ while
  // still pointing at record 10.
  other_key[entries + 5 * CALL_ENTRY_SIZE + 5] = 'Q';
  // The fault is expected at entry 7, the second to name the record, though it is entry 6 that was
  // changed.
  twice.replace(entries + 6 * CALL_ENTRY_SIZE + CALL_ENTRY_RECORD_OFFSET, 4,
                clean.substr(entries + 7 * CALL_ENTRY_SIZE + CALL_ENTRY_RECORD_OFFSET, 4));
  // The number is stored low byte first, so these four bytes are 65535. The length is given
  // because the text holds zeros.
  past.replace(entries + 8 * CALL_ENTRY_SIZE + CALL_ENTRY_RECORD_OFFSET, 4, std::string("\xff\xff\0\0", 4));
  // The file's last byte is the last of fence 1. A block holds 409 entries, so that fence stands
  // for entry 409, whose call has a blank there.
  fence[fence.size() - 1] = 'Z';
  // The magic case uses a whole, valid name index of the same directory, so it is refused for its
  // kind and not for damage. The file cut short by one byte is 4333 bytes long where the header's
  // 429 entries need 4334.
  const struct {
    const char *what;
    std::string directory, index;
    const char *says;  // nullptr: clean
  } cases[] = {
      {"clean", directory, clean, nullptr},
      {"cut short", directory, clean.substr(0, clean.size() - 1), "d.dir.calls: 4333 bytes, but its header counts 429 entries, 4334 bytes"},
      {"the magic", directory, name_index_for(directory), "d.dir.calls: not a call index"},
      {"out of order", directory, swapped, "d.dir.calls: entry 4: sorts before entry 3"},
      {"another key", directory, other_key, "d.dir.calls: entry 5: 'KA1AKQ' is not the key of record 10 ('KA1AK ')"},
      {"a record twice", directory, twice, "d.dir.calls: entry 7: record "},
      {"past the last record", directory, past, "d.dir.calls: entry 8: record 65535, past the directory's last"},
      {"the fence", directory, fence, "d.dir.calls: fence 1 is "},
      {"another directory", directory + record_for(" W9ZZ "), clean, "d.dir.calls: built from another directory"},
  };
  for (const auto &c : cases) {
    ScratchDir folder(false);
    write_file(folder.file("d.dir"), c.directory);
    write_file(folder.file("d.dir.calls"), c.index);
    FILE *out = tmpfile();
    long faults = check_directory(folder.file("d.dir").c_str(), out);
    rewind(out);
    char buffer[8192];
    std::string report(buffer, fread(buffer, 1, sizeof buffer, out));
    fclose(out);
    std::string prefix = folder.file("");
    for (size_t at; (at = report.find(prefix)) != std::string::npos;) report.erase(at, prefix.size());
    if (!c.says) {
      EXPECT_EQ(faults, 0) << report;
      // 429 is a full block of 409 entries and the 20 beyond it.
      EXPECT_NE(report.find("d.dir.calls: 429 entries, no faults\n"), std::string::npos) << c.what << ": " << report;
    } else {
      EXPECT_GT(faults, 0) << c.what;
      EXPECT_NE(report.find(c.says), std::string::npos) << c.what << ": " << report;
    }
  }
}

// A directory large enough that its names are checked in threads, each a
// share of its records: the same report as one record after another, a
// fault in any share told at its own entry.
TEST(CheckDirectory, ALargeDirectoryWithBothIndexes) {
  std::string directory;
  // Digit outside and suffix inside, which produces the records already in key order. Four digits
  // by 17,576 suffixes make 70,304 records. As they share one prefix and one name, entry n of
  // either index belongs to record n.
  for (char digit = '0'; digit < '4'; digit++)
    for (int i = 0; i < 26 * 26 * 26; i++)
      directory += record_for(std::string(" W") + digit + (char)('A' + i / 676) + (char)('A' + i / 26 % 26) +
                              (char)('A' + i % 26));
  const long records = (long)(directory.size() / RECORD_SIZE);
  const std::string names = name_index_for(directory), calls = call_index_for(directory);
  // Record 5 named otherwise than its entry; record 60,000's call index
  // entry holds a key of no record.
  std::string renamed = directory;
  // The file's length is unchanged and record 5 lies far from the tail that the CRC covers, so
  // both indexes still pass as belonging to this directory. The fault has to be found by comparing
  // the entry with its record.
  renamed.replace(5 * RECORD_SIZE + FIELD_LAST_NAME.offset, 6, "ROE   ");
  std::string other_key = calls;
  // Replaces the W of the call, so the entry still points at record 60000 but no longer has its
  // key. Neither index is rebuilt, so the name index must stay without faults here.
  other_key[NAME_INDEX_HEADER_SIZE + 60000 * CALL_ENTRY_SIZE + CALL_ENTRY_KEY_OFFSET + 1] = 'Q';
  const std::string count = std::to_string(records);
  // Several texts for each case, so that a fault in one file is also shown not to spoil the result
  // for another.
  const struct {
    const char *what;
    std::string directory, calls;
    std::vector<std::string> says;
  } cases[] = {
      {"clean", directory, calls,
       {"d.dir: " + count + " records, no faults\n", "d.dir.names: " + count + " entries, no faults\n",
        "d.dir.calls: " + count + " entries, no faults\n"}},
      {"a name", renamed, calls,
       {"d.dir.names: entry 5: 'PUBLIC' '' is not a name of record 5 (' W0AAF')\n", "d.dir.names: 1 fault\n",
        "d.dir.calls: " + count + " entries, no faults\n"}},
      {"a key", directory, other_key, {"d.dir.names: " + count + " entries, no faults\n", "is not the key of record 60000"}},
  };
  for (const auto &c : cases) {
    ScratchDir folder(false);
    write_file(folder.file("d.dir"), c.directory);
    write_file(folder.file("d.dir.names"), names);
    write_file(folder.file("d.dir.calls"), c.calls);
    FILE *out = tmpfile();
    check_directory(folder.file("d.dir").c_str(), out);
    rewind(out);
    char buffer[8192];
    std::string report(buffer, fread(buffer, 1, sizeof buffer, out));
    fclose(out);
    std::string prefix = folder.file("");
    for (size_t at; (at = report.find(prefix)) != std::string::npos;) report.erase(at, prefix.size());
    // The texts are searched for one by one, in no set order. The number of faults in the damaged
    // name index is pinned by its own closing line.
    for (const std::string &text : c.says) EXPECT_NE(report.find(text), std::string::npos) << c.what << ": " << report;
  }
}
