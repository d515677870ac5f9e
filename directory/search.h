// The binary search of the directory file: fixed 129-byte records sorted
// by record key, no header, no index, one guarded read per probe.
#ifndef VX_DIRECTORY_SEARCH_H
#define VX_DIRECTORY_SEARCH_H

#include <stdint.h>

struct lookup;

// Searches the lookup's directory for `key` (six characters of the call
// key's shape). Returns 1 and puts the record number into `*match_index`
// when a record with an equal key exists (letters compared without case),
// else 0 with `*match_index` left as it was.
int find_call(const lookup *directory, const char *key, int32_t *match_index);

// The same, the found record's bytes left in `record` (RECORD_SIZE bytes),
// those the read did not deliver blank; `record` holds nothing of use
// when nothing was found.
int find_call_record(const lookup *directory, const char *key, int32_t *match_index, unsigned char *record);

#endif
