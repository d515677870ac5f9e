#include "directory/search.h"

#include <stdint.h>

#include "directory/call_key.h"
#include "directory/lookup.h"
#include "directory/record.h"

// The floor of the half of lo + hi, the sum taken in 64 bits so that two
// large bounds cannot overflow. The sum is never negative here (lo >= -1
// and hi > lo + 1), so the shift is a plain halving.
static int32_t midpoint(int32_t lo, int32_t hi) { return (int32_t)(((int64_t)lo + hi) >> 1); }

// lo and hi always lie outside the records still to be searched. When they
// meet, one last probe reads record hi: below record_count it was already
// found greater and cannot match, but at the record count it reaches a partial
// record that the file may end with, which can still hold the key.
//
// A probe whose read fails, or delivers too few bytes to hold a key (a
// partial record shorter than 6 bytes, or a short read), has nothing to
// compare: it ends the search as not found rather than compare bytes that
// were never read or guess which way to go on.
int find_call(const lookup *directory, const char *key, int32_t *match_index) {
  unsigned char record[RECORD_SIZE];
  return find_call_record(directory, key, match_index, record);
}

int find_call_record(const lookup *directory, const char *key, int32_t *match_index, unsigned char *record) {
  int32_t lo = -1;
  int32_t hi = directory->record_count;
  int done = 0;
  int found = 0;

  while (!done) {
    int32_t mid;
    if (lo + 1 < hi) {
      mid = midpoint(lo, hi);
    } else {
      mid = hi;
      lo = hi;
      done = 1;
    }

    // Each probe reads into the caller's buffer, so that the one found is
    // there for its listing without a second read.
    long got = read_record(directory, mid, record);
    if (got < RECORD_KEY_BYTES) break;
    char probe_key[CALL_KEY_LENGTH + 1];
    record_key(record, probe_key);

    int order = compare_call_keys(key, probe_key);
    if (order == 0) {
      done = 1;
      found = 1;
      *match_index = mid;
      blank_undelivered(record, got);
    } else if (order < 0) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return found;
}
