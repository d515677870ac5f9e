#include "directory/great_circle.h"

#include <gtest/gtest.h>

#include <string>

static map_point at(double latitude, double longitude) {
  return map_point{(int32_t)(latitude * 1e6 + (latitude < 0 ? -0.5 : 0.5)),
                   (int32_t)(longitude * 1e6 + (longitude < 0 ? -0.5 : 0.5))};
}

TEST(GreatCircle, SquareLocators) {
  struct locator_case {
    double latitude, longitude;
    const char *locator;
  } cases[] = {
      {41.714775, -72.727260, "FN31"},  // Newington, CT
      {45.4502, -75.6792, "FN25"},      // Ottawa
      {0, 0, "JJ00"},                   {-0.000001, -0.000001, "II99"},
      {90, 180, "RR99"},                {-90, -180, "AA00"},  // the edges count in the square below them
      {64.8378, -147.7164, "BP64"},    // Fairbanks
      {-33.8688, 151.2093, "QF56"},    // Sydney
  };
  for (const locator_case &c : cases) {
    char out[LOCATOR_SQUARE_LENGTH + 1];
    square_locator(at(c.latitude, c.longitude), out);
    EXPECT_STREQ(out, c.locator) << c.latitude << " " << c.longitude;
  }
}

TEST(GreatCircle, TheCentreOfALocator) {
  struct centre_case {
    const char *text;
    int ok;
    int32_t latitude, longitude;
  } cases[] = {
      // FN31: fields F (5 x 20 degrees east of -180) and N (13 x 10 north
      // of -90), square 3 (2 degrees each) and 1 (1 degree each): its
      // south-west corner is 41 N, 74 W, its centre half a square on.
      {"FN31", 1, 41500000, -73000000},
      {"fn31", 1, 41500000, -73000000},
      // Subsquare p (15 x 5 minutes) and r (17 x 2.5 minutes): centre
      // 74 W + 15.5 / 12 degrees, 41 N + 17.5 / 24 degrees.
      {"FN31pr", 1, 41729167, -72708333},
      {"FN31PR", 1, 41729167, -72708333},
      {"AA00aa", 1, -89979167, -179958333},
      {"RR99xx", 1, 89979167, 179958333},
      {"FN3", 0, 0, 0},       {"FN31p", 0, 0, 0},    {"FN31pr1", 0, 0, 0}, {"SN31", 0, 0, 0},
      {"FNA1", 0, 0, 0},      {"FN31py", 0, 0, 0},   {"", 0, 0, 0},        {"FN31 ", 0, 0, 0},
  };
  for (const centre_case &c : cases) {
    map_point centre{1, 2};
    EXPECT_EQ(locator_centre(c.text, &centre), c.ok) << c.text;
    EXPECT_EQ(centre.latitude, c.ok ? c.latitude : 1) << c.text;
    EXPECT_EQ(centre.longitude, c.ok ? c.longitude : 2) << c.text;
  }
}

// Worked out by hand on a sphere of 6371 km, where a degree of a great
// circle is 6371 x pi / 180 = 111.19 km.
TEST(GreatCircle, DistancesAndBearingsWorkedOutByHand) {
  struct way_case {
    const char *name;
    map_point from, to;
    int32_t km, bearing;
  } cases[] = {
      {"the same place", at(41.686567, -72.730998), at(41.686567, -72.730998), 0, 0},
      // Along the equator across the date line: one degree east.
      {"across the date line, eastward", at(0, 179.5), at(0, -179.5), 111, 90},
      {"across the date line, westward", at(0, -179.5), at(0, 179.5), 111, 270},
      // Over the pole: 89 N on opposite meridians are 2 degrees apart,
      // due north from either.
      {"over the north pole", at(89, 0), at(89, 180), 222, 0},
      {"over the south pole", at(-89, 90), at(-89, -90), 222, 180},
      // To the pole itself from 80 N: 10 degrees, 1111.95 km.
      {"to the pole", at(80, 45), at(90, 0), 1112, 0},
      // A quarter of the equator: 10007.54 km.
      {"a quarter of the equator", at(0, 0), at(0, 90), 10008, 90},
      // Due south along a meridian, 10 degrees.
      {"south along a meridian", at(50, 10), at(40, 10), 1112, 180},
      // From the equator at 0 E to 45 N 90 E: the central angle is 90
      // degrees (the dot product of the two unit vectors is 0), and the
      // bearing atan2(sin 90 x cos 45, -sin 0 ...) = atan2(0.707, 0.707)
      // = 45 degrees.
      {"ninety degrees on a slant", at(0, 0), at(45, 90), 10008, 45},
  };
  for (const way_case &c : cases) {
    int32_t km = -1, bearing = -1;
    distance_and_bearing(c.from, c.to, &km, &bearing);
    EXPECT_EQ(km, c.km) << c.name;
    EXPECT_EQ(bearing, c.bearing) << c.name;
  }
}
