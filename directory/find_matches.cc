/*
 * Collects search results as a short list of kept records beside a total that goes on counting
 * once the list is full; start_matches has to run first, since both adding functions build on the
 * counts already there.
 */
#include "directory/find_matches.h"

#include <string.h>

void start_matches(find_matches *matches) {
  matches->count = 0;
  matches->shown = 0;
  matches->have_bytes = 0;
}

void add_match(find_matches *matches, int32_t record, const unsigned char *bytes) {
  // Counted before the check for room, so the total includes matches that are not kept.
  if (matches->count < INT32_MAX) matches->count++;
  if (matches->shown >= FIND_SHOWN_MAX) return;
  matches->record[matches->shown] = record;
  if (bytes != nullptr) {
    memcpy(matches->bytes[matches->shown], bytes, RECORD_SIZE);
    matches->have_bytes = 1;
  }
  matches->shown++;
}

void add_matches(find_matches *matches, const find_matches *more) {
  // Starts from the whole total of `more` and drops one per repeat: 2 matches joined by 5, one of
  // them kept already, make 2 + 4 = 6.
  int32_t count = more->count;
  for (int i = 0; i < more->shown; i++) {
    int kept = 0;
    for (int j = 0; j < matches->shown && !kept; j++) kept = matches->record[j] == more->record[i];
    if (kept) {
      count--;
      continue;
    }
    if (matches->shown >= FIND_SHOWN_MAX) break;
    matches->record[matches->shown] = more->record[i];
    if (more->have_bytes) {
      memcpy(matches->bytes[matches->shown], more->bytes[i], RECORD_SIZE);
      matches->have_bytes = 1;
    }
    matches->shown++;
  }
  // Compared by subtraction because the sum itself could overflow; the total stops at INT32_MAX.
  matches->count = matches->count > INT32_MAX - count ? INT32_MAX : matches->count + count;
}
