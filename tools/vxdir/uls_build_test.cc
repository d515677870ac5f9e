#include "tools/vxdir/uls_build.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "directory/record.h"
#include "tools/vxdir/directory_check.h"
#include "tools/vxdir/vxdir_test_files.h"

// Rows in the database's shapes: fields by their number from 1, the rest
// empty, CR LF at the end as the published files have it.
static std::string row(const char *type, int fields, const std::map<int, std::string> &values) {
  std::string text = type;
  for (int f = 2; f <= fields; f++) {
    text += '|';
    auto found = values.find(f);
    if (found != values.end()) text += found->second;
  }
  return text + "\r\n";
}

static std::string hd(const std::string &usi, const std::string &call, const std::string &status = "A",
                      const std::string &grant = "01/15/2020", const std::string &expiry = "01/15/2030",
                      const std::string &effective = "", const std::string &service = "HA") {
  return row("HD", HD_FIELDS,
             {{HD_USI, usi}, {HD_CALL, call}, {HD_STATUS, status}, {HD_SERVICE, service}, {HD_GRANT, grant},
              {HD_EXPIRY, expiry}, {HD_EFFECTIVE, effective}, {44, effective}});
}

struct person {
  std::string first = "ANN", initial = "", last = "ROE", suffix = "", street = "2 OAK ST", city = "TOWN",
              state = "MA", zip = "01102", po_box = "", entity_name = "", type = "L";
};

static std::string en(const std::string &usi, const std::string &call, const person &p = person()) {
  return row("EN", EN_FIELDS,
             {{EN_USI, usi}, {EN_CALL, call}, {EN_ENTITY_TYPE, p.type}, {7, "L00" + usi},
              {EN_ENTITY_NAME, p.entity_name.empty() ? p.last + ", " + p.first : p.entity_name},
              {EN_FIRST_NAME, p.first}, {EN_INITIAL, p.initial}, {EN_LAST_NAME, p.last},
              {EN_NAME_SUFFIX, p.suffix}, {EN_STREET, p.street}, {EN_CITY, p.city}, {EN_STATE, p.state},
              {EN_ZIP, p.zip}, {EN_PO_BOX, p.po_box}, {23, "0001234567"}, {24, "I"}});
}

static std::string am(const std::string &usi, const std::string &call, const std::string &operator_class = "E") {
  return row("AM", AM_FIELDS, {{AM_USI, usi}, {AM_CALL, call}, {AM_CLASS, operator_class}, {7, "D"}, {8, "1"}});
}

// One complete active licence.
static void licence(std::string *h, std::string *e, std::string *a, const std::string &usi, const std::string &call,
                    const person &p = person()) {
  *h += hd(usi, call);
  *e += en(usi, call, p);
  *a += am(usi, call);
}

static member_list weekly(const std::string &h, const std::string &e, const std::string &a) {
  return {{"HD.dat", h}, {"EN.dat", e}, {"AM.dat", a}, {"CO.dat", "CO|not|read\r\n"}, {"counts", "x\r\n"}};
}

// The records of a directory file by their call as the lookup shows it.
static std::map<std::string, std::string> records_of(const std::string &path, std::vector<std::string> *order) {
  std::map<std::string, std::string> by_call;
  std::string bytes = read_file(path);
  EXPECT_EQ(bytes.size() % RECORD_SIZE, 0u);
  for (size_t at = 0; at + RECORD_SIZE <= bytes.size(); at += RECORD_SIZE) {
    std::string record = bytes.substr(at, RECORD_SIZE);
    std::string call;
    for (int i = 0; i < 6; i++)
      if (record[i] != ' ') call += record[i];
    by_call[call] = record;
    if (order) order->push_back(call);
  }
  return by_call;
}

static std::string field(const std::string &record, record_field f) { return record.substr(f.offset, f.width); }

class UlsBuild : public ::testing::Test {
 protected:
  void SetUp() override { uls_reset(); }
  void TearDown() override { uls_reset(); }

  // Builds from a weekly zip and the dailies; returns 1 on success.
  int build(const member_list &weekly_members, const std::vector<member_list> &dailies = {}) {
    write_zip(folder.path("l_amat.zip"), weekly_members);
    uls_reset();
    if (!uls_read(folder.path("l_amat.zip").c_str(), 1)) return 0;
    for (size_t i = 0; i < dailies.size(); i++) {
      std::string name = folder.path("l_am_" + std::to_string(i) + ".zip");
      write_zip(name, dailies[i]);
      if (!uls_read(name.c_str(), 0)) return 0;
    }
    return uls_write(output().c_str());
  }
  std::string output() const { return folder.path("out.dir"); }

