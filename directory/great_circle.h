// Where a place is on the map: its Maidenhead locator, and the distance
// and bearing to it from the node's square. Every figure is worked out in
// integers (coordinates in millionths of a degree, sines and cosines in
// 2^30ths, angles from CORDIC in billionths of a degree), so an answer is
// the same on every processor the program is built for: amd64 and the ARM
// ones with or without a floating-point unit alike.
#ifndef VX_DIRECTORY_GREAT_CIRCLE_H
#define VX_DIRECTORY_GREAT_CIRCLE_H

#include <stdint.h>

enum {
  MICRODEGREES = 1000000,
  LATITUDE_MAX = 90 * MICRODEGREES,
  LONGITUDE_MAX = 180 * MICRODEGREES,
  LOCATOR_SQUARE_LENGTH = 4,   // "FN31"
  LOCATOR_SUBSQUARE_LENGTH = 6,  // "FN31pr"
};

// A point, in millionths of a degree: north and east positive.
struct map_point {
  int32_t latitude;
  int32_t longitude;
};

// The 4-character locator of the square `point` lies in into `out` (5
// bytes): field letters A-R, square digits. A point on the 180th meridian
// or a pole counts in the square below it.
void square_locator(map_point point, char *out);

// Reads a locator of 4 or 6 characters ("FN31", "FN31pr", letters in
// either case) into the centre of its square or subsquare. Returns 1, or
// 0 with `centre` untouched when `text` is no such locator.
int locator_centre(const char *text, map_point *centre);

// The great-circle distance from `from` to `to` on a sphere of the mean
// earth radius (6371 km), in whole km, and the initial bearing in whole
// degrees from true north (0 to 359; 0 between one point and itself).
void distance_and_bearing(map_point from, map_point to, int32_t *km, int32_t *bearing);

#endif
