// ISED's list through the build, as a sysop gets it: the list as
// published (zip or text), built beside the FCC's weekly, and the answers
// `vxdir show` gives, the summary and the credit line.
#include "tools/vxdir/ised/ised_list.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utime.h>

#include <string>
#include <vector>

#include "directory/credit_trailer.h"
#include "directory/record.h"
#include "testing/ised_rows.h"
#include "testing/licence_rows.h"
#include "testing/scratch_dir.h"
#include "testing/vxdir_test_files.h"
#include "tools/vxdir/directory_check.h"
#include "tools/vxdir/directory_show.h"
#include "tools/vxdir/uls_build.h"

namespace {

// 12/20/2026 and 12/21/2026 at noon, local time: the days the credit line
// names whatever the zone.
time_t noon(int day) {
  struct tm when;
  memset(&when, 0, sizeof when);
  when.tm_year = 2026 - 1900;
  when.tm_mon = 11;
  when.tm_mday = day;
  when.tm_hour = 12;
  when.tm_isdst = -1;
  return mktime(&when);
}

// The day a file was written, as the credit line names it.
std::string data_day(const std::string &path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return "";
  struct tm day;
  localtime_r(&info.st_mtime, &day);
  char text[48];
  snprintf(text, sizeof text, "%02d/%02d/%04d", day.tm_mon + 1, day.tm_mday, day.tm_year + 1900);
  return text;
}

ised_values club(const std::string &call, const std::string &name, const std::string &name_2) {
  ised_values v;
  v.call = call;
  v.first = "Jean";
  v.surname = "Trustee";
  v.club_name = name;
  v.club_name_2 = name_2;
  v.club_address = "720 Belfast Rd";
  v.club_city = "Ottawa";
  v.club_province = "ON";
  v.club_postal = "K1G0Z5";
  return v;
}

// The list of the tests: each row shows one thing the reader must do.
std::string fixture_list() {
  std::vector<ised_values> rows(16);
  rows[0].call = "VE3ABC";  // a person, as most rows are
  rows[0].first = "Marie";
  rows[0].surname = "Tremblay";
  rows[0].address = "12 Elm St";
  rows[0].qualifications = "ABD";
  rows[1] = club("VE3RAC", "Radio Amateurs of Canada", "c/o Jean Trustee");
  rows[2] = club("VA3OVC", "Ottawa Valley", "Mobile Radio Club");
  rows[3].call = "VY0AB";  // no street and no city
  rows[3].address = rows[3].city = rows[3].province = rows[3].postal = "";
  rows[3].qualifications = "E";
  rows[4].call = "VE3XY";  // a blank province
  rows[4].province = "";
  rows[5].call = "VA2EFG";  // accented names and places, padded names
  rows[5].first = "  G\xC3\xA9rard ";
  rows[5].surname = "C\xC3\xB4t\xC3\xA9   ";
  rows[5].address = "5 Rue de l'\xC3\x89glise";
  rows[5].city = "Qu\xC3\xA9" "bec";
  rows[5].province = "QC";
  rows[5].postal = "G1R 4P5";
  rows[5].qualifications = "BCDE";
  rows[6].call = "VO1AA";  // a literal '"', and the entity for an apostrophe
  rows[6].first = "Pat \"Red\"";
  rows[6].surname = "O&#x27;Brien";
  rows[6].city = "St. John&#x27;s";
  rows[6].province = "NL";
  rows[6].postal = "A1C1A1";
  rows[7].call = "VE3SHO";  // a short row, and a long one, below
  rows[8].call = "VE3LON";
  rows[9].call = "K1ABC";  // in the FCC's list too
  rows[10].call = "VE3A1BCD";  // no call
  rows[11].call = "VA2Z";  // four characters
  rows[12].call = "VE3ABC";  // twice in the list
  rows[13].call = "VE7QQ";
  rows[13].qualifications = "AC";
  rows[14].call = "VE9ZZ";
  rows[14].qualifications = "AB";
  rows[15].call = "VE1NS";
  rows[15].qualifications = "E";
  std::string list = ised_header_line();
  for (size_t i = 0; i < rows.size(); i++) {
    std::string line = ised_line(rows[i]);
    if (rows[i].call == "VE3SHO") line = line.substr(0, line.rfind(';')) + "\r\n";
    if (rows[i].call == "VE3LON") line = line.substr(0, line.size() - 2) + ";extra\r\n";
    list += line;
  }
  return list;
}

class IsedList : public ::testing::Test {
 protected:
  // A weekly with one licence, K1ABC, written on 12/21/2026.
  void SetUp() override {
    std::string h, e, a;
    licence(&h, &e, &a, "1", "K1ABC");
    write_zip(folder.file("l_amat.zip"), {{"HD.dat", h}, {"EN.dat", e}, {"AM.dat", a}}, noon(21));
  }

