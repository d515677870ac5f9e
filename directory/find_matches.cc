#include "directory/find_matches.h"

#include <string.h>

void start_matches(find_matches *matches) {
  matches->count = 0;
  matches->shown = 0;
  matches->have_bytes = 0;
}

void add_match(find_matches *matches, int32_t record, const unsigned char *bytes) {
  if (matches->count < INT32_MAX) matches->count++;
  if (matches->shown >= FIND_SHOWN_MAX) return;
  matches->record[matches->shown] = record;
  if (bytes != nullptr) {
    memcpy(matches->bytes[matches->shown], bytes, RECORD_SIZE);
    matches->have_bytes = 1;
  }
  matches->shown++;
}
