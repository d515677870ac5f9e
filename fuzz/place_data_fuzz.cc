// grid's reading of the place data on any file, with any key: a file is
// used only when its header and length hold; a search finds only an entry
// whose key is the one asked for, of its kind's shape and on the map, and
// reads only inside the file, every region ended. The figures of any two
// points on the map and any locator text: a locator of field letters and
// square digits, a distance no more than half the earth round, a bearing
// of 0 to 359, a centre on the map.
#include <fuzzer/FuzzedDataProvider.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "directory/credit_trailer.h"
#include "directory/great_circle.h"
#include "directory/lookup.h"
#include "directory/place_data.h"
#include "directory/place_search.h"
#include "fuzz/memory_platform.h"

static void check_point(map_point p) {
  char locator[LOCATOR_SQUARE_LENGTH + 1];
  square_locator(p, locator);
  if (locator[0] < 'A' || locator[0] > 'R' || locator[1] < 'A' || locator[1] > 'R') abort();
  if (locator[2] < '0' || locator[2] > '9' || locator[3] < '0' || locator[3] > '9' || locator[4] != '\0') abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::string key = in.ConsumeBytesAsString(PLACE_KEY_WIDTH);
  key.resize(PLACE_KEY_WIDTH, ' ');
  std::string locator = in.ConsumeRandomLengthString(8);
  map_point a = {in.ConsumeIntegralInRange<int32_t>(-LATITUDE_MAX, LATITUDE_MAX),
                 in.ConsumeIntegralInRange<int32_t>(-LONGITUDE_MAX, LONGITUDE_MAX)};
  map_point b = {in.ConsumeIntegralInRange<int32_t>(-LATITUDE_MAX, LATITUDE_MAX),
                 in.ConsumeIntegralInRange<int32_t>(-LONGITUDE_MAX, LONGITUDE_MAX)};
  int honest_header = in.ConsumeBool();
  std::string file = in.ConsumeRemainingBytesAsString();

  check_point(a);
  check_point(b);
  int32_t km = -1, bearing = -1;
  distance_and_bearing(a, b, &km, &bearing);
  // Half the earth round is 20015 km on a sphere of 6371 km.
  if (km < 0 || km > 20016 || bearing < 0 || bearing > 359) abort();
  map_point centre = {LATITUDE_MAX + 1, 0};
  if (locator_centre(locator.c_str(), &centre)) {
    if (centre.latitude < -LATITUDE_MAX || centre.latitude > LATITUDE_MAX || centre.longitude < -LONGITUDE_MAX ||
        centre.longitude > LONGITUDE_MAX)
      abort();
    check_point(centre);
  } else if (centre.latitude != LATITUDE_MAX + 1) {
    abort();
  }

  // A header that counts the entries, so that they get read.
  if (honest_header && file.size() >= PLACE_HEADER_SIZE) {
    place_header header = {(uint32_t)((file.size() - PLACE_HEADER_SIZE) / PLACE_ENTRY_SIZE), PLACES_FROM_CENSUS,
                           0};
    unsigned char bytes[PLACE_HEADER_SIZE];
    encode_place_header(&header, bytes);
    file.replace(0, PLACE_HEADER_SIZE, (const char *)bytes, PLACE_HEADER_SIZE);
  }

  MemoryPlatform &m = memory_platform();
  m.reset();
  m.add_file("calls.dat", "");
  m.add_file("calls.dat.places", file);
  read_guard guard = {&m, 1, {0}};
  guard.port_flags[0] = 1;
  lookup lookups;
  int handle = m.file_open_read("calls.dat");
  start_lookup(&lookups, &guard, handle, m.file_length(handle));
  place_data places;
  if (open_place_data(&lookups, "calls.dat.places", &places)) {
    place_header header;
    if (!decode_place_header((const unsigned char *)file.data(), (long)file.size(), &header)) abort();
    if ((int64_t)file.size() != place_data_length(header.entry_count)) abort();
    place_entry entry;
    int reads_before = m.read_at_count;
    if (find_place(&lookups, &places, key.data(), &entry)) {
      if (memcmp(entry.key, key.data(), PLACE_KEY_WIDTH) != 0 || !place_key_valid(entry.key, entry.kind)) abort();
      check_point(entry.point);
    }
    // A binary search: floor(log2 N) + 1 probes at most.
    int probes = m.read_at_count - reads_before, bound = 1;
    for (uint32_t n = places.entry_count; n > 1; n /= 2) bound++;
    if (probes > bound) abort();
    close_place_data(&lookups, &places);
  }
  if (m.critical_depth != 0 || m.ports_told != 0) abort();
  end_lookup(&lookups);
  if (m.open_handles != 0) abort();
  return 0;
}
