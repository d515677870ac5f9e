/*
 * Exercises the building of a call directory from ULS licence data: most tests compose HD, EN and
 * AM rows as text, pack them as a weekly archive and perhaps dailies, build, and read the output
 * back record by record. The fixture holds one build whose calls must run in order: start, weekly
 * read, daily reads, write. The rows' helpers give sound defaults, so a test sets just the fields
 * it is about. Outcomes are checked in three places: the bytes of the output, the counts of the
 * summary, and the messages or files left behind. Tests of the complete command path call
 * build_from_uls instead, which does not touch the fixture's build.
 */
#include "tools/vxdir/uls_build.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "directory/credit_trailer.h"
#include "directory/record.h"
#include "testing/licence_rows.h"
#include "testing/records.h"
#include "testing/scratch_dir.h"
#include "testing/vxdir_test_files.h"
#include "tools/vxdir/directory_check.h"

// Packs the three members the build reads together with two others whose contents would not parse
// as licence rows, so each test using it also shows that other members of an archive are passed
// over.
static member_list weekly(const std::string &h, const std::string &e, const std::string &a) {
  return {{"HD.dat", h}, {"EN.dat", e}, {"AM.dat", a}, {"CO.dat", "CO|not|read\r\n"}, {"counts", "x\r\n"}};
}

// The records of a directory file by their call as the lookup shows it.
static std::map<std::string, std::string> records_of(const std::string &path, std::vector<std::string> *order) {
  std::map<std::string, std::string> by_call;
  // The remainder after whole records is the trailer only because a trailer is shorter than one
  // record; a longer one would be split here partly as a record.
  std::string bytes = read_file(path);
  // Whole records, and a credit trailer after them when the build knew the
  // date of its data.
  size_t tail = bytes.size() % RECORD_SIZE;
  // One more than the longest credit text, for the terminating null.
  char credit[CREDIT_TEXT_MAX + 1];
  EXPECT_TRUE(tail == 0 || decode_credit_trailer((const unsigned char *)bytes.data() + bytes.size() - tail,
                                                 (int64_t)tail, credit));
  for (size_t at = 0; at + RECORD_SIZE <= bytes.size(); at += RECORD_SIZE) {
    std::string record = bytes.substr(at, RECORD_SIZE);
    std::string call;
    // The call takes the first six bytes, with blanks where its shape leaves a column unused: "
    // W1XY " becomes "W1XY", which is the key the tests look up.
    for (int i = 0; i < 6; i++)
      if (record[i] != ' ') call += record[i];
    // A call written twice would leave one entry here but two in `order`, so a test that must
    // notice repeats compares `order` or the file size.
    by_call[call] = record;
    if (order) order->push_back(call);
  }
  return by_call;
}

// The blanks that fill the field are kept, so a comparison against the full width also checks the
// padding.
static std::string field(const std::string &record, record_field f) { return record.substr(f.offset, f.width); }

// Keeps one build open across a test's steps. start() ends the build before it, and TearDown ends
// the last, so each uls_start is matched by one uls_end even where a test builds several times.
class UlsBuild : public ::testing::Test {
 protected:
  void SetUp() override { start(nullptr); }
  void TearDown() override { uls_end(&run); }

  // A new build of `path` (the output when empty), as the command begins one.
  int start(const uls_options *options, const std::string &path = "") {
    // On the first call `run` has not been through uls_start, so there is nothing to end; the flag
    // keeps uls_end off a structure that was not set up.
    if (started) uls_end(&run);
    started = 1;
    return uls_start(&run, &disk, path.empty() ? output().c_str() : path.c_str(), options);
  }
  // The members bear the names of the functions they wrap, which hides those inside the class; the
  // leading :: is what reaches the real function.
  int uls_read(const std::string &path, int weekly) { return ::uls_read(&run, path.c_str(), weekly); }
  int uls_write() { return ::uls_write(&run); }
  const uls_summary *uls_counts() const { return &run.summary; }
  // Takes the disk but not `run`, so after this call uls_counts() still tells of the fixture's own
  // build and nothing of this one.
  int build_from_uls(const char *weekly, const char *const *daily, int daily_count, const char *output_path,
                     const uls_options *options) {
    return ::build_from_uls(&disk, weekly, daily, daily_count, output_path, options);
  }

  // Builds from a weekly zip and the dailies; returns 1 on success.
  int build(const member_list &weekly_members, const std::vector<member_list> &dailies = {}) {
    // The archive names are the same on every call, so a second build in one test overwrites the
    // first one's sources and output.
    write_zip(folder.file("l_amat.zip"), weekly_members);
    // A fresh start gives every build its own counts, whatever a test read or wrote before it.
    start(nullptr);
    if (!uls_read(folder.file("l_amat.zip").c_str(), 1)) return 0;
    for (size_t i = 0; i < dailies.size(); i++) {
      std::string name = folder.file("l_am_" + std::to_string(i) + ".zip");
      write_zip(name, dailies[i]);
      // Reading stops at the first source that fails, and uls_write is not reached; a test then
      // sees 0, the same as for a failed write.
      if (!uls_read(name.c_str(), 0)) return 0;
    }
    return uls_write();
  }
  std::string output() const { return folder.file("out.dir"); }

  ScratchDir folder{false};
  RealDisk disk;
  // Holds on to `disk` through the pointer given at the start. TearDown runs before the fixture's
  // members are destroyed, so the build ends while the disk and the folder still exist.
  uls_build run;
  int started = 0;
};

// The HD and AM rows come in the reverse of the expected order, and plain alphabetical order would
// put KZ1XYZ first. The order expected agrees with the digit first and the letters after it next:
// 1 XY, 1 XYZ, 2 QZ.
TEST_F(UlsBuild, ActiveLicencesBecomeRecordsInLookupOrder) {
  std::string h, e, a;
  person john;
  john.first = "JOHN";
  john.initial = "Q";
  john.last = "PUBLIC";
  john.suffix = "JR";
  john.street = "12 ELM ST";
  john.city = "SPRINGFIELD";
  john.zip = "011011234";
  h += hd("1001", "N2QZ");
  h += hd("1002", "KZ1XYZ", "A", "03/01/2035", "03/15/2045", "03/02/2035", "HV");
  h += hd("1003", "W1XY");
  e += en("1003", "W1XY") + en("1002", "KZ1XYZ", john) + en("1001", "N2QZ");
  a += am("1001", "N2QZ", "G") + am("1002", "KZ1XYZ", "A") + am("1003", "W1XY", "T");
  ASSERT_EQ(build(weekly(h, e, a)), 1);

  std::vector<std::string> order;
  std::map<std::string, std::string> records = records_of(output(), &order);
  EXPECT_EQ(order, (std::vector<std::string>{"W1XY", "KZ1XYZ", "N2QZ"}));
  // Compares the whole record against a reference, so a field that shifts by one column fails here
  // even if its text is right.
  EXPECT_EQ(records["KZ1XYZ"], kz1xyz_record_bytes());
  // A one-letter prefix leaves the first column blank and a two-letter suffix the last, which
  // keeps the digit in the same column for each call.
  EXPECT_EQ(records["W1XY"].substr(0, 6), " W1XY ");
  EXPECT_EQ(check_directory(output().c_str(), tmpfile()), 0);
  EXPECT_EQ(uls_counts()->licences, 3);
  EXPECT_EQ(uls_counts()->written, 3);
}

