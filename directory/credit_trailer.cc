#include "directory/credit_trailer.h"

#include <stdint.h>
#include <string.h>

#include "directory/record.h"

static_assert((int)TRAILER_BYTES_MAX < (int)RECORD_SIZE, "a trailer must be shorter than one record");

// The CRC of each byte value, made by the compiler: a found lookup checks
// its trailer with one table step a byte instead of eight shifts.
struct crc_table {
  uint32_t entry[256];
};

static constexpr crc_table make_crc_table() {
  crc_table table = {};
  for (uint32_t value = 0; value < 256; value++) {
    uint32_t crc = value;
    // The subtraction gives all ones when the low bit is set and zero otherwise, so the polynomial
    // is applied without a branch.
    for (int bit = 0; bit < 8; bit++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    table.entry[value] = crc;
  }
  return table;
}

static constexpr crc_table crc_of_byte = make_crc_table();

uint32_t credit_crc32(const unsigned char *bytes, int length) {
  uint32_t crc = 0xFFFFFFFFu;
  for (int i = 0; i < length; i++) crc = (crc >> 8) ^ crc_of_byte.entry[(crc ^ bytes[i]) & 0xFFu];
  return ~crc;
}

static int printable(unsigned char ch) { return ch >= 0x20 && ch <= 0x7E; }

int credit_text_valid(const char *text) {
  int n = 0;
  for (; text[n] != '\0'; n++) {
    // The length is tested at each character, so a text of exactly CREDIT_TEXT_MAX passes and a
    // longer one stops the scan there.
    if (n == CREDIT_TEXT_MAX || !printable((unsigned char)text[n])) return 0;
  }
  return n > 0;
}

// The layout of one version: its magic, where the text's length and the
// text stand, and whether a flags byte comes before them.
struct trailer_layout {
  const char *magic;
  int length_offset, text_offset, has_flags;
};

static const trailer_layout first_version = {CREDIT_MAGIC, CREDIT_LENGTH_OFFSET, CREDIT_TEXT_OFFSET, 0};
static const trailer_layout second_version = {CREDIT2_MAGIC, CREDIT2_LENGTH_OFFSET, CREDIT2_TEXT_OFFSET, 1};

// Known flags, white pages only beside the country marks: a white pages
// entry is marked by its country byte.
static int flags_valid(int flags) {
  if ((flags & ~TRAILER_FLAGS_KNOWN) != 0) return 0;
  return !(flags & TRAILER_WHITE_PAGES) || (flags & TRAILER_COUNTRY_MARKS);
}

int encode_credit_trailer(const char *text, int flags, unsigned char *out) {
  if (!credit_text_valid(text) || !flags_valid(flags)) return 0;
  const trailer_layout &v = flags ? second_version : first_version;
  int n = (int)strlen(text);
  memcpy(out, v.magic, CREDIT_MAGIC_LENGTH);
  if (v.has_flags) out[CREDIT2_FLAGS_OFFSET] = (unsigned char)flags;
  out[v.length_offset] = (unsigned char)n;
  memcpy(out + v.text_offset, text, (size_t)n);
  uint32_t crc = credit_crc32(out, v.text_offset + n);
  for (int i = 0; i < CREDIT_CRC_BYTES; i++) out[v.text_offset + n + i] = (unsigned char)(crc >> (8 * i));
  return v.text_offset + n + CREDIT_CRC_BYTES;
}

static int decode_version(const unsigned char *tail, int64_t length, const trailer_layout &v,
                          directory_trailer *trailer) {
  if (length < v.text_offset + 1 + CREDIT_CRC_BYTES || length > v.text_offset + CREDIT_TEXT_MAX + CREDIT_CRC_BYTES)
    return 0;
  if (memcmp(tail, v.magic, CREDIT_MAGIC_LENGTH) != 0) return 0;
  int flags = v.has_flags ? tail[CREDIT2_FLAGS_OFFSET] : 0;
  // A second version that flags nothing known is no trailer of this
  // program's: its records could not be read as it meant them.
  if (v.has_flags && (flags == 0 || !flags_valid(flags))) return 0;
  int n = tail[v.length_offset];
  if (n < 1 || v.text_offset + n + CREDIT_CRC_BYTES != length) return 0;
  for (int i = 0; i < n; i++) {
    if (!printable(tail[v.text_offset + i])) return 0;
  }
  uint32_t crc = 0;
  for (int i = 0; i < CREDIT_CRC_BYTES; i++) crc |= (uint32_t)tail[v.text_offset + n + i] << (8 * i);
  if (crc != credit_crc32(tail, v.text_offset + n)) return 0;
  trailer->version = v.has_flags ? 2 : 1;
  trailer->flags = flags;
  memcpy(trailer->text, tail + v.text_offset, (size_t)n);
  trailer->text[n] = '\0';
  return 1;
}

int decode_trailer(const unsigned char *tail, int64_t length, directory_trailer *trailer) {
  trailer->version = 0;
  trailer->flags = 0;
  trailer->text[0] = '\0';
  return decode_version(tail, length, first_version, trailer) || decode_version(tail, length, second_version, trailer);
}

int decode_credit_trailer(const unsigned char *tail, int64_t length, char *text) {
  directory_trailer trailer;
  int found = decode_trailer(tail, length, &trailer);
  memcpy(text, trailer.text, strlen(trailer.text) + 1);
  return found;
}
