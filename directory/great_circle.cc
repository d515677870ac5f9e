#include "directory/great_circle.h"

// Fixed point: 1.0 is 2^30. Every value below is at most a few times 1.0,
// so the product of two fits 64 bits before it is shifted back.
static const int64_t ONE = (int64_t)1 << 30;
static const int64_t NANODEGREES = 1000000000;

static int64_t mul(int64_t a, int64_t b) { return (a * b) >> 30; }

// Sine and cosine of an angle of 0 to 45 degrees (in millionths): their
// series in Horner's form on the angle in radians, whose next term is
// below 10^-11 there.
static void sine_cosine_to_45(int64_t microdegrees, int64_t *sine, int64_t *cosine) {
  // pi / 180 x 2^30, in thousandths.
  int64_t x = (microdegrees * 18740330145 + 500000000) / 1000000000;
  int64_t xx = mul(x, x);
  int64_t s = ONE;
  for (int k = 12; k >= 2; k -= 2) s = ONE - mul(xx, s) / (k * (k + 1));
  *sine = mul(x, s);
  int64_t c = ONE;
  for (int k = 13; k >= 1; k -= 2) c = ONE - mul(xx, c) / (k * (k + 1));
  *cosine = c;
}

// Sine and cosine of any angle in millionths of a degree.
static void sine_cosine(int64_t microdegrees, int64_t *sine, int64_t *cosine) {
  const int64_t quarter = 90 * (int64_t)MICRODEGREES;
  int64_t a = microdegrees % (4 * quarter);
  if (a < 0) a += 4 * quarter;
  int64_t quadrant = a / quarter, r = a % quarter, s, c;
  if (2 * r <= quarter) {
    sine_cosine_to_45(r, &s, &c);
  } else {
    sine_cosine_to_45(quarter - r, &c, &s);
  }
  switch (quadrant) {
    case 0: *sine = s, *cosine = c; break;
    case 1: *sine = c, *cosine = -s; break;
    case 2: *sine = -s, *cosine = -c; break;
    default: *sine = -c, *cosine = s; break;
  }
}

// atan(2^-i) in billionths of a degree, rounded.
static const int64_t cordic_angles[] = {
    45000000000, 26565051177, 14036243468, 7125016349, 3576334375, 1789910608, 895173710, 447614171, 223810500,
    111905677,   55952892,    27976453,    13988227,   6994114,    3497057,    1748528,    874264,    437132,
    218566,      109283,      54642,       27321,      13660,      6830,       3415,       1708,      854,
    427,         213,         107,         53,         27,         13,         7,
};

// The angle of (x, y) from the x axis, in billionths of a degree, -180 to
// 180 degrees; 0 for (0, 0). CORDIC in vectoring mode: the vector is
// turned onto the x axis by the angles above, adding up what it took.
static int64_t angle_of(int64_t x, int64_t y) {
  int64_t angle = 0;
  if (x < 0) {  // into the right half first: turned by 180 degrees
    x = -x;
    y = -y;
    angle = 180 * NANODEGREES;
  }
  for (int i = 0; i < (int)(sizeof cordic_angles / sizeof cordic_angles[0]); i++) {
    int64_t dx = y >> i, dy = x >> i;
    if (y > 0) {
      x += dx, y -= dy, angle += cordic_angles[i];
    } else if (y < 0) {
      x -= dx, y += dy, angle -= cordic_angles[i];
    }
  }
  if (angle > 180 * NANODEGREES) angle -= 360 * NANODEGREES;
  return angle;
}