// Each call stands for one way a licence is kept or dropped. The twelve licences fall into one
// count each: 4 written, 1 cancelled, 1 expired, 1 of another status, 2 without a licensee, 1
// without an AM row and 2 older ones.
TEST_F(UlsBuild, OneLicencePerCallActiveAndLatest) {
  std::string h, e, a;
  person older, newer;
  older.last = "OLDER";
  newer.last = "NEWER";
  // W1AA: an older cancelled licence and the active one.
  h += hd("10", "W1AA", "C", "01/01/2000", "01/01/2010") + hd("11", "W1AA", "A", "01/01/2012");
  e += en("10", "W1AA", newer) + en("11", "W1AA", newer);
  a += am("10", "W1AA") + am("11", "W1AA");
  // W1BB: two active licences; the later effective date wins, wherever it is in the file.
  h += hd("21", "W1BB", "A", "01/01/2001", "01/01/2031", "06/01/2020") +
       hd("20", "W1BB", "A", "01/01/2019", "01/01/2029", "01/01/2015");
  e += en("20", "W1BB", older) + en("21", "W1BB", newer);
  a += am("20", "W1BB") + am("21", "W1BB");
  // W1CC: no effective dates, so the grant dates decide.
  h += hd("30", "W1CC", "A", "01/01/2019") + hd("31", "W1CC", "A", "01/01/2010");
  e += en("30", "W1CC", newer) + en("31", "W1CC", older);
  a += am("30", "W1CC") + am("31", "W1CC");
  licence(&h, &e, &a, "40", "W1DD");
  // W1EE has neither an EN nor an AM row, yet it counts as expired and not as lacking them: the
  // status is judged before the other rows are asked for.
  h += hd("50", "W1EE", "E");                                              // expired
  // W1FF has no AM row either. It is counted once, under no_entity, which is why no_amateur below
  // is 1, for W1HH alone.
  h += hd("60", "W1FF");                                                   // no EN at all
  person contact;
  contact.type = "CE";
  h += hd("70", "W1GG"), e += en("70", "W1GG", contact), a += am("70", "W1GG");  // only a contact
  h += hd("80", "W1HH"), e += en("80", "W1HH");                            // no AM
  h += hd("90", "W1JJ", "L"), e += en("90", "W1JJ"), a += am("90", "W1JJ");  // neither active nor gone
  // A contact row after the licensee's does not take its place.
  e += en("11", "W1AA", contact);
  ASSERT_EQ(build(weekly(h, e, a)), 1);

  std::map<std::string, std::string> records = records_of(output(), nullptr);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(field(records["W1AA"], FIELD_LAST_NAME).substr(0, 5), "NEWER");
  EXPECT_EQ(field(records["W1BB"], FIELD_LAST_NAME).substr(0, 5), "NEWER");
  // The year comes from the expiry date of the licence that won, 01/01/2031 of USI 21; USI 20
  // would have given 29.
  EXPECT_EQ(field(records["W1BB"], FIELD_YEAR), "31");
  EXPECT_EQ(field(records["W1CC"], FIELD_LAST_NAME).substr(0, 5), "NEWER");
  EXPECT_EQ(records.count("W1DD"), 1u);

  const uls_summary *s = uls_counts();
  EXPECT_EQ(s->licences, 12);
  EXPECT_EQ(s->written, 4);
  EXPECT_EQ(s->not_active_cancelled, 1);
  EXPECT_EQ(s->not_active_expired, 1);
  EXPECT_EQ(s->not_active_other, 1);
  EXPECT_EQ(s->no_entity, 2);
  EXPECT_EQ(s->no_amateur, 1);
  EXPECT_EQ(s->older_licence, 2);
  // One contact row is W1GG's and the other the late one of W1AA. They are rows, not licences, and
  // so stand outside the sum of twelve.
  EXPECT_EQ(s->contact_rows, 2);
}

// A daily row takes the place of the earlier row of its kind for the same licence, and rows the
// daily does not mention stay. With no AM.dat in the first daily, the weekly's AM rows go on
// serving.
TEST_F(UlsBuild, DailyArchivesReplaceRowsInTheOrderGiven) {
  std::string h, e, a;
  person first_address;
  first_address.street = "1 FIRST ST";
  licence(&h, &e, &a, "1", "W1AA", first_address);
  licence(&h, &e, &a, "2", "W1BB");
  licence(&h, &e, &a, "3", "W1CC");
  person second_address, third_address;
  second_address.street = "2 SECOND ST";
  third_address.street = "3 THIRD ST";
  // The first daily cancels W1BB and moves W1AA; it has no AM.dat.
  member_list daily_1 = {{"HD.dat", hd("2", "W1BB", "C")}, {"EN.dat", en("1", "W1AA", second_address)}};
  std::string h2, e2, a2;
  licence(&h2, &e2, &a2, "4", "W1DD");
  e2 += en("1", "W1AA", third_address);
  // Lower-case member names are found as well as the upper-case ones of the weekly.
  member_list daily_2 = {{"hd.dat", h2}, {"en.dat", e2}, {"am.dat", a2}};

  ASSERT_EQ(build(weekly(h, e, a), {daily_1, daily_2}), 1);
  std::map<std::string, std::string> records = records_of(output(), nullptr);
  // An HD row with status C is enough to remove W1BB, although its EN and AM rows from the weekly
  // are still there.
  EXPECT_EQ(records.count("W1BB"), 0u);
  EXPECT_EQ(records.count("W1CC"), 1u);
  EXPECT_EQ(records.count("W1DD"), 1u);
  EXPECT_EQ(field(records["W1AA"], FIELD_STREET).substr(0, 10), "3 THIRD ST");

  // The same archives the other way round: the row of the last one given stands, so the second
  // address replaces the third. The position in the list decides, and nothing within the archives
  // corrects it.
  ASSERT_EQ(build(weekly(h, e, a), {daily_2, daily_1}), 1);
  records = records_of(output(), nullptr);
  EXPECT_EQ(field(records["W1AA"], FIELD_STREET).substr(0, 11), "2 SECOND ST");
}

TEST_F(UlsBuild, MessyRowsComeOutAsPlainAscii) {
  std::string h, e, a;
  person accented;
  // The names hold single bytes above 0x7F, as Latin-1 has them; each is expected to come out as
  // its letter without the accent, one byte for one byte, so no later column moves.
  accented.first = "JOS\xC9";
  // The literal is split because a hex escape takes in every hex digit after it: unsplit, the E
  // would be read as part of the escape.
  accented.last = "NU\xD1" "EZ";
  accented.city = "SAINT-L\xC9ON";
  // The length has to be given, since a string built from the bare literal would end at the first
  // null. The 14 covers the 13 characters written and the literal's own terminating null.
  accented.street = std::string("12\0ELM\x1AST\rAPT", 14);
  licence(&h, &e, &a, "1", "W1AA", accented);
  // A street broken over two lines, and stray quotes in the names.
  person broken;
  broken.first = "\"BUD";
  broken.last = "O\"BRIEN";
  broken.street = "100 LONG\r\nROAD";
  h += hd("2", "W1BB");
  e += en("2", "W1BB", broken);
  a += am("2", "W1BB");
  // A newer format with more HD fields, an older one with fewer AM fields.
  h += hd("3", "W1CC").substr(0, hd("3", "W1CC").size() - 2) + "|X|Y|Z\r\n";
  // Following the last field of the HD row come three more. Extra fields after the known ones are
  // put up with, as a later layout may add them.
  e += en("3", "W1CC");
  // Eight fields, with the class sixth. A short row is still read when the fields the record needs
  // are there.
  a += "AM|3|||W1CC|G|D|1\r\n";
  ASSERT_EQ(build(weekly(h, e, a)), 1);

  std::map<std::string, std::string> records = records_of(output(), nullptr);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(field(records["W1AA"], FIELD_FIRST_NAME), "JOSE       ");
  EXPECT_EQ(field(records["W1AA"], FIELD_LAST_NAME).substr(0, 6), "NUNEZ ");
  EXPECT_EQ(field(records["W1AA"], FIELD_CITY).substr(0, 11), "SAINT-LEON ");
  EXPECT_EQ(field(records["W1AA"], FIELD_STREET).substr(0, 14), "12 ELM ST APT ");
  // The line end inside the field, two bytes, becomes a single blank, and the city checked below
  // shows that the fields after the break are still in place.
  EXPECT_EQ(field(records["W1BB"], FIELD_STREET).substr(0, 14), "100 LONG ROAD ");
  // A quote is an ordinary character in these rows. Treating it as the start of a quoted field
  // would swallow the bars and line ends up to the next quote.
  EXPECT_EQ(field(records["W1BB"], FIELD_FIRST_NAME).substr(0, 5), "\"BUD ");
  EXPECT_EQ(field(records["W1BB"], FIELD_LAST_NAME).substr(0, 8), "O\"BRIEN ");
  EXPECT_EQ(field(records["W1BB"], FIELD_CITY).substr(0, 5), "TOWN ");
  EXPECT_EQ(records["W1CC"][FIELD_CLASS.offset], 'G');
  // Covers each byte of a record ahead of its line end. Where char is signed, a byte from 0x80 up
  // is negative and fails the first comparison; where it is unsigned, it fails the second.
  for (const auto &r : records)
    for (int i = 0; i < FIELD_LINE_END.offset; i++)
      EXPECT_TRUE(r.second[i] >= 0x20 && r.second[i] < 0x7F) << r.first << " byte " << i;
}