  scratch_folder folder;
};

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
  EXPECT_EQ(records["KZ1XYZ"],
            "KZ1XYZ"
            "PUBLIC              "
            "JR  "
            "JOHN       "
            "Q"
            "12 ELM ST                          "
            "SPRINGFIELD         "
            "MA"
            "01101"
            "          "
            "HV"
            "45074"
            "     "
            "A"
            "\r\n");
  EXPECT_EQ(records["W1XY"].substr(0, 6), " W1XY ");
  EXPECT_EQ(check_directory(output().c_str(), tmpfile()), 0);
  EXPECT_EQ(uls_counts()->licences, 3);
  EXPECT_EQ(uls_counts()->written, 3);
}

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
  h += hd("50", "W1EE", "E");                                              // expired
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
  EXPECT_EQ(s->contact_rows, 2);
}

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
  member_list daily_2 = {{"hd.dat", h2}, {"en.dat", e2}, {"am.dat", a2}};

  ASSERT_EQ(build(weekly(h, e, a), {daily_1, daily_2}), 1);
  std::map<std::string, std::string> records = records_of(output(), nullptr);
  EXPECT_EQ(records.count("W1BB"), 0u);
  EXPECT_EQ(records.count("W1CC"), 1u);
  EXPECT_EQ(records.count("W1DD"), 1u);
  EXPECT_EQ(field(records["W1AA"], FIELD_STREET).substr(0, 10), "3 THIRD ST");

  ASSERT_EQ(build(weekly(h, e, a), {daily_2, daily_1}), 1);
  records = records_of(output(), nullptr);
  EXPECT_EQ(field(records["W1AA"], FIELD_STREET).substr(0, 11), "2 SECOND ST");
}

TEST_F(UlsBuild, MessyRowsComeOutAsPlainAscii) {
  std::string h, e, a;
  person accented;
  accented.first = "JOS\xC9";
  accented.last = "NU\xD1" "EZ";
  accented.city = "SAINT-L\xC9ON";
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
  e += en("3", "W1CC");
  a += "AM|3|||W1CC|G|D|1\r\n";
  ASSERT_EQ(build(weekly(h, e, a)), 1);

  std::map<std::string, std::string> records = records_of(output(), nullptr);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(field(records["W1AA"], FIELD_FIRST_NAME), "JOSE       ");
  EXPECT_EQ(field(records["W1AA"], FIELD_LAST_NAME).substr(0, 6), "NUNEZ ");
  EXPECT_EQ(field(records["W1AA"], FIELD_CITY).substr(0, 11), "SAINT-LEON ");
  EXPECT_EQ(field(records["W1AA"], FIELD_STREET).substr(0, 14), "12 ELM ST APT ");
  EXPECT_EQ(field(records["W1BB"], FIELD_STREET).substr(0, 14), "100 LONG ROAD ");
  EXPECT_EQ(field(records["W1BB"], FIELD_FIRST_NAME).substr(0, 5), "\"BUD ");
  EXPECT_EQ(field(records["W1BB"], FIELD_LAST_NAME).substr(0, 8), "O\"BRIEN ");
  EXPECT_EQ(field(records["W1BB"], FIELD_CITY).substr(0, 5), "TOWN ");
  EXPECT_EQ(records["W1CC"][FIELD_CLASS.offset], 'G');
  for (const auto &r : records)
    for (int i = 0; i < FIELD_LINE_END.offset; i++)
      EXPECT_TRUE(r.second[i] >= 0x20 && r.second[i] < 0x7F) << r.first << " byte " << i;
}

TEST_F(UlsBuild, StreetOrPoBoxZipClubAndCutFields) {
  std::string h, e, a;
  person box, box_spelled, club, long_names;
  box.street = "";
  box.po_box = "123";
  box.zip = "02101-1234";
  box_spelled.street = "";
  box_spelled.po_box = "P.O. Box 9";
  box_spelled.zip = "1234";
  club.first = club.last = "";
  club.entity_name = "EXAMPLE RADIO CLUB";
  long_names.last = "WOLFESCHLEGELSTEINHAUSEN";  // 24 letters
  long_names.suffix = "JUNIOR";
  long_names.first = "MAXIMILIANUS";  // 12
  licence(&h, &e, &a, "1", "W1AA", box);
  licence(&h, &e, &a, "2", "W1BB", box_spelled);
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
  EXPECT_EQ(records["W1CC"].substr(FIELD_YEAR.offset, 5), "     ");  // no expiry date
  EXPECT_EQ(field(records["W1DD"], FIELD_LAST_NAME), "WOLFESCHLEGELSTEINHA");
  EXPECT_EQ(field(records["W1DD"], FIELD_NAME_SUFFIX), "JUNI");
  EXPECT_EQ(field(records["W1DD"], FIELD_FIRST_NAME), "MAXIMILIANU");
  const uls_summary *s = uls_counts();
  EXPECT_EQ(s->cut[CUT_LAST_NAME], 1);
  EXPECT_EQ(s->cut[CUT_NAME_SUFFIX], 1);
  EXPECT_EQ(s->cut[CUT_FIRST_NAME], 1);
  EXPECT_EQ(s->cut[CUT_ZIP] + s->cut[CUT_STREET] + s->cut[CUT_CITY], 0);
}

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

