// The call index: a file beside the directory (calls.dat -> calls.dat.calls)
// that holds the directory's records in the order of their calls as they
// are written, prefix first. The directory's own key leads with the digit
// and the suffix, so a pattern of a whole prefix and an open suffix
// (WA4N*) matches records spread over every prefix's share of the key's
// range (every ?4N* record); in call order they are one short run of
// entries. vxdir writes it with every directory it builds, beside the
// name index and checked against the directory the same way; vxqth only
// reads it. This header is the one place that names its layout.
//
// All integers are little-endian and decoded byte by byte.
//
// Header, NAME_INDEX_HEADER_SIZE (32) bytes, as the name index's
// (name_index.h) with CALL_INDEX_MAGIC "VXCALLS1" in bytes 0-7: the
// directory's length, the CRC of its tail, the number of entries (one for
// each whole record), the header's CRC and four zero bytes.
//
// Then the entries, CALL_ENTRY_SIZE (10) bytes each, sorted by the call
// text of bytes 0-5 (call_text_of) compared as unsigned bytes, then by
// record number:
//   0-5    the record's bytes 0-5 (its prefix, digit and suffix) as it
//          holds them
//   6-9    record number in the directory (u32)
//
// Then the fence, one call text of CALL_TEXT_LENGTH (6) bytes for each
// block of CALL_BLOCK_ENTRIES (409) entries, the text of the block's first
// entry: a search looks there first and then reads one block, a page of
// the index, instead of probing the whole file.
//
// The file is usable only when its length is exactly call_index_length of
// its count, and its header is whole; its directory length and tail CRC
// tell whether it was built from the directory beside it. A directory
// without a usable call index is searched by its key alone, as it always
// could be.
#ifndef VX_DIRECTORY_CALL_INDEX_H
#define VX_DIRECTORY_CALL_INDEX_H

#include <stddef.h>
#include <stdint.h>

#include "directory/call_pattern.h"
#include "directory/name_index.h"

#define CALL_INDEX_MAGIC "VXCALLS1"
#define CALL_INDEX_SUFFIX ".calls"

enum {
  CALL_ENTRY_KEY_OFFSET = 0,
  CALL_ENTRY_KEY_BYTES = 6,
  CALL_ENTRY_RECORD_OFFSET = 6,
  CALL_ENTRY_SIZE = 10,
  CALL_TEXT_LENGTH = 6,
  // A block's entries fill at most one page of 4096 bytes.
  CALL_BLOCK_ENTRIES = 409,
};

// The call a record's bytes 0-5 spell, as `find` matches it: the prefix
// without its spaces, the digit, the suffix up to its last byte that is
// not a space, letters in upper case, filled with spaces to
// CALL_TEXT_LENGTH bytes, into `text`.
void call_text_of(const unsigned char *key_bytes, unsigned char *text);

// The number of blocks, so of fence texts, of an index of `entry_count`
// entries.
int64_t call_index_blocks(uint32_t entry_count);

// The length an index of `entry_count` entries has.
int64_t call_index_length(uint32_t entry_count);

// Where entry `entry` and fence text `block` begin in an index of
// `entry_count` entries.
int64_t call_entry_offset(uint32_t entry);
int64_t call_fence_offset(uint32_t entry_count, uint32_t block);

// The index's order on two encoded entries: negative, zero or positive.
int compare_call_entries(const unsigned char *a, const unsigned char *b);

// The record number of an encoded entry.
uint32_t call_entry_record(const unsigned char *entry);

// Writes an entry for the record numbered `record_number` whose bytes are
// `record` (at least its first six) into `out` (CALL_ENTRY_SIZE bytes).
void encode_call_entry(const unsigned char *record, uint32_t record_number, unsigned char *out);

// The index's path for the directory at `directory_path` into `out`
// (`out_size` bytes). Returns 0, `out` empty, when it does not fit.
int call_index_path(const char *directory_path, char *out, size_t out_size);

// The leading bytes of the call text every match of `pattern` has, into
// `range` (CALL_TEXT_LENGTH bytes), when the index serves the pattern: its
// prefix is fixed whole and its suffix is not (a fixed suffix is already
// one short range of the key). Returns their number, or 0 when the index
// does not serve it.
int call_index_range(const call_pattern *pattern, unsigned char *range);

#endif
