// The name index: a file beside the directory (calls.dat -> calls.dat.names)
// that lets `find` look an entry up by name. vxdir writes it with every
// directory it builds; vxqth only reads it. This header is the one place
// that names its layout, its folding and which entries a record gets.
//
// All integers are little-endian and decoded byte by byte.
//
// Header, NAME_INDEX_HEADER_SIZE (32) bytes:
//   0-7    NAME_INDEX_MAGIC "VXNAMES2"
//   8-15   the directory's length in bytes (u64)
//   16-19  CRC-32 (credit_crc32) of the directory's tail: its bytes from
//          the first byte of its last whole record to the end of the file
//          (the last record and any partial record or credit trailer
//          after it); for a file of no whole record, all its bytes
//   20-23  the number of entries (u32)
//   24-27  CRC-32 of header bytes 0-23
//   28-31  zero
//
// Then the entries, NAME_ENTRY_SIZE (35) bytes each, sorted by bytes 0-30
// compared as unsigned bytes, then by record number:
//   0-19   folded last name, its words joined, filled with spaces
//   20-30  folded first name, its words joined, filled with spaces; or
//          NAME_ENTRY_WORD_MARK and spaces for a word found alone
//   31-34  record number in the directory (u32)
//
// The file is usable only when its length is exactly 32 + count x 35, the
// magic and the header CRC match and bytes 28-31 are zero. Its directory
// length and tail CRC tell whether it was built from the directory beside
// it: a directory renamed into place without its index (or the other way
// round) shows as an index out of date, and `find` by name says so. An
// index of the earlier layout (NAME_INDEX_EARLIER_MAGIC "VXNAMES1", whose
// names kept their spaces, apostrophes and hyphens and whose words alone
// were not marked) is out of date too, until the next build.
//
// Which entries a record gets (name_entries_of_record), at most one for
// each last name, so that no record is found twice by one name:
//   - a record with a first name (a person) gets one entry: its folded
//     last name with its folded first name, the words of each joined, so
//     that DE SOUZA is DESOUZA and MARY ANN is MARYANN;
//   - a record whose first name folds to nothing (a club, or a licensee
//     the licence gives no first name) gets its whole last name, the first
//     name blank, and each of its words as a word found alone;
//   - a Canadian record holds one name, "Given Surname" or a club's name,
//     and cannot tell which: its last word is indexed as the last name
//     with the words before it as the first name, a name of three words or
//     more its last two words joined as the last name too, with the words
//     before them (De Souza, St Pierre), and each other word alone. So
//     `find TREMBLAY JEAN` finds Jean Tremblay, `find OTTAWA` the Ottawa
//     club, and `find DE SOUZA` Maria De Souza. A Canadian club whose
//     name was cut to the field gets, from the build, each word of its
//     whole name past the cut too, as a word found alone, which its
//     record cannot show.
// A word found alone sorts after every entry with that last name and a
// first name: `find MICHEL` lists the Michels before those whose given
// name is Michel.
#ifndef VX_DIRECTORY_NAME_INDEX_H
#define VX_DIRECTORY_NAME_INDEX_H

#include <stddef.h>
#include <stdint.h>

#define NAME_INDEX_MAGIC "VXNAMES2"
#define NAME_INDEX_EARLIER_MAGIC "VXNAMES1"
#define NAME_INDEX_SUFFIX ".names"

enum {
  NAME_INDEX_MAGIC_LENGTH = 8,
  NAME_INDEX_DIRECTORY_LENGTH_OFFSET = 8,
  NAME_INDEX_TAIL_CRC_OFFSET = 16,
  NAME_INDEX_COUNT_OFFSET = 20,
  NAME_INDEX_HEADER_CRC_OFFSET = 24,
  NAME_INDEX_ZERO_OFFSET = 28,
  NAME_INDEX_HEADER_SIZE = 32,

  NAME_ENTRY_LAST_OFFSET = 0,
  NAME_ENTRY_LAST_WIDTH = 20,
  NAME_ENTRY_FIRST_OFFSET = 20,
  NAME_ENTRY_FIRST_WIDTH = 11,
  NAME_ENTRY_KEY_BYTES = 31,  // the bytes the entries are sorted by, before the record number
  NAME_ENTRY_RECORD_OFFSET = 31,
  NAME_ENTRY_SIZE = 35,
  // The first name's first byte in the entry of a word found alone: above
  // every byte a folded name holds.
  NAME_ENTRY_WORD_MARK = '~',

  // The most entries one record gets: a Canadian name of 36 bytes holds at
  // most 18 words, and its last two are joined once more.
  NAME_ENTRIES_PER_RECORD_MAX = 19,
  // The most bytes the directory's tail can be: a last whole record and a
  // partial record of at most 128 bytes after it.
  NAME_INDEX_TAIL_MAX = 2 * 129 - 1,
};

