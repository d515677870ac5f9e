// vxdir's readers of the place data's sources on any text, after a
// gazetteer's header or not: they refuse, or give place data that vxdir
// check finds clean: every entry of a known kind, a key of its shape, a
// point on the map, the keys in order and each once. The degrees of any
// text: within the limit asked for.
#include <fuzzer/FuzzedDataProvider.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "directory/place_data.h"
#include "tools/vxdir/disk.h"
#include "tools/vxdir/places/place_check.h"
#include "tools/vxdir/places/place_sources.h"

static std::string folder;

static std::string path_of(const char *name) { return folder + "/" + name; }

static void remove_folder() {
  for (const char *name : {"source.txt", "out.dat.places"}) unlink(path_of(name).c_str());
  rmdir(folder.c_str());
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(base) + "/vx-places-fuzz-XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) abort();
  folder = pattern;
  atexit(remove_folder);
  return 0;
}

static const char *const headers[] = {
    "",
    "GEOID\tALAND\tAWATER\tALAND_SQMI\tAWATER_SQMI\tINTPTLAT\tINTPTLONG\n",
    "GEOID|ALAND|AWATER|ALAND_SQMI|AWATER_SQMI|INTPTLAT|INTPTLONG                 \n",
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::string degrees = in.ConsumeRandomLengthString(24);
  int header = in.ConsumeIntegralInRange<int>(0, 2);
  std::string text = headers[header] + in.ConsumeRemainingBytesAsString();

  int32_t value = 0;
  if (parse_degrees(degrees.data(), degrees.size(), LATITUDE_MAX, &value) &&
      (value < -LATITUDE_MAX || value > LATITUDE_MAX))
    abort();

  FILE *out = fopen(path_of("source.txt").c_str(), "wb");
  if (!out || fwrite(text.data(), 1, text.size(), out) != text.size() || fclose(out) != 0) abort();
  RealDisk disk;
  place_build build;
  places_start(&build, &disk);
  if (!places_read(&build, path_of("source.txt").c_str())) return 0;
  char temp[4096];
  if (!places_write_temp(&build, path_of("out.dat").c_str(), temp, sizeof temp)) abort();
  if (rename(temp, path_of("out.dat.places").c_str()) != 0) abort();
  FILE *report = fopen("/dev/null", "w");
  if (!report) abort();
  long faults = check_place_data(path_of("out.dat").c_str(), report);
  fclose(report);
  if (faults != 0) abort();
  return 0;
}
