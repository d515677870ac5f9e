/*
 * Encodes and checks a short credit text stored as magic, length byte, text and CRC. Encoding
 * refuses text that decoding would not accept, and both take the CRC over everything ahead of it.
 */
#include "directory/credit_trailer.h"

#include <stdint.h>
#include <string.h>

#include "directory/record.h"

static_assert((int)CREDIT_TRAILER_MAX < (int)RECORD_SIZE, "a trailer must be shorter than one record");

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

int encode_credit_trailer(const char *text, unsigned char *out) {
  if (!credit_text_valid(text)) return 0;
  int n = (int)strlen(text);
  memcpy(out, CREDIT_MAGIC, CREDIT_MAGIC_LENGTH);
  out[CREDIT_LENGTH_OFFSET] = (unsigned char)n;
  memcpy(out + CREDIT_TEXT_OFFSET, text, (size_t)n);
  uint32_t crc = credit_crc32(out, CREDIT_TEXT_OFFSET + n);
  // Lowest byte first, whatever the machine's byte order; decoding rebuilds it the same way.
  for (int i = 0; i < CREDIT_CRC_BYTES; i++) out[CREDIT_TEXT_OFFSET + n + i] = (unsigned char)(crc >> (8 * i));
  return CREDIT_TRAILER_OVERHEAD + n;
}

int decode_credit_trailer(const unsigned char *tail, int64_t length, char *text) {
  // Emptied first, so every refusal leaves an empty string.
  text[0] = '\0';
  // Checked before any byte of tail is read. With the exact match below, it also keeps n within
  // the maximum, so text needs CREDIT_TEXT_MAX + 1 bytes.
  if (length < CREDIT_TRAILER_MIN || length > CREDIT_TRAILER_MAX) return 0;
  if (memcmp(tail, CREDIT_MAGIC, CREDIT_MAGIC_LENGTH) != 0) return 0;
  int n = tail[CREDIT_LENGTH_OFFSET];
  if (n < 1 || CREDIT_TRAILER_OVERHEAD + n != length) return 0;
  for (int i = 0; i < n; i++) {
    if (!printable(tail[CREDIT_TEXT_OFFSET + i])) return 0;
  }
  uint32_t crc = 0;
  for (int i = 0; i < CREDIT_CRC_BYTES; i++) crc |= (uint32_t)tail[CREDIT_TEXT_OFFSET + n + i] << (8 * i);
  if (crc != credit_crc32(tail, CREDIT_TEXT_OFFSET + n)) return 0;
  memcpy(text, tail + CREDIT_TEXT_OFFSET, (size_t)n);
  text[n] = '\0';
  return 1;
}
