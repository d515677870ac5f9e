// Taking a source's rows into the tables: what each HD, EN and AM row
// becomes, and the members refused as a whole.
#include "tools/vxdir/fcc/uls_take.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "testing/licence_rows.h"
#include "testing/scratch_dir.h"
#include "testing/vxdir_test_files.h"
#include "tools/vxdir/fake_disk.h"

// One source taken, its tables kept for looking into.
struct take_run {
  // The report, tables and take state all work from this disk and the counts beside it, so one
  // take_run is a whole source read of its own. The destructor's body runs before its members go,
  // so the disk is still there when the tables close.
  FakeDisk disk;
  uls_summary summary = uls_summary();
  row_report report;
  row_tables tables;
  take_state take;

  // No test here passes `strict`, so a bad row is noted and left out rather than stopping the
  // read.
  explicit take_run(int strict = 0) {
    tables_start(&tables, &disk, nullptr, 1 << 20);
    report_start(&report, &summary, strict, nullptr);
    // Last, as it is handed the report and tables that the two calls above set up. The take state
    // has pointers to its neighbours, so a take_run is used where it was made and not copied.
    take_start(&take, &disk, &report, &tables, &summary);
  }
  // Runs even when a failed ASSERT returns early from a test.
  ~take_run() {
    report_discard(&report);
    tables_close(&tables);
  }
  int source(const std::string &folder, int weekly) {
    time_t written;
    return take_source(&take, folder.c_str(), weekly, &written);
  }
};

// Nothing here checks that `entry_type` is what the table stores: the caller must pair them,
// en_entry with tables.en and hd_entry with tables.hd. The tests index the result by position, so
// they need licence 1 first, then 2 and so on.
template <class entry_type>
static std::vector<entry_type> entries_of(run_store *table) {
  std::vector<entry_type> all;
  latest_cursor cursor;
  // EXPECT, because an ASSERT can only return from a function that returns void.
  EXPECT_EQ(latest_start(&cursor, table), 1);
  entry_type entry;
  while (latest_next(&cursor, &entry, sizeof entry)) all.push_back(entry);
  return all;
}

// A field's offset counts from the start of the whole record, but `fields` begins at
// EN_BYTES_OFFSET, which is taken off again. The text keeps its padding, so a 15-letter club name
// in a 20-byte field compares with five spaces after it.
static std::string en_field(const en_entry &en, record_field f) {
  return std::string((const char *)en.fields + f.offset - EN_BYTES_OFFSET, f.width);
}

TEST(UlsTake, EnRowsBecomeTheLicenseesRecordFields) {
  ScratchDir folder(false);
  person club, box, boxed, zip4, long_city, contact;
  club.first = club.last = "";
  club.entity_name = "SPRINGFIELD ARC";
  box.street = "";
  box.po_box = "42";
  boxed.street = "";
  boxed.po_box = "P.O. Box 7";
  zip4.zip = "01101-1234";
  long_city.city = "A CITY NAME LONGER THAN ITS FIELD";
  contact.type = "CE";
  struct en_case {
    const char *what;
    person who;
    record_field field;
    const char *shown;
    int cut;  // CUT_x, or -1
  } cases[] = {
      {"a club, by its name", club, FIELD_LAST_NAME, "SPRINGFIELD ARC     ", -1},
      {"a PO box for an empty street", box, FIELD_STREET, "PO BOX 42                          ", -1},
      {"a PO box that says so already", boxed, FIELD_STREET, "P.O. Box 7                         ", -1},
      {"ZIP+4 to its five digits", zip4, FIELD_ZIP, "01101", -1},
      {"a city cut to width", long_city, FIELD_CITY, "A CITY NAME LONGER T", CUT_CITY},
  };
  std::string e;
  // Each case has its own licence number, from 1, under one call sign, so case i comes back as
  // entry i.
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) e += en(std::to_string(i + 1), "W1AW", cases[i].who);
  e += en("1", "W1AW", contact);  // a contact of licence 1: counted, not taken
  write_file(folder.file("EN.dat"), e);
  take_run run;
  ASSERT_EQ(run.source(folder.path(), 0), 1);
  std::vector<en_entry> taken = entries_of<en_entry>(&run.tables.en);
  // Stops here on a wrong count, as the loop below would index past `cases`.
  ASSERT_EQ(taken.size(), sizeof cases / sizeof cases[0]);
  for (size_t i = 0; i < taken.size(); i++) {
    const en_case &c = cases[i];
    EXPECT_EQ(en_field(taken[i], c.field), c.shown) << c.what;
    // The whole mask is compared, so a cut noted for some other field fails the case too.
    EXPECT_EQ(taken[i].cut_mask, c.cut < 0 ? 0 : 1u << c.cut) << c.what;
  }
  // Five cases and the contact: the contact counts as an EN row although it has no entry.
  EXPECT_EQ(run.summary.en_rows, 6);
  EXPECT_EQ(run.summary.contact_rows, 1);
}

