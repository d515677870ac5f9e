// The binary search of the directory file: fixed 129-byte records sorted
// by record key, no header, no index, one guarded read per probe.
#ifndef VX_DIRECTORY_SEARCH_H
#define VX_DIRECTORY_SEARCH_H

#include <stdint.h>

// Whole records in the directory file (its length / 129), set by the qth
// driver before searching. A trailing partial record is not counted; only
// a search's last probe reaches it.
extern int32_t record_count;

// Searches for `key` (six characters of the call key's shape). Returns 1
// and puts the record number into `*match_index` when a record with an
// equal key exists (letters compared without case), else 0 with
// `*match_index` left as it was.
int find_call(const char *key, int32_t *match_index);

// The whole records in a directory file of `length` bytes (0 for no file);
// a trailing partial record is left to the search's last probe.
int32_t records_in_length(int64_t length);

#endif
