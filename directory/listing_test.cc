#include "directory/listing.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "directory/credit_trailer.h"
#include "directory/lookup.h"
#include "directory/record.h"
#include "host/fake_platform.h"
#include "testing/records.h"
#include "testing/scratch_dir.h"

namespace {

// Without a line end find gives npos, and substr then returns the whole text, so a listing that
// lacks its first line end still shows up in the comparison.
std::string first_line(const std::string &text) { return text.substr(0, text.find('\n')); }

// The answer buffer of a run.
enum { ANSWER_SIZE = 255 };

class Listing : public testing::Test {
 protected:
  void SetUp() override { path = scratch.file("directory.dat"); }

  // Writes `bytes` as the directory file and formats record `index` of it,
  // with the trailer read first when `trailer_first`.
  std::string listing_of(const std::string &bytes, int32_t index = 0, int trailer_first = 0) {
    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr) return "cannot write the directory";
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
    read_guard guard = {&fake, 0, {0}};
    lookup directory;
    start_lookup(&directory, &guard, fake.file_open_read(path.c_str()), (int64_t)bytes.size());
    if (trailer_first) read_trailer_once(&directory);
    char out[ANSWER_SIZE];
    memset(out, '#', sizeof out);
    format_listing(&directory, index, out, sizeof out);
    end_lookup(&directory);
    return std::string(out, strnlen(out, sizeof out));
  }

  // Record `index` as a lookup lists it: the trailer read first.
  std::string lookup_listing_of(const std::string &bytes, int32_t index = 0) { return listing_of(bytes, index, 1); }

  FakePlatform fake;
  ScratchDir scratch{false};  // a folder of its own, so parallel tests never share a file
  std::string path;
};

TEST_F(Listing, ThreeLinesOfTheEntry) {
  EXPECT_EQ(listing_of(make_record()),
            "JOHN Q. PUBLIC JR - W1XZ A (NE) 3/15/45\n12 ELM ST\nSPRINGFIELD, MA 01101\n");
}

// One changed record and the first line it must give; the other two lines are left to other tests.
struct line_case {
  field_values changes;
  const char *first_line;
};

