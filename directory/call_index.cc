/*
 * Encodes the call index's entries, defines their sort order and computes where its parts lie; no
 * state is kept and no file is touched here. An entry stores raw key bytes, and
 * compare_call_entries derives the comparable text from them each time through call_text_of.
 * call_index_range lays a pattern's fixed start out in that same order of prefix, digit and
 * suffix, so it can be matched against entry and fence texts.
 */
#include "directory/call_index.h"

#include <stdint.h>
#include <string.h>

#include "directory/call_key.h"
#include "directory/record.h"

static_assert((int)CALL_ENTRY_KEY_BYTES == (int)RECORD_KEY_BYTES, "an entry holds the record's key bytes");
static_assert(CALL_ENTRY_RECORD_OFFSET == CALL_ENTRY_KEY_OFFSET + CALL_ENTRY_KEY_BYTES &&
                  CALL_ENTRY_SIZE == CALL_ENTRY_RECORD_OFFSET + 4,
              "the entry's fields follow each other");
// 409 entries take 4090 bytes; one more would need 4100.
static_assert(CALL_BLOCK_ENTRIES * CALL_ENTRY_SIZE <= 4096, "a block fits a page");
static_assert(FIELD_PREFIX.width + FIELD_DIGIT.width + FIELD_SUFFIX.width == CALL_TEXT_LENGTH,
              "a call's text holds its three parts");

void call_text_of(const unsigned char *key_bytes, unsigned char *text) {
  int n = 0;
  // The prefix's spaces are its alignment, on either side (as
  // call_pattern_matches trims them).
  const unsigned char *prefix = key_bytes + FIELD_PREFIX.offset;
  // " W" copies index 1 and "W " index 0, so both alignments give the same text; two spaces copy
  // nothing.
  int from = prefix[0] == ' ' ? 1 : 0;
  int to = prefix[1] == ' ' ? 1 : 2;
  for (int i = from; i < to; i++) text[n++] = fold_call_byte(prefix[i]);
  text[n++] = fold_call_byte(key_bytes[FIELD_DIGIT.offset]);
  const unsigned char *suffix = key_bytes + FIELD_SUFFIX.offset;
  int end = FIELD_SUFFIX.width;
  while (end > 0 && suffix[end - 1] == ' ') end--;
  for (int i = 0; i < end; i++) text[n++] = fold_call_byte(suffix[i]);
  while (n < CALL_TEXT_LENGTH) text[n++] = ' ';
}

int64_t call_index_blocks(uint32_t entry_count) {
  // Rounds up, so 409 entries make one block and 410 make two. Widening before the addition keeps
  // a count near the 32-bit limit from wrapping.
  return ((int64_t)entry_count + CALL_BLOCK_ENTRIES - 1) / CALL_BLOCK_ENTRIES;
}

int64_t call_index_length(uint32_t entry_count) {
  return (int64_t)NAME_INDEX_HEADER_SIZE + (int64_t)entry_count * CALL_ENTRY_SIZE +
         call_index_blocks(entry_count) * CALL_TEXT_LENGTH;
}

int64_t call_entry_offset(uint32_t entry) { return NAME_INDEX_HEADER_SIZE + (int64_t)entry * CALL_ENTRY_SIZE; }

int64_t call_fence_offset(uint32_t entry_count, uint32_t block) {
  // The fence starts where an entry numbered entry_count would.
  return call_entry_offset(entry_count) + (int64_t)block * CALL_TEXT_LENGTH;
}

uint32_t call_entry_record(const unsigned char *entry) {
  uint32_t value = 0;
  for (int i = 0; i < 4; i++) value |= (uint32_t)entry[CALL_ENTRY_RECORD_OFFSET + i] << (8 * i);
  return value;
}

int compare_call_entries(const unsigned char *a, const unsigned char *b) {
  unsigned char x[CALL_TEXT_LENGTH], y[CALL_TEXT_LENGTH];
  call_text_of(a + CALL_ENTRY_KEY_OFFSET, x);
  call_text_of(b + CALL_ENTRY_KEY_OFFSET, y);
  int order = memcmp(x, y, CALL_TEXT_LENGTH);
  if (order != 0) return order < 0 ? -1 : 1;
  // Different records can share a text, as when their bytes differ only in case or prefix
  // alignment; the record number then settles the order.
  uint32_t r = call_entry_record(a), s = call_entry_record(b);
  return r < s ? -1 : r > s ? 1 : 0;
}

void encode_call_entry(const unsigned char *record, uint32_t record_number, unsigned char *out) {
  memcpy(out + CALL_ENTRY_KEY_OFFSET, record, CALL_ENTRY_KEY_BYTES);
  for (int i = 0; i < 4; i++) out[CALL_ENTRY_RECORD_OFFSET + i] = (unsigned char)(record_number >> (8 * i));
}

int call_index_path(const char *directory_path, char *out, size_t out_size) {
  size_t n = strlen(directory_path);
  size_t suffix = sizeof CALL_INDEX_SUFFIX - 1;
  // The 1 is for the terminator: "calls.dat" needs 9 + 6 + 1 = 16 bytes.
  if (n + suffix + 1 > out_size) {
    if (out_size > 0) out[0] = '\0';
    return 0;
  }
  memcpy(out, directory_path, n);
  memcpy(out + n, CALL_INDEX_SUFFIX, suffix + 1);
  return 1;
}

static int is_wild(char ch) { return ch == '?' || ch == '*'; }

int call_index_range(const call_pattern *pattern, unsigned char *range) {
  if (pattern->prefix_length == 0) return 0;
  for (int i = 0; i < pattern->prefix_length; i++)
    if (is_wild(pattern->prefix[i])) return 0;
  int open = 0;
  for (int i = 0; i < pattern->suffix_length; i++) open |= is_wild(pattern->suffix[i]);
  // The width limit also keeps the prefix and digit within `range`.
  if (!open || pattern->prefix_length > FIELD_PREFIX.width) return 0;
  int n = 0;
  for (int i = 0; i < pattern->prefix_length; i++) range[n++] = (unsigned char)pattern->prefix[i];
  range[n++] = (unsigned char)pattern->digit;
  // Stops at the first wildcard, since later fixed characters cannot narrow a leading run: WA4N*
  // gives "WA4N" and 4.
  for (int i = 0; i < pattern->suffix_length && !is_wild(pattern->suffix[i]) && n < CALL_TEXT_LENGTH; i++)
    range[n++] = (unsigned char)pattern->suffix[i];
  return n;
}
