// The credit trailer: a directory file may end in a short block, shorter
// than one record, that names where its listings come from. The program
// sends its text as the credit line after the answers; a file without one
// gets the built-in line.
//
// Readers that know nothing of it are not disturbed: the file's length is
// still counted in whole records, and the block sits where a partial last
// record would. A partial record left by a cut write must never pass for a
// trailer, so the block is recognised only when all of it holds:
//
//   offset 0, 8 bytes   CREDIT_MAGIC "VXCREDIT"
//   offset 8, 1 byte    n, the text's length, 1 to CREDIT_TEXT_MAX
//   offset 9, n bytes   the text, printable ASCII (20h-7Eh)
//   offset 9 + n, 4     CRC-32 (IEEE 802.3) of bytes 0 .. 8 + n, low byte first
//
// and the block is exactly the file's length modulo 129. Its bytes 2-7
// ("CREDIT") are never a call key, whose first byte is a district digit,
// so the search's last probe, which may read a partial record, cannot find
// the trailer either.
#ifndef VX_DIRECTORY_CREDIT_TRAILER_H
#define VX_DIRECTORY_CREDIT_TRAILER_H

#include <stdint.h>

#define CREDIT_MAGIC "VXCREDIT"
enum {
  CREDIT_MAGIC_LENGTH = 8,
  CREDIT_LENGTH_OFFSET = 8,
  CREDIT_TEXT_OFFSET = 9,
  CREDIT_TEXT_MAX = 100,
  CREDIT_CRC_BYTES = 4,
  CREDIT_TRAILER_OVERHEAD = CREDIT_TEXT_OFFSET + CREDIT_CRC_BYTES,
  CREDIT_TRAILER_MIN = CREDIT_TRAILER_OVERHEAD + 1,
  CREDIT_TRAILER_MAX = CREDIT_TRAILER_OVERHEAD + CREDIT_TEXT_MAX,
};

// 1 when `text` can be a trailer's text: 1 to CREDIT_TEXT_MAX printable
// ASCII characters.
int credit_text_valid(const char *text);

// Writes the trailer for `text` into `out` (at least CREDIT_TRAILER_MAX
// bytes). Returns its length, or 0 when the text is not valid.
int encode_credit_trailer(const char *text, unsigned char *out);

// Reads the `length` bytes that follow a directory's whole records. Returns
// 1 and copies the text, zero-terminated, into `text` (CREDIT_TEXT_MAX + 1
// bytes) when they are a trailer; else 0 with `text` empty.
int decode_credit_trailer(const unsigned char *tail, int64_t length, char *text);

// CRC-32 as zip and Ethernet compute it.
uint32_t credit_crc32(const unsigned char *bytes, int length);

#endif