TEST(UlsTake, HdRowsKeepTheirCallStatusServiceAndDates) {
  ScratchDir folder(false);
  write_file(folder.file("HD.dat"),
             hd("1", "KZ1XYZ", "A", "01/15/2020", "01/15/2030", "02/01/2021", "HV") +
                 hd("2", "W1AW", "AX", "01/15/2020", "01/15/2030", "", "HAX") +
                 hd("3", "W1B", "A") + hd("4", "W1CC", "A", "13/45/2020") + hd("5", "W1DD", "A", "", "02/30/2030"));
  take_run run;
  ASSERT_EQ(run.source(folder.path(), 0), 1);
  std::vector<hd_entry> taken = entries_of<hd_entry>(&run.tables.hd);
  ASSERT_EQ(taken.size(), 5u);
  EXPECT_EQ(std::string((const char *)taken[0].call, 6), "KZ1XYZ");
  EXPECT_EQ(taken[0].status, 'A');
  EXPECT_EQ(std::string(taken[0].service, 2), "HV");
  EXPECT_EQ(taken[0].chosen_date, 20210201);  // the effective date, before the grant date
  // Dates are held as year, month and day in one number: 01/15/2030 is 2030 * 10000 + 1 * 100 +
  // 15.
  EXPECT_EQ(taken[0].expiry, 20300115);
  // The call is padded so that its digit stands third, as in KZ1XYZ: a one-letter prefix gets a
  // space before it.
  EXPECT_EQ(std::string((const char *)taken[1].call, 6), " W1AW ");
  EXPECT_EQ(taken[1].status, '?');  // no status of two letters
  EXPECT_EQ(taken[1].service_cut, 1);
  EXPECT_EQ(taken[2].call_fault, CALL_SHORT);
  EXPECT_EQ(taken[3].chosen_date, 0);  // a grant date that is no date counts as none...
  EXPECT_EQ(run.summary.recovered[RECOVER_DATE], 1);
  EXPECT_EQ(taken[4].unreadable, 1);  // ...an expiry date that is no date leaves the licence out
  EXPECT_EQ(run.summary.unreadable[FAULT_EXPIRY], 1);
  // Five rows have five entries, yet the count is 4: an entry in the table does not mean that its
  // row was counted.
  EXPECT_EQ(run.summary.hd_rows, 4);
}

TEST(UlsTake, MembersWrongAsAWholeAreRefused) {
  std::string h, e, a;
  for (int i = 1; i <= 4; i++) licence(&h, &e, &a, std::to_string(i), "W1A" + std::string(1, (char)('A' + i)));
  // Three rows of three fields and one good one: 3 of 4 is more than half, so the member is
  // refused though far fewer than MEMBER_FAULTS_ALLOWED are bad.
  std::string bad_rows = "EN|1|x\r\nEN|2|x\r\nEN|3|x\r\n" + en("4", "W1AE");
  struct member_case {
    const char *what;
    std::vector<std::pair<std::string, std::string>> files;
    int weekly;
    const char *said;  // after the folder's path
  } cases[] = {
      {"a weekly source without AM.dat", {{"HD.dat", h}, {"EN.dat", e}}, 1,
       ": holds no AM.dat (a weekly database has HD.dat, EN.dat and AM.dat)"},
      {"a daily source with none of them", {{"CO.dat", "CO|1|\r\n"}}, 0, ": holds none of HD.dat, EN.dat and AM.dat"},
      {"most rows not read", {{"EN.dat", bad_rows}}, 0,
       ": EN.dat: 3 of its 4 rows cannot be read, so it is not taken for EN rows (the first, line 1: EN row has 3 "
       "fields, at least 20 expected)"},
      // The EN lines go on the AM row before them.
      {"rows of another type", {{"EN.dat", e}, {"AM.dat", am("1", "W1AB") + e}}, 0,
       ": AM.dat: 4 of its 5 rows are of another record type, so it is not taken for AM rows (the first, line 2: "
       "'EN|1|||W1AB|L|L001|ROE, ANN|ANN||ROE||||')"},
      {"a weekly member with no rows", {{"HD.dat", h}, {"EN.dat", e}, {"AM.dat", ""}}, 1,
       ": AM.dat holds no AM rows"},
  };
  for (const member_case &c : cases) {
    // A new folder for each case, or a member left by the one before would hide that it is
    // missing.
    ScratchDir folder(false);
    for (const auto &file : c.files) write_file(folder.file(file.first), file.second);
    take_run run;
    message_catcher messages;
    EXPECT_EQ(run.source(folder.path(), c.weekly), 0) << c.what;
    // The folder's path is joined to the expected words, so the message must name the source right
    // before them.
    EXPECT_NE(messages.text().find(folder.path() + c.said), std::string::npos) << c.what << ": " << messages.text();
  }
}