  // build-uls with --canada `list` (null: none); the summary in *summary,
  // whether it refused the list in refused.
  int build(const char *list, std::string *summary = nullptr, int strict = 0) {
    RealDisk disk;
    uls_options options = {strict, nullptr, 0, list};
    FILE *out = tmpfile();
    FILE *saved = stdout;
    stdout = out;
    std::string weekly = folder.file("l_amat.zip");
    int ok = build_from_uls_told(&disk, weekly.c_str(), nullptr, 0, output().c_str(), &options, &refused);
    fflush(stdout);
    stdout = saved;
    if (summary) *summary = stream_text(out);
    fclose(out);
    return ok;
  }

  // What `vxdir show` answers for `calls`.
  std::string show(const std::vector<const char *> &calls) {
    FILE *out = tmpfile();
    show_calls(output().c_str(), calls.data(), (int)calls.size(), out);
    std::string text = stream_text(out);
    fclose(out);
    return text;
  }

  std::string output() const { return folder.file("out.dir"); }

  ScratchDir folder{false};
  int refused = 0;
};

TEST_F(IsedList, TheListAsPublishedListsEachCertificateInItsOwnShape) {
  const std::string list = fixture_list();
  const std::string zip = folder.file("amateur_delim.zip"), text = folder.file("amateur_delim.txt");
  write_zip(zip, {{"amateur_delim.txt", list}, {"readme_amat_delim.txt", "field names\r\n"}}, noon(20));
  write_file(text, list);
  struct utimbuf times = {noon(20), noon(20)};
  ASSERT_EQ(utime(text.c_str(), &times), 0);

  for (const std::string &path : {zip, text}) {
    SCOPED_TRACE(path);
    std::string summary;
    ASSERT_EQ(build(path.c_str(), &summary), 1);
    EXPECT_NE(summary.find("Canada, ISED's amateur list " + path + ":\n"
                           "  rows read: 16\n"
                           "  entries written: 11\n"
                           "  rows left out: 5\n"
                           "    not as many fields as the header: 2\n"
                           "    a call sign that is none: 1\n"
                           "    the call in the FCC's list too, its US entry kept: 1\n"
                           "    the call on an earlier row too, that row kept: 1\n"
                           "  amateur_delim.txt line 9 (VE3SHO): 17 fields\n"
                           "  amateur_delim.txt line 10 (VE3LON): 19 fields\n"
                           "  amateur_delim.txt line 12 (VE3A1BCD): call sign not one to three characters "
                           "after the digit\n"),
              std::string::npos)
        << summary;
    // Found at the join, after the rows read.
    EXPECT_NE(summary.find("  amateur_delim.txt line 11 (K1ABC): also in the FCC's list: its US entry is listed\n"
                           "  amateur_delim.txt line 14 (VE3ABC): listed again: the first row kept\n"),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find("records written: 1\n"), std::string::npos);

    EXPECT_EQ(show({"VE3ABC", "VE3RAC", "VA3OVC", "VY0AB", "VE3XY", "va2efg", "VO1AA", "VA2Z", "K1ABC"}),
              "Marie Tremblay - VE3ABC Basic, Advanced, Morse 5 wpm\n12 Elm St\nOttawa, ON K1A 0B1\n"
              "Radio Amateurs of Canada - VE3RAC Basic\n720 Belfast Rd\nOttawa, ON K1G 0Z5\n"
              "Ottawa Valley Mobile Radio Club - VA3OVC Basic\n720 Belfast Rd\nOttawa, ON K1G 0Z5\n"
              "Ann Roe - VY0AB Basic with Honours\n\n\n"
              "Ann Roe - VE3XY Basic\n2 Oak St\nOttawa, K1A 0B1\n"
              "Gerard Cote - VA2EFG Basic with Honours, Advanced, Morse 12 wpm\n5 Rue de l'Eglise\n"
              "Quebec, QC G1R 4P5\n"
              "Pat \"Red\" O'Brien - VO1AA Basic\n2 Oak St\nSt. John's, NL A1C 1A1\n"
              "Ann Roe - VA2Z Basic\n2 Oak St\nOttawa, ON K1A 0B1\n"
              "ANN ROE - K1ABC E (HA) 1/15/30\n2 OAK ST\nTOWN, MA 01102\n"
              // The credit line after a blank line, as on the port; the
              // local screen wraps it at 80 columns.
              "\nListings from the FCC of 12/21/2026 and ISED's amateur list of 12/20/2026\n");
    EXPECT_EQ(show({"VE3SHO"}), "VE3SHO not found\n");
  }
}

// The US records are the same bytes with the list as without it, and
// without it the directory ends in today's trailer.
TEST_F(IsedList, NoUsRecordChangesAndWithoutTheListNothingDoes) {
  ASSERT_EQ(build(nullptr), 1);
  std::string alone = read_file(output());
  directory_trailer trailer;
  ASSERT_EQ(decode_trailer((const unsigned char *)alone.data() + RECORD_SIZE, (int64_t)alone.size() - RECORD_SIZE,
                           &trailer),
            1);
  EXPECT_EQ(trailer.version, 1);
  EXPECT_STREQ(trailer.text, "Listings from the FCC licence database of 12/21/2026");

  const std::string text = folder.file("amateur_delim.txt");
  ised_values canadian;
  canadian.call = "VE3ABC";
  write_file(text, ised_header_line() + ised_line(canadian));
  ASSERT_EQ(build(text.c_str()), 1);
  std::string both = read_file(output());
  ASSERT_EQ(both.size() / RECORD_SIZE, 2u);
  EXPECT_EQ(both.substr(0, RECORD_SIZE), alone.substr(0, RECORD_SIZE));  // K1ABC sorts first
  EXPECT_EQ(both[RECORD_SIZE + FIELD_COUNTRY.offset], (char)COUNTRY_CANADA);
  ASSERT_EQ(decode_trailer((const unsigned char *)both.data() + 2 * RECORD_SIZE,
                           (int64_t)both.size() - 2 * RECORD_SIZE, &trailer),
            1);
  EXPECT_EQ(trailer.version, 2);
  EXPECT_EQ(trailer.flags, TRAILER_COUNTRY_MARKS);
}

// A list the build cannot take is refused as such (vxdir's status of its
// own): a header that lacks a field read, no certificates, or most rows
// unreadable, as a list whose shape changed would be.
TEST_F(IsedList, AListThatIsNotOneToBuildFromIsRefusedSayingWhy) {
  const std::string published = ised_header_line();
  std::string renamed = published;
  renamed.replace(renamed.find("postal_code"), 11, "postal");
  ised_values person;
  person.call = "VE3ABC";
  const std::string row = ised_line(person);
  std::string short_row = row.substr(0, row.rfind(';')) + "\r\n";  // 17 fields
  const struct {
    std::string list;
    const char *said;
  } cases[] = {
      {renamed + row, "amateur_delim.txt line 1: the header has no field 'postal_code'"},
      {published.substr(0, published.rfind(';')) + "\r\n" + short_row,
       "amateur_delim.txt line 1: the header has no field 'club_postal_code'"},
      {"callsign|first_name|surname\r\n", "the header has no field 'callsign' (it begins 'callsign|first_name|"},
      {"", "amateur_delim.txt is empty"},
      {published, "amateur_delim.txt holds no certificates after its header"},
      {published + "\r\n\r\n", "amateur_delim.txt holds no certificates after its header"},
      // Every row cut by one field, as a list of 17 would be; and two of
      // three rows unreadable.
      {published + short_row + short_row + short_row,
       "amateur_delim.txt: 3 of its 3 rows cannot be read (the first, line 2 (VE3ABC): 17 fields)"},
      {published + row + short_row + "VE3A1BCD;Ann\r\n",
       "amateur_delim.txt: 2 of its 3 rows cannot be read (the first, line 3 (VE3ABC): 17 fields)"},
  };
  const std::string text = folder.file("amateur_delim.txt");
  for (const auto &c : cases) {
    write_file(text, c.list);
    message_catcher caught;
    EXPECT_EQ(build(text.c_str()), 0) << c.said;
    EXPECT_EQ(refused, 1) << c.said;
    EXPECT_NE(caught.text().find(c.said), std::string::npos) << caught.text();
    EXPECT_NE(caught.text().find("not ISED's amateur list as this build reads it"), std::string::npos) << c.said;
    EXPECT_NE(access(output().c_str(), F_OK), 0) << c.said;
  }
  // A zip without the list in it.
  const std::string zip = folder.file("amateur_delim.zip");
  write_zip(zip, {{"readme_amat_delim.txt", "field names\r\n"}});
  message_catcher caught;
  EXPECT_EQ(build(zip.c_str()), 0);
  EXPECT_EQ(refused, 1);
  EXPECT_NE(caught.text().find(zip + ": holds no amateur_delim.txt"), std::string::npos) << caught.text();
  // One unreadable row of two is no refusal; a list that cannot be read
  // from the disk is not the list's fault.
  write_file(text, published + row + short_row);
  EXPECT_EQ(build(text.c_str()), 1);
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(build(folder.file("nowhere.zip").c_str()), 0);
  EXPECT_EQ(refused, 0);
}

// The fields are read by the header's names: a column added, at the end
// or between, or the columns in another order, change nothing.
TEST_F(IsedList, FieldsAreReadByTheHeadersNames) {
  ised_values v;
  v.call = "VE3ABC";
  v.first = "Marie";
  v.surname = "Tremblay";
  v.qualifications = "AD";
  std::string header = ised_header_line(), row = ised_line(v);
  header.insert(header.size() - 2, ";licence_type");
  row.insert(row.size() - 2, ";X");
  const std::string text = folder.file("amateur_delim.txt");
  const char *wanted = "Marie Tremblay - VE3ABC Basic, Advanced\n2 Oak St\nOttawa, ON K1A 0B1\n";
  write_file(text, header + row);
  ASSERT_EQ(build(text.c_str()), 1);
  EXPECT_EQ(show({"VE3ABC"}).substr(0, strlen(wanted)), wanted);
  // The columns in another order: the surname moved to the end.
  auto surname_last = [](const std::string &line) {
    std::string l = line.substr(0, line.size() - 2);
    size_t first = l.find(';'), surname = l.find(';', first + 1), after = l.find(';', surname + 1);
    return l.substr(0, surname) + l.substr(after) + l.substr(surname, after - surname) + "\r\n";
  };
  write_file(text, surname_last(ised_header_line()) + surname_last(ised_line(v)));
  ASSERT_EQ(build(text.c_str()), 1);
  EXPECT_EQ(show({"VE3ABC"}).substr(0, strlen(wanted)), wanted);
}

// Under --strict a row without its fields stops the build, named; a call
// in both lists does not (the row is sound).
TEST_F(IsedList, StrictStopsAtTheFirstRowLeftOutForAFault) {
  ised_values ok, both;
  ok.call = "VE3ABC";
  both.call = "K1ABC";
  const std::string text = folder.file("amateur_delim.txt");
  write_file(text, ised_header_line() + ised_line(ok) + ised_line(both));
  EXPECT_EQ(build(text.c_str(), nullptr, 1), 1);
  write_file(text, ised_header_line() + ised_line(ok) + "VE3SHO;Ann\r\n" + ised_line(both));
  message_catcher caught;
  EXPECT_EQ(build(text.c_str(), nullptr, 1), 0);
  EXPECT_NE(caught.text().find(text + ": amateur_delim.txt line 3 (VE3SHO): 2 fields"), std::string::npos)
      << caught.text();
}

// What the record cannot hold whole: a person's long name keeps the
// surname, by which find looks it up, and loses given names; a club is
// marked, so that its name comes before the qualifications; a city takes
// up to 28 characters. The directory and its index check clean.
TEST_F(IsedList, LongNamesKeepTheSurnameAndCitiesGoOnPastTwenty) {
  ised_values person, club_row = club("VE8YK", "Yellowknife Amateur Radio Club", "");
  person.call = "VA2LNG";
  person.first = "Marie-Claude Josephine";
  person.surname = "Bourgeois-Lachapelle";
  person.city = "Saint-Jean-sur-Richelieu";
  person.province = "QC";
  person.qualifications = "AD";
  club_row.qualifications = "BCDE";
  const std::string text = folder.file("amateur_delim.txt");
  ised_values long_club = club("VA3ARE", "Amateur Radio Emergency Service of the", "Ottawa Valley Region");
  // Cut where a space falls: the record's name ends in it.
  ised_values space_cut = club("VA3ARF", "Amateur Radio Emergency Services of", "Yukon Valley");
  write_file(text, ised_header_line() + ised_line(person) + ised_line(club_row) + ised_line(long_club) +
                       ised_line(space_cut));
  std::string summary;
  ASSERT_EQ(build(text.c_str(), &summary), 1);
  EXPECT_NE(summary.find("    name: 3\n"), std::string::npos) << summary;
  EXPECT_EQ(summary.find("    city:"), std::string::npos) << summary;
  EXPECT_EQ(show({"VA2LNG", "VE8YK"}),
            "Marie-Claude Bourgeois-Lachapelle - VA2LNG Basic, Advanced\n"
            "2 Oak St\nSaint-Jean-sur-Richelieu, QC K1A 0B1\n"
            "Yellowknife Amateur Radio Club - VE8YK Basic with Honours, Advanced\n720 Belfast Rd\n"
            "Ottawa, ON K1G 0Z5\n"
            "\nListings from the FCC of 12/21/2026 and ISED's amateur list of " +
                data_day(text) + "\n");
  FILE *report = tmpfile();
  EXPECT_EQ(check_directory(output().c_str(), report), 0) << stream_text(report);
  fclose(report);
  // The surname is a name index entry, with the given names kept; so is
  // each word of the club's name past the record's 36 characters.
  std::string index = read_file(output() + ".names");
  auto entries = [&](const std::string &names) {
    int found = 0;
    for (size_t at = 32; at + 35 <= index.size(); at += 35) found += index.compare(at, 31, names) == 0;
    return found;
  };
  EXPECT_EQ(entries("BOURGEOISLACHAPELLE MARIECLAUDE"), 1) << index.substr(32);
  auto alone = [](const std::string &word) { return word + std::string(20 - word.size(), ' ') + "~" + std::string(10, ' '); };
  for (const char *word : {"THE", "OTTAWA", "REGION", "SERVICE", "YUKON"}) EXPECT_EQ(entries(alone(word)), 1) << word;
  EXPECT_EQ(entries(alone("VALLEY")), 2);
}

TEST(IsedFieldText, FoldsUtf8AsTheFccsTextIsFoldedAndTrims) {
  const struct {
    std::string in;
    const char *out;
  } cases[] = {
      {"Qu\xC3\xA9" "bec", "Quebec"},
      {"  Fran\xC3\xA7ois  ", "Francois"},
      {"\xC5\x92uvre", "Ouvre"},
      {"St. John\xE2\x80\x99s", "St. John's"},
      {"St. John&#x27;s", "St. John's"},
      {"Qu\xE9" "bec", "Quebec"},           // Latin-1, not UTF-8: read as Windows-1252
      {"Cr\xC3", "CrA"},                    // a sequence cut at the end
      {"\xE2\x82\xAC 5", "5"},              // a sign that is no letter: a space, then trimmed
      {"\xF0\x9F\x93\xBB Radio", "Radio"},  // four bytes
      {"A\xC0\x80Z", "AA Z"},               // an overlong form: its bytes alone
  };
  for (const auto &c : cases) {
    char out[64];
    int cut;
    EXPECT_EQ(ised_field_text(c.in.data(), c.in.size(), out, sizeof out, &cut), strlen(c.out)) << c.out;
    EXPECT_STREQ(out, c.out);
    EXPECT_EQ(cut, 0);
  }
  char small[4];
  int cut;
  EXPECT_EQ(ised_field_text("Ottawa", 6, small, sizeof small, &cut), 3u);
  EXPECT_STREQ(small, "Ott");
  EXPECT_EQ(cut, 1);
}

}  // namespace
