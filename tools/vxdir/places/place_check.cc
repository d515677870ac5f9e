/*
 * Reads the place data file beside a directory and reports what is wrong with it. check_place_data
 * opens the file, decodes its header and compares its size with the header's entry count, then
 * check_entries goes on in the same stream, so the header has to be read first. Faults in the data
 * pass through place_fault, which counts them for the closing line and the return value; trouble
 * in reading goes to message instead and ends in -1.
 */
#include "tools/vxdir/places/place_check.h"

#include <errno.h>
#include <stdlib.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>

#include "directory/credit_trailer.h"
#include "directory/place_data.h"
#include "tools/vxdir/vxdir_message.h"

enum { PLACE_FAULTS_SHOWN = 20 };

struct place_check {
  FILE *report;
  const char *path;
  long faults;
};

static void place_fault(place_check *check, long entry, const char *why) {
  // Counted before the limit is tested, so the total stays true: of 25 faults 20 are shown, then
  // "5 faults more" and "25 faults".
  check->faults++;
  if (check->faults > PLACE_FAULTS_SHOWN) return;
  if (entry < 0)
    fprintf(check->report, "%s: %s\n", check->path, why);
  else
    fprintf(check->report, "%s: entry %ld: %s\n", check->path, entry, why);
}

// The CRC of the entries, continued across reads: credit_crc32 takes one
// block, so the entries are read whole (some 500 KB for all of the US
// and Canada).
static long check_entries(place_check *check, FILE *in, const place_header *header, uint32_t *counts) {
  int64_t length = (int64_t)header->entry_count * PLACE_ENTRY_SIZE;
  // The length goes to credit_crc32 as an int, so a larger one cannot be summed.
  if (length > INT_MAX) {
    place_fault(check, -1, "more entries than it can hold");
    return 0;
  }
  unsigned char *bytes = (unsigned char *)malloc(length > 0 ? (size_t)length : 1);
  if (!bytes && length > 0) {
    message("%s: out of memory for %lld bytes", check->path, (long long)length);
    return -1;
  }
  size_t got = length > 0 ? fread(bytes, 1, (size_t)length, in) : 0;
  // The CRC is compared only when every entry was read. A file too short has had its length
  // reported by the caller, and a read error is found there by ferror.
  if ((int64_t)got == length && credit_crc32(bytes, (int)length) != header->entries_crc)
    place_fault(check, -1, "its entries' CRC is not its header's");
  char previous[PLACE_KEY_WIDTH];
  char why[160];
  // Goes through the whole entries that were read, so a last entry cut short is not decoded.
  for (uint32_t i = 0; (int64_t)(i + 1) * PLACE_ENTRY_SIZE <= (int64_t)got; i++) {
    const unsigned char *at = bytes + (size_t)i * PLACE_ENTRY_SIZE;
    place_entry entry;
    if (!decode_place_entry(at, PLACE_ENTRY_SIZE, &entry)) {
      snprintf(why, sizeof why, "'%.5s' kind %02Xh: not a key of its kind, or a point off the map", (const char *)at,
               at[PLACE_KIND_OFFSET]);
      place_fault(check, (long)i, why);
    } else {
      counts[entry.kind == PLACE_ZCTA ? 0 : entry.kind == PLACE_ZIP_PREFIX ? 1 : 2]++;
    }
    // Equal keys fail as well, which is how a key given twice is found. Each entry is compared
    // with the one just before it, even when that one was itself faulty.
    if (i > 0 && memcmp(previous, at + PLACE_KEY_OFFSET, PLACE_KEY_WIDTH) >= 0) {
      // Keys have no terminator; the precision of five keeps the print inside them.
      snprintf(why, sizeof why, "'%.5s' is not after '%.5s'", (const char *)at + PLACE_KEY_OFFSET, previous);
      place_fault(check, (long)i, why);
    }
    memcpy(previous, at + PLACE_KEY_OFFSET, PLACE_KEY_WIDTH);
  }
  free(bytes);
  return 0;
}

long check_place_data(const char *directory_path, FILE *report) {
  char path[PATH_MAX + sizeof PLACE_DATA_SUFFIX];
  if (!place_data_path(directory_path, path, sizeof path)) {
    message("%s: path too long for its place data beside it", directory_path);
    return -1;
  }
  FILE *in = fopen(path, "rb");
  // A directory built without places is as it always was: no line more.
  if (!in && errno == ENOENT) return 0;
  struct stat info;
  if (!in || fstat(fileno(in), &info) != 0 || !S_ISREG(info.st_mode)) {
    message("%s: %s", path, in ? "not a regular file" : strerror(errno));
    if (in) fclose(in);
    return -1;
  }
  place_check check = {report, path, 0};
  unsigned char bytes[PLACE_HEADER_SIZE];
  size_t got = fread(bytes, 1, sizeof bytes, in);
  place_header header;
  uint32_t counts[3] = {0, 0, 0};  // ZCTAs, ZIP prefixes, postal areas
  // Count and CRC both come from the header, so when it is wrong the entries are not looked at.
  if (!decode_place_header(bytes, (long)got, &header)) {
    place_fault(&check, -1, "not place data: its header's magic, CRC, sources or zero bytes are wrong");
  } else {
    int64_t length = place_data_length(header.entry_count);
    if ((int64_t)info.st_size != length) {
      char why[160];
      snprintf(why, sizeof why, "%lld bytes, but its header counts %u entries, %lld bytes", (long long)info.st_size,
               (unsigned)header.entry_count, (long long)length);
      place_fault(&check, -1, why);
    }
    if (check_entries(&check, in, &header, counts) < 0) {
      fclose(in);
      return -1;
    }
  }
  // Asked before fclose, after which the stream may not be used. A failed read returns -1 even
  // when faults were already reported.
  int read_failed = ferror(in);
  fclose(in);
  if (read_failed) {
    message("%s: read failed", path);
    return -1;
  }
  if (check.faults > PLACE_FAULTS_SHOWN)
    fprintf(report, "%s: %ld faults more\n", path, check.faults - PLACE_FAULTS_SHOWN);
  if (check.faults == 0) {
    fprintf(report, "%s: %u ZCTAs, %u ZIP prefixes, %u postal areas of Canada, no faults\n", path,
            (unsigned)counts[0], (unsigned)counts[1], (unsigned)counts[2]);
  } else {
    fprintf(report, "%s: %ld fault%s\n", path, check.faults, check.faults == 1 ? "" : "s");
  }
  return check.faults;
}