TEST_F(UlsBuild, StreetOrPoBoxZipClubAndCutFields) {
  std::string h, e, a;
  person box, box_spelled, club, long_names;
  box.street = "";
  // A bare box number gets "PO BOX " in front of it, while a box already spelled out, as in W1BB,
  // is taken as it stands, its small letters included.
  box.po_box = "123";
  // Of a nine-digit zip the first five are kept. The short one, 1234, is filled with a blank on
  // the right and gets no zero in front.
  box.zip = "02101-1234";
  box_spelled.street = "";
  box_spelled.po_box = "P.O. Box 9";
  box_spelled.zip = "1234";
  // With no personal names, the entity name goes into the last-name field: 18 characters and 2
  // blanks make its 20 columns.
  club.first = club.last = "";
  club.entity_name = "EXAMPLE RADIO CLUB";
  long_names.last = "WOLFESCHLEGELSTEINHAUSEN";  // 24 letters
  long_names.suffix = "JUNIOR";
  long_names.first = "MAXIMILIANUS";  // 12
  licence(&h, &e, &a, "1", "W1AA", box);
  licence(&h, &e, &a, "2", "W1BB", box_spelled);
  // A licence without an expiry date or a class is written all the same, with blanks in those
  // columns.
  h += hd("3", "W1CC", "A", "01/01/2020", ""), e += en("3", "W1CC", club), a += am("3", "W1CC", "");
  licence(&h, &e, &a, "4", "W1DD", long_names);
  ASSERT_EQ(build(weekly(h, e, a)), 1);

  std::map<std::string, std::string> records = records_of(output(), nullptr);
  EXPECT_EQ(field(records["W1AA"], FIELD_STREET).substr(0, 11), "PO BOX 123 ");
  EXPECT_EQ(field(records["W1AA"], FIELD_ZIP), "02101");
  EXPECT_EQ(field(records["W1BB"], FIELD_STREET).substr(0, 11), "P.O. Box 9 ");
  EXPECT_EQ(field(records["W1BB"], FIELD_ZIP), "1234 ");
  EXPECT_EQ(field(records["W1CC"], FIELD_LAST_NAME), "EXAMPLE RADIO CLUB  ");
  EXPECT_EQ(field(records["W1CC"], FIELD_FIRST_NAME), "           ");
  EXPECT_EQ(records["W1CC"][FIELD_CLASS.offset], ' ');
  // Five columns hold the expiry, two for the year and three for the day of the year.
  EXPECT_EQ(records["W1CC"].substr(FIELD_YEAR.offset, 5), "     ");  // no expiry date
  // The fields take 20, 4 and 11 characters, so 24, 6 and 12 letters are cut off on the right.
  EXPECT_EQ(field(records["W1DD"], FIELD_LAST_NAME), "WOLFESCHLEGELSTEINHA");
  EXPECT_EQ(field(records["W1DD"], FIELD_NAME_SUFFIX), "JUNI");
  EXPECT_EQ(field(records["W1DD"], FIELD_FIRST_NAME), "MAXIMILIANU");
  const uls_summary *s = uls_counts();
  EXPECT_EQ(s->cut[CUT_LAST_NAME], 1);
  EXPECT_EQ(s->cut[CUT_NAME_SUFFIX], 1);
  EXPECT_EQ(s->cut[CUT_FIRST_NAME], 1);
  // Dropping the last four digits of a zip is not counted as a cut.
  EXPECT_EQ(s->cut[CUT_ZIP] + s->cut[CUT_STREET] + s->cut[CUT_CITY], 0);
}

// Seven licences with one sound call among them. The six others land in one count each, 2 + 1 + 1
// + 1 + 1, and none of them stops the build.
TEST_F(UlsBuild, CallsWithoutTheRecordShapeAreCountedByReason) {
  std::string h, e, a;
  const char *calls[] = {"W1AA", "W1", "1ABC", "W1A", "KA1ABCD", "W1A/B", ""};
  for (int i = 0; i < 7; i++) licence(&h, &e, &a, std::to_string(i + 1), calls[i]);
  ASSERT_EQ(build(weekly(h, e, a)), 1);
  const uls_summary *s = uls_counts();
  EXPECT_EQ(s->written, 1);
  EXPECT_EQ(s->bad_call[CALL_SUFFIX], 2);
  EXPECT_EQ(s->bad_call[CALL_PREFIX], 1);
  EXPECT_EQ(s->bad_call[CALL_SHORT], 1);
  EXPECT_EQ(s->bad_call[CALL_CHARACTER], 1);
  EXPECT_EQ(s->bad_call[CALL_EMPTY], 1);
}

// The files this process holds open whose path begins with `prefix`.
static std::vector<std::string> open_files_named(const std::string &prefix) {
  std::vector<std::string> found;
  // Relies on Linux's /proc, where each open descriptor is a link to its file. Descriptors from
  // 1024 up are not looked at.
  for (int fd = 0; fd < 1024; fd++) {
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink adds no terminating null, so one byte is held back for the one set below.
    ssize_t n = readlink(link, target, sizeof target - 1);
    // A number that is not open makes readlink fail, and it is passed over.
    if (n <= 0) continue;
    target[n] = '\0';
    // Matching by prefix also finds a removed file, whose link text has " (deleted)" after the
    // path, and files named after the output with an ending added.
    if (std::string(target).compare(0, prefix.size(), prefix) == 0) found.push_back(target);
  }
  return found;
}

static std::string summary_text(const uls_summary *s) {
  // The summary as printed takes in every line of it at once, so comparing two texts compares all
  // the counts and notes that are shown.
  FILE *out = tmpfile();
  print_uls_summary(out, s);
  rewind(out);
  std::string text;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, out)) > 0) text.append(buffer, got);
  fclose(out);
  return text;
}

// However little memory the sorting has, and however many runs on disk it
// takes, the directory and every count come out the same.
TEST_F(UlsBuild, RecordsAndCountsTheSameWhateverTheMemoryForSorting) {
  // Calls of one to three licences, active, cancelled or expired, their
  // rows out of USI order, some unreadable, a daily that changes a few.
  std::vector<std::string> h_rows, e_rows, a_rows;
  // For example c = 11 gives W1BL and c = 20 gives KA0CU. The last letters vary with c, so that
  // the 90 calls are all different.
  for (int c = 0; c < 90; c++) {
    std::string call = std::string(c % 2 ? "W" : "KA") + std::to_string(c % 10) + (char)('A' + c / 10 % 26) +
                       (char)('A' + c % 26);
    // One, two or three licences as c % 3 is 0, 1 or 2, which makes 180 in all.
    for (int g = 0; g <= c % 3; g++) {
      // No two licences share a USI: c * 7 is at most 623, less than the 1000 between one g and
      // the next. With c = 2 and g = 1 it is 98986.
      std::string usi = std::to_string(100000 - c * 7 - g * 1000);
      // Cancelled is tested first, so a sum of 20, divisible by both 4 and 5, gives C and not E.
      const char *status = (c + g) % 4 == 0 ? "C" : (c + g) % 5 == 0 ? "E" : "A";
      std::string grant = "01/" + std::to_string(10 + g) + "/20" + std::to_string(10 + c % 9);
      h_rows.push_back(hd(usi, call, status, grant, "01/15/2035", g == 1 ? "02/01/2021" : ""));
      person p;
      p.last = "LAST" + std::to_string(c) + "X" + std::to_string(g);
      if (c % 29 == 0) p.state = "M|A";  // not read
      if (c % 11 == 0) p.street = "1 A ST | APT 2";  // placed
      if (c % 13 == 0) p.first = "MAXIMILIANUSX";  // cut
      // Some licences get no EN row, and by the next line some no AM row, so the counts of missing
      // rows take part in the comparison too.
      if (c % 19 != 5) e_rows.push_back(en(usi, call, p));
      if (c % 23 != 7) a_rows.push_back(am(usi, call, c % 2 ? "E" : "G"));
    }
  }
  std::string h, e, a;
  // Each in an order of its own: by index times a number, modulo a prime.
  auto shuffled = [](const std::vector<std::string> &rows, size_t times) {
    std::vector<std::pair<size_t, std::string>> keyed;
    // The index, kept below the prime, gives a different key for each row, so no order is left to
    // chance. With 7919, index 13 has key 102947 but index 14 has 6137, which sorts before index
    // 1.
    for (size_t i = 0; i < rows.size(); i++) keyed.push_back({i * times % 104729, rows[i]});
    std::sort(keyed.begin(), keyed.end());
    std::string text;
    for (const auto &k : keyed) text += k.second;
    return text;
  };
  // A multiplier of its own for each member, so that the three disagree in the order of their
  // licences and the rows must really be brought together by sorting.
  h = shuffled(h_rows, 7919);
  e = shuffled(e_rows, 7907);
  a = shuffled(a_rows, 7901);
  person moved;
  moved.street = "9 NEW RD";
  // The USIs are those the loops gave to c = 1, 0 and 2 at g = 0, so these rows replace rows of
  // the weekly rather than add licences.
  member_list daily = {{"HD.dat", hd("99993", "KA1BB", "C") + hd("100000", "KA0AA", "A", "05/05/2025")},
                       {"EN.dat", en("99986", "W2CC", moved)}};
  write_zip(folder.file("l_amat.zip"), weekly(h, e, a));
  write_zip(folder.file("daily.zip"), daily);

  std::string built[2], counted[2];
  // Both rounds read the same archives and write the same output path; the bytes and the summary
  // are taken at the end of each round, before the next overwrites them.
  for (int small = 0; small <= 1; small++) {
    uls_options memory = {0, nullptr, small ? (size_t)1 : 0, nullptr};  // small: one entry a run
    ASSERT_EQ(start(&memory), 1);
    ASSERT_EQ(uls_read(folder.file("l_amat.zip").c_str(), 1), 1);
    ASSERT_EQ(uls_read(folder.file("daily.zip").c_str(), 0), 1);
    // The runs are beside the output, and already gone from its folder.
    std::vector<std::string> runs = open_files_named(output() + ".sort");
    if (small) {
      // One open file holds the runs however many there are, so the number of runs does not use up
      // descriptors.
      ASSERT_EQ(runs.size(), 1u);
      // The system marks a file that is open but has no name left. Being unlinked already, it
      // vanishes with the process even when the build is broken off.
      EXPECT_NE(runs[0].find(" (deleted)"), std::string::npos) << runs[0];
    }
    ASSERT_EQ(uls_write(), 1);
    // The prefix also covers the index files beside the output, so writing must have closed those
    // along with the sort file.
    EXPECT_EQ(open_files_named(output()), std::vector<std::string>{});
    built[small] = read_file(output());
    counted[small] = summary_text(uls_counts());
  }
  // Two empty directories would be equal as well. These floors make sure that the data really
  // reaches older licences, unreadable rows and recovered ones.
  EXPECT_GT(uls_counts()->written, 40);
  EXPECT_GT(uls_counts()->older_licence, 10);
  EXPECT_GT(uls_counts()->unreadable_licence, 2);
  EXPECT_GT(uls_counts()->recovered_total, 2);
  EXPECT_EQ(built[1], built[0]);
  EXPECT_EQ(counted[1], counted[0]);
  // The listing is complete, so a temporary file left in the folder would fail here.
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"daily.zip", "l_amat.zip", "out.dir", "out.dir.calls", "out.dir.names"}));
}

