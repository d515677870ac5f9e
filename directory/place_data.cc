/*
 * Turns place headers, entries and lookup keys into the place file's bytes and back. The encoders
 * write what they are given without judging it; the decoders test length, shape and range first
 * and fill the caller's struct only once everything has passed. place_key_valid is the shared
 * gate: decode_place_entry applies it to a stored key and place_keys_of_record to one cut from a
 * directory record, so both sides agree on a key's shape.
 */
#include "directory/place_data.h"

#include <string.h>

#include "directory/credit_trailer.h"
#include "directory/record.h"

static_assert(PLACE_KIND_OFFSET == PLACE_KEY_OFFSET + PLACE_KEY_WIDTH &&
                  PLACE_LATITUDE_OFFSET == PLACE_KIND_OFFSET + 1 &&
                  PLACE_LONGITUDE_OFFSET == PLACE_LATITUDE_OFFSET + 4 &&
                  PLACE_ENTRY_SIZE == PLACE_LONGITUDE_OFFSET + 4,
              "the entry's fields follow each other");
static_assert(PLACE_ZERO_OFFSET + PLACE_ZERO_BYTES == PLACE_HEADER_SIZE, "the zero bytes end the header");
static_assert(PLACE_KEY_WIDTH == FIELD_ZIP.width, "a ZCTA's key is a whole ZIP field");

// Lowest byte first whatever the host's own order: 0x01020304 goes out as 04 03 02 01.
static void put_u32(unsigned char *out, uint32_t value) {
  for (int i = 0; i < 4; i++) out[i] = (unsigned char)(value >> (8 * i));
}

static uint32_t get_u32(const unsigned char *bytes) {
  uint32_t value = 0;
  // The cast comes before the shift: a plain byte promotes to int, and 0x80 or more shifted by 24
  // would not fit there.
  for (int i = 0; i < 4; i++) value |= (uint32_t)bytes[i] << (8 * i);
  return value;
}

void encode_place_header(const place_header *header, unsigned char *out) {
  memcpy(out, PLACE_MAGIC, PLACE_MAGIC_LENGTH);
  put_u32(out + PLACE_COUNT_OFFSET, header->entry_count);
  put_u32(out + PLACE_SOURCES_OFFSET, header->sources);
  put_u32(out + PLACE_ENTRIES_CRC_OFFSET, header->entries_crc);
  // Taken over the bytes already in `out`, so the magic and the three fields above must be written
  // first.
  put_u32(out + PLACE_HEADER_CRC_OFFSET, credit_crc32(out, PLACE_HEADER_CRC_OFFSET));
  memset(out + PLACE_ZERO_OFFSET, 0, PLACE_ZERO_BYTES);
}

int decode_place_header(const unsigned char *bytes, long length, place_header *header) {
  if (length < PLACE_HEADER_SIZE) return 0;
  if (memcmp(bytes, PLACE_MAGIC, PLACE_MAGIC_LENGTH) != 0) return 0;
  if (get_u32(bytes + PLACE_HEADER_CRC_OFFSET) != credit_crc32(bytes, PLACE_HEADER_CRC_OFFSET)) return 0;
  // The header CRC stops at byte 20, so a change in these bytes shows up only here.
  for (int i = 0; i < PLACE_ZERO_BYTES; i++)
    if (bytes[PLACE_ZERO_OFFSET + i] != 0) return 0;
  uint32_t sources = get_u32(bytes + PLACE_SOURCES_OFFSET);
  // Bits outside the known sources refuse the header: 4 fails, while 0 to 3 pass.
  if ((sources & ~(uint32_t)PLACES_FROM_KNOWN) != 0) return 0;
  header->entry_count = get_u32(bytes + PLACE_COUNT_OFFSET);
  header->sources = sources;
  header->entries_crc = get_u32(bytes + PLACE_ENTRIES_CRC_OFFSET);
  return 1;
}

int64_t place_data_length(uint32_t entry_count) {
  // Widened before multiplying, since 400,000,000 entries already take 5.6 billion bytes, past 32
  // bits.
  return (int64_t)PLACE_HEADER_SIZE + (int64_t)entry_count * PLACE_ENTRY_SIZE;
}

void encode_place_entry(const place_entry *entry, unsigned char *out) {
  memcpy(out + PLACE_KEY_OFFSET, entry->key, PLACE_KEY_WIDTH);
  out[PLACE_KIND_OFFSET] = (unsigned char)entry->kind;
  put_u32(out + PLACE_LATITUDE_OFFSET, (uint32_t)entry->point.latitude);
  put_u32(out + PLACE_LONGITUDE_OFFSET, (uint32_t)entry->point.longitude);
}

