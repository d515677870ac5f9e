#include "directory/name_index.h"

#include <stdint.h>
#include <string.h>

#include "directory/credit_trailer.h"
#include "directory/record.h"
#include "directory/text_fold.h"

static_assert(NAME_ENTRY_LAST_WIDTH == FIELD_LAST_NAME.width, "an entry's last name is the record's");
static_assert(NAME_ENTRY_FIRST_WIDTH == FIELD_FIRST_NAME.width, "an entry's first name is the record's");
static_assert(NAME_ENTRY_FIRST_OFFSET == NAME_ENTRY_LAST_OFFSET + NAME_ENTRY_LAST_WIDTH &&
                  NAME_ENTRY_RECORD_OFFSET == NAME_ENTRY_FIRST_OFFSET + NAME_ENTRY_FIRST_WIDTH &&
                  NAME_ENTRY_KEY_BYTES == NAME_ENTRY_RECORD_OFFSET && NAME_ENTRY_SIZE == NAME_ENTRY_RECORD_OFFSET + 4,
              "the entry's fields follow each other");
static_assert(NAME_INDEX_TAIL_MAX == 2 * RECORD_SIZE - 1, "the tail is a record and a partial record");

static void put_u32(unsigned char *out, uint32_t value) {
  for (int i = 0; i < 4; i++) out[i] = (unsigned char)(value >> (8 * i));
}

static uint32_t get_u32(const unsigned char *bytes) {
  uint32_t value = 0;
  for (int i = 0; i < 4; i++) value |= (uint32_t)bytes[i] << (8 * i);
  return value;
}

void encode_name_index_header(const name_index_header *header, unsigned char *out) {
  encode_index_header(NAME_INDEX_MAGIC, header, out);
}

int decode_name_index_header(const unsigned char *bytes, long length, name_index_header *header) {
  return decode_index_header(NAME_INDEX_MAGIC, bytes, length, header);
}

void encode_index_header(const char *magic, const name_index_header *header, unsigned char *out) {
  memcpy(out, magic, NAME_INDEX_MAGIC_LENGTH);
  for (int i = 0; i < 8; i++) {
    out[NAME_INDEX_DIRECTORY_LENGTH_OFFSET + i] = (unsigned char)(header->directory_length >> (8 * i));
  }
  put_u32(out + NAME_INDEX_TAIL_CRC_OFFSET, header->tail_crc);
  put_u32(out + NAME_INDEX_COUNT_OFFSET, header->entry_count);
  put_u32(out + NAME_INDEX_HEADER_CRC_OFFSET, credit_crc32(out, NAME_INDEX_HEADER_CRC_OFFSET));
  put_u32(out + NAME_INDEX_ZERO_OFFSET, 0);
}

int decode_index_header(const char *magic, const unsigned char *bytes, long length, name_index_header *header) {
  if (length < NAME_INDEX_HEADER_SIZE) return 0;
  if (memcmp(bytes, magic, NAME_INDEX_MAGIC_LENGTH) != 0) return 0;
  if (get_u32(bytes + NAME_INDEX_HEADER_CRC_OFFSET) != credit_crc32(bytes, NAME_INDEX_HEADER_CRC_OFFSET)) return 0;
  if (get_u32(bytes + NAME_INDEX_ZERO_OFFSET) != 0) return 0;
  uint64_t directory_length = 0;
  for (int i = 0; i < 8; i++) {
    directory_length |= (uint64_t)bytes[NAME_INDEX_DIRECTORY_LENGTH_OFFSET + i] << (8 * i);
  }
  header->directory_length = directory_length;
  header->tail_crc = get_u32(bytes + NAME_INDEX_TAIL_CRC_OFFSET);
  header->entry_count = get_u32(bytes + NAME_INDEX_COUNT_OFFSET);
  return 1;
}

int name_index_is_earlier(const unsigned char *bytes, long length) {
  static_assert(sizeof NAME_INDEX_EARLIER_MAGIC - 1 == NAME_INDEX_MAGIC_LENGTH, "the magics have one length");
  return length >= NAME_INDEX_HEADER_SIZE && memcmp(bytes, NAME_INDEX_EARLIER_MAGIC, NAME_INDEX_MAGIC_LENGTH) == 0;
}

int64_t name_index_length(uint32_t entry_count) {
  return (int64_t)NAME_INDEX_HEADER_SIZE + (int64_t)entry_count * NAME_ENTRY_SIZE;
}

void encode_name_entry(const name_entry *entry, unsigned char *out) {
  memcpy(out + NAME_ENTRY_LAST_OFFSET, entry->last, NAME_ENTRY_LAST_WIDTH);
  memcpy(out + NAME_ENTRY_FIRST_OFFSET, entry->first, NAME_ENTRY_FIRST_WIDTH);
  put_u32(out + NAME_ENTRY_RECORD_OFFSET, entry->record);
}