TEST_F(UlsBuild, RunsThatCannotBeWrittenStopTheBuild) {
  std::string h, e, a;
  // Out of USI order, so that rows go to runs as they are read (rows in
  // order would be read again rather than written).
  for (int i = 3; i >= 1; i--) licence(&h, &e, &a, std::to_string(i), "W1A" + std::string(1, (char)('A' + i)));
  write_zip(folder.file("l_amat.zip"), weekly(h, e, a));
  uls_options memory = {0, nullptr, 1, nullptr};
  // Starting succeeds although the folder "gone" does not exist, because nothing is created yet.
  // The error comes with the first run, during the read.
  ASSERT_EQ(start(&memory, folder.file("gone/out.dir")), 1);
  message_catcher messages;
  EXPECT_EQ(uls_read(folder.file("l_amat.zip").c_str(), 1), 0);
  EXPECT_NE(messages.text().find(folder.file("gone/out.dir") +
                                 ": cannot create a temporary file beside it: No such file or directory"),
            std::string::npos)
      << messages.text();
}

TEST_F(UlsBuild, ExtractedFolderWithNamesInAnyCase) {
  std::string h, e, a;
  licence(&h, &e, &a, "1", "W1AA");
  write_file(folder.file("hd.dat"), h);
  write_file(folder.file("En.Dat"), e);
  write_file(folder.file("AM.DAT"), a);
  // An empty name gives the folder itself as the source. It is read into the build SetUp began,
  // with each member's name in a different mix of capitals.
  ASSERT_EQ(uls_read(folder.file("").c_str(), 1), 1);
  ASSERT_EQ(uls_write(), 1);
  EXPECT_EQ(records_of(output(), nullptr).count("W1AA"), 1u);
}

