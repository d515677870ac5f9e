// The place data's sources, read for `vxdir build-uls --places FILE`:
//
//   - the Census Bureau's gazetteer of ZIP Code Tabulation Areas,
//     YYYY_Gaz_zcta_national.zip as published or the text it holds: one
//     header line, then a row for each ZCTA; fields separated by tabs (to
//     2024) or '|' (from 2025), the header's and the values' trailing
//     spaces ignored; the columns taken by their names, GEOID (five
//     digits), INTPTLAT and INTPTLONG (decimal degrees);
//   - GeoNames' postal codes of Canada, CA.zip or the CA.txt it holds: no
//     header, twelve tab-separated fields, the second the postal code
//     (its first three characters, the forward sortation area) and the
//     tenth and eleventh its latitude and longitude.
//
// Which one a file is comes from its first line: the gazetteer's names a
// GEOID column. A row whose code or point cannot be read is left
// out and counted. Every ZCTA gets an entry, every prefix of three digits
// the mean of its ZCTAs, every forward sortation area the mean of its rows
// (directory/place_data.h).
#ifndef VX_TOOLS_VXDIR_PLACES_PLACE_SOURCES_H
#define VX_TOOLS_VXDIR_PLACES_PLACE_SOURCES_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <map>
#include <string>

#include "directory/place_data.h"
#include "tools/vxdir/disk.h"

#define GAZETTEER_MEMBER "*_zcta_national.txt"
#define GEONAMES_MEMBER "CA.txt"

enum { PLACE_SOURCES_MAX = 8 };

// What one source gave.
struct place_source_counts {
  const char *path;
  uint32_t kind;        // PLACES_FROM_x
  long rows;            // rows read after any header
  long taken;
  long not_numbers;     // left out: a code or a point that is not a number
  long other_country;   // GeoNames rows of another country, left out
};

// The sums of each key's points, as the sources are read. The longitudes
// are summed twice, as they are and counted east from 0 to 360 degrees,
// so that points on both sides of the 180th meridian (the Aleutians)
// have their mean there and not on the far side of the earth.
struct place_sum {
  int64_t latitude, longitude, eastward;
  int32_t west_most, east_most;  // the least and the greatest longitude
  int64_t count;
};

struct place_build {
  Disk *disk;
  std::map<std::string, place_sum> zctas;  // five digits
  std::map<std::string, place_sum> areas;  // three characters
  place_source_counts sources[PLACE_SOURCES_MAX];
  int source_count;
  uint32_t from;  // PLACES_FROM_x of what was read
};

void places_start(place_build *build, Disk *disk);

// Reads one source into `build`. Returns 1, or 0 after a message: a file
// that cannot be read, a gazetteer whose header lacks a column it names,
// a GeoNames line of other than twelve fields, a file of neither shape.
int places_read(place_build *build, const char *path);

// Decimal degrees as the sources write them ("-71.097832", spaces around
// it allowed) into millionths, the seventh decimal rounding half away
// from zero. Returns 1, or 0 for any other text or a value past `limit`
// millionths either way.
int parse_degrees(const char *text, size_t n, int32_t limit, int32_t *out);

// The entries, sorted by key, that the sources give, one after another
// into `emit` with `context`. Returns the count.
typedef void (*place_emit)(void *context, const place_entry *entry);
uint32_t places_entries(const place_build *build, place_emit emit, void *context);

// Writes the place data for `directory_path` to a temporary file beside
// it (synced, closed): its path in `temp_path` (`size` bytes). Returns 1,
// or 0 after a message.
int places_write_temp(const place_build *build, const char *directory_path, char *temp_path, size_t size);

// A build's place data, before the build: `count` sources at `paths` read
// and written to a temporary file beside `output_path` (its path in
// `temp_path`, `size` bytes; empty when `count` is 0). Returns 1, or 0
// after a message.
int places_prepare(place_build *places, Disk *disk, const char *const *paths, int count, const char *output_path,
                   char *temp_path, size_t size);

// Once the directory is in place: the temporary file renamed over
// `output_path`.places, or, for a build given no places, any old one
// removed, so that a directory never has another build's beside it.
// Returns 1, or 0 after a message (the temporary file is then gone).
int places_install(Disk *disk, const char *output_path, const char *temp_path);

// A line of the build's summary for each source, to `out`.
void print_place_summary(FILE *out, const place_build *build);

#endif
