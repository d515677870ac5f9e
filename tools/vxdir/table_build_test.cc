/*
 * Tests the conversion of single table lines first, against expected record bytes and error texts,
 * then whole builds on real files. Each build test works in a scratch folder and looks at the
 * bytes written, the messages caught and the list of files left. Where a build has to fail with a
 * directory already there, that directory holds a marker text, so that any change to it shows.
 */
#include "tools/vxdir/table_build.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "directory/credit_trailer.h"
#include "directory/record.h"
#include "testing/records.h"
#include "testing/scratch_dir.h"
#include "testing/vxdir_test_files.h"

// A record has no NUL at its end, so the length is given and all RECORD_SIZE bytes are compared.
static std::string record_text(const unsigned char *record) { return std::string((const char *)record, RECORD_SIZE); }

// The command's build, on the machine's files.
static int build_table(const char *table, const char *output, const char *credit) {
  RealDisk disk;
  return build_from_table(&disk, table, output, credit);
}

TEST(TableLine, FillsEveryField) {
  // The spaces at both ends of the line and around the first two fields have to be gone from the
  // record.
  const std::string line = " KZ1XYZ | JOHN |Q|PUBLIC|JR|12 ELM ST|SPRINGFIELD|MA|01101|A|HV|2045-03-15 ";
  unsigned char record[RECORD_SIZE];
  char error[256] = "";
  ASSERT_EQ(table_line_to_record(line.data(), line.size(), record, error, sizeof error), 1) << error;
  EXPECT_EQ(record_text(record), kz1xyz_record_bytes());
}

TEST(TableLine, OneLetterPrefixAndEmptyFields) {
  // Ten separators put HA in the eleventh field, and the one after it leaves the twelfth, the
  // date, empty. The call is in lower case to show that it is stored in capitals.
  const std::string line = "w1xy||||||||||HA|";
  unsigned char record[RECORD_SIZE];
  char error[256] = "";
  ASSERT_EQ(table_line_to_record(line.data(), line.size(), record, error, sizeof error), 1) << error;
  // The one-letter prefix is stored with a space ahead of it, so that the digit stands third, as
  // it does in "KZ1XYZ".
  EXPECT_EQ(record_text(record).substr(0, 6), " W1XY ");
  EXPECT_EQ(record_text(record).substr(FIELD_CODE.offset, 7), "HA     ");  // no date: blank
}

// The line is a std::string because one case holds a NUL byte; `says` needs to be only a part of
// the message.
struct bad_line {
  std::string line;
  const char *says;
};