int decode_name_entry(const unsigned char *bytes, long length, name_entry *entry) {
  if (length < NAME_ENTRY_SIZE) return 0;
  memcpy(entry->last, bytes + NAME_ENTRY_LAST_OFFSET, NAME_ENTRY_LAST_WIDTH);
  memcpy(entry->first, bytes + NAME_ENTRY_FIRST_OFFSET, NAME_ENTRY_FIRST_WIDTH);
  entry->record = get_u32(bytes + NAME_ENTRY_RECORD_OFFSET);
  return 1;
}

int compare_name_entries(const name_entry *a, const name_entry *b) {
  int order = memcmp(a->last, b->last, NAME_ENTRY_LAST_WIDTH);
  if (order == 0) order = memcmp(a->first, b->first, NAME_ENTRY_FIRST_WIDTH);
  if (order != 0) return order < 0 ? -1 : 1;
  if (a->record != b->record) return a->record < b->record ? -1 : 1;
  return 0;
}

int64_t directory_tail_offset(int64_t directory_length) {
  if (directory_length < RECORD_SIZE) return 0;
  return (directory_length / RECORD_SIZE - 1) * RECORD_SIZE;
}

int name_index_path(const char *directory_path, char *out, size_t out_size) {
  size_t n = strlen(directory_path);
  size_t suffix = sizeof NAME_INDEX_SUFFIX - 1;
  if (n + suffix + 1 > out_size) {
    if (out_size > 0) out[0] = '\0';
    return 0;
  }
  memcpy(out, directory_path, n);
  memcpy(out + n, NAME_INDEX_SUFFIX, suffix + 1);
  return 1;
}

enum { FOLD_DROP = 0, FOLD_SEPARATE = ' ' };

// What one ASCII character folds to: a letter or digit to keep,
// FOLD_SEPARATE or FOLD_DROP. The apostrophe, the hyphen and the full stop
// join what stands on either side, so that O'BRIEN, ST-PIERRE and A.R.C.
// are one word each, as OBRIEN, STPIERRE and ARC are.
static unsigned char fold_ascii(unsigned char ch) {
  if (ch >= 'a' && ch <= 'z') return (unsigned char)(ch - 'a' + 'A');
  if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) return ch;
  if (ch == '\'' || ch == '-' || ch == '.') return FOLD_DROP;
  return FOLD_SEPARATE;
}

// The same for any code point: the combining accents are dropped; the
// rest goes through the directory's own fold (text_fold.h), so an accented
// letter is its base letter, a curly apostrophe or a dash the ASCII one,
// and what that fold makes a space separates.
static unsigned char fold_name_code_point(uint32_t code_point) {
  if (code_point < 0x80) return fold_ascii((unsigned char)code_point);
  if (code_point >= 0x300 && code_point < 0x370) return FOLD_DROP;
  unsigned char folded = fold_code_point(code_point);
  return folded == ' ' ? (unsigned char)FOLD_SEPARATE : fold_ascii(folded);
}

// fold_name, with one space between words, or, `joined`, none.
static int fold_words(const unsigned char *text, int length, unsigned char *out, int width, int joined) {
  int n = 0;
  int gap = 0;  // a separator seen since the last letter kept
  int at = 0;
  // A field's padding separates nothing that follows it: it is not walked.
  while (length > 0 && text[length - 1] == ' ') length--;
  while (at < length) {
    // Most names are plain ASCII: a byte below 80h is its own code point.
    unsigned char folded = text[at] < 0x80 ? fold_ascii(text[at++])
                                           : fold_name_code_point(next_text_code_point(text, length, &at));
    if (folded == FOLD_DROP) continue;
    if (folded == FOLD_SEPARATE) {
      gap = 1;
      continue;
    }
    if (gap && n > 0 && !joined) {
      if (n < width) out[n] = ' ';
      n++;
    }
    gap = 0;
    if (n < width) out[n] = folded;
    n++;
  }
  for (int i = n; i < width; i++) out[i] = ' ';
  return n;
}

int fold_name(const unsigned char *text, int length, unsigned char *out, int width) {
  return fold_words(text, length, out, width, 0);
}

int fold_name_key(const unsigned char *text, int length, unsigned char *out, int width) {
  return fold_words(text, length, out, width, 1);
}