static int is_digit(char ch) { return ch >= '0' && ch <= '9'; }
static int is_upper(char ch) { return ch >= 'A' && ch <= 'Z'; }

// Reads `key` by position and needs no terminator. The padding spaces are part of the shape, so
// "061" must be followed by exactly two; an unknown kind is refused.
int place_key_valid(const char *key, char kind) {
  switch (kind) {
    case PLACE_ZCTA:
      for (int i = 0; i < PLACE_KEY_WIDTH; i++)
        if (!is_digit(key[i])) return 0;
      return 1;
    case PLACE_ZIP_PREFIX:
      return is_digit(key[0]) && is_digit(key[1]) && is_digit(key[2]) && key[3] == ' ' && key[4] == ' ';
    case PLACE_AREA:
      return is_upper(key[0]) && is_digit(key[1]) && is_upper(key[2]) && key[3] == ' ' && key[4] == ' ';
  }
  return 0;
}

static int32_t get_s32(const unsigned char *bytes) {
  uint32_t value = get_u32(bytes);
  // Undoes two's complement without converting an out-of-range value: 0xFFFFFFFF gives -0 - 1 =
  // -1, and 0x80000000 gives -2147483647 - 1, the lowest int32_t.
  return value >= 0x80000000u ? -(int32_t)(0xFFFFFFFFu - value) - 1 : (int32_t)value;
}

int decode_place_entry(const unsigned char *bytes, long length, place_entry *entry) {
  if (length < PLACE_ENTRY_SIZE) return 0;
  const char *key = (const char *)bytes + PLACE_KEY_OFFSET;
  char kind = (char)bytes[PLACE_KIND_OFFSET];
  if (!place_key_valid(key, kind)) return 0;
  int32_t latitude = get_s32(bytes + PLACE_LATITUDE_OFFSET);
  int32_t longitude = get_s32(bytes + PLACE_LONGITUDE_OFFSET);
  // The limits themselves are valid points; only values beyond them are refused.
  if (latitude < -LATITUDE_MAX || latitude > LATITUDE_MAX || longitude < -LONGITUDE_MAX || longitude > LONGITUDE_MAX)
    return 0;
  memcpy(entry->key, key, PLACE_KEY_WIDTH);
  entry->kind = kind;
  entry->point.latitude = latitude;
  entry->point.longitude = longitude;
  return 1;
}

int place_data_path(const char *directory_path, char *out, size_t out_size) {
  size_t length = strlen(directory_path);
  if (out_size == 0) return 0;
  // sizeof counts the suffix's terminator, so "calls.dat" needs 9 + 8 = 17 bytes; the second
  // memcpy below then ends the string as well.
  if (length + sizeof PLACE_DATA_SUFFIX > out_size) {
    out[0] = '\0';
    return 0;
  }
  memcpy(out, directory_path, length);
  memcpy(out + length, PLACE_DATA_SUFFIX, sizeof PLACE_DATA_SUFFIX);
  return 1;
}

static char upper(unsigned char ch) { return (char)(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch); }

// `keys` may be written even when 0 is returned, so only as many keys as the count says are
// meaningful.
int place_keys_of_record(const unsigned char *record, int canadian, char keys[2][PLACE_KEY_WIDTH]) {
  if (canadian) {
    const unsigned char *postal = record + CA_FIELD_POSTAL.offset;
    char *key = keys[0];
    for (int i = 0; i < PLACE_AREA_LENGTH; i++) key[i] = upper(postal[i]);
    memset(key + PLACE_AREA_LENGTH, ' ', PLACE_KEY_WIDTH - PLACE_AREA_LENGTH);
    return place_key_valid(key, PLACE_AREA) ? 1 : 0;
  }
  memcpy(keys[0], record + FIELD_ZIP.offset, PLACE_KEY_WIDTH);
  if (!place_key_valid(keys[0], PLACE_ZCTA)) return 0;
  // The fallback key reuses digits already checked: "06111" gives "061  ".
  memcpy(keys[1], keys[0], PLACE_ZIP_PREFIX_LENGTH);
  memset(keys[1] + PLACE_ZIP_PREFIX_LENGTH, ' ', PLACE_KEY_WIDTH - PLACE_ZIP_PREFIX_LENGTH);
  return 2;
}
