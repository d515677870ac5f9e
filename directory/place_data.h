// The place data: a file beside the directory (calls.dat -> calls.dat.places)
// that puts each US ZIP code and each Canadian forward sortation area on
// the map, for `grid`. vxdir writes it when a build is given --places and
// removes an old one when it is not; vxqth only reads it. This header is
// the one place that names its layout and which of its entries a record
// takes.
//
// All integers are little-endian and decoded byte by byte.
//
// Header, PLACE_HEADER_SIZE (32) bytes:
//   0-7    PLACE_MAGIC "VXPLACE1"
//   8-11   the number of entries (u32)
//   12-15  the sources: PLACES_FROM_CENSUS, PLACES_FROM_GEONAMES (u32)
//   16-19  CRC-32 (credit_crc32) of every entry's bytes, in file order
//   20-23  CRC-32 of header bytes 0-19
//   24-31  zero
//
// Then the entries, PLACE_ENTRY_SIZE (14) bytes each, sorted by their key
// compared as unsigned bytes, no key twice:
//   0-4    the key: a ZCTA's five digits ("06111"); the first three
//          digits of ZIPs and two spaces ("061  "); a forward sortation
//          area, upper case, and two spaces ("K1M  ")
//   5      the kind: PLACE_ZCTA, PLACE_ZIP_PREFIX or PLACE_AREA
//   6-9    latitude in millionths of a degree, north positive (s32)
//   10-13  longitude in millionths of a degree, east positive (s32)
//
// A ZCTA's point is the Census Bureau's internal point of it; a prefix's
// the mean of the points of the ZCTAs that share those three digits; an
// area's the mean of the points GeoNames gives its postal codes.
//
// The file is usable only when its length is exactly 32 + count x 14, the
// magic and the header CRC match and bytes 24-31 are zero; vxdir check
// also checks the entries' CRC, their order and their values. vxqth reads
// the header and the entries a binary search probes, each checked as it
// is decoded: a probe that reads a damaged entry finds nothing.
//
// Which entry a record takes (place_keys_of_record): a Canadian record
// its postal code's first three characters; any other its ZIP field's
// five digits and, when no ZCTA has them, their first three. A record
// whose ZIP or postal code is not of that shape has no place.
#ifndef VX_DIRECTORY_PLACE_DATA_H
#define VX_DIRECTORY_PLACE_DATA_H

#include <stddef.h>
#include <stdint.h>

#include "directory/great_circle.h"

#define PLACE_MAGIC "VXPLACE1"
#define PLACE_DATA_SUFFIX ".places"

enum {
  PLACE_MAGIC_LENGTH = 8,
  PLACE_COUNT_OFFSET = 8,
  PLACE_SOURCES_OFFSET = 12,
  PLACE_ENTRIES_CRC_OFFSET = 16,
  PLACE_HEADER_CRC_OFFSET = 20,
  PLACE_ZERO_OFFSET = 24,
  PLACE_ZERO_BYTES = 8,
  PLACE_HEADER_SIZE = 32,

  PLACE_KEY_OFFSET = 0,
  PLACE_KEY_WIDTH = 5,
  PLACE_KIND_OFFSET = 5,
  PLACE_LATITUDE_OFFSET = 6,
  PLACE_LONGITUDE_OFFSET = 10,
  PLACE_ENTRY_SIZE = 14,

  PLACE_ZIP_PREFIX_LENGTH = 3,
  PLACE_AREA_LENGTH = 3,

  PLACE_ZCTA = 'Z',
  PLACE_ZIP_PREFIX = 'P',
  PLACE_AREA = 'A',

  PLACES_FROM_CENSUS = 1,
  PLACES_FROM_GEONAMES = 2,
  PLACES_FROM_KNOWN = PLACES_FROM_CENSUS | PLACES_FROM_GEONAMES,
};

struct place_header {
  uint32_t entry_count;
  uint32_t sources;  // PLACES_FROM_x
  uint32_t entries_crc;
};

struct place_entry {
  char key[PLACE_KEY_WIDTH];  // space filled, no zero byte
  char kind;                  // PLACE_x
  map_point point;
};

// Writes the header's PLACE_HEADER_SIZE bytes into `out`, its CRC and zero
// bytes included.
void encode_place_header(const place_header *header, unsigned char *out);

// Decodes `length` bytes of a header. Returns 1 and fills `header` when
// they are a whole header (magic, CRC, known sources, zero bytes), else 0
// with `header` untouched.
int decode_place_header(const unsigned char *bytes, long length, place_header *header);

// The length a file of `entry_count` entries has.
int64_t place_data_length(uint32_t entry_count);

// Writes the entry's PLACE_ENTRY_SIZE bytes into `out`.
void encode_place_entry(const place_entry *entry, unsigned char *out);

// Decodes `length` bytes of an entry. Returns 1 and fills `entry` when
// they hold a whole entry of a known kind whose key is of its kind's shape
// and whose point is on the map, else 0 with `entry` untouched.
int decode_place_entry(const unsigned char *bytes, long length, place_entry *entry);

// Whether `key` (PLACE_KEY_WIDTH bytes) is of the shape of `kind`'s keys.
int place_key_valid(const char *key, char kind);

// The file's path for the directory at `directory_path` into `out`
// (`out_size` bytes). Returns 0, `out` empty, when it does not fit.
int place_data_path(const char *directory_path, char *out, size_t out_size);

// The keys a record's place is looked up by, in order (record.h's
// bytes; `canadian` as name_entries_of_record takes it), into `keys`
// (two of PLACE_KEY_WIDTH bytes). Returns how many: 2 for a ZIP (the ZCTA,
// then its prefix), 1 for a postal code, 0 for neither.
int place_keys_of_record(const unsigned char *record, int canadian, char keys[2][PLACE_KEY_WIDTH]);

#endif
