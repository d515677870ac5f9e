#include "tools/vxdir/places/place_sources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/scratch_dir.h"
#include "testing/vxdir_test_files.h"

TEST(PlaceSources, DegreesAreReadToTheMillionth) {
  struct degrees_case {
    const char *text;
    int ok;
    int32_t value;
  } cases[] = {
      {"41.686567", 1, 41686567},   {"-72.730998", 1, -72730998}, {" 42.358 ", 1, 42358000},
      {"+45", 1, 45000000},         {"45.", 1, 45000000},          {".5", 1, 500000},
      {"1.0000005", 1, 1000001},    {"-1.0000005", 1, -1000001},   {"1.00000049", 1, 1000000},
      {"90", 1, 90000000},          {"90.000001", 0, 0},           {"north", 0, 0},
      {"", 0, 0},                   {"-", 0, 0},                   {"4 2", 0, 0},
      {"1e5", 0, 0},                {"99999999999999", 0, 0},      {"--1", 0, 0},
  };
  for (const degrees_case &c : cases) {
    SCOPED_TRACE(c.text);
    int32_t value = 7;
    EXPECT_EQ(parse_degrees(c.text, strlen(c.text), LATITUDE_MAX, &value), c.ok);
    EXPECT_EQ(value, c.ok ? c.value : 7);
  }
  int32_t value;
  EXPECT_EQ(parse_degrees("-179.5", 6, LONGITUDE_MAX, &value), 1);
  EXPECT_EQ(value, -179500000);
}

static std::vector<place_entry> entries_of(const place_build &build) {
  std::vector<place_entry> out;
  places_entries(
      &build, [](void *context, const place_entry *entry) { ((std::vector<place_entry> *)context)->push_back(*entry); },
      &out);
  return out;
}

static std::string shown(const std::vector<place_entry> &entries) {
  std::string text;
  for (const place_entry &e : entries)
    text += std::string(e.key, PLACE_KEY_WIDTH) + e.kind + " " + std::to_string(e.point.latitude) + " " +
            std::to_string(e.point.longitude) + "\n";
  return text;
}

// Both forms of the gazetteer, the zip as published and its text, give the
// same entries: columns by their names wherever they stand, spaces after
// names and values, CR LF or LF.
TEST(PlaceSources, TheGazetteerInEveryForm) {
  ScratchDir dir(false);
  const std::string tab =
      "GEOID\tALAND\tAWATER\tALAND_SQMI\tAWATER_SQMI\tINTPTLAT\tINTPTLONG                 \n"
      "06111\t1\t2\t3\t4\t41.686567\t-72.730998           \n"
      "06112\t1\t2\t3\t4\t41.7\t-72.7\n"
      "10001\t1\t2\t3\t4\t40.750649\t-73.997298\n";
  std::string pipe = "\xEF\xBB\xBFINTPTLONG |GEOID|INTPTLAT\r\n"
                     "-72.730998|06111|41.686567\r\n-72.7 |06112|41.7\r\n-73.997298|10001|40.750649\r\n";
  write_file(dir.file("2024_Gaz_zcta_national.txt"), tab);
  write_file(dir.file("tab.zip"), "");
  write_zip(dir.file("tab.zip"), {{"2024_Gaz_zcta_national.txt", tab}});
  write_file(dir.file("pipe.txt"), pipe);
  write_zip(dir.file("2025_Gaz_zcta_national.zip"), {{"2025_Gaz_zcta_national.txt", pipe}});
  const std::string expected =
      "061  P 41693284 -72715499\n06111Z 41686567 -72730998\n06112Z 41700000 -72700000\n"
      "100  P 40750649 -73997298\n10001Z 40750649 -73997298\n";
  for (const char *name : {"2024_Gaz_zcta_national.txt", "tab.zip", "pipe.txt", "2025_Gaz_zcta_national.zip"}) {
    SCOPED_TRACE(name);
    RealDisk disk;
    place_build build;
    places_start(&build, &disk);
    message_catcher caught;
    ASSERT_EQ(places_read(&build, dir.file(name).c_str()), 1) << caught.text();
    EXPECT_EQ(build.from, (uint32_t)PLACES_FROM_CENSUS);
    EXPECT_EQ(build.sources[0].taken, 3);
    EXPECT_EQ(shown(entries_of(build)), expected);
  }
}