// A Canadian record's one name, "Given Surname" or a club's.
enum { CANADIAN_NAME_OFFSET = CA_FIELD_NAME.offset, CANADIAN_NAME_WIDTH = CA_FIELD_NAME.width };
static_assert(NAME_ENTRIES_PER_RECORD_MAX == (CANADIAN_NAME_WIDTH + 1) / 2 + 1,
              "a word and a space each, and the last two words joined");

// Adds the entry for the record to the `*count` in `out`: the last name
// `last` (`last_length` bytes, its spaces left out) with the first name
// `first` (spaces left out), or, `first` null, marked as a word found
// alone. Not when an entry of the same last name is there already: a
// search matches the last name whole, so it would find the record twice.
static void add_entry(name_entry *out, int *count, const unsigned char *last, int last_length,
                      const unsigned char *first, int first_length, uint32_t record_number) {
  name_entry entry;
  memset(entry.last, ' ', NAME_ENTRY_LAST_WIDTH);
  memset(entry.first, ' ', NAME_ENTRY_FIRST_WIDTH);
  int n = 0;
  for (int i = 0; i < last_length && n < NAME_ENTRY_LAST_WIDTH; i++)
    if (last[i] != ' ') entry.last[n++] = last[i];
  if (n == 0) return;
  if (first == nullptr) {
    entry.first[0] = NAME_ENTRY_WORD_MARK;
  } else {
    n = 0;
    for (int i = 0; i < first_length && n < NAME_ENTRY_FIRST_WIDTH; i++)
      if (first[i] != ' ') entry.first[n++] = first[i];
  }
  entry.record = record_number;
  for (int i = 0; i < *count; i++) {
    if (memcmp(out[i].last, entry.last, NAME_ENTRY_LAST_WIDTH) == 0) return;
  }
  if (*count < NAME_ENTRIES_PER_RECORD_MAX) out[(*count)++] = entry;
}

// Each word of the folded `name` (words apart by one space) before byte
// `end`, as a word found alone.
static void add_words(name_entry *out, int *count, const unsigned char *name, int end, uint32_t record_number) {
  for (int start = 0; start < end;) {
    int stop = start;
    while (stop < end && name[stop] != ' ') stop++;
    add_entry(out, count, name + start, stop - start, nullptr, 0, record_number);
    start = stop + 1;
  }
}

// The start of the word before byte `end` of the folded `name`.
static int word_start(const unsigned char *name, int end) {
  int start = end;
  while (start > 0 && name[start - 1] != ' ') start--;
  return start;
}

int name_entries_of_record(const unsigned char *record, int canadian, uint32_t record_number, name_entry *out) {
  int count = 0;
  if (canadian) {
    // A white pages entry holds one name, as a Canadian one does, in a
    // field of its own.
    int white_pages = canadian == NAME_SHAPE_WHITE_PAGES;
    int offset = white_pages ? WP_FIELD_NAME.offset : CANADIAN_NAME_OFFSET;
    int width = white_pages ? WP_FIELD_NAME.width : CANADIAN_NAME_WIDTH;
    unsigned char name[CANADIAN_NAME_WIDTH];
    int length = fold_name(record + offset, width, name, CANADIAN_NAME_WIDTH);
    if (length == 0) return 0;
    int last = word_start(name, length);
    // The surname with the given names; a name of three words or more
    // also by its last two words joined, as a surname of two words (De
    // Souza, St Pierre) with the given names before it; then every other
    // word alone.
    int given = last > 0 ? last - 1 : 0;
    add_entry(out, &count, name + last, length - last, name, given, record_number);
    int before = given > 0 ? word_start(name, given) : 0;
    if (before > 0) add_entry(out, &count, name + before, length - before, name, before - 1, record_number);
    add_words(out, &count, name, given, record_number);
    return count;
  }
  unsigned char last[NAME_ENTRY_LAST_WIDTH];
  unsigned char first[NAME_ENTRY_FIRST_WIDTH];
  int last_length = fold_name(record + FIELD_LAST_NAME.offset, FIELD_LAST_NAME.width, last, NAME_ENTRY_LAST_WIDTH);
  int first_length = fold_name_key(record + FIELD_FIRST_NAME.offset, FIELD_FIRST_NAME.width, first, NAME_ENTRY_FIRST_WIDTH);
  if (last_length == 0) return 0;
  if (last_length > NAME_ENTRY_LAST_WIDTH) last_length = NAME_ENTRY_LAST_WIDTH;
  if (first_length > NAME_ENTRY_FIRST_WIDTH) first_length = NAME_ENTRY_FIRST_WIDTH;
  // The whole last name, its words joined; a name without a first name
  // (a club) by each of its words too.
  add_entry(out, &count, last, last_length, first, first_length, record_number);
  if (first_length == 0) add_words(out, &count, last, last_length, record_number);
  return count;
}
