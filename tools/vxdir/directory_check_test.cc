#include "tools/vxdir/directory_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "directory/credit_trailer.h"
#include "directory/record.h"
#include "testing/records.h"
#include "testing/scratch_dir.h"
#include "testing/vxdir_test_files.h"

// A clean record for the call fields given as bytes 0-5.
static std::string record_for(const std::string &call_fields) {
  std::string record(RECORD_SIZE, ' ');
  record.replace(0, 6, call_fields);
  record.replace(FIELD_LAST_NAME.offset, 6, "PUBLIC");
  record[FIELD_LINE_END.offset] = '\r';
  record[FIELD_LINE_END.offset + 1] = '\n';
  return record;
}

struct record_case {
  std::string record;
  const char *says;  // nullptr: clean
};

TEST(CheckRecord, KeysAndBytesTheLookupCannotUse) {
  std::string with_cr = record_for(" W1XY "), with_eof = record_for(" W1XY "), with_zero = record_for(" W1XY ");
  with_cr[50] = '\r';
  with_eof[100] = '\x1A';
  with_zero[FIELD_CITY.offset] = '\0';
  std::string no_line_end = record_for(" W1XY ");
  no_line_end[FIELD_LINE_END.offset + 1] = ' ';
  std::string zero_in_suffix = record_for(" W1X  ");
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
    char why[160] = "";
    int clean = check_record((const unsigned char *)c.record.data(), why, sizeof why);
    EXPECT_EQ(clean, c.says == nullptr) << c.record.substr(0, 6) << ": " << why;
    if (c.says) {
      EXPECT_NE(std::string(why).find(c.says), std::string::npos) << why;
    }
  }
}

static long check_file(const std::string &bytes, std::string *report) {
  ScratchDir folder(false);
  write_file(folder.file("d.dir"), bytes);
  FILE *out = tmpfile();
  long faults = check_directory(folder.file("d.dir").c_str(), out);
  rewind(out);
  char buffer[8192];
  size_t got = fread(buffer, 1, sizeof buffer, out);
  fclose(out);
  *report = std::string(buffer, got);
  // Reports name the file; drop its folder so the tests can compare.
  std::string prefix = folder.file("");
  for (size_t at; (at = report->find(prefix)) != std::string::npos;) report->erase(at, prefix.size());
  return faults;
}

TEST(CheckDirectory, CleanFileAndEmptyFile) {
  std::string report;
  EXPECT_EQ(check_file(record_for(" W0QQQ") + record_for("KZ1XYZ") + record_for(" W1ZZZ") + record_for(" N2QZ "),
                       &report),
            0);
  EXPECT_EQ(report, "d.dir: 4 records, no faults\n");
  EXPECT_EQ(check_file("", &report), 0);
  EXPECT_EQ(report, "d.dir: 0 records, no faults\n");
}

TEST(CheckDirectory, OrderDuplicatesAndPartialRecord) {
  std::string report;
  std::string bytes = record_for(" W1AB ") + record_for(" W1AA ") + record_for(" W1AA ") + record_for(" w1aa ") +
                      record_for(" N2QZ ").substr(0, 127);
  EXPECT_EQ(check_file(bytes, &report), 4);
  EXPECT_EQ(report,
            "d.dir: record 1: ' W1AA ': key sorts before record 0\n"
            "d.dir: record 2: ' W1AA ': same key as record 1\n"
            "d.dir: record 3: ' w1aa ': same key as record 2\n"
            "d.dir: record 4: only 127 of 129 bytes: the file length is not a whole number of records\n"
            "d.dir: 4 records, 4 faults\n");
}

// A whole, undamaged credit trailer is reported with its text; any other
// bytes after the last record are the partial record they always were.
TEST(CheckDirectory, ACreditTrailerIsReportedAndIsNoFault) {
  const std::string trailer = credit_trailer_for("Listings from the FCC licence database of 12/20/2026");
  std::string damaged = trailer;
  damaged[trailer.size() - 1] ^= 0x01;
  const std::string two = record_for(" W1AA ") + record_for(" W1AB ");
  const std::string credit_line = "d.dir: credit trailer: \"Listings from the FCC licence database of 12/20/2026\"\n";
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
    EXPECT_EQ(report, c.report);
  }
}

// Under the second trailer byte 105 is a country: blank or Canadian, and
// the Canadian records are counted. Under any other it means nothing.
TEST(CheckDirectory, TheSecondTrailerMakesByte105ACountry) {
  const std::string text = "Listings from the FCC licence database and ISED's amateur list";
  const std::string marks = credit_trailer_for(text, TRAILER_COUNTRY_MARKS);
  canadian_entry entry = {"VE3ABC", "Marie Tremblay", "12 Elm St", "Ottawa", "ON", "K1A0B1", "A"};
  std::string odd = record_for(" W1AB ");
  odd[FIELD_COUNTRY.offset] = 'X';
  const std::string records = record_for(" W1AA ") + odd + canadian_record(entry);
  std::string report;
  EXPECT_EQ(check_file(records + marks, &report), 1);
  EXPECT_EQ(report,
            "d.dir: record 1: ' W1AB ': byte 105 is neither blank nor C, the trailer's mark of a Canadian record\n"
            "d.dir: credit trailer: \"" + text + "\"\n"
            "d.dir: its records mark their country: 1 Canadian, listed in their own shape\n"
            "d.dir: 3 records, 1 fault\n");
  EXPECT_EQ(check_file(records + credit_trailer_for(text), &report), 0);
  EXPECT_EQ(report, "d.dir: credit trailer: \"" + text + "\"\nd.dir: 3 records, no faults\n");
}

TEST(CheckDirectory, ShowsTheFirstFaultsOnly) {
  std::string bytes;
  for (int i = 0; i < CHECK_FAULTS_SHOWN + 5; i++) bytes += record_for(" WX1Y ");
  std::string report;
  // One bad key each, and every record after the first repeats the key.
  EXPECT_EQ(check_file(bytes, &report), 2 * (CHECK_FAULTS_SHOWN + 5) - 1);
  EXPECT_NE(report.find("d.dir: 29 more faults not shown\n"), std::string::npos) << report;
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), CHECK_FAULTS_SHOWN + 2);
}

TEST(CheckDirectory, UnreadableFile) {
  message_catcher messages;
  EXPECT_EQ(check_directory("/nonexistent/d.dir", stdout), -1);
  EXPECT_NE(messages.text().find("/nonexistent/d.dir: No such file"), std::string::npos);
}