// The standard date is day 74 of '45: less 31 for January and 28 for February it leaves 15, so
// 3/15. In '44 February has 29 days, so day 60 is 2/29, while in '45 it is 3/1. Odd day texts
// follow field_number: "7 4" stops at the space and gives 7, "- 5" has no digit straight after its
// sign and gives 0.
TEST_F(Listing, NameCallCodeAndDate) {
  // In this order on purpose: a leap year before a common one and back.
  const line_case cases[] = {
      {{{FIELD_INITIAL, ""}, {FIELD_NAME_SUFFIX, ""}}, "JOHN PUBLIC - W1XZ A (NE) 3/15/45"},
      {{{FIELD_YEAR, "44"}, {FIELD_DAY, "060"}}, "JOHN Q. PUBLIC JR - W1XZ A (NE) 2/29/44"},
      {{{FIELD_DAY, "060"}}, "JOHN Q. PUBLIC JR - W1XZ A (NE) 3/1/45"},
      {{{FIELD_YEAR, "44"}, {FIELD_DAY, "366"}}, "JOHN Q. PUBLIC JR - W1XZ A (NE) 12/31/44"},
      {{{FIELD_YEAR, "00"}, {FIELD_DAY, "060"}}, "JOHN Q. PUBLIC JR - W1XZ A (NE) 2/29/0"},
      {{{FIELD_DAY, "000"}}, "JOHN Q. PUBLIC JR - W1XZ A (NE) 1/0/45"},
      {{{FIELD_YEAR, ""}, {FIELD_DAY, ""}}, "JOHN Q. PUBLIC JR - W1XZ A (NE) 1/0/0"},
      {{{FIELD_DAY, "365"}}, "JOHN Q. PUBLIC JR - W1XZ A (NE) 12/31/45"},
      {{{FIELD_YEAR, "44"}, {FIELD_DAY, "365"}}, "JOHN Q. PUBLIC JR - W1XZ A (NE) 12/30/44"},
      {{{FIELD_DAY, "031"}}, "JOHN Q. PUBLIC JR - W1XZ A (NE) 1/31/45"},
      {{{FIELD_DAY, "032"}}, "JOHN Q. PUBLIC JR - W1XZ A (NE) 2/1/45"},
      {{{FIELD_DAY, "059"}}, "JOHN Q. PUBLIC JR - W1XZ A (NE) 2/28/45"},
      {{{FIELD_DAY, "-5"}}, "JOHN Q. PUBLIC JR - W1XZ A (NE) 1/-5/45"},
      {{{FIELD_DAY, " 74"}}, "JOHN Q. PUBLIC JR - W1XZ A (NE) 3/15/45"},
      {{{FIELD_DAY, "+74"}}, "JOHN Q. PUBLIC JR - W1XZ A (NE) 3/15/45"},
      {{{FIELD_DAY, "\t74"}}, "JOHN Q. PUBLIC JR - W1XZ A (NE) 3/15/45"},
      {{{FIELD_DAY, "7 4"}}, "JOHN Q. PUBLIC JR - W1XZ A (NE) 1/7/45"},
      {{{FIELD_DAY, "- 5"}}, "JOHN Q. PUBLIC JR - W1XZ A (NE) 1/0/45"},
      {{{FIELD_DAY, "+-5"}}, "JOHN Q. PUBLIC JR - W1XZ A (NE) 1/0/45"},
      {{{FIELD_YEAR, "05"}}, "JOHN Q. PUBLIC JR - W1XZ A (NE) 3/15/5"},
      {{{FIELD_YEAR, "-4"}, {FIELD_DAY, "060"}}, "JOHN Q. PUBLIC JR - W1XZ A (NE) 2/29/-4"},
      // Past the end of the year: December keeps what is left.
      {{{FIELD_DAY, "400"}}, "JOHN Q. PUBLIC JR - W1XZ A (NE) 12/66/45"},
      {{{FIELD_YEAR, "44"}, {FIELD_DAY, "999"}}, "JOHN Q. PUBLIC JR - W1XZ A (NE) 12/664/44"},
      {{{FIELD_PREFIX, "KZ"}, {FIELD_SUFFIX, "XYZ"}}, "JOHN Q. PUBLIC JR - KZ1XYZ A (NE) 3/15/45"},
      {{{FIELD_PREFIX, "W "}}, "JOHN Q. PUBLIC JR - W1XZ A (NE) 3/15/45"},
      {{{FIELD_PREFIX, "  "}}, "JOHN Q. PUBLIC JR - 1XZ A (NE) 3/15/45"},
      {{{FIELD_PREFIX, std::string(" \0", 2)}}, "JOHN Q. PUBLIC JR - 1XZ A (NE) 3/15/45"},
      {{{FIELD_CODE, "N "}}, "JOHN Q. PUBLIC JR - W1XZ A (N ) 3/15/45"},
      {{{FIELD_CODE, "  "}}, "JOHN Q. PUBLIC JR - W1XZ A (  ) 3/15/45"},
      {{{FIELD_CLASS, ""}}, "JOHN Q. PUBLIC JR - W1XZ  (NE) 3/15/45"},
      {{{FIELD_FIRST_NAME, " JO  N"}}, " JO  N Q. PUBLIC JR - W1XZ A (NE) 3/15/45"},
      {{{FIELD_LAST_NAME, std::string("PUB \0LIC", 8)}}, "JOHN Q. PUB  JR - W1XZ A (NE) 3/15/45"},
  };
  for (const line_case &c : cases) {
    // The file is rewritten for each case, so record 0 is the changed record and nothing carries
    // over from the case before.
    std::string text = listing_of(make_record(c.changes));
    EXPECT_EQ(first_line(text), c.first_line);
  }
}

