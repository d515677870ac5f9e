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
//
// The second version says, besides its text, how the records are to be
// read. It is checked the same way, and has a magic of its own, so that no
// file written before it, and no reader older than it, takes one version
// for the other (an older reader sends the built-in line instead):
//
//   offset 0, 8 bytes   CREDIT2_MAGIC "VXCRED02"
//   offset 8, 1 byte    flags: TRAILER_COUNTRY_MARKS, with it perhaps
//                       TRAILER_WHITE_PAGES, no other bit set
//   offset 9, 1 byte    n, the text's length, 1 to CREDIT_TEXT_MAX
//   offset 10, n bytes  the text, printable ASCII (20h-7Eh)
//   offset 10 + n, 4    CRC-32 of bytes 0 .. 9 + n, low byte first
//
// Its bytes 2-7 ("CRED02") are no call key either.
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

#define CREDIT2_MAGIC "VXCRED02"
enum {
  CREDIT2_FLAGS_OFFSET = 8,
  CREDIT2_LENGTH_OFFSET = 9,
  CREDIT2_TEXT_OFFSET = 10,
  CREDIT2_TRAILER_OVERHEAD = CREDIT2_TEXT_OFFSET + CREDIT_CRC_BYTES,
  CREDIT2_TRAILER_MAX = CREDIT2_TRAILER_OVERHEAD + CREDIT_TEXT_MAX,
  // Records whose byte 105 is COUNTRY_CANADA are Canadian (record.h).
  TRAILER_COUNTRY_MARKS = 1,
  // And those whose byte 105 is COUNTRY_WHITE_PAGES are white pages
  // entries. A bit of its own, so that a reader that knows only Canada's
  // shape refuses the trailer rather than show such a record as a US one.
  TRAILER_WHITE_PAGES = 2,
  TRAILER_FLAGS_KNOWN = TRAILER_COUNTRY_MARKS | TRAILER_WHITE_PAGES,
  // The longest trailer of either version.
  TRAILER_BYTES_MAX = CREDIT2_TRAILER_MAX,
};

// What a trailer says.
struct directory_trailer {
  int version;  // 1 or 2
  int flags;    // TRAILER_x; 0 in the first version
  char text[CREDIT_TEXT_MAX + 1];
};

// 1 when `text` can be a trailer's text: 1 to CREDIT_TEXT_MAX printable
// ASCII characters.
int credit_text_valid(const char *text);

// Writes the trailer for `text` into `out` (at least TRAILER_BYTES_MAX
// bytes): the first version when `flags` is 0, else the second. Returns
// its length, or 0 when the text is not valid or a flag is not known.
int encode_credit_trailer(const char *text, int flags, unsigned char *out);

// Reads the `length` bytes that follow a directory's whole records. Returns
// 1 and fills `trailer` when they are a trailer of either version; else 0
// with its text empty, its flags 0.
int decode_trailer(const unsigned char *tail, int64_t length, directory_trailer *trailer);

// The same, for its text alone, zero-terminated in `text` (CREDIT_TEXT_MAX
// + 1 bytes).
int decode_credit_trailer(const unsigned char *tail, int64_t length, char *text);

// CRC-32 as zip and Ethernet compute it.
uint32_t credit_crc32(const unsigned char *bytes, int length);

#endif