TEST(TableLine, NamesTheFaultyField) {
  // An array, not a pointer, so that sizeof gives the length past the NUL inside. The 1 taken off
  // below is for the literal's own closing NUL.
  static const char nul_line[] = "W1XY|JO\0N|Q|PUBLIC||1 ELM ST|TOWN|MA|01101|A|HA|2030-01-01";
  // Eleven separators and eleven good fields: any call put ahead makes a line of twelve fields
  // with only the call at fault, and one more '|' makes thirteen.
  const std::string good_tail = "|JOHN|Q|PUBLIC||1 ELM ST|TOWN|MA|01101|A|HA|2030-01-01";
  // Each line has a single fault, since the conversion stops at the first one it finds. The byte
  // 1Ah after a good date is reported as a control byte, not as a bad date, because bytes are
  // checked before fields.
  const bad_line cases[] = {
      {"W1XY|JOHN|Q|PUBLIC||1 ELM ST|TOWN|MA|01101|A|HA", "11 fields, expected 12"},
      {"W1XY" + good_tail + "|", "13 fields, expected 12"},
      {"W1" + good_tail, "field 1 (call sign) 'W1' cannot be split"},
      {"1ABC" + good_tail, "not one or two letters ahead of the digit"},
      {"W1A" + good_tail, "too short"},
      {"W1XY|JOHN|Q|PUBLIC||1 ELM ST|TOWN|MA|011011|A|HA|2030-01-01", "field 9 (ZIP) '011011' is 6 characters, at most 5"},
      {"W1XY|JOHN|QR|PUBLIC||1 ELM ST|TOWN|MA|01101|A|HA|2030-01-01", "field 3 (middle initial)"},
      {"W1XY|JOHN|Q|PUBLIC||1 ELM ST|TOWN|MA|01101|A|HA|2023-02-29", "field 12 (date) '2023-02-29'"},
      {"W1XY|JOHN|Q|PUBLIC||1 ELM ST|TOWN|MA|01101|A|HA|01/15/2030", "not a date of the form YYYY-MM-DD"},
      {"W1XY|JOHN|Q|PUBLIC||1 ELM ST|TOWN|MA|01101|A|HA|2030-1-15", "not a date"},
      {"W1XY|JOHN|Q|PUBLIC||1 ELM\rST|TOWN|MA|01101|A|HA|2030-01-01", "control byte 0Dh in field 6 (street)"},
      {"W1XY|JOHN|Q|PUBLIC||1 ELM ST|TOWN|MA|01101|A|HA|2030-01-01\x1A", "control byte 1Ah in field 12 (date)"},
      {std::string(nul_line, sizeof nul_line - 1), "control byte 00h in field 2"},
      {"W1XY|JOHN|Q|PUBLIC||1\tELM ST|TOWN|MA|01101|A|HA|2030-01-01", "control byte 09h"},
      {"W1XY|JOS\xC9|Q|PUBLIC||1 ELM ST|TOWN|MA|01101|A|HA|2030-01-01", "non-ASCII byte C9h in field 2"},
  };
  for (const bad_line &c : cases) {
    unsigned char record[RECORD_SIZE];
    char error[256] = "";
    EXPECT_EQ(table_line_to_record(c.line.data(), c.line.size(), record, error, sizeof error), 0) << c.line;
    EXPECT_NE(std::string(error).find(c.says), std::string::npos) << c.line << "\n  said: " << error;
  }
}

TEST(BuildFromTable, SortsAndTakesCrLfCommentsAndBlankLines) {
  ScratchDir folder(false);
  // The table begins with the call that has to come last, so the order of the output cannot be
  // that of the input. CR LF, LF alone and no line end at all are mixed in one file.
  write_file(folder.file("t.table"),
             "# header\r\n"
             "N2QZ|MARY|R|SAMPLE||48 A LN|ALDERBROOK|NY|12401|E|HA|2031-07-04\r\n"
             "\r\n"
             "   \n"
             "KZ1XYZ|JOHN|Q|PUBLIC|JR|12 ELM ST|SPRINGFIELD|MA|01101|A|HV|2045-03-15\r\n"
             "W1XY|ANN||ROE||2 OAK ST|TOWN|MA|01102|G|HA|2030-01-01");  // no line end at the end
  ASSERT_EQ(build_table(folder.file("t.table").c_str(), folder.file("t.dir").c_str(), nullptr), 1);
  std::string bytes = read_file(folder.file("t.dir"));
  // Three records and nothing more: the comment and the blank lines add none, and without a credit
  // text there is no trailer.
  ASSERT_EQ(bytes.size(), 3u * RECORD_SIZE);
  // Digit first, then the suffix: "1XY  W" sorts before "1XYZKZ".
  EXPECT_EQ(bytes.substr(0, 6), " W1XY ");
  EXPECT_EQ(bytes.substr(RECORD_SIZE, 6), "KZ1XYZ");
  EXPECT_EQ(bytes.substr(2 * RECORD_SIZE, 6), " N2QZ ");
  EXPECT_EQ(bytes.substr(2 * RECORD_SIZE + FIELD_LAST_NAME.offset, 6), "SAMPLE");
  // The build also leaves two files named after the directory, .calls and .names, and no temporary
  // file.
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"t.dir", "t.dir.calls", "t.dir.names", "t.table"}));
}

