#include "directory/lookup.h"

#include <stdint.h>

#include "directory/call_key.h"
#include "directory/credit_trailer.h"
#include "directory/record.h"
#include "host/platform.h"

int32_t records_in_length(int64_t length) {
  if (length <= 0) return 0;
  int64_t count = length / RECORD_SIZE;
  return count > INT32_MAX ? INT32_MAX : (int32_t)count;
}

void start_lookup(lookup *directory, const read_guard *guard, int file, int64_t file_length) {
  directory->file = file;
  directory->length = file_length;
  directory->record_count = records_in_length(file_length);
  directory->found_any = 0;
  directory->guard = *guard;
  directory->trailer_read = 0;
  directory->trailer.version = 0;
  directory->trailer.flags = 0;
  directory->trailer.text[0] = '\0';
}

void end_lookup(lookup *directory) {
  directory->guard.platform->file_close(directory->file);
  directory->file = -1;
}

long read_record(const lookup *directory, int32_t index, unsigned char *record) {
  // 64-bit product: a record number near the top of 32 bits still names
  // its true offset instead of wrapping.
  int64_t offset = (int64_t)index * RECORD_SIZE;
  return guarded_read(&directory->guard, directory->file, offset, record, RECORD_SIZE);
}

long read_record_key(const lookup *directory, int32_t index, char *key) {
  unsigned char record[RECORD_SIZE];
  long got = read_record(directory, index, record);
  // Only the key's bytes are looked at, and only when they arrived.
  if (got >= RECORD_KEY_BYTES) record_key(record, key);
  return got;
}

// The tail lies where a partial last record would, so it is read as record
// record_count; a length the count does not reach (a count cut at its
// limit) or a tail no trailer could be is not read at all, and bytes that
// are not exactly the tail the length promised (the file changed since)
// are not taken.
static int64_t trailer_length(const lookup *directory) {
  return directory->length - (int64_t)directory->record_count * RECORD_SIZE;
}

static int could_be_trailer(int64_t tail_length) {
  return tail_length >= CREDIT_TRAILER_MIN && tail_length <= TRAILER_BYTES_MAX;
}

void read_trailer_once(lookup *directory) {
  if (directory->trailer_read) return;
  directory->trailer_read = 1;
  int64_t tail_length = trailer_length(directory);
  if (!could_be_trailer(tail_length)) return;
  unsigned char tail[RECORD_SIZE];
  long got = read_record(directory, directory->record_count, tail);
  if (got == tail_length) decode_trailer(tail, got, &directory->trailer);
}

void take_trailer(lookup *directory, int64_t offset, const unsigned char *bytes, long got) {
  if (directory->trailer_read || got < 0 || offset + got != directory->length) return;
  int64_t start = (int64_t)directory->record_count * RECORD_SIZE;
  if (start < offset) return;
  directory->trailer_read = 1;
  int64_t tail_length = trailer_length(directory);
  if (could_be_trailer(tail_length)) decode_trailer(bytes + (start - offset), tail_length, &directory->trailer);
}

int record_is_canadian(const lookup *directory, const unsigned char *record) {
  return (directory->trailer.flags & TRAILER_COUNTRY_MARKS) != 0 && record[FIELD_COUNTRY.offset] == COUNTRY_CANADA;
}

int record_is_white_pages(const lookup *directory, const unsigned char *record) {
  return (directory->trailer.flags & TRAILER_WHITE_PAGES) != 0 && record[FIELD_COUNTRY.offset] == COUNTRY_WHITE_PAGES;
}