TEST_F(Listing, InnerSpacesStayAndAZeroByteEndsTheField) {
  EXPECT_EQ(listing_of(make_record({{FIELD_CITY, "NEW  YORK"}})),
            "JOHN Q. PUBLIC JR - W1XZ A (NE) 3/15/45\n12 ELM ST\nNEW  YORK, MA 01101\n");
  // The zero byte ends the city after "AB ", and as the rest of the buffer is zeros the trimming
  // stops at once and keeps that space. The explicit lengths carry the text past its zero byte,
  // and the ZIP literal is split because "\01101" would read as the octal escape \011 followed by
  // "01".
  EXPECT_EQ(listing_of(make_record({{FIELD_CITY, std::string("AB \0CD", 6)},
                                    {FIELD_ZIP, std::string("\0" "1101", 5)}})),
            "JOHN Q. PUBLIC JR - W1XZ A (NE) 3/15/45\n12 ELM ST\nAB , MA \n");
}

// A field filled to its last byte has no space or zero to end it, so its text relies on the extra
// byte of each buffer. The negative day never exceeds January's length, so the month stays 1 and
// the day prints as stored.
TEST_F(Listing, FullWidthFieldsAreShownWhole) {
  const std::string first(11, 'F'), last(20, 'L'), street(35, 'S'), city(20, 'C');
  std::string text = listing_of(make_record({{FIELD_FIRST_NAME, first},
                                             {FIELD_LAST_NAME, last},
                                             {FIELD_NAME_SUFFIX, "IIII"},
                                             {FIELD_STREET, street},
                                             {FIELD_CITY, city},
                                             {FIELD_YEAR, "-9"},
                                             {FIELD_DAY, "-99"}}));
  EXPECT_EQ(text, first + " Q. " + last + " IIII - W1XZ A (NE) 1/-99/-9\n" + street + "\n" +
                      city + ", MA 01101\n");
}

TEST_F(Listing, UndeliveredBytesShowAsBlanks) {
  // A whole record, then the first 50 bytes of a second one: its street is
  // cut at byte 49, and nothing after that shows.
  std::string partial = make_record().substr(0, 50);
  // Record 1 starts at byte 129 and the file ends 50 bytes later, so the length counts one whole
  // record but the read still delivers the start of the second. Blank day and year fields read as
  // 0, which gives 1/0/0.
  EXPECT_EQ(listing_of(make_record() + partial, 1),
            "JOHN Q. PUBLIC JR - W1XZ  (  ) 1/0/0\n12 ELM S\n,  \n");

  // A record that lacks only its line end is complete.
  EXPECT_EQ(first_line(listing_of(make_record().substr(0, 127))),
            "JOHN Q. PUBLIC JR - W1XZ A (NE) 3/15/45");

  // The fake numbers its reads across the whole test, so the next one is the count so far plus 1;
  // listing_of makes a single read per call.
  fake.fail_read_at = fake.read_at_count + 1;
  // With every field blank only the format's own spaces and punctuation remain, and the two blanks
  // of the code.
  EXPECT_EQ(listing_of(make_record()), "  -   (  ) 1/0/0\n\n,  \n");

  fake.short_read_at = fake.read_at_count + 1;
  fake.short_read_bytes = 10;
  // The call takes bytes 0 to 5, so 10 delivered bytes leave 4 for the last name: "PUBL".
  EXPECT_EQ(listing_of(make_record()), " PUBL - W1XZ  (  ) 1/0/0\n\n,  \n");
}

const std::string CANADA_TRAILER =
    credit_trailer_for("Listings from the FCC licence database and ISED's amateur list", TRAILER_COUNTRY_MARKS);

canadian_entry person() {
  return {"VE3ABC", "Marie-Eve Tremblay", "12 Rue Sainte-Anne", "Gatineau", "QC", "J8X2A1", "A"};
}