TEST(BuildFromTable, FaultsNameTheLineAndLeaveTheOldDirectoryAlone) {
  ScratchDir folder(false);
  write_file(folder.file("t.dir"), "old directory");
  write_file(folder.file("t.table"),
             "W1XY|ANN||ROE||2 OAK ST|TOWN|MA|01102|G|HA|2030-01-01\n"
             "# comment\n"
             "w1xy|BOB||ROE||2 OAK ST|TOWN|MA|01102|G|HA|2030-01-01\n"
             "K1ABC|CY||ROE||2 OAK ST|TOWN|MA|01102|G|HA|2030-02-30\n");
  message_catcher messages;
  EXPECT_EQ(build_table(folder.file("t.table").c_str(), folder.file("t.dir").c_str(), nullptr), 0);
  std::string said = messages.text();
  std::string table = folder.file("t.table");
  // Both faults are reported in one run: the date while reading, the repeated call after the sort,
  // which runs over the good lines even when others were faulty.
  EXPECT_NE(said.find(table + ":4: field 12 (date) '2030-02-30'"), std::string::npos) << said;
  EXPECT_NE(said.find(table + ":3: call sign W1XY is already on line 1"), std::string::npos) << said;
  EXPECT_EQ(read_file(folder.file("t.dir")), "old directory");
  // No .calls, .names or temporary file may appear, since the build ends before it opens its
  // output.
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"t.dir", "t.table"}));
}

TEST(BuildFromTable, MissingTableSaysSo) {
  ScratchDir folder(false);
  message_catcher messages;
  EXPECT_EQ(build_table(folder.file("none.table").c_str(), folder.file("t.dir").c_str(), nullptr), 0);
  // The table's path comes first, then the system's own words for the error.
  EXPECT_NE(messages.text().find("none.table: No such file"), std::string::npos) << messages.text();
  EXPECT_TRUE(folder.names().empty());
}

TEST(BuildFromTable, CreditTextEndsTheFileAsItsTrailer) {
  ScratchDir folder(false);
  write_file(folder.file("t.table"), "W1XY|ANN||ROE||2 OAK ST|TOWN|MA|01102|G|HA|2030-01-01\n");
  const char *text = "Listings from the Town club roster of 2026";
  ASSERT_EQ(build_table(folder.file("t.table").c_str(), folder.file("t.dir").c_str(), text), 1);
  std::string bytes = read_file(folder.file("t.dir"));
  // The file is one record, the trailer's fixed part and the text without its NUL; a wrong length
  // in any of them shows here.
  ASSERT_EQ(bytes.size(), RECORD_SIZE + CREDIT_TRAILER_OVERHEAD + strlen(text));
  EXPECT_EQ(bytes.substr(0, 6), " W1XY ");
  char back[CREDIT_TEXT_MAX + 1];
  // The decoder is given only the bytes after the single record, which is where the trailer has to
  // begin.
  ASSERT_EQ(decode_credit_trailer((const unsigned char *)bytes.data() + RECORD_SIZE, (int64_t)bytes.size() - RECORD_SIZE,
                                  back),
            1);
  EXPECT_STREQ(back, text);
}

// A text that cannot be sent as a credit line is refused before anything
// is read or written, and the message says what is wrong with it.
TEST(BuildFromTable, CreditTextThatCannotBeATrailerIsRefused) {
  // One character over the limit, the shortest text that is too long.
  const std::string too_long(CREDIT_TEXT_MAX + 1, 'x');
  const struct {
    std::string text;
    const char *says;
  } cases[] = {
      {"", "--credit text is empty"},
      {too_long, "--credit text is 101 characters, at most 100 fit"},
      {"two\nlines", "--credit text has byte 0Ah at character 4: only printable ASCII can be sent"},
      {"Caf\xc3\xa9 roster", "--credit text has byte C3h at character 4"},
  };
  // Every case gets a folder of its own, so that files left by one cannot affect the next.
  for (const auto &c : cases) {
    ScratchDir folder(false);
    write_file(folder.file("t.dir"), "old directory");
    // The table is good, so only the credit text can make the build fail.
    write_file(folder.file("t.table"), "W1XY|ANN||ROE||2 OAK ST|TOWN|MA|01102|G|HA|2030-01-01\n");
    message_catcher messages;
    EXPECT_EQ(build_table(folder.file("t.table").c_str(), folder.file("t.dir").c_str(), c.text.c_str()), 0);
    EXPECT_NE(messages.text().find(c.says), std::string::npos) << messages.text();
    EXPECT_EQ(read_file(folder.file("t.dir")), "old directory");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"t.dir", "t.table"}));
  }
}