// Sets a file's times to noon, local time, of a day.
static void set_written(const std::string &path, int year, int month, int day) {
  struct tm noon;
  // Clears the members not set below, which mktime would otherwise read as they happened to be.
  memset(&noon, 0, sizeof noon);
  // struct tm counts years from 1900 and months from 0: 12/18/2026 is 126, 11, 18.
  noon.tm_year = year - 1900;
  noon.tm_mon = month - 1;
  noon.tm_mday = day;
  noon.tm_hour = 12;
  // Lets mktime find out whether summer time holds on that day, so that noon is noon whatever the
  // local rules.
  noon.tm_isdst = -1;
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = mktime(&noon);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  // A failed ASSERT here leaves this helper only; the test that called it goes on.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The credit trailer after the records names the day the newest member
// applied was written; a zip member with no time says nothing.
TEST_F(UlsBuild, CreditTrailerNamesTheDateOfTheNewestDataApplied) {
  struct day {
    int year, month, day;
  };
  struct credit_case {
    const char *what;
    day hd, en, am;  // the weekly's members
    day daily;       // its one member, HD.dat; year 0: no daily
    const char *credit;
  };
  // The newest date counts, not the last archive applied: in the third case the daily comes last
  // but is older. It also crosses a year's end, where comparing the text would put 12/31/2026
  // after 01/03/2027.
  const credit_case cases[] = {
      {"the weekly's newest member", {2026, 12, 18}, {2026, 12, 20}, {2026, 12, 19}, {0, 0, 0},
       "Listings from the FCC licence database of 12/20/2026"},
      {"a daily after it", {2026, 12, 18}, {2026, 12, 20}, {2026, 12, 19}, {2026, 12, 22},
       "Listings from the FCC licence database of 12/22/2026"},
      {"a daily older than the weekly", {2027, 1, 3}, {2027, 1, 3}, {2027, 1, 2}, {2026, 12, 31},
       "Listings from the FCC licence database of 01/03/2027"},
  };
  std::string h, e, a;
  licence(&h, &e, &a, "1", "W1AA");
  licence(&h, &e, &a, "2", "W1BB");
  std::string weekly_folder = folder.file("weekly"), daily_folder = folder.file("daily");
  mkdir(weekly_folder.c_str(), 0777);
  mkdir(daily_folder.c_str(), 0777);
  for (const credit_case &c : cases) {
    write_file(weekly_folder + "/HD.dat", h);
    write_file(weekly_folder + "/EN.dat", e);
    write_file(weekly_folder + "/AM.dat", a);
    set_written(weekly_folder + "/HD.dat", c.hd.year, c.hd.month, c.hd.day);
    set_written(weekly_folder + "/EN.dat", c.en.year, c.en.month, c.en.day);
    set_written(weekly_folder + "/AM.dat", c.am.year, c.am.month, c.am.day);
    write_file(daily_folder + "/HD.dat", hd("2", "W1BB", "C"));
    set_written(daily_folder + "/HD.dat", c.daily.year, c.daily.month, c.daily.day);
    std::vector<const char *> dailies;
    // The daily's file is written and dated in every case, but with year 0 it is not handed to the
    // build.
    if (c.daily.year) dailies.push_back(daily_folder.c_str());
    fflush(stdout);
    int ok = build_from_uls(weekly_folder.c_str(), dailies.data(), (int)dailies.size(), output().c_str(), nullptr);
    ASSERT_EQ(ok, 1) << c.what;
    std::string bytes = read_file(output());
    // The daily cancels W1BB, so one record is left with it and two without.
    size_t records = c.daily.year ? 1 : 2;
    // More than the records alone, so a missing trailer is reported here before the decoding below
    // looks at an empty tail.
    ASSERT_GT(bytes.size(), records * RECORD_SIZE) << c.what;
    EXPECT_EQ(bytes.size() / RECORD_SIZE, records) << c.what;
    char credit[CREDIT_TEXT_MAX + 1];
    size_t tail = bytes.size() - records * RECORD_SIZE;
    ASSERT_EQ(decode_credit_trailer((const unsigned char *)bytes.data() + records * RECORD_SIZE, (int64_t)tail,
                                    credit),
              1)
        << c.what;
    EXPECT_STREQ(credit, c.credit) << c.what;
    EXPECT_EQ(check_directory(output().c_str(), tmpfile()), 0) << c.what;
  }
  // Archives written with no times: no trailer, and the lookup keeps its
  // built-in credit line.
  ASSERT_EQ(build(weekly(h, e, a)), 1);
  // Exactly two records and not a byte more. The sizes also show that write_zip leaves its members
  // without a time.
  EXPECT_EQ(read_file(output()).size(), 2u * RECORD_SIZE);

  // A zip member's date is the one its local header holds, read the same
  // whatever size libarchive's time_t has: the members here dated 12/18,
  // 12/20 and 12/19/2026, in the order they were written.
  std::string zip_path = folder.file("l_amat.zip");
  write_zip(zip_path, weekly(h, e, a));
  std::string zip = read_file(zip_path);
  // The DOS date has the year since 1980 from bit 9, the month from bit 5 and the day below. For
  // 12/18/2026 that is 46 * 512 + 12 * 32 + 18 = 23954, or 0x5D92.
  const unsigned dates[] = {(2026 - 1980) << 9 | 12 << 5 | 18, (2026 - 1980) << 9 | 12 << 5 | 20,
                            (2026 - 1980) << 9 | 12 << 5 | 19};
  int headers = 0;
  // Finds the local headers by their signature and stops after HD, EN and AM, so the two members
  // the build does not read keep no date. Step by 4 to go past the signature just found.
  for (size_t at = zip.find("PK\x03\x04"); at != std::string::npos && headers < 3; at = zip.find("PK\x03\x04", at + 4)) {
    // The time lies at offset 10 of the header, low byte first, with the hour in its top five
    // bits: 12 << 11 is 0x6000, so the high byte is 12 << 3.
    zip[at + 10] = 0, zip[at + 11] = 12 << 3;  // 12:00:00
    // The date follows at offset 12, also low byte first: 0x5D92 is stored as 92 5D.
    zip[at + 12] = (char)(dates[headers] & 0xFF), zip[at + 13] = (char)(dates[headers] >> 8);
    headers++;
  }
  ASSERT_EQ(headers, 3);
  write_file(zip_path, zip);
  ASSERT_EQ(build_from_uls(zip_path.c_str(), nullptr, 0, output().c_str(), nullptr), 1);
  std::string bytes = read_file(output());
  // 52 is the length of the credit text with a ten-character date; the rest of the trailer is its
  // fixed overhead.
  ASSERT_EQ(bytes.size() % RECORD_SIZE, CREDIT_TRAILER_OVERHEAD + 52u);
  char credit[CREDIT_TEXT_MAX + 1];
  ASSERT_EQ(decode_credit_trailer((const unsigned char *)bytes.data() + 2 * RECORD_SIZE,
                                  (int64_t)(bytes.size() - 2 * RECORD_SIZE), credit),
            1);
  EXPECT_STREQ(credit, "Listings from the FCC licence database of 12/20/2026");
}

// One source that must be refused. `says` is looked for anywhere in the messages, so a case may
// leave out the path in front or the words after.
struct broken_source {
  const char *what;
  int strict;
  member_list members;  // empty: the bytes below are the archive
  std::string archive_bytes;
  const char *says;
};

// Sources that stop the build: whole members that are wrong, and under
// --strict the first row that cannot be read. Nothing is written, and the
// directory already there stays as it was.
TEST_F(UlsBuild, BrokenSourcesNameFileMemberAndLine) {
  std::string h, e, a;
  licence(&h, &e, &a, "1", "W1AA");
  std::string h3, e3, a3;
  for (int i = 1; i <= 3; i++) licence(&h3, &e3, &a3, std::to_string(i), "W1A" + std::string(1, (char)('A' + i)));
  // A single line of more than 70,000 characters with no end in reach; it is refused even without
  // --strict.
  std::string long_line = "EN|" + std::string(70000, 'x') + "\r\n";
  std::string zip_bytes;
  {
    write_zip(folder.file("whole.zip"), weekly(h, e, a));
    // A sound archive, kept as bytes so that its first half can serve as a truncated one. The file
    // itself stays in the folder and shows up in the listing at the end.
    zip_bytes = read_file(folder.file("whole.zip"));
  }
  // 2 of 3 EN rows unreadable; and 22 of 2,000 (over 10 + 2,000 / 1,000).
  std::string few_good = e3.substr(0, e3.find("\r\n") + 2) + "EN|2|\r\nEN|3|||W1AC|L|x\r\n";
  std::string h_many, e_many, a_many;
  for (int i = 1; i <= 2000; i++) licence(&h_many, &e_many, &a_many, std::to_string(i), "W1AA");
  // Six fields each where at least 20 are expected, so each of the 22 is unreadable in itself.
  for (int i = 0; i < 22; i++) e_many += "EN|" + std::to_string(9000 + i) + "|||W1AA|L\r\n";
  std::string a_with_others;
  for (int i = 1; i <= 3; i++)
    a_with_others += am(std::to_string(i), "W1A" + std::string(1, (char)('A' + i))) + "EN|7|x\r\nHD|8|y\r\n";
  person split_state;
  split_state.state = "M|A";
  // Cases without strict fail because a whole member is missing, wrong or damaged. Those with
  // strict hold one bad row among sound ones. In the "other row type" case the foreign line is the
  // first of its member, so there is no row before it to join.
  const broken_source cases[] = {
      {"no AM", 0, {{"HD.dat", h}, {"EN.dat", e}}, "", "l_amat.zip: holds no AM.dat"},
      {"HD.dat holding EN rows", 0, {{"HD.dat", e3}, {"EN.dat", e3}, {"AM.dat", a3}}, "",
       "l_amat.zip: HD.dat: 3 of its 3 rows cannot be read, so it is not taken for HD rows (the first, line 1: "
       "does not begin with 'HD|': 'EN|1|||W1AB|L|L001|ROE, ANN|ANN||ROE||||')"},
      {"EN.dat mostly unreadable", 0, {{"HD.dat", h3}, {"EN.dat", few_good}, {"AM.dat", a3}}, "",
       "l_amat.zip: EN.dat: 2 of its 3 rows cannot be read, so it is not taken for EN rows (the first, line 2: "
       "EN row has 3 fields, at least 20 expected)"},
      {"22 bad rows in 2,022", 0, {{"HD.dat", h_many}, {"EN.dat", e_many}, {"AM.dat", a_many}}, "",
       "l_amat.zip: EN.dat: 22 of its 2022 rows cannot be read"},
      {"empty members", 0, {{"HD.dat", ""}, {"EN.dat", "\r\n"}, {"AM.dat", ""}}, "", "l_amat.zip: HD.dat holds no HD rows"},
      {"short row", 1, {{"HD.dat", h}, {"EN.dat", e + "EN|2|||W1BB|L|x|y|z|w\r\n" + e}, {"AM.dat", a}}, "",
       "l_amat.zip: EN.dat line 2: EN row has 10 fields, at least 20 expected"},
      {"USI", 1, {{"HD.dat", hd("12A", "W1AA")}, {"EN.dat", e}, {"AM.dat", a}}, "",
       "l_amat.zip: HD.dat line 1: USI '12A' is not a number"},
      {"date", 1, {{"HD.dat", h + hd("2", "W1BB", "A", "01/01/2020", "2030-01-15")}, {"EN.dat", e}, {"AM.dat", a}},
       "", "HD.dat line 2: field 9 (expiry date) '2030-01-15' is not a date MM/DD/YYYY"},
      {"grant date", 1, {{"HD.dat", h + hd("2", "W1BB", "A", "02/30/2019")}, {"EN.dat", e}, {"AM.dat", a}}, "",
       "HD.dat line 2: field 8 (grant date) '02/30/2019' is not a date MM/DD/YYYY"},
      {"other row type", 1, {{"HD.dat", h}, {"EN.dat", h + e}, {"AM.dat", a}}, "",
       "EN.dat line 1: does not begin with 'EN|'"},
      // Each line of another type goes on the AM row before it, which is
      // read; the record types still show the wrong file.
      {"AM.dat holding lines of other rows", 0, {{"HD.dat", h3}, {"EN.dat", e3}, {"AM.dat", a_with_others}}, "",
       "l_amat.zip: AM.dat: 6 of its 9 rows are of another record type, so it is not taken for AM rows (the first, "
       "line 2: 'EN|7|x')"},
      {"no placement", 1, {{"HD.dat", h}, {"EN.dat", e + en("2", "W1BB", split_state)}, {"AM.dat", a}}, "",
       "EN.dat line 2: EN row has 31 fields, 30 expected: no placement of them fits"},
      {"long line", 0, {{"HD.dat", h}, {"EN.dat", e + long_line}, {"AM.dat", a}}, "", "EN.dat line 2: longer than"},
      {"not a zip", 0, {}, "this is no archive\n", "l_amat.zip: cannot read the archive"},
      {"truncated", 0, {}, zip_bytes.substr(0, zip_bytes.size() / 2), "l_amat.zip: cannot read the archive"},
  };
  for (const broken_source &c : cases) {
    std::string source = folder.file("l_amat.zip");
    // No members means that the bytes are written as the archive, whatever they are.
    if (c.members.empty())
      write_file(source, c.archive_bytes);
    else
      write_zip(source, c.members);
    // A text that no build would produce, so finding it again shows that the output was not
    // touched, not even rewritten with the same records.
    write_file(output(), "old directory");
    message_catcher messages;
    uls_options options = {c.strict, nullptr, 0, nullptr};
    EXPECT_EQ(build_from_uls(source.c_str(), nullptr, 0, output().c_str(), &options), 0) << c.what;
    EXPECT_NE(messages.text().find(c.says), std::string::npos) << c.what << "\n  said: " << messages.text();
    EXPECT_EQ(read_file(output()), "old directory") << c.what;
  }
  // After all these failures there is no index, temporary or half-written file beside the output.
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"l_amat.zip", "out.dir", "whole.zip"}));
}