TEST_F(Listing, ACanadianEntryInItsOwnShape) {
  EXPECT_EQ(lookup_listing_of(canadian_record(person()) + CANADA_TRAILER),
            "Marie-Eve Tremblay - VE3ABC Basic\n12 Rue Sainte-Anne\nGatineau, QC J8X 2A1\n");
  // A club under its own name; a four-character call; no address at all;
  // no province; a postal code not of six characters as it stands.
  const struct {
    canadian_entry entry;
    const char *listing;
  } cases[] = {
      {{"VE3RAC", "Radio Amateurs of Canada", "720 Belfast Rd", "Ottawa", "ON", "K1G0Z5", "E"},
       "Radio Amateurs of Canada - VE3RAC Basic with Honours\n720 Belfast Rd\nOttawa, ON K1G 0Z5\n"},
      {{"VY0AB", "Jo Smith", "", "", "", "", "A"}, "Jo Smith - VY0AB Basic\n\n\n"},
      {{"VE3XY", "Al Roy", "", "", "NU", "", "A"}, "Al Roy - VE3XY Basic\n\nNU\n"},
      {{"VO1AA", "Pat Doe", "1 Water St", "St. John's", "", "A1C1A1", "A"},
       "Pat Doe - VO1AA Basic\n1 Water St\nSt. John's, A1C 1A1\n"},
      {{"VA2XYZ", "Luc Roy", "", "Montreal", "QC", "H2X", "A"}, "Luc Roy - VA2XYZ Basic\n\nMontreal, QC H2X\n"},
  };
  for (const auto &c : cases) EXPECT_EQ(lookup_listing_of(canadian_record(c.entry) + CANADA_TRAILER), c.listing);
}

TEST_F(Listing, EveryMixOfQualificationsReadsWithoutAManual) {
  const struct {
    const char *letters, *words;
  } cases[] = {
      {"A", "Basic"},
      {"AB", "Basic, Morse 5 wpm"},
      {"AC", "Basic, Morse 12 wpm"},
      {"ABC", "Basic, Morse 12 wpm"},
      {"AD", "Basic, Advanced"},
      {"ABD", "Basic, Advanced, Morse 5 wpm"},
      {"ACD", "Basic, Advanced, Morse 12 wpm"},
      {"ABCD", "Basic, Advanced, Morse 12 wpm"},
      {"E", "Basic with Honours"},
      {"BE", "Basic with Honours, Morse 5 wpm"},
      {"CE", "Basic with Honours, Morse 12 wpm"},
      {"BCE", "Basic with Honours, Morse 12 wpm"},
      {"DE", "Basic with Honours, Advanced"},
      {"BDE", "Basic with Honours, Advanced, Morse 5 wpm"},
      {"CDE", "Basic with Honours, Advanced, Morse 12 wpm"},
      {"BCDE", "Basic with Honours, Advanced, Morse 12 wpm"},
  };
  // The longest name the record holds: cut only where the line would pass
  // 79 characters.
  const std::string longest(CA_FIELD_NAME.width, 'N');
  for (const auto &c : cases) {
    canadian_entry entry = person();
    entry.qualifications = c.letters;
    EXPECT_EQ(first_line(lookup_listing_of(canadian_record(entry) + CANADA_TRAILER)),
              std::string("Marie-Eve Tremblay - VE3ABC ") + c.words)
        << c.letters;
    entry.name = longest;
    std::string line = first_line(lookup_listing_of(canadian_record(entry) + CANADA_TRAILER));
    EXPECT_LE(line.size(), 79u) << c.letters;
    EXPECT_EQ(line.substr(line.find(" - ")), std::string(" - VE3ABC ") + c.words) << c.letters;
    EXPECT_EQ(line.find(" - "), std::min<size_t>(longest.size(), 79 - strlen(" - VE3ABC ") - strlen(c.words)));
  }
}