// A prefix whose ZCTAs lie on both sides of the 180th meridian (the
// Aleutians) has its mean there, not on the far side of the earth.
TEST(PlaceSources, APrefixAcrossTheDateLine) {
  ScratchDir dir(false);
  write_file(dir.file("aleutians.txt"),
             "GEOID\tINTPTLAT\tINTPTLONG\n99546\t52\t-177\n99547\t53\t173\n99548\t52\t-171\n");
  RealDisk disk;
  place_build build;
  places_start(&build, &disk);
  ASSERT_EQ(places_read(&build, dir.file("aleutians.txt").c_str()), 1);
  // Counted eastward: 183, 173 and 189 degrees, whose mean is 181.67,
  // -178.33 east.
  EXPECT_EQ(shown(entries_of(build)).substr(0, 23), "995  P 52333333 -178333");
}

// A header without a column the reader takes by name is refused, naming
// it; rows whose code or point is not a number are left out and counted.
TEST(PlaceSources, DamagedGazetteers) {
  ScratchDir dir(false);
  write_file(dir.file("no_long.txt"), "GEOID\tALAND\tINTPTLAT\tINTPTLON\n06111\t1\t41.6\t-72.7\n");
  write_file(dir.file("rows.txt"),
             "GEOID|INTPTLAT|INTPTLONG\n06111|41.6|-72.7\n0611|41.6|-72.7\n06113|41,6|-72.7\n06114|41.6\n"
             "06115|91|-72.7\n\n06116|41.6|-72.7\n");
  RealDisk disk;
  place_build build;
  places_start(&build, &disk);
  {
    message_catcher caught;
    EXPECT_EQ(places_read(&build, dir.file("no_long.txt").c_str()), 0);
    EXPECT_NE(caught.text().find("no_long.txt line 1: the header has no column INTPTLONG"), std::string::npos)
        << caught.text();
  }
  places_start(&build, &disk);
  ASSERT_EQ(places_read(&build, dir.file("rows.txt").c_str()), 1);
  EXPECT_EQ(build.sources[0].rows, 6);
  EXPECT_EQ(build.sources[0].taken, 2);
  EXPECT_EQ(build.sources[0].not_numbers, 4);
  EXPECT_EQ(entries_of(build).size(), 3u);  // two ZCTAs and their prefix
}

// GeoNames' rows, zip or text: an area's point is the mean of its rows;
// rows of another country and rows that are not numbers are counted; a
// line of other than twelve fields is not GeoNames' file.
TEST(PlaceSources, GeoNamesPostalCodesOfCanada) {
  ScratchDir dir(false);
  const std::string rows =
      "CA\tK1M\tOttawa\tOntario\tON\t\t\t\t\t45.4502\t-75.6792\t6\n"
      "CA\tk1m\tOttawa again\tOntario\tON\t\t\t\t\t45.4504\t-75.6794\t6\n"
      "CA\tX0A\tNunavut\tNunavut\tNU\t\t\t\t\t70\t-90\t1\n"
      "US\t02134\tBoston\tMA\tMA\t\t\t\t\t42.3\t-71.1\t4\n"
      "CA\t1AB\tBad\tON\tON\t\t\t\t\t45\t-75\t1\n"
      "CA\tK2A\tBad\tON\tON\t\t\t\t\tforty\t-75\t1\n";
  write_file(dir.file("CA.txt"), rows);
  write_zip(dir.file("CA.zip"), {{"readme.txt", "hello\n"}, {"CA.txt", rows}});
  write_file(dir.file("short.txt"), "CA\tK1M\tOttawa\t45.4\t-75.6\n");
  for (const char *name : {"CA.txt", "CA.zip"}) {
    SCOPED_TRACE(name);
    RealDisk disk;
    place_build build;
    places_start(&build, &disk);
    ASSERT_EQ(places_read(&build, dir.file(name).c_str()), 1);
    EXPECT_EQ(build.from, (uint32_t)PLACES_FROM_GEONAMES);
    EXPECT_EQ(build.sources[0].rows, 6);
    EXPECT_EQ(build.sources[0].other_country, 1);
    EXPECT_EQ(build.sources[0].not_numbers, 2);
    EXPECT_EQ(shown(entries_of(build)), "K1M  A 45450300 -75679300\nX0A  A 70000000 -90000000\n");
  }
  RealDisk disk;
  place_build build;
  places_start(&build, &disk);
  message_catcher caught;
  EXPECT_EQ(places_read(&build, dir.file("short.txt").c_str()), 0);
  EXPECT_NE(caught.text().find("short.txt line 1: 5 fields, not 12"), std::string::npos) << caught.text();
}