TEST_F(UlsBuild, DailyNeedsOneMemberAndEverySourceMustExist) {
  std::string h, e, a;
  licence(&h, &e, &a, "1", "W1AA");
  write_zip(folder.file("l_amat.zip"), weekly(h, e, a));
  // A daily may lack one or two of the three members, but one with none of them is taken for the
  // wrong archive and ends the build.
  write_zip(folder.file("daily.zip"), {{"readme.txt", "nothing\r\n"}});
  std::string weekly_path = folder.file("l_amat.zip"), daily_path = folder.file("daily.zip");
  const char *daily[] = {daily_path.c_str()};
  {
    message_catcher messages;
    EXPECT_EQ(build_from_uls(weekly_path.c_str(), daily, 1, output().c_str(), nullptr), 0);
    EXPECT_NE(messages.text().find("daily.zip: holds none of HD.dat, EN.dat and AM.dat"), std::string::npos)
        << messages.text();
  }
  // The braces above end the first catcher before this one begins, so this text holds the second
  // failure alone.
  message_catcher messages;
  EXPECT_EQ(build_from_uls(folder.file("missing.zip").c_str(), nullptr, 0, output().c_str(), nullptr), 0);
  EXPECT_NE(messages.text().find("missing.zip: No such file"), std::string::npos) << messages.text();
}

// A row with `tail` put before its line end: fields a newer format adds.
static std::string ending(const std::string &row, const std::string &tail) {
  // The 2 is the row's CR LF, which is taken off and put back after the tail.
  return row.substr(0, row.size() - 2) + tail + "\r\n";
}

// An EN row of en() with its last two (empty) fields replaced by `tail`.
static std::string ending_after_28(const std::string &row, const std::string &tail) {
  // The 4 are the two bars of the empty last fields and the CR LF. What is left ends with field
  // 28, so `tail` must bring its own first bar and its own line end.
  return row.substr(0, row.size() - 4) + tail;
}

// One damaged licence and what should become of it. At most one of the three rows is replaced per
// case, which lets the counts be checked as exactly one row recovered or one unreadable.
struct fault_case {
  const char *what;
  std::string hd, en, am;  // the fourth licence's rows; empty: a sound one
  int written;             // 1: recovered, every field below right; 0: left out
  std::map<std::string, std::string> fields;  // record field name -> text, spaces trimmed
  const char *note;        // in the summary, after "l_amat.zip: "
};