TEST_F(UlsBuild, ExtractedFolderWithNamesInAnyCase) {
  std::string h, e, a;
  licence(&h, &e, &a, "1", "W1AA");
  write_file(folder.path("hd.dat"), h);
  write_file(folder.path("En.Dat"), e);
  write_file(folder.path("AM.DAT"), a);
  ASSERT_EQ(uls_read(folder.path("").c_str(), 1), 1);
  ASSERT_EQ(uls_write(output().c_str()), 1);
  EXPECT_EQ(records_of(output(), nullptr).count("W1AA"), 1u);
}

struct broken_source {
  const char *what;
  member_list members;  // empty: the bytes below are the archive
  std::string archive_bytes;
  const char *says;
};

TEST_F(UlsBuild, BrokenSourcesNameFileMemberAndLine) {
  std::string h, e, a;
  licence(&h, &e, &a, "1", "W1AA");
  std::string long_line = "EN|" + std::string(70000, 'x') + "\r\n";
  std::string zip_bytes;
  {
    write_zip(folder.path("whole.zip"), weekly(h, e, a));
    zip_bytes = read_file(folder.path("whole.zip"));
  }
  const broken_source cases[] = {
      {"no AM", {{"HD.dat", h}, {"EN.dat", e}}, "", "l_amat.zip: holds no AM.dat"},
      {"short row", {{"HD.dat", h}, {"EN.dat", e + "EN|2|||W1BB|L|x|y|z|w\r\n" + e}, {"AM.dat", a}}, "",
       "l_amat.zip: EN.dat line 2: EN row has 10 fields, at least 20 expected"},
      {"USI", {{"HD.dat", hd("12A", "W1AA")}, {"EN.dat", e}, {"AM.dat", a}}, "",
       "l_amat.zip: HD.dat line 1: USI '12A' is not a number"},
      {"date", {{"HD.dat", h + hd("2", "W1BB", "A", "01/01/2020", "2030-01-15")}, {"EN.dat", e}, {"AM.dat", a}}, "",
       "HD.dat line 2: field 9 (expiry date) '2030-01-15' is not a date MM/DD/YYYY"},
      {"other row type", {{"HD.dat", h}, {"EN.dat", e + h}, {"AM.dat", a}}, "", "EN.dat line 2: does not begin with 'EN|'"},
      {"long line", {{"HD.dat", h}, {"EN.dat", e + long_line}, {"AM.dat", a}}, "", "EN.dat line 2: longer than"},
      {"not a zip", {}, "this is no archive\n", "l_amat.zip: cannot read the archive"},
      {"truncated", {}, zip_bytes.substr(0, zip_bytes.size() / 2), "l_amat.zip: cannot read the archive"},
  };
  for (const broken_source &c : cases) {
    std::string source = folder.path("l_amat.zip");
    if (c.members.empty())
      write_file(source, c.archive_bytes);
    else
      write_zip(source, c.members);
    write_file(output(), "old directory");
    message_catcher messages;
    EXPECT_EQ(build_from_uls(source.c_str(), nullptr, 0, output().c_str(), nullptr), 0) << c.what;
    EXPECT_NE(messages.text().find(c.says), std::string::npos) << c.what << "\n  said: " << messages.text();
    EXPECT_EQ(read_file(output()), "old directory") << c.what;
  }
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"l_amat.zip", "out.dir", "whole.zip"}));
}

TEST_F(UlsBuild, DailyNeedsOneMemberAndEverySourceMustExist) {
  std::string h, e, a;
  licence(&h, &e, &a, "1", "W1AA");
  write_zip(folder.path("l_amat.zip"), weekly(h, e, a));
  write_zip(folder.path("daily.zip"), {{"readme.txt", "nothing\r\n"}});
  std::string weekly_path = folder.path("l_amat.zip"), daily_path = folder.path("daily.zip");
  const char *daily[] = {daily_path.c_str()};
  {
    message_catcher messages;
    EXPECT_EQ(build_from_uls(weekly_path.c_str(), daily, 1, output().c_str(), nullptr), 0);
    EXPECT_NE(messages.text().find("daily.zip: holds none of HD.dat, EN.dat and AM.dat"), std::string::npos)
        << messages.text();
  }
  message_catcher messages;
  EXPECT_EQ(build_from_uls(folder.path("missing.zip").c_str(), nullptr, 0, output().c_str(), nullptr), 0);
  EXPECT_NE(messages.text().find("missing.zip: No such file"), std::string::npos) << messages.text();
}