static uint64_t square_root(uint64_t n) {
  uint64_t root = 0, bit = (uint64_t)1 << 62;
  while (bit > n) bit >>= 2;
  while (bit != 0) {
    if (n >= root + bit) {
      n -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  return root;
}

void distance_and_bearing(map_point from, map_point to, int32_t *km, int32_t *bearing) {
  int64_t sin_lat1, cos_lat1, sin_lat2, cos_lat2, sin_lon1, cos_lon1, sin_lon2, cos_lon2, sin_dlon, cos_dlon;
  sine_cosine(from.latitude, &sin_lat1, &cos_lat1);
  sine_cosine(to.latitude, &sin_lat2, &cos_lat2);
  sine_cosine(from.longitude, &sin_lon1, &cos_lon1);
  sine_cosine(to.longitude, &sin_lon2, &cos_lon2);
  sine_cosine((int64_t)to.longitude - from.longitude, &sin_dlon, &cos_dlon);
  // The central angle from the points' unit vectors: the length of their
  // cross product against their dot product, sound at every distance,
  // where the cosine rule is not for short ones.
  int64_t ax = mul(cos_lat1, cos_lon1), ay = mul(cos_lat1, sin_lon1), az = sin_lat1;
  int64_t bx = mul(cos_lat2, cos_lon2), by = mul(cos_lat2, sin_lon2), bz = sin_lat2;
  int64_t cx = mul(ay, bz) - mul(az, by), cy = mul(az, bx) - mul(ax, bz), cz = mul(ax, by) - mul(ay, bx);
  int64_t dot = mul(ax, bx) + mul(ay, by) + mul(az, bz);
  uint64_t cross = square_root((uint64_t)(cx * cx) + (uint64_t)(cy * cy) + (uint64_t)(cz * cz));
  int64_t central = angle_of(dot, (int64_t)cross);
  // 6371 km x pi / 180 is 111.194927 km a degree; the angle in hundredths
  // of a millionth of a degree keeps the product within 64 bits.
  *km = (int32_t)((central / 10 * 111194927 + 50000000000000) / 100000000000000);
  int64_t east = mul(sin_dlon, cos_lat2);
  int64_t north = mul(cos_lat1, sin_lat2) - mul(mul(sin_lat1, cos_lat2), cos_dlon);
  int64_t heading = angle_of(north, east);
  if (heading < 0) heading += 360 * NANODEGREES;
  int64_t degrees = (heading + NANODEGREES / 2) / NANODEGREES;
  *bearing = (int32_t)(degrees % 360);
}

void square_locator(map_point point, char *out) {
  int64_t east = (int64_t)point.longitude + LONGITUDE_MAX;
  int64_t north = (int64_t)point.latitude + LATITUDE_MAX;
  if (east < 0) east = 0;
  if (east >= 2 * (int64_t)LONGITUDE_MAX) east = 2 * (int64_t)LONGITUDE_MAX - 1;
  if (north < 0) north = 0;
  if (north >= 2 * (int64_t)LATITUDE_MAX) north = 2 * (int64_t)LATITUDE_MAX - 1;
  // A field is 20 by 10 degrees, a square 2 by 1.
  out[0] = (char)('A' + east / (20 * MICRODEGREES));
  out[1] = (char)('A' + north / (10 * MICRODEGREES));
  out[2] = (char)('0' + east % (20 * MICRODEGREES) / (2 * MICRODEGREES));
  out[3] = (char)('0' + north % (10 * MICRODEGREES) / MICRODEGREES);
  out[4] = '\0';
}

static int upper(char ch) { return ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch; }

int locator_centre(const char *text, map_point *centre) {
  int length = 0;
  while (length <= LOCATOR_SUBSQUARE_LENGTH && text[length] != '\0') length++;
  if (length != LOCATOR_SQUARE_LENGTH && length != LOCATOR_SUBSQUARE_LENGTH) return 0;
  int field_east = upper(text[0]) - 'A', field_north = upper(text[1]) - 'A';
  int square_east = text[2] - '0', square_north = text[3] - '0';
  if (field_east < 0 || field_east > 17 || field_north < 0 || field_north > 17) return 0;
  if (square_east < 0 || square_east > 9 || square_north < 0 || square_north > 9) return 0;
  int64_t east = (int64_t)field_east * 20 * MICRODEGREES + (int64_t)square_east * 2 * MICRODEGREES;
  int64_t north = (int64_t)field_north * 10 * MICRODEGREES + (int64_t)square_north * MICRODEGREES;
  if (length == LOCATOR_SQUARE_LENGTH) {
    east += MICRODEGREES;
    north += MICRODEGREES / 2;
  } else {
    // A subsquare is 1/12 by 1/24 degree: its centre rounded to the
    // millionth.
    int sub_east = upper(text[4]) - 'A', sub_north = upper(text[5]) - 'A';
    if (sub_east < 0 || sub_east > 23 || sub_north < 0 || sub_north > 23) return 0;
    east += ((2 * (int64_t)sub_east + 1) * 2 * MICRODEGREES + 24) / 48;
    north += ((2 * (int64_t)sub_north + 1) * MICRODEGREES + 24) / 48;
  }
  centre->longitude = (int32_t)(east - LONGITUDE_MAX);
  centre->latitude = (int32_t)(north - LATITUDE_MAX);
  return 1;
}