// A field of nothing but blanks gives an empty text.
static std::string trimmed(const std::string &text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

// State, zip, class and date are left untrimmed, so a blank in them shows. The date is year and
// day of the year: 03/02/2029 is "29061", from 31 + 28 + 2.
static std::map<std::string, std::string> named_fields(const std::string &record) {
  return {{"last", trimmed(field(record, FIELD_LAST_NAME))},  {"first", trimmed(field(record, FIELD_FIRST_NAME))},
          {"initial", trimmed(field(record, FIELD_INITIAL))}, {"street", trimmed(field(record, FIELD_STREET))},
          {"city", trimmed(field(record, FIELD_CITY))},       {"state", field(record, FIELD_STATE)},
          {"zip", field(record, FIELD_ZIP)},                  {"class", field(record, FIELD_CLASS)},
          {"date", record.substr(FIELD_YEAR.offset, 5)}};
}

// Rows as the published files have them at their worst: each case is one
// licence among three sound ones, recovered with every field right or
// left out and named, never written with its fields moved.
TEST_F(UlsBuild, DamagedRowsAreRecoveredOrLeftOutNeverShifted) {
  person cooper;
  // Two bars inside one field make 32 fields out of 30.
  cooper.entity_name = "COOPER ||, RAYMOND P";
  cooper.first = "RAYMOND";
  cooper.initial = "P";
  cooper.last = "COOPER";
  cooper.street = "";
  cooper.po_box = "5";
  cooper.city = "ELKIN";
  cooper.state = "WV";
  cooper.zip = "26241";
  person plain = cooper;
  plain.entity_name = "COOPER, RAYMOND P";
  // Changes a copy, so that each case begins from the same sound licensee.
  auto with = [&](void (*change)(person *)) {
    person p = plain;
    change(&p);
    return en("50", "W4XYZ", p);
  };
  const std::string sound_en = en("50", "W4XYZ", plain);
  const fault_case cases[] = {
      {"'||' in the entity name", "", en("50", "W4XYZ", cooper), "", 1,
       {{"last", "COOPER"}, {"first", "RAYMOND"}, {"initial", "P"}, {"street", "PO BOX 5"}, {"city", "ELKIN"},
        {"state", "WV"}, {"zip", "26241"}},
       "EN.dat line 4 (W4XYZ): EN row has 32 fields, 30 expected: placed by the shapes of the fields"},
      {"'|' in the street", "", with([](person *p) { p->street = "1111 HWY 75 | PO BOX 428"; }), "", 1,
       {{"street", "1111 HWY 75 PO BOX 428"}, {"city", "ELKIN"}, {"state", "WV"}}, nullptr},
      {"'|' in the city, spaced", "", with([](person *p) { p->city = "WINSTON | SALEM"; }), "", 1,
       {{"street", "PO BOX 5"}, {"city", "WINSTON SALEM"}, {"state", "WV"}}, nullptr},
      // Beside a PO box, the empty field may have moved the box.
      {"an extra empty field beside the PO box", "", with([](person *p) { p->zip = "26241|"; }), "", 0, {},
       "EN.dat line 4 (W4XYZ): EN row has 31 fields, 30 expected: no placement of them fits"},
      // With a street before it, the bar could as well end the street.
      {"'|' in the city, unspaced", "",
       with([](person *p) {
         // Two readings fit: street "2 OAK ST" with city "WINSTON SALEM", or street "2 OAK ST
         // WINSTON" with city "SALEM". As neither can be preferred, the licence is left out. The
         // next case has no street, and one reading remains.
         p->street = "2 OAK ST";
         p->city = "WINSTON|SALEM";
       }),
       "", 0, {},
       "EN.dat line 4 (W4XYZ): EN row has 31 fields, 30 expected: more than one placement of them fits"},
      {"'|' in the city, unspaced, no street", "", with([](person *p) { p->city = "WINSTON|SALEM"; }), "", 1,
       {{"street", "PO BOX 5"}, {"city", "WINSTON SALEM"}}, nullptr},
      {"an extra empty field before the FRN", "",
       with([](person *p) {
         p->street = "2 OAK ST";
         // With no box, the field after the zip is empty whether or not it has moved, so nothing
         // that goes into the record is in doubt.
         p->po_box = "";
         p->zip = "26241|";
       }),
       "", 1, {{"zip", "26241"}, {"street", "2 OAK ST"}},
       "EN.dat line 4 (W4XYZ): EN row has 31 fields, 30 expected: none of those read moved"},
      {"an extra field at the end", "", ending(sound_en, "|X"), "", 1, {{"city", "ELKIN"}, {"zip", "26241"}},
       nullptr},
      {"'|' in the name and in the street", "",
       with([](person *p) {
         // Two bars in two separate fields, both to be found. The licensee still has box 5, but a
         // street is given and so the street is what the record shows.
         p->entity_name = "COOPER | RAYMOND P";
         p->street = "1 A ST | APT 2";
       }),
       "", 1, {{"last", "COOPER"}, {"first", "RAYMOND"}, {"street", "1 A ST APT 2"}, {"city", "ELKIN"}}, nullptr},
      {"'|' in the state", "", with([](person *p) { p->state = "W|V"; }), "", 0, {},
       "EN.dat line 4 (W4XYZ): EN row has 31 fields, 30 expected: no placement of them fits"},
      {"fields missing and a '|' in the name", "",
       "EN|50|||W4XYZ|L|L0050|COOPER | RAYMOND P|RAYMOND|P|COOPER|||||12 ELM ST|ELKIN|WV|26241|||\r\n", "", 0, {},
       "EN.dat line 4 (W4XYZ): EN row has 23 fields, 30 expected, and field 10 'RAYMOND' is out of shape"},
      // The bar makes up the field count on the first line; the lines
      // after it belong to the row all the same.
      {"'|' in the name and a line break in the last field", "",
       ending_after_28(with([](person *p) { p->entity_name = "COOPER | RAYMOND P"; }), "|12345|W1\r\nABC\r\n"), "",
       1, {{"last", "COOPER"}, {"first", "RAYMOND"}, {"initial", "P"}, {"street", "PO BOX 5"}, {"city", "ELKIN"}},
       nullptr},
      {"'|' in the name and a line break in the field before the last", "",
       ending_after_28(with([](person *p) { p->entity_name = "COOPER | RAYMOND P"; }), "|123\r\n45|W1ABC\r\n"), "",
       0, {}, "EN.dat line 4 (W4XYZ): EN row has 31 fields, 30 expected: no placement of them fits"},
      {"fields missing", "", "EN|50|||W4XYZ|L|L0050|COOPER\r\n", "", 0, {},
       "EN.dat line 4 (W4XYZ): EN row has 8 fields, at least 20 expected"},
      {"an extra field at the end of AM", "", "", ending(am("50", "W4XYZ", "G"), "|"), 1, {{"class", "G"}},
       "AM.dat line 4 (W4XYZ): AM row has 19 fields, 18 expected: none of those read moved"},
      {"the class split", "", "", "AM|50|||W4XYZ|E|X|D|1||||||||||\r\n", 0, {},
       "AM.dat line 4 (W4XYZ): AM row has 19 fields, 18 expected: no placement of them fits"},
      {"impossible grant date", hd("50", "W4XYZ", "A", "02/30/2019", "03/02/2029"), "", "", 1, {{"date", "29061"}},
       "HD.dat line 4 (W4XYZ): field 8 (grant date) '02/30/2019' is not a date MM/DD/YYYY: read as no date"},
      {"impossible effective date", hd("50", "W4XYZ", "A", "01/01/2019", "03/02/2029", "13/01/2019"), "", "", 1,
       {{"date", "29061"}}, "field 43 (effective date) '13/01/2019' is not a date MM/DD/YYYY: read as no date"},
      {"impossible expiry date", hd("50", "W4XYZ", "A", "01/01/2019", "02/29/2029"), "", "", 0, {},
       "HD.dat line 4 (W4XYZ): field 9 (expiry date) '02/29/2029' is not a date MM/DD/YYYY"},
      // Digits, but more than a USI has ("5O" would not begin a row).
      {"USI not a number", hd("12345678901234567890", "W4XYZ"), "", "", 0, {},
       "HD.dat line 4 (W4XYZ): USI '12345678901234567890' is not a number"},
      {"'|' in the certifier's title",
       uls_line("HD", HD_FIELDS,
                {{HD_USI, "50"}, {HD_CALL, "W4XYZ"}, {HD_STATUS, "A"}, {HD_SERVICE, "HA"}, {HD_GRANT, "01/15/2020"},
                 {HD_EXPIRY, "01/15/2030"}, {HD_CERTIFIER_TITLE, "OWNER | TRUSTEE"}, {HD_EFFECTIVE, "01/16/2020"},
                 {HD_LAST_ACTION, "01/16/2020"}}),
       "", "", 1, {{"date", "30015"}},
       "HD.dat line 4 (W4XYZ): HD row has 60 fields, 59 expected: placed by the shapes of the fields"},
  };
  for (const fault_case &c : cases) {
    std::string h, e, a;
    licence(&h, &e, &a, "1", "W1AA");
    licence(&h, &e, &a, "2", "W1BB");
    licence(&h, &e, &a, "3", "W1CC");
    h += c.hd.empty() ? hd("50", "W4XYZ") : c.hd;
    e += c.en.empty() ? sound_en : c.en;
    a += c.am.empty() ? am("50", "W4XYZ") : c.am;
    // Collects what the build says, to be shown if the build fails as a whole.
    message_catcher messages;
    ASSERT_EQ(build(weekly(h, e, a)), 1) << c.what << ": " << messages.text();
    std::map<std::string, std::string> records = records_of(output(), nullptr);
    // Checked for every case, so a licence that was to be recovered but is missing fails here,
    // even though the field checks below are then skipped.
    EXPECT_EQ(records.size(), 3u + c.written) << c.what;
    const uls_summary *s = uls_counts();
    if (c.written && records.count("W4XYZ")) {
      EXPECT_EQ(s->recovered_total, 1) << c.what;
      EXPECT_EQ(s->unreadable_total, 0) << c.what;
      std::map<std::string, std::string> got = named_fields(records["W4XYZ"]);
      for (const auto &want : c.fields) EXPECT_EQ(got[want.first], want.second) << c.what << ": " << want.first;
    } else if (!c.written) {
      EXPECT_EQ(s->unreadable_total, 1) << c.what;
      EXPECT_EQ(s->recovered_total, 0) << c.what;
    }
    if (c.note) {
      // There is one damaged row per build, so its note is the first of its list.
      std::string note = c.written ? s->recovered_notes[0] : s->unreadable_notes[0];
      EXPECT_NE(note.find(c.note), std::string::npos) << c.what << "\n  note: " << note;
    }
    EXPECT_EQ(check_directory(output().c_str(), tmpfile()), 0) << c.what;
  }
}

// A field broken over two lines before a short capitalised word and the
// next field: the second line begins like a row of some type ("RD|", and
// "CO|" and "LA|" are record types too), yet it goes on the row before.
TEST_F(UlsBuild, LineBreakBeforeAShortWordCostsNoLicence) {
  // `change` is given the line end to put into the field, so that one function makes both the
  // broken row and the same row with a plain blank there.
  struct break_case {
    const char *what;
    void (*change)(person *, const char *line_end);
    std::map<std::string, std::string> fields;  // record field name -> text, spaces trimmed
  };
  const break_case cases[] = {
      {"RD|", [](person *p, const char *le) { p->street = std::string("1200 OLD MILL") + le + "RD"; },
       {{"street", "1200 OLD MILL RD"}, {"city", "FAIRBANKS"}, {"state", "AK"}, {"zip", "99701"}}},
      {"ST|", [](person *p, const char *le) { p->street = std::string("12 ELM") + le + "ST"; },
       {{"street", "12 ELM ST"}, {"city", "FAIRBANKS"}, {"state", "AK"}, {"zip", "99701"}}},
      {"JR|", [](person *p, const char *le) { p->suffix = std::string(le) + "JR"; },
       {{"suffix", "JR"}, {"last", "ROE"}, {"street", "2 OAK ST"}, {"city", "FAIRBANKS"}}},
      {"CO|CO|80202|",
       [](person *p, const char *le) {
         p->city = std::string("DENVER") + le + "CO";
         p->state = "CO";
         p->zip = "80202";
       },
       {{"city", "DENVER CO"}, {"state", "CO"}, {"zip", "80202"}, {"street", "2 OAK ST"}}},
      {"LA|LA|70112|",
       [](person *p, const char *le) {
         p->city = std::string("NEW ORLEANS") + le + "LA";
         p->state = "LA";
         p->zip = "70112";
       },
       {{"city", "NEW ORLEANS LA"}, {"state", "LA"}, {"zip", "70112"}, {"street", "2 OAK ST"}}},
  };
  for (const break_case &c : cases) {
    // Index 0 is the record from the unbroken row and index 1 the one from the broken row.
    std::string records_read[2];
    for (int broken = 0; broken <= 1; broken++) {
      person p;
      p.first = "JOHN";
      p.initial = "Q";
      p.city = "FAIRBANKS";
      p.state = "AK";
      p.zip = "99701";
      c.change(&p, broken ? "\r\n" : " ");
      std::string h, e, a;
      licence(&h, &e, &a, "1", "W1AA");
      licence(&h, &e, &a, "2", "AL7XY", p);
      licence(&h, &e, &a, "3", "W1CC");
      message_catcher messages;
      if (!build(weekly(h, e, a))) {
        // Noted without leaving the test, so the remaining cases still run; the record stays empty
        // and is caught by the size check below.
        ADD_FAILURE() << c.what << ": " << messages.text();
        continue;
      }
      std::map<std::string, std::string> records = records_of(output(), nullptr);
      EXPECT_EQ(records.size(), 3u) << c.what;
      EXPECT_EQ(uls_counts()->unreadable_total, 0) << c.what;
      // Joining a broken line is ordinary reading. It counts neither as a recovery nor as a row
      // not read.
      EXPECT_EQ(uls_counts()->recovered_total, 0) << c.what;
      // A missing call gives an empty string here, which the size check after the loop reports.
      records_read[broken] = records["AL7XY"];
    }
    const std::string &record = records_read[1];
    if (record.size() != (size_t)RECORD_SIZE) {
      ADD_FAILURE() << c.what << ": no record of AL7XY";
      continue;
    }
    std::map<std::string, std::string> got = named_fields(record);
    got["suffix"] = trimmed(field(record, FIELD_NAME_SUFFIX));
    EXPECT_EQ(got["first"], "JOHN") << c.what;
    EXPECT_EQ(got["initial"], "Q") << c.what;
    for (const auto &want : c.fields) EXPECT_EQ(got[want.first], want.second) << c.what << ": " << want.first;
    // And every other byte as the row without the break gives it.
    EXPECT_EQ(record, records_read[0]) << c.what;
  }
}

TEST_F(UlsBuild, UnreadableLaterRowLeavesTheLicenceOutUntilAReadableOne) {
  std::string h, e, a;
  licence(&h, &e, &a, "1", "W1AA");
  licence(&h, &e, &a, "2", "W1BB");
  licence(&h, &e, &a, "3", "W1CC");
  person moved, damaged_move;
  moved.street = "9 NEW RD";
  // Carries the new street as well as the split state, so the row is known to be about a move yet
  // cannot be placed.
  damaged_move.street = "9 NEW RD";
  damaged_move.state = "M|A";
  // The first daily moves W1AA in a row too damaged to read: the old
  // address must not stand in for the new one.
  // A daily member of that one row: it is left out, not the member.
  member_list damaged = {{"EN.dat", en("1", "W1AA", damaged_move)}};
  member_list recovered = {{"EN.dat", en("1", "W1AA", moved)}};
  ASSERT_EQ(build(weekly(h, e, a), {damaged}), 1);
  std::map<std::string, std::string> records = records_of(output(), nullptr);
  EXPECT_EQ(records.count("W1AA"), 0u);
  EXPECT_EQ(records.size(), 2u);
  // This counts licences left out, while the next line counts rows by the reason they could not be
  // read. Here one row costs one licence.
  EXPECT_EQ(uls_counts()->unreadable_licence, 1);
  EXPECT_EQ(uls_counts()->unreadable[FAULT_NOT_PLACED], 1);

  ASSERT_EQ(build(weekly(h, e, a), {damaged, recovered}), 1);
  records = records_of(output(), nullptr);
  EXPECT_EQ(field(records["W1AA"], FIELD_STREET).substr(0, 9), "9 NEW RD ");
  // A later row that can be read clears the mark the damaged one left, so the order of the dailies
  // matters here too.
  EXPECT_EQ(uls_counts()->unreadable_licence, 0);
}

TEST_F(UlsBuild, SummaryNamesTheFirstFewAndTheReportEveryOne) {
  std::string h, e, a;
  for (int i = 1; i <= 12; i++) licence(&h, &e, &a, std::to_string(i), "W1A" + std::string(1, (char)('A' + i)));
  person split;
  split.street = "1 A ST|B";  // street or city: cannot tell
  for (int i = 20; i < 27; i++) {
    std::string call = "K2A" + std::string(1, (char)('A' + i - 20));
    h += hd(std::to_string(i), call);
    e += en(std::to_string(i), call, split);
    a += am(std::to_string(i), call);
  }
  person pipe;
  pipe.street = "1 A ST | B";
  h += hd("30", "K3AA"), e += en("30", "K3AA", pipe), a += am("30", "K3AA");
  write_zip(folder.file("l_amat.zip"), weekly(h, e, a));
  std::string report = folder.file("rows.txt");

  for (int with_report = 0; with_report <= 1; with_report++) {
    uls_options options = {0, with_report ? report.c_str() : nullptr, 0, nullptr};
    // Empties the buffer first, so that text printed earlier does not end up in the captured file.
    fflush(stdout);
    FILE *saved = tmpfile();
    int out = dup(1);
    dup2(fileno(saved), 1);
    int ok = build_from_uls(folder.file("l_amat.zip").c_str(), nullptr, 0, output().c_str(), &options);
    // The summary must leave the buffer while descriptor 1 still points at the file; flushed after
    // the switch back, it would go to the real output.
    fflush(stdout);
    // Standard output is restored before the first check, so a failure is shown on the terminal
    // and not written into the captured file.
    dup2(out, 1);
    close(out);
    ASSERT_EQ(ok, 1);
    rewind(saved);
    std::string printed;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, saved)) > 0) printed.append(buffer, got);
    fclose(saved);

    EXPECT_NE(printed.find("rows recovered: 1\n  a '|' inside a field, the fields placed by their shapes: 1\n  "),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("EN.dat line 20 (K3AA): EN row has 31 fields, 30 expected: placed by the shapes of"),
              std::string::npos);
    EXPECT_NE(printed.find("rows not read: 7\n"
                           "  more fields than the layout, more than one placement fits: 7\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("EN.dat line 17 (K2AE): "), std::string::npos);
    // Five of the seven are named, K2AA to K2AE, which leaves the "2 more" checked below.
    EXPECT_EQ(printed.find("(K2AF)"), std::string::npos);  // the sixth is not named
    EXPECT_NE(printed.find("  a row of it not read (see above): 7\n"), std::string::npos);
    // Twelve sound licences and the recovered K3AA.
    EXPECT_NE(printed.find("records written: 13\n"), std::string::npos);
    if (with_report)
      EXPECT_NE(printed.find("  ... and 2 more, every one in " + report + "\n"), std::string::npos) << printed;
    else
      EXPECT_NE(printed.find("  ... and 2 more: --report FILE lists every one\n"), std::string::npos) << printed;
  }
  std::string listed = read_file(report);
  std::string source = folder.file("l_amat.zip");
  // Seven rows skipped and one recovered, a line for each, where the summary stops at five. The
  // report comes from the second round, the one given a path.
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 8);
  // Found at position 0, so the report opens with the first skipped row, and with no heading above
  // it.
  EXPECT_EQ(listed.find("skipped: " + source + ": EN.dat line 13 (K2AA): EN row has 31 fields, 30 expected: more "
                        "than one placement of them fits\n"),
            0u)
      << listed;
  EXPECT_NE(listed.find("skipped: " + source + ": EN.dat line 19 (K2AG): "), std::string::npos);
  EXPECT_NE(listed.find("recovered: " + source + ": EN.dat line 20 (K3AA): "), std::string::npos);
}

