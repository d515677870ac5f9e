#include "directory/match_line.h"

#include <gtest/gtest.h>

#include <string>

#include "directory/credit_trailer.h"
#include "directory/lookup.h"
#include "host/fake_platform.h"
#include "testing/records.h"
#include "testing/scratch_dir.h"

namespace {

// The line of the first record of a directory of `bytes`, its trailer read
// as find reads it.
std::string line_of(const std::string &bytes) {
  ScratchDir scratch(false);
  scratch.write("calls.dat", bytes);
  FakePlatform fake;
  read_guard guard = {&fake, 0, {0}};
  lookup directory;
  start_lookup(&directory, &guard, fake.file_open_read(scratch.file("calls.dat").c_str()), (int64_t)bytes.size());
  read_trailer_once(&directory);
  char out[256];
  format_match_line(&directory, (const unsigned char *)bytes.data(), out, sizeof out);
  end_lookup(&directory);
  return out;
}

TEST(MatchLine, OneLineOfCallNameCityAndState) {
  const std::string marks = credit_trailer_for("Listings", TRAILER_COUNTRY_MARKS);
  const struct {
    std::string bytes, line;
  } cases[] = {
      {record_for_call("KZ1XYZ"), "KZ1XYZ  JOHN Q. PUBLIC JR, SPRINGFIELD, MA\n"},
      {record_for_call("W1AW", {{FIELD_FIRST_NAME, ""}, {FIELD_INITIAL, ""}, {FIELD_NAME_SUFFIX, ""},
                                {FIELD_LAST_NAME, "NEWINGTON RADIO CLUB"}}),
       "W1AW  NEWINGTON RADIO CLUB, SPRINGFIELD, MA\n"},
      // Blank fields are left out with their commas.
      {record_for_call("W1XZ", {{FIELD_CITY, ""}}), "W1XZ  JOHN Q. PUBLIC JR, MA\n"},
      {record_for_call("W1XZ", {{FIELD_CITY, ""}, {FIELD_STATE, ""}}), "W1XZ  JOHN Q. PUBLIC JR\n"},
      // Every field full: still under 80 characters.
      {record_for_call("KZ1XYZ", {{FIELD_FIRST_NAME, "ABCDEFGHIJK"}, {FIELD_LAST_NAME, "LMNOPQRSTUVWXYZABCDE"},
                                  {FIELD_NAME_SUFFIX, "IIII"}, {FIELD_CITY, "FGHIJKLMNOPQRSTUVWXY"}}),
       "KZ1XYZ  ABCDEFGHIJK Q. LMNOPQRSTUVWXYZABCDE IIII, FGHIJKLMNOPQRSTUVWXY, MA\n"},
      // A Canadian record under a trailer that says records mark their
      // country; the same bytes under the first trailer are a US record.
      {canadian_record({"VE3RAC", "Radio Amateurs of Canada", "720 Belfast Rd", "Ottawa", "ON", "K1G0Z5", "E"}) +
           marks,
       "VE3RAC  Radio Amateurs of Canada, Ottawa, ON\n"},
      {canadian_record({"VE3RAC", "Radio Amateurs of Canada", "720 Belfast Rd", "Ottawa", "ON", "K1G0Z5", "E"}) +
           credit_trailer_for("Listings"),
       "VE3RAC  Radio Amateurs of Ca nada, Ottawa, ON\n"},
      // A city past its 20 characters, whole.
      {canadian_record({"VA2QC", "Luc Roy", "", "Saint-Jean-sur-Richelieu", "QC", "J3B1A1", "A"}) + marks,
       "VA2QC  Luc Roy, Saint-Jean-sur-Richelieu, QC\n"},
  };
  for (const auto &c : cases) {
    std::string line = line_of(c.bytes);
    EXPECT_EQ(line, c.line);
    EXPECT_LE(line.size(), (size_t)MATCH_LINE_MAX + 1);
  }
}

}  // namespace
