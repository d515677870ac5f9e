// The real vxdir command, run as a user would run it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "directory/call_key.h"
#include "directory/record.h"
#include "testing/ised_rows.h"
#include "testing/licence_rows.h"
#include "testing/run_program.h"
#include "testing/scratch_dir.h"
#include "testing/vxdir_test_files.h"

// The command run where the test runs, so that relative names mean the
// same to both, with standard input empty.
static program_result run_vxdir(const std::vector<std::string> &arguments) {
  program_options options;
  options.port_pipe = false;
  return run_program(VXDIR_BINARY, arguments, "", options);
}

// The usage tests use it too, as an input that can be read: the words alone are then at fault.
static const std::string sample_table = std::string(VX_EXAMPLES_DIR) + "/sample.table";
// What show prints after the answers when any was found, for a directory
// without a credit trailer.
static const std::string built_in_credit = "\nListings from the CD-ROM Directory, (C) 1989 by its publisher\n";

TEST(VxdirCommand, HelpFitsOneScreenAndVersionComesFromTheProject) {
  program_result help = run_vxdir({"--help"});
  EXPECT_EQ(help.status, 0);
  // Each line is measured at its newline, `start` being the index just past the newline before: in
  // "ab\ncd\n" the newlines stand at 2 and 5, and 5 - 3 gives a length of 2. Text after the last
  // newline would be neither counted nor measured.
  int lines = 0;
  size_t start = 0;
  for (size_t i = 0; i < help.out.size(); i++) {
    if (help.out[i] != '\n') continue;
    EXPECT_LE(i - start, 79u) << help.out.substr(start, i - start);
    lines++;
    start = i + 1;
  }
  EXPECT_LE(lines, 24);
  // The blank after each name matters: "build" alone would also be found inside "build-uls", and a
  // help text without the build command would pass.
  for (const char *command : {"build ", "build-uls ", "check "})
    EXPECT_NE(help.out.find(command), std::string::npos) << command;

  program_result version = run_vxdir({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("vxdir ") + VXDIR_VERSION + "\n");
}

TEST(VxdirCommand, UsageErrors) {
  // In order: no command, an unknown one, a build without -o, -o without its value, two tables, a
  // check without its file, and an option check does not take. Each must end with status 2, which
  // sets a misused command apart from the status 1 of a build or check that fails.
  const std::vector<std::vector<std::string>> cases = {
      {}, {"frobnicate"}, {"build", sample_table}, {"build", "-o"}, {"build", "a", "b", "-o", "c"}, {"check"},
      {"check", "-x", "file"},
  };
  for (const auto &arguments : cases) {
    program_result r = run_vxdir(arguments);
    // The first case has no words, and arguments[0] on an empty vector is undefined, so the label
    // is chosen first.
    EXPECT_EQ(r.status, 2) << (arguments.empty() ? "" : arguments[0]);
    EXPECT_NE(r.err.find("usage: vxdir"), std::string::npos);
  }
}

TEST(VxdirCommand, SampleTableBuildsACleanDirectory) {
  ScratchDir folder(false);
  std::string dir = folder.file("sample.dir");
  program_result build = run_vxdir({"build", sample_table, "-o", dir});
  ASSERT_EQ(build.status, 0) << build.err;
  EXPECT_EQ(build.err, "");
  program_result check = run_vxdir({"check", dir});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_NE(check.out.find("no faults"), std::string::npos);

  // The shapes the example is for: one- and two-letter prefixes, one to
  // three suffix characters; and W1XZ stays the call that is not found.
  std::string bytes = read_file(dir);
  // Indexed by the lengths themselves, prefix 1 to 2 and suffix 0 to 3, so row 0 stays unused and
  // a blank suffix still falls inside the array.
  bool shapes[3][4] = {};
  char w1xz[CALL_KEY_LENGTH + 1];
  make_call_key("W1XZ", w1xz);
  // Steps through whole records only; a tail shorter than RECORD_SIZE ends the loop instead of
  // being read past its end.
  for (size_t at = 0; at + RECORD_SIZE <= bytes.size(); at += RECORD_SIZE) {
    char key[CALL_KEY_LENGTH + 1];
    record_key((const unsigned char *)bytes.data() + at, key);
    EXPECT_NE(compare_call_keys(key, w1xz), 0);
    // The prefix is set to the right of its two columns, so a blank first byte means one letter: "
    // W1XY " has a prefix of 1, "KZ1XYZ" of 2.
    int prefix = bytes[at] == ' ' ? 1 : 2;
    // The suffix is set to the left of its three columns, so its length is found by dropping
    // blanks from the right: "XY " goes from 3 to 2 and stops at the Y.
    int suffix = 3;
    while (suffix > 0 && bytes[at + FIELD_SUFFIX.offset + suffix - 1] == ' ') suffix--;
    shapes[prefix][suffix] = true;
  }
  // A call with two prefix and three suffix characters fills its six columns without a blank, so
  // it can be looked for in the raw bytes as it is written.
  EXPECT_NE(bytes.find("KZ1XYZ"), std::string::npos);
  EXPECT_NE(bytes.find("2E0ABC"), std::string::npos);  // a prefix that begins with a digit
  // Only shapes of four characters or more are asked for: 1x1 makes 1 + 1 + 1 = 3 and is passed
  // over, while 2x1 makes 4 and must be there. That leaves 1x2, 1x3, 2x1, 2x2 and 2x3, and a
  // sample table that loses the last call of one of these fails here.
  for (int prefix = 1; prefix <= 2; prefix++)
    for (int suffix = 1; suffix <= 3; suffix++)
      if (prefix + 1 + suffix >= 4) {
        EXPECT_TRUE(shapes[prefix][suffix]) << prefix << "x" << suffix;
      }
}

TEST(VxdirCommand, FaultyTableFailsAndWritesNothing) {
  ScratchDir folder(false);
  write_file(folder.file("t.table"), "W1XY|ANN||ROE||2 OAK ST|TOWN|MA|01102|G|HA|2030-01-01\nW1XY|only three|fields\n");
  program_result r = run_vxdir({"build", folder.file("t.table"), "-o", folder.file("t.dir")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("t.table:2: 3 fields, expected 12"), std::string::npos) << r.err;
  EXPECT_EQ(folder.names(), std::vector<std::string>{"t.table"});
}

TEST(VxdirCommand, CheckReportsFaultsWithRecordNumbers) {
  ScratchDir folder(false);
  // One record that passes: blanks, a key in the first six bytes and the line end in its place.
  // Written twice and then cut to 100 bytes, it gives one fault of each kind, a repeated key and a
  // short tail.
  std::string good(RECORD_SIZE, ' ');
  good.replace(0, 6, " W1XY ");
  good.replace(FIELD_LINE_END.offset, 2, "\r\n");
  write_file(folder.file("d.dir"), good + good + good.substr(0, 100));
  program_result r = run_vxdir({"check", folder.file("d.dir")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("record 1: ' W1XY ': same key as record 0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("record 2: only 100 of 129 bytes"), std::string::npos) << r.out;
  // Records are numbered from 0, and the short tail is reported as record 2 but not counted as a
  // record: two whole ones, two faults.
  EXPECT_NE(r.out.find("2 records, 2 faults"), std::string::npos) << r.out;
}

TEST(VxdirCommand, BuildsFromALicenceArchive) {
  ScratchDir folder(false);
  // The runs of bars stand for empty fields and set the positions: the expiry date is field 9, 34
  // bars further on 03/02/2035 is field 43, and 16 more bars end the row at field 59. A changed
  // count moves the second date to another field.
  std::string hd = "HD|7|||KZ1XYZ|A|HV|03/01/2035|03/15/2045" + std::string(34, '|') + "03/02/2035" +
                   std::string(16, '|') + "\r\n";
  // The ZIP is field 19; the bar after it and the ten added make 30 fields, the number an EN row
  // must have.
  std::string en = "EN|7|||KZ1XYZ|L|L007|PUBLIC, JOHN|JOHN|Q|PUBLIC|JR||||12 ELM ST|SPRINGFIELD|MA|011011234|" +
                   std::string(10, '|') + "\r\n";
  std::string am = "AM|7|||KZ1XYZ|A" + std::string(12, '|') + "\r\n";
  write_zip(folder.file("l_amat.zip"), {{"HD.dat", hd}, {"EN.dat", en}, {"AM.dat", am}});
  std::string dir = folder.file("uls.dir");
  program_result r = run_vxdir({"build-uls", folder.file("l_amat.zip"), "-o", dir});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");  // no progress when standard error is no terminal
  EXPECT_NE(r.out.find("licences read: 1\nrecords written: 1\n"), std::string::npos) << r.out;
  // The call's six bytes come first and the last name follows with nothing between them, so twelve
  // bytes check both places.
  EXPECT_EQ(read_file(dir).substr(0, 12), "KZ1XYZPUBLIC");
  EXPECT_EQ(run_vxdir({"check", dir}).status, 0);

  program_result missing = run_vxdir({"build-uls", folder.file("none.zip"), "-o", folder.file("other.dir")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("none.zip: No such file"), std::string::npos) << missing.err;
  // The three uls.dir files come from the build that succeeded; the one that failed must add no
  // other.dir and no index beside it.
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"l_amat.zip", "uls.dir", "uls.dir.calls", "uls.dir.names"}));
}

// --canada takes its list wherever it stands among the words; a list that
// cannot be read fails the build with status 1, one it refuses with 3, a
// --canada without its file is a usage error.
TEST(VxdirCommand, BuildUlsTakesCanadasListAnywhere) {
  ScratchDir folder(false);
  std::string h, e, a;
  licence(&h, &e, &a, "7", "KZ1XYZ");
  write_zip(folder.file("l_amat.zip"), {{"HD.dat", h}, {"EN.dat", e}, {"AM.dat", a}});
  ised_values canadian;
  canadian.call = "VE3ABC";
  write_zip(folder.file("amateur_delim.zip"), {{"amateur_delim.txt", ised_header_line() + ised_line(canadian)}});
  const std::string weekly = folder.file("l_amat.zip"), list = folder.file("amateur_delim.zip");
  const std::vector<std::vector<std::string>> orders = {
      {"build-uls", "--canada", list, weekly, "-o", folder.file("first.dir")},
      {"build-uls", weekly, "-o", folder.file("last.dir"), "--canada", list},
  };
  for (const auto &words : orders) {
    program_result r = run_vxdir(words);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  entries written: 1\n"), std::string::npos) << r.out;
  }
  // Byte for byte, so the place of --canada among the words may leave no trace in the directory,
  // its trailer included.
  EXPECT_EQ(read_file(folder.file("first.dir")), read_file(folder.file("last.dir")));
  program_result shown = run_vxdir({"show", folder.file("last.dir"), "VE3ABC"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out.substr(0, shown.out.find('\n')), "Ann Roe - VE3ABC Basic");

  program_result missing = run_vxdir({"build-uls", weekly, "-o", folder.file("never.dir"), "--canada",
                                      folder.file("none.zip")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("none.zip: No such file"), std::string::npos) << missing.err;
  EXPECT_EQ(run_vxdir({"build-uls", weekly, "-o", folder.file("never.dir"), "--canada"}).status, 2);
  // A list the build refuses has a status of its own: the header alone.
  write_zip(folder.file("header.zip"), {{"amateur_delim.txt", ised_header_line()}});
  program_result refused =
      run_vxdir({"build-uls", weekly, "-o", folder.file("never.dir"), "--canada", folder.file("header.zip")});
  EXPECT_EQ(refused.status, 3);
  EXPECT_NE(refused.err.find("holds no certificates after its header"), std::string::npos) << refused.err;
  // The three failed builds above all name never.dir, so one look at the end covers the statuses
  // 1, 2 and 3 together.
  EXPECT_EQ(access(folder.file("never.dir").c_str(), F_OK), -1);
}

// Three licences, one for each outcome: 7 has a bar inside its street and is recovered, 8 has an
// expiry date of February 30 and is not read, 9 is plain. One bad HD row in three stays under the
// limits in uls_take.h for failing a whole member (more than half, or more than ten plus one in a
// thousand); more bad rows here could turn the build into a failure.
TEST(VxdirCommand, BuildUlsLeavesOutWhatItCannotReadAndSaysSo) {
  ScratchDir folder(false);
  std::string tail_hd = std::string(34, '|') + "03/02/2035" + std::string(16, '|') + "\r\n";
  std::string hd = "HD|7|||KZ1XYZ|A|HV|03/01/2035|03/15/2045" + tail_hd + "HD|8|||W1XY|A|HA|03/01/2035|02/30/2045" +
                   tail_hd + "HD|9|||N2QZ|A|HA|03/01/2035|03/15/2045" + tail_hd;
  std::string en_tail = std::string(10, '|') + "\r\n";
  // The bar in "12 ELM ST | APT 4" splits the street in two, so this row has 31 fields where the
  // other two have 30. Once recovered, the street is shown as "12 ELM ST APT 4".
  std::string en = "EN|7|||KZ1XYZ|L|L007|PUBLIC, JOHN|JOHN|Q|PUBLIC|JR||||12 ELM ST | APT 4|SPRINGFIELD|MA|01101|" +
                   en_tail + "EN|8|||W1XY|L|L008|ROE, ANN|ANN||ROE|||||2 OAK ST|TOWN|MA|01102|" + en_tail +
                   "EN|9|||N2QZ|L|L009|DOE, JO|JO||DOE|||||3 ELM ST|CITY|NY|12401|" + en_tail;
  std::string am = "AM|7|||KZ1XYZ|A" + std::string(12, '|') + "\r\nAM|8|||W1XY|E" + std::string(12, '|') +
                   "\r\nAM|9|||N2QZ|G" + std::string(12, '|') + "\r\n";
  write_zip(folder.file("l_amat.zip"), {{"HD.dat", hd}, {"EN.dat", en}, {"AM.dat", am}});
  std::string dir = folder.file("uls.dir"), report = folder.file("rows.txt");
  program_result r = run_vxdir({"build-uls", folder.file("l_amat.zip"), "-o", dir, "--report", report});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("rows recovered: 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("rows not read: 1\n  expiry date not a date: 1\n  " +
                       folder.file("l_amat.zip") + ": HD.dat line 2 (W1XY): field 9 (expiry date) '02/30/2045' is "
                       "not a date MM/DD/YYYY\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("records written: 2\n"), std::string::npos) << r.out;
  program_result shown = run_vxdir({"show", dir, "KZ1XYZ", "W1XY"});
  // The EN and AM rows of W1XY can be read, but without its HD row the licence gets no record, so
  // show does not find it.
  EXPECT_EQ(shown.out, "JOHN Q. PUBLIC JR - KZ1XYZ A (HV) 3/15/45\n12 ELM ST APT 4\nSPRINGFIELD, MA 01101\n"
                       "W1XY not found\n" + built_in_credit);
  std::string listed = read_file(report);
  // One line for the row skipped and one for the row recovered. The search at position 0 and the
  // newline that begins the next one check that each entry starts its own line.
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 2) << listed;
  EXPECT_EQ(listed.find("skipped: " + folder.file("l_amat.zip") + ": HD.dat line 2 (W1XY): "), 0u) << listed;
  EXPECT_NE(listed.find("\nrecovered: " + folder.file("l_amat.zip") + ": EN.dat line 1 (KZ1XYZ): EN row has 31 "
                        "fields, 30 expected: placed by the shapes of the fields\n"),
            std::string::npos)
      << listed;

  // --strict: the first row not read stops it, and the directory stays.
  std::string before = read_file(dir);
  r = run_vxdir({"build-uls", "--strict", folder.file("l_amat.zip"), "-o", dir});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("HD.dat line 2: field 9 (expiry date) '02/30/2045' is not a date"), std::string::npos)
      << r.err;
  EXPECT_EQ(read_file(dir), before);

  // A --report without its file, then --strict given to build, which does not take it: both are
  // usage errors, and neither may change the folder.
  EXPECT_EQ(run_vxdir({"build-uls", folder.file("l_amat.zip"), "-o", dir, "--report"}).status, 2);
  EXPECT_EQ(run_vxdir({"build", sample_table, "-o", dir, "--strict"}).status, 2);
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"l_amat.zip", "rows.txt", "uls.dir", "uls.dir.calls", "uls.dir.names"}));
}

TEST(VxdirCommand, ShowGivesTheAnswersAUserGets) {
  ScratchDir folder(false);
  std::string dir = folder.file("sample.dir");
  ASSERT_EQ(run_vxdir({"build", sample_table, "-o", dir}).status, 0);

  // Calls are found whatever their case and answered in the order asked, with one credit after the
  // last.
  program_result found = run_vxdir({"show", dir, "KZ1XYZ", "n2qz"});
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_EQ(found.out,
            "JOHN Q. PUBLIC JR - KZ1XYZ A (HV) 3/15/45\n12 ELM ST\nSPRINGFIELD, MA 01101\n"
            "MARY R. SAMPLE - N2QZ E (HA) 7/4/31\n48 QUILLFEATHER LN\nALDERBROOK, NY 12401\n" + built_in_credit);

  program_result digit_led = run_vxdir({"show", dir, "2e0abc"});
  EXPECT_EQ(digit_led.status, 0) << digit_led.err;
  // An empty class, state or ZIP prints as nothing while the separators around it stay, hence the
  // two blanks after the call and after the comma; the brackets keep two blanks. The comparison is
  // exact, so these blanks count.
  EXPECT_EQ(digit_led.out, "FRED BLOGGS - 2E0ABC  (  ) 4/23/30\n10 HIGH ST\nLONDON,  \n" + built_in_credit);

  // The literal is split after \x1b because a hex escape takes every hex digit that follows, and
  // the 1 of "1X" would become part of it. The expected text below is split for the same reason.
  program_result missing = run_vxdir({"show", dir, "W1XZ", "12AB", "W\x1b" "1X"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out,
            "W1XZ not found\n12AB is not a valid call format\n"
            "W\xe2\x86\x90" "1X not found\n");  // ESC shows as its glyph

  program_result no_file = run_vxdir({"show", folder.file("none.dir"), "W1XZ"});
  EXPECT_EQ(no_file.status, 1);
  EXPECT_NE(no_file.err.find("none.dir"), std::string::npos);
}

// build --credit on the command line: the directory names its source, check
// reports it, and show ends a found answer with it as the user gets it.
TEST(VxdirCommand, BuildCreditIsTheCreditLineUsersGet) {
  ScratchDir folder(false);
  std::string dir = folder.file("sample.dir");
  const std::string text = "Listings from the club roster of 2026-03-01";
  program_result build = run_vxdir({"build", sample_table, "--credit", text, "-o", dir});
  ASSERT_EQ(build.status, 0) << build.err;
  EXPECT_EQ(build.err, "");

  program_result check = run_vxdir({"check", dir});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_NE(check.out.find(": credit trailer: \"" + text + "\"\n"), std::string::npos) << check.out;
  // Bytes after the last whole record are a fault when they are a cut record, as in the test of
  // check above; a credit trailer there must not be taken for one.
  EXPECT_NE(check.out.find("no faults"), std::string::npos) << check.out;

  program_result found = run_vxdir({"show", dir, "W1XZ", "KZ1XYZ", "ZZ9ZZZ"});
  // One call not found is enough for status 1, though another was answered. The credit comes once,
  // after the last call asked for, even when that one was not found; with no call found, as below,
  // it is left out.
  EXPECT_EQ(found.status, 1);
  EXPECT_EQ(found.out, "W1XZ not found\nJOHN Q. PUBLIC JR - KZ1XYZ A (HV) 3/15/45\n12 ELM ST\nSPRINGFIELD, MA 01101\n"
                       "ZZ9ZZZ not found\n\n" + text + "\n");
  program_result missing = run_vxdir({"show", dir, "ZZ9ZZZ"});
  EXPECT_EQ(missing.out, "ZZ9ZZZ not found\n");

  // A text that cannot be sent is refused, and nothing is written.
  program_result refused = run_vxdir({"build", sample_table, "-o", folder.file("other.dir"), "--credit", "two\tparts"});
  // Characters are counted from 1: in "two\tparts" the tab follows three letters and is character
  // 4.
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("--credit text has byte 09h at character 4"), std::string::npos) << refused.err;
  EXPECT_EQ(run_vxdir({"build", sample_table, "-o", folder.file("other.dir"), "--credit"}).status, 2);
  EXPECT_EQ(run_vxdir({"check", dir, "--credit", text}).status, 2);
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"sample.dir", "sample.dir.calls", "sample.dir.names"}));
}