TEST_F(UlsBuild, StrictStopsAtTheFirstRowNotReadButKeepsPlacedOnes) {
  std::string h, e, a;
  licence(&h, &e, &a, "1", "W1AA");
  person pipe;
  pipe.street = "1 A ST | B";
  licence(&h, &e, &a, "2", "W1BB", pipe);
  write_zip(folder.file("l_amat.zip"), weekly(h, e, a));
  uls_options strict = {1, nullptr, 0, nullptr};
  ASSERT_EQ(start(&strict), 1);
  // Strict does not refuse a row whose fields can be placed without doubt; the spaced bar in the
  // street is recovered as in an ordinary build.
  ASSERT_EQ(uls_read(folder.file("l_amat.zip").c_str(), 1), 1);
  ASSERT_EQ(uls_write(), 1);
  EXPECT_EQ(field(records_of(output(), nullptr)["W1BB"], FIELD_STREET).substr(0, 11), "1 A ST B   ");

  write_zip(folder.file("l_amat.zip"), weekly(h + hd("3", "W1CC", "A", "01/01/2020", "02/30/2030"), e, a));
  write_file(output(), "old directory");
  message_catcher messages;
  EXPECT_EQ(build_from_uls(folder.file("l_amat.zip").c_str(), nullptr, 0, output().c_str(), &strict), 0);
  EXPECT_NE(messages.text().find("l_amat.zip: HD.dat line 3: field 9 (expiry date) '02/30/2030' is not a date"),
            std::string::npos)
      << messages.text();
  EXPECT_EQ(read_file(output()), "old directory");

  // Not strict, so the bad row alone would not end this build; what ends it is the report that
  // cannot be opened. The same catcher goes on collecting, hence the search for the report's path.
  uls_options unwritable = {0, "/nonexistent/folder/rows.txt", 0, nullptr};
  EXPECT_EQ(build_from_uls(folder.file("l_amat.zip").c_str(), nullptr, 0, output().c_str(), &unwritable), 0);
  EXPECT_NE(messages.text().find("/nonexistent/folder/rows.txt: No such file"), std::string::npos);
  EXPECT_EQ(read_file(output()), "old directory");
}