// A club's name comes whole before the qualifications, which keep what
// fits of their words; a person's name is cut as before, and so is a
// club's in a file whose records do not mark clubs. A city goes on past
// its 20 characters, in the listing and in find's lines.
TEST_F(Listing, AClubsNameBeforeItsQualificationsAndACityWhole) {
  canadian_entry club = {"VE8YK", "Yellowknife Amateur Radio Club Societ", "", "Yellowknife", "NT", "X1A2P8",
                         "BCDE"};
  club.name.resize(CA_FIELD_NAME.width);
  club.club = 1;
  std::string line = first_line(lookup_listing_of(canadian_record(club) + CANADA_TRAILER));
  EXPECT_EQ(line, club.name + " - VE8YK Basic with Honours, Advanced");
  EXPECT_LE(line.size(), 79u);
  club.qualifications = "A";
  EXPECT_EQ(first_line(lookup_listing_of(canadian_record(club) + CANADA_TRAILER)), club.name + " - VE8YK Basic");
  club.qualifications = "BCDE";
  club.club = 0;  // as an earlier build wrote it
  EXPECT_EQ(first_line(lookup_listing_of(canadian_record(club) + CANADA_TRAILER)),
            club.name.substr(0, 28) + " - VE8YK Basic with Honours, Advanced, Morse 12 wpm");

  canadian_entry quebec = person();
  quebec.city = "Sainte-Catherine-de-la-Jacques";  // 28 of 38: the most the record holds
  quebec.city.resize(CA_CITY_LENGTH);
  EXPECT_EQ(lookup_listing_of(canadian_record(quebec) + CANADA_TRAILER),
            "Marie-Eve Tremblay - VE3ABC Basic\n12 Rue Sainte-Anne\n" + quebec.city + ", QC J8X 2A1\n");
  quebec.city = "Saint-Jean-sur-Richelieu";
  EXPECT_EQ(lookup_listing_of(canadian_record(quebec) + CANADA_TRAILER),
            "Marie-Eve Tremblay - VE3ABC Basic\n12 Rue Sainte-Anne\nSaint-Jean-sur-Richelieu, QC J8X 2A1\n");
}

// Only the second trailer, whole and undamaged, makes byte 105 a country:
// in any other file a record whose bytes look like a Canadian one lists in
// the US shape, as it always did.
TEST_F(Listing, OnlyTheSecondTrailerMakesARecordCanadian) {
  const std::string looks_canadian = make_record({{FIELD_COUNTRY, "C"}, {FIELD_POSTAL_SIXTH, "9"}});
  const std::string us_shape = "JOHN Q. PUBLIC JR - W1XZ A (NE) 3/15/45\n12 ELM ST\nSPRINGFIELD, MA 01101\n";
  std::string damaged = CANADA_TRAILER;
  damaged[12] ^= 0x20;
  std::string unknown_flag = CANADA_TRAILER;
  unknown_flag[CREDIT2_FLAGS_OFFSET] = 3;
  const struct {
    const char *what;
    std::string tail;
  } tails[] = {
      {"no trailer", ""},
      {"the first trailer", credit_trailer_for("Listings from the FCC licence database of 12/21/2026")},
      {"a cut second trailer", CANADA_TRAILER.substr(0, CANADA_TRAILER.size() - 1)},
      {"a damaged second trailer", damaged},
      {"a flag not known", unknown_flag},
  };
  for (const auto &t : tails) EXPECT_EQ(lookup_listing_of(looks_canadian + t.tail), us_shape) << t.what;
  // With the second trailer, a US record (byte 105 blank) is unchanged.
  EXPECT_EQ(lookup_listing_of(make_record({{FIELD_COUNTRY, " "}}) + CANADA_TRAILER), us_shape);
}

// In "A\0 B" the copy stops at the zero, so the 'B' behind it must not appear; in "A \0 " the
// space before the zero stays.
TEST(CopyField, CopiesAndTrimsTrailingSpacesOnly) {
  const struct {
    std::string source;
    const char *text;
  } cases[] = {
      {"AB  ", "AB"},   {"    ", ""},       {" A B", " A B"}, {"A  B", "A  B"},
      {std::string("A\0 B", 4), "A"},       {std::string("A \0 ", 4), "A "},
      {std::string("\0   ", 4), ""},
  };
  for (const auto &c : cases) {
    // Four bytes of field, one for the terminator and one more that must keep its filler.
    char target[6];
    memset(target, '#', sizeof target);
    copy_field((const unsigned char *)c.source.data(), 4, target);
    EXPECT_STREQ(target, c.text);
    // The whole rest of the buffer has to be zero, not just the first byte after the text.
    for (int i = (int)strlen(c.text); i <= 4; i++) EXPECT_EQ(target[i], '\0') << c.text;
    EXPECT_EQ(target[5], '#');
  }
}

}  // namespace