struct name_index_header {
  uint64_t directory_length;
  uint32_t tail_crc;
  uint32_t entry_count;
};

struct name_entry {
  unsigned char last[NAME_ENTRY_LAST_WIDTH];    // folded, space filled
  unsigned char first[NAME_ENTRY_FIRST_WIDTH];  // folded, space filled
  uint32_t record;
};

// Writes the header's NAME_INDEX_HEADER_SIZE bytes into `out`, its CRC and
// zero bytes included.
void encode_name_index_header(const name_index_header *header, unsigned char *out);

// The same for an index file of the same header with another magic of
// NAME_INDEX_MAGIC_LENGTH bytes (the call index, call_index.h).
void encode_index_header(const char *magic, const name_index_header *header, unsigned char *out);
int decode_index_header(const char *magic, const unsigned char *bytes, long length, name_index_header *header);

// Decodes `length` bytes of a header. Returns 1 and fills `header` when
// they are a whole header (magic, CRC and zero bytes right), else 0 with
// `header` untouched.
int decode_name_index_header(const unsigned char *bytes, long length, name_index_header *header);

// Whether `length` bytes begin as an index of the earlier layout does: one
// that is out of date, not damaged.
int name_index_is_earlier(const unsigned char *bytes, long length);

// The length an index of `entry_count` entries has.
int64_t name_index_length(uint32_t entry_count);

// Writes the entry's NAME_ENTRY_SIZE bytes into `out`.
void encode_name_entry(const name_entry *entry, unsigned char *out);

// Decodes `length` bytes of an entry. Returns 1 and fills `entry` when
// they hold a whole entry, else 0 with `entry` untouched.
int decode_name_entry(const unsigned char *bytes, long length, name_entry *entry);

// The index's order: the folded last and first names as unsigned bytes,
// then the record number. Negative, zero or positive as a sorts before,
// with or after b.
int compare_name_entries(const name_entry *a, const name_entry *b);

// Where the directory's tail begins in a directory of `directory_length`
// bytes: the first byte of its last whole record, or 0 when it has none.
// The tail is at most NAME_INDEX_TAIL_MAX bytes.
int64_t directory_tail_offset(int64_t directory_length);

// The index's path for the directory at `directory_path` into `out`
// (`out_size` bytes). Returns 0, `out` empty, when it does not fit.
int name_index_path(const char *directory_path, char *out, size_t out_size);

// Folds `length` bytes of a name, as a record holds it (ASCII) or as a
// user types it (UTF-8, or Windows-1252 where a byte is not UTF-8), into
// `out`, `width` bytes filled with spaces:
//   - a-z become A-Z; A-Z and 0-9 stay;
//   - the accented Latin letters (U+00C0-U+017F, U+1E00-U+1EFF) become
//     their base letter in upper case, by the directory's own fold
//     (text_fold.h); the ligatures and the Nordic letters keep their first
//     letter (AE -> A, OE -> O, sharp s -> S, thorn -> T);
//   - the apostrophe, the hyphen, the full stop (curly apostrophes and
//     dashes too) and the combining accents (U+0300-U+036F) are dropped,
//     so O'Brien folds to OBRIEN, 'A.R.C.' to 'ARC' and a decomposed 'U'
//     and diaeresis to 'U';
//   - everything else (spaces, controls, the other punctuation, the code
//     points that fold knows no letter for) separates words: one space
//     between two words, none before the first or after the last.
// Folding never makes a text longer. Returns the length of the whole
// folded text, which may be more than `width`; no byte past out[width - 1]
// is written.
int fold_name(const unsigned char *text, int length, unsigned char *out, int width);

// The same with the words joined, no space between them: a name as the
// index matches it, so that DE SOUZA, De Souza and DeSouza are one.
int fold_name_key(const unsigned char *text, int length, unsigned char *out, int width);

// The entries of the record numbered `record_number` whose bytes are
// `record` (at least its first 42 bytes, up to the end of the first name)
// into `out` (NAME_ENTRIES_PER_RECORD_MAX entries), by the rule above;
// `canadian` 1 (NAME_SHAPE_CANADIAN) when the record is read as a Canadian
// one (its country byte says so and the directory's trailer says records
// mark their country), NAME_SHAPE_WHITE_PAGES when as a white pages entry,
// whose one name is indexed as a Canadian one is.
// Returns how many; 0 for a record whose name folds to nothing.
enum { NAME_SHAPE_US = 0, NAME_SHAPE_CANADIAN = 1, NAME_SHAPE_WHITE_PAGES = 2 };
int name_entries_of_record(const unsigned char *record, int canadian, uint32_t record_number, name_entry *out);

#endif
