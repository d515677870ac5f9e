// A BBS's white pages through the build, as a sysop gets them: LinBPQ's
// WP.cfg as libconfig writes it, or WP update lines, beside the FCC's
// weekly or alone, and the answers `vxdir show` gives.
#include "tools/vxdir/wp/wp_list.h"

#include <gtest/gtest.h>
#include <libconfig.h>

#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <utime.h>

#include <string>
#include <vector>

#include "directory/call_key.h"
#include "directory/credit_trailer.h"
#include "directory/name_index.h"
#include "directory/record.h"
#include "testing/ised_rows.h"
#include "testing/licence_rows.h"
#include "testing/scratch_dir.h"
#include "testing/vxdir_test_files.h"
#include "tools/vxdir/directory_check.h"
#include "tools/vxdir/directory_show.h"
#include "tools/vxdir/uls_build.h"

namespace {

// 12/20/2026 at noon, UTC: the day a WP entry was last changed.
const long long CHANGED = 1797768000LL;

// One entry of WP.cfg, its fields as LinBPQ's WPRec holds them.
struct wp_values {
  std::string call, name, home = "", second_home = "", zip = "", second_zip = "", qth = "", second_qth = "";
  long long changed = CHANGED;
};

void add_string(config_setting_t *group, const char *name, const std::string &value) {
  config_setting_set_string(config_setting_add(group, name, CONFIG_TYPE_STRING), value.c_str());
}

// WP.cfg as LinBPQ's SaveWPDatabase writes it, through libconfig's own
// writer: R0, a control record of zeros, then R1, R2 ... in order.
std::string wp_config(const std::vector<wp_values> &entries) {
  config_t config;
  config_init(&config);
  config_setting_t *root = config_root_setting(&config);
  std::vector<wp_values> all(1);
  all[0].changed = 0;
  all.insert(all.end(), entries.begin(), entries.end());
  for (size_t i = 0; i < all.size(); i++) {
    const wp_values &v = all[i];
    char key[32];
    snprintf(key, sizeof key, "R%zu", i);
    config_setting_t *group = config_setting_add(root, key, CONFIG_TYPE_GROUP);
    add_string(group, "c", v.call);
    add_string(group, "n", v.name);
    config_setting_set_int(config_setting_add(group, "T", CONFIG_TYPE_INT), i ? 'U' : 0);
    config_setting_set_int(config_setting_add(group, "ch", CONFIG_TYPE_INT), 0);
    config_setting_set_int(config_setting_add(group, "s", CONFIG_TYPE_INT), 0);
    add_string(group, "h", v.home);
    add_string(group, "sh", v.second_home);
    add_string(group, "z", v.zip);
    add_string(group, "sz", v.second_zip);
    add_string(group, "q", v.qth);
    add_string(group, "sq", v.second_qth);
    config_setting_set_int64(config_setting_add(group, "m", CONFIG_TYPE_INT64), v.changed);
    config_setting_set_int64(config_setting_add(group, "ls", CONFIG_TYPE_INT64), v.changed);
  }
  char *text = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&text, &size);
  config_write(&config, out);
  fclose(out);
  std::string bytes(text, size);
  free(text);
  config_destroy(&config);
  return bytes;
}

wp_values entry(const std::string &call, const std::string &name, const std::string &qth, const std::string &zip,
                const std::string &home) {
  wp_values v;
  v.call = call;
  v.name = name;
  v.qth = qth;
  v.zip = zip;
  v.home = home;
  return v;
}

class WhitePages : public ::testing::Test {
 protected:
  // A weekly with one licence, K1ABC.
  void SetUp() override {
    std::string h, e, a;
    licence(&h, &e, &a, "1", "K1ABC");
    write_zip(folder.file("l_amat.zip"), {{"HD.dat", h}, {"EN.dat", e}, {"AM.dat", a}});
  }