// Rows as the database publishes them, in ascending USI order, but for a
// row too low and one too high in each member, and a daily after them:
// whatever memory it is given, the same directory, every record held in
// memory or sorted on disk, and the summary tells the budget.
TEST(VxdirCommand, BuildUlsWritesTheSameDirectoryWhateverMemoryItIsGiven) {
  ScratchDir folder(false);
  std::string h, e, a;
  // A different call for each i below 10 * 26 * 26 = 6760: the digit is i % 10, the first suffix
  // letter i / 10 % 26, the second i / 260. So 0 gives KA0AA, and 263 gives W3AB (263 / 10 = 26,
  // back to A; 263 / 260 = 1, B).
  auto call_of = [](int i) {
    return std::string(i % 2 ? "W" : "KA") + std::to_string(i % 10) + (char)('A' + i / 10 % 26) +
           (char)('A' + i / 260 % 26);
  };
  for (int i = 0; i < 600; i++) {
    // USI 5 comes just before 1900, and 9999999 just before 2200. By the rule of usi_order.h each
    // is the only row out of order at its place: 2200 is below 9999999 but not below 2197, the
    // last in the stream, so the high row is set aside and the stream goes on.
    if (i == 300) licence(&h, &e, &a, "5", "N0OLD");          // too low
    if (i == 400) licence(&h, &e, &a, "9999999", "N0HI");  // too high
    licence(&h, &e, &a, std::to_string(1000 + i * 3), call_of(i));
  }
  person moved;
  moved.street = "9 NEW RD";
  // USIs 1300 and 1600 are the weekly's rows 100 and 200 (1000 + 3 * 100, 1000 + 3 * 200), so the
  // daily changes licences already there: one gets status C, the other a new street. 5000 is new
  // and above 2797, the last of the regular rows.
  member_list daily = {{"HD.dat", hd("1300", call_of(100), "C") + hd("5000", "N0NEW", "A")},
                       {"EN.dat", en("1600", call_of(200), moved) + en("5000", "N0NEW")},
                       {"AM.dat", am("5000", "N0NEW")}};
  std::string weekly = folder.file("l_amat.zip"), changes = folder.file("daily.zip");
  // The members are stored in the order AM, EN, HD, so the build may not count on meeting the HD
  // rows first.
  write_zip(weekly, {{"AM.dat", a}, {"EN.dat", e}, {"HD.dat", h}});
  write_zip(changes, daily);

  struct memory_case {
    const char *memory;
    const char *budget;
    // 1 when the build must have used its temporary files, 0 when everything must have fitted in
    // memory.
    int spills;
  } cases[] = {
      {"1G", "memory budget: 1024 MiB, as --memory asks\n", 0},
      {"64K", "memory budget: 64 KiB, as --memory asks\n", 1},
      {"1", "memory budget: 1 bytes, as --memory asks\n", 1},  // one entry a run, merged in passes
  };
  std::string first;
  // The weekly extracted in a folder reads again as the archive does.
  ScratchDir extracted(false);
  write_file(extracted.file("HD.dat"), h);
  write_file(extracted.file("EN.dat"), e);
  write_file(extracted.file("AM.dat"), a);
  program_result r = run_vxdir({"build-uls", extracted.file(""), changes, "-o", folder.file("folder.dir"),
                                "--memory", "64K"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const memory_case &c : cases) {
    std::string out = folder.file(std::string("out-") + c.memory + ".dir");
    program_result r = run_vxdir({"build-uls", weekly, changes, "-o", out, "--memory", c.memory});
    ASSERT_EQ(r.status, 0) << r.err;
    // 600 regular licences and the two strays make 602; the daily adds N0NEW and its status C
    // takes one away, which leaves 602 again.
    EXPECT_NE(r.out.find("records written: 602\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.budget), std::string::npos) << r.out;
    // Both sides are truth values: the line telling of 0 bytes must be missing exactly when the
    // case expects a spill.
    EXPECT_EQ(r.out.find("temporary disk at the most: 0 bytes (0 bytes written to it)\n") == std::string::npos,
              c.spills == 1)
        << r.out;
    std::string bytes = read_file(out);
    if (first.empty()) first = bytes;
    // The 1G case, which never spills, comes first and sets the bytes the smaller budgets are held
    // to. EXPECT_TRUE keeps a mismatch from printing two whole directories.
    EXPECT_TRUE(bytes == first) << c.memory;
  }
  // The records the same (the folder's files carry another date, which the
  // credit trailer after them gives).
  std::string from_folder = read_file(folder.file("folder.dir"));
  // Cutting the size down to a multiple of RECORD_SIZE drops the trailer: 602 records of 129 bytes
  // are 77658, and what lies beyond is the remainder. This holds while the trailer is shorter than
  // one record.
  EXPECT_TRUE(from_folder.substr(0, from_folder.size() - from_folder.size() % RECORD_SIZE) ==
              first.substr(0, first.size() - first.size() % RECORD_SIZE));

  // Zero, an unknown letter after the K, M or G place, nothing at all, and a negative number. The
  // archive is a good one, so status 2 can only come from the size.
  for (const char *wrong : {"0", "12Q", "", "-5"}) {
    program_result r = run_vxdir({"build-uls", weekly, "-o", folder.file("never.dir"), "--memory", wrong});
    EXPECT_EQ(r.status, 2) << wrong;
    EXPECT_NE(r.err.find(std::string("--memory takes a size in bytes, or with K, M or G after it, not '") + wrong +
                         "'"),
              std::string::npos)
        << r.err;
  }
}