  // build-uls with `files` as --white-pages, with the weekly or without;
  // the summary in *summary, whether it refused a file in refused.
  int build(const std::vector<std::string> &files, int weekly = 1, std::string *summary = nullptr,
            const char *canada = nullptr) {
    RealDisk disk;
    std::vector<const char *> paths;
    for (const std::string &f : files) paths.push_back(f.c_str());
    uls_options options;
    options.strict = 0;
    options.report_path = nullptr;
    options.sort_memory = 0;
    options.canada_path = canada;
    options.white_pages_paths = paths.data();
    options.white_pages_count = (int)paths.size();
    FILE *out = tmpfile();
    FILE *saved = stdout;
    stdout = out;
    std::string source = folder.file("l_amat.zip");
    int ok = build_from_uls_told(&disk, weekly ? source.c_str() : nullptr, nullptr, 0, output().c_str(), &options,
                                 &refused);
    fflush(stdout);
    stdout = saved;
    if (summary) *summary = stream_text(out);
    fclose(out);
    return ok;
  }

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

// 2E0ABC's prefix holds a digit: listed once the call key holds such
// calls, named in the summary until then.
int key_holds_digit_prefix() {
  char key[CALL_KEY_LENGTH + 1];
  return make_call_key("2E0ABC", key);
}

TEST_F(WhitePages, LinBpqsWpCfgListsEachEntryInItsOwnShape) {
  std::vector<wp_values> entries = {
      entry("G4ABC", "Fred", "London", "SW1A1AA", "GB7XYZ.#23.GBR.EURO"),
      entry("G4QQQ", "?", "?", "?", "GB7AAA"),  // what the BBS does not know
      // The longest fields LinBPQ keeps: 12, 30, 8 and 40 characters.
      entry("GM4LNG", "Bartholomew ", "Kirkcudbright, Dumfries & Gall", "DG6 4XY1",
            "GB7LNG.#78.KCB.GBR.EURO.WORLDWIDE.PKTNET"),
      entry("K1ABC", "Ann", "Boston", "02101", "W1XYZ"),  // in the FCC's list too
      entry("NOCALL", "Nobody", "Nowhere", "", ""),       // not a call
      entry("G4SSI-7", "Sid", "Leeds", "LS1", "GB7LDS"),  // an SSID
      entry("2E0ABC", "Al", "York", "YO1", "GB7YRK"),     // a prefix that holds a digit
      entry("DL1AB", "J\xC3\xBCrgen", "M\xFCnchen", "80331", "DB0ABC"),  // UTF-8, and Windows-1252
      entry("G4QTE", "O\"Neil\\", "", "", ""),  // escaped by libconfig's writer
  };
  wp_values second_only;  // a second, pending copy and nothing in use
  second_only.call = "G4SEC";
  second_only.second_home = "GB7SEC";
  second_only.second_qth = "Bath";
  second_only.second_zip = "BA1";
  entries.push_back(second_only);
  entries[0].second_qth = "Paris";  // the copy in use wins
  const std::string wp = folder.file("WP.cfg");
  std::string bytes = wp_config(entries);
  ASSERT_NE(bytes.find("m = 1797768000L;"), std::string::npos) << bytes.substr(0, 400);
  write_file(wp, bytes);

  std::string summary;
  ASSERT_EQ(build({wp}, 1, &summary), 1) << summary;
  int digit = key_holds_digit_prefix();
  EXPECT_NE(summary.find("white pages, " + wp + ":\n  entries read: 10\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find(wp + " R5 (NOCALL): not a call\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find(wp + " R10 (G4SEC): nothing but its call\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("white pages entry of K1ABC: also in the FCC's list: its US entry is listed"),
            std::string::npos)
      << summary;
  EXPECT_EQ(summary.find(wp + " R7 (2E0ABC): a call whose prefix holds a digit: the call key cannot hold it\n") !=
                std::string::npos,
            !digit)
      << summary;
  EXPECT_NE(summary.find(digit ? "  entries written: 7\n" : "  entries written: 6\n"), std::string::npos) << summary;

  EXPECT_EQ(show({"G4ABC", "g4qqq", "GM4LNG", "G4SSI", "DL1AB", "G4QTE", "K1ABC", "G4SEC"}),
            "Fred - G4ABC white pages 12/20/2026\nLondon\nSW1A1AA  @ GB7XYZ.#23.GBR.EURO\n"
            "G4QQQ white pages 12/20/2026\n\n@ GB7AAA\n"
            "Bartholomew - GM4LNG white pages 12/20/2026\nKirkcudbright, Dumfries & Gall\n"
            "DG6 4XY1  @ GB7LNG.#78.KCB.GBR.EURO.WORLDWIDE.PKTNET\n"
            "Sid - G4SSI white pages 12/20/2026\nLeeds\nLS1  @ GB7LDS\n"
            "Jurgen - DL1AB white pages 12/20/2026\nMunchen\n80331  @ DB0ABC\n"
            "O\"Neil\\ - G4QTE white pages 12/20/2026\n\n\n"
            "ANN ROE - K1ABC E (HA) 1/15/30\n2 OAK ST\nTOWN, MA 01102\n"
            "G4SEC not found\n"
            "\nListings from the FCC licence database and the white pages\n");
  if (digit) {
    EXPECT_EQ(show({"2E0ABC"}).substr(0, 30), "Al - 2E0ABC white pages 12/20/");
  }

  // The name index holds the names, and the check knows the shape.
  FILE *report = tmpfile();
  EXPECT_EQ(check_directory(output().c_str(), report), 0);
  std::string checked = stream_text(report);
  fclose(report);
  EXPECT_NE(checked.find("white pages entries, listed in their own shape"), std::string::npos) << checked;
  EXPECT_NE(checked.find("no faults"), std::string::npos) << checked;
  std::string directory = read_file(output());
  name_entry names[NAME_ENTRIES_PER_RECORD_MAX];
  int found_fred = 0;
  for (size_t at = 0; at + RECORD_SIZE <= directory.size(); at += RECORD_SIZE) {
    const unsigned char *record = (const unsigned char *)directory.data() + at;
    if (record[FIELD_COUNTRY.offset] != COUNTRY_WHITE_PAGES) continue;
    int n = name_entries_of_record(record, NAME_SHAPE_WHITE_PAGES, 0, names);
    for (int i = 0; i < n; i++) found_fred |= memcmp(names[i].last, "FRED ", 5) == 0;
  }
  EXPECT_TRUE(found_fred);
}

// The licence lists' records are the same bytes with white pages as
// without, and without them the directory is what it was.
TEST_F(WhitePages, NoLicenceRecordChangesAndWithoutThemNothingDoes) {
  ASSERT_EQ(build({}), 1);
  std::string alone = read_file(output());
  const std::string wp = folder.file("WP.cfg");
  write_file(wp, wp_config({entry("K1ABC", "Ann", "Boston", "", ""), entry("A1AA", "Zed", "Nowhere", "", "")}));
  ASSERT_EQ(build({wp}), 1);
  std::string both = read_file(output());
  ASSERT_EQ(both.size() / RECORD_SIZE, 2u);
  EXPECT_EQ(both.substr(RECORD_SIZE, RECORD_SIZE), alone.substr(0, RECORD_SIZE));  // A1AA sorts first
  directory_trailer trailer;
  ASSERT_EQ(decode_trailer((const unsigned char *)both.data() + 2 * RECORD_SIZE,
                           (int64_t)both.size() - 2 * RECORD_SIZE, &trailer),
            1);
  EXPECT_EQ(trailer.flags, TRAILER_COUNTRY_MARKS | TRAILER_WHITE_PAGES);
}

// Beside both licence lists: a call in ISED's list keeps its Canadian
// entry, and the credit line names the three sources within 79
// characters.
TEST_F(WhitePages, BesideBothListsTheCanadianEntryIsKeptAndAllThreeAreCredited) {
  const std::string ised = folder.file("amateur_delim.txt"), wp = folder.file("WP.cfg");
  ised_values canadian;
  canadian.call = "VE3ABC";
  write_file(ised, ised_header_line() + ised_line(canadian));
  // The FCC's weekly of 12/21/2026 and ISED's list of 12/20/2026, at noon
  // local time: the days the credit line names.
  struct tm noon;
  memset(&noon, 0, sizeof noon);
  noon.tm_year = 2026 - 1900;
  noon.tm_mon = 11;
  noon.tm_mday = 20;
  noon.tm_hour = 12;
  noon.tm_isdst = -1;
  time_t day_20 = mktime(&noon);
  noon.tm_mday = 21;
  noon.tm_isdst = -1;
  time_t day_21 = mktime(&noon);
  std::string h, e, a;
  licence(&h, &e, &a, "1", "K1ABC");
  write_zip(folder.file("l_amat.zip"), {{"HD.dat", h}, {"EN.dat", e}, {"AM.dat", a}}, day_21);
  struct utimbuf times = {day_20, day_20};
  ASSERT_EQ(utime(ised.c_str(), &times), 0);
  write_file(wp, wp_config({entry("VE3ABC", "Ann", "Toronto", "", ""), entry("G4ABC", "Fred", "London", "", "")}));
  std::string summary;
  ASSERT_EQ(build({wp}, 1, &summary, ised.c_str()), 1) << summary;
  EXPECT_NE(summary.find("white pages entry of VE3ABC: also in ISED's list: its Canadian entry is listed"),
            std::string::npos)
      << summary;
  std::string shown = show({"VE3ABC", "G4ABC"});
  EXPECT_EQ(shown.substr(0, 14), "Ann Roe - VE3A") << shown;
  std::string credit = shown.substr(shown.rfind("\nListings") + 1);
  EXPECT_EQ(credit, "Listings from the FCC of 12/21/2026, ISED of 12/20/2026 and the white pages\n");
  EXPECT_LE(credit.size() - 1, 79u);
}

// Update lines, as BBSes pass them with the mail: a later line for a call
// over an earlier one, a later file over an earlier one, and a directory
// of white pages alone.
TEST_F(WhitePages, UpdateLinesTheLaterWinsAndWhitePagesAlone) {
  const std::string lines = folder.file("wp.txt"), wp = folder.file("WP.cfg");
  write_file(lines,
             "On 261220 G4ABC/U @ GB7XYZ.#23.GBR.EURO zip SW1A1AA Fred London\r\n"
             "On 261220 G4DEF/G @ ? zip ? ? Isle of Wight\r\n"
             "\r\n"
             "On 261221 G4ABC/U @ GB7NEW zip ? Freddie Greater London\r\n"
             "On 261221 G4XYZ/U @ GB7XYZ zip W1 Bob Bristol\r\n");
  write_file(wp, wp_config({entry("G4XYZ", "Robert", "Bath", "", "")}));
  std::string summary;
  ASSERT_EQ(build({wp, lines}, 0, &summary), 1) << summary;
  EXPECT_EQ(summary.find("rows read: HD"), std::string::npos) << summary;
  EXPECT_NE(summary.find("entries read: 5\n  entries written: 3\n  entries left out: 2\n"
                         "    a later entry of the call kept: 2\n"),
            std::string::npos)
      << summary;
  EXPECT_EQ(show({"G4ABC", "G4DEF", "G4XYZ"}),
            "Freddie - G4ABC white pages 12/21/2026\nGreater London\n@ GB7NEW\n"
            "G4DEF white pages 12/20/2026\nIsle of Wight\n\n"
            "Bob - G4XYZ white pages 12/21/2026\nBristol\nW1  @ GB7XYZ\n"
            "\nListings from the BBS white pages\n");
}

// A file that is missing, cut short or not a WP file is refused (vxdir's
// status of its own) with its name, and nothing is written.
TEST_F(WhitePages, AFileThatIsNotOneToBuildFromIsRefusedSayingWhy) {
  std::string good = wp_config({entry("G4ABC", "Fred", "London", "", ""), entry("G4DEF", "Bob", "Leeds", "", "")});
  std::string older = "WP :\n{\n  R1 = \"G4ABC|Fred|85|0|0|GB7XYZ||SW1A1AA||London||1798200000|0\";\n};\n";
  const struct {
    std::string bytes;
    const char *said;
  } cases[] = {
      {good.substr(0, good.size() - 40), "not a libconfig file, or one cut short"},
      {"<html>Not found</html>\n", "not a libconfig file"},
      {"version = \"1.0\";\n", "has no control record R0 and no WP group"},
      {"@include \"/etc/passwd\"\n" + good, "names a file to include"},
      {"R0 = 5;\n", "has no control record R0"},
      {std::string("R0 : { c = \"\"; };\nR1 = \"x") + '\0' + "y\";\n", "holds a zero byte"},
      {"On 261220 G4ABC/U @ GB7XYZ zip SW1A1AA Fred London", "line 1 has no line end: the file is cut short"},
      {"On 261220 G4ABC/U @ GB7XYZ zip SW1A1AA Fred London\nR: junk\nmore junk\n",
       "2 of its 3 lines are no WP update line (the first, line 2)"},
      {"On the air\n", "holds no WP update line"},
  };
  const std::string wp = folder.file("WP.cfg");
  for (const auto &c : cases) {
    write_file(wp, c.bytes);
    message_catcher caught;
    EXPECT_EQ(build({wp}), 0) << c.said;
    EXPECT_EQ(refused, 1) << c.said;
    EXPECT_NE(caught.text().find(wp + ": "), std::string::npos) << caught.text();
    EXPECT_NE(caught.text().find(c.said), std::string::npos) << caught.text();
    EXPECT_NE(access(output().c_str(), F_OK), 0) << c.said;
  }
  {
    message_catcher caught;
    EXPECT_EQ(build({folder.file("nowhere.cfg")}), 0);
    EXPECT_EQ(refused, 1);
    EXPECT_NE(caught.text().find("nowhere.cfg: cannot be read"), std::string::npos) << caught.text();
  }
  // The older LinBPQ's white pages, in its main configuration's WP group.
  write_file(wp, older);
  ASSERT_EQ(build({wp}), 1);
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(show({"G4ABC"}), "Fred - G4ABC white pages 12/25/2026\nLondon\nSW1A1AA  @ GB7XYZ\n"
                             "\nListings from the FCC licence database and the white pages\n");
}

TEST(WpFieldText, FoldsAsIsedsTextIsAndShowsNoQuestionMark) {
  const struct {
    const char *in, *out;
    size_t size;
  } cases[] = {
      {"  Fred  ", "Fred", 13},
      {"?", "", 13},
      {" ? ", "", 13},
      {"??", "??", 13},
      {"Jos\xC3\xA9", "Jose", 13},
      {"M\xFC" "ller", "Muller", 13},           // not UTF-8: Windows-1252
      {"\x93Red\x94", "\"Red\"", 13},          // Windows-1252's quotation marks
      {"Bartholomew Longname", "Bartholomew", 12},  // cut to the buffer
  };
  for (const auto &c : cases) {
    char out[64];
    wp_field_text(c.in, strlen(c.in), out, c.size);
    EXPECT_STREQ(out, c.out) << c.in;
  }
}

}  // namespace
