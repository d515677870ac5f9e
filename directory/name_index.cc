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

enum { FOLD_DROP = 0, FOLD_SEPARATE = ' ', NOT_UTF_8 = 0x80 };

// What one ASCII character folds to: a letter or digit to keep,
// FOLD_SEPARATE or FOLD_DROP.
static unsigned char fold_ascii(unsigned char ch) {
  if (ch >= 'a' && ch <= 'z') return (unsigned char)(ch - 'a' + 'A');
  if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '\'' || ch == '-') return ch;
  if (ch == '.') return FOLD_DROP;
  return FOLD_SEPARATE;
}

// The same for any code point: the combining accents and what is not
// UTF-8 are dropped; the rest goes through the directory's own fold
// (text_fold.h), so an accented letter is its base letter, a curly
// apostrophe the straight one, and what that fold makes a space separates.
static unsigned char fold_name_code_point(uint32_t code_point) {
  if (code_point < 0x80) return fold_ascii((unsigned char)code_point);
  if (code_point == NOT_UTF_8 || (code_point >= 0x300 && code_point < 0x370)) return FOLD_DROP;
  unsigned char folded = fold_code_point(code_point);
  return folded == ' ' ? (unsigned char)FOLD_SEPARATE : fold_ascii(folded);
}

// The code point of the UTF-8 sequence at text[*at], moving *at past it;
// a byte that does not begin a whole, shortest sequence is taken alone and
// gives NOT_UTF_8, which folds to nothing.
static uint32_t next_code_point(const unsigned char *text, int length, int *at) {
  unsigned char lead = text[*at];
  *at += 1;
  if (lead < 0x80) return lead;
  int more = lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 && lead <= 0xDF ? 1 : -1;
  if (lead >= 0xF5 || more < 0 || *at + more > length) return NOT_UTF_8;
  uint32_t code_point = lead & (0x3Fu >> more);
  for (int i = 0; i < more; i++) {
    unsigned char next = text[*at + i];
    if ((next & 0xC0) != 0x80) return NOT_UTF_8;
    code_point = (code_point << 6) | (next & 0x3Fu);
  }
  static const uint32_t shortest[] = {0, 0x80, 0x800, 0x10000};
  if (code_point < shortest[more] || code_point > 0x10FFFF) return NOT_UTF_8;
  *at += more;
  return code_point;
}

int fold_name(const unsigned char *text, int length, unsigned char *out, int width) {
  int n = 0;
  int gap = 0;  // a separator seen since the last letter kept
  int at = 0;
  while (at < length) {
    unsigned char folded = fold_name_code_point(next_code_point(text, length, &at));
    if (folded == FOLD_DROP) continue;
    if (folded == FOLD_SEPARATE) {
      gap = 1;
      continue;
    }
    if (gap && n > 0) {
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

// A Canadian record's one name, "Given Surname" or a club's.
enum { CANADIAN_NAME_OFFSET = CA_FIELD_NAME.offset, CANADIAN_NAME_WIDTH = CA_FIELD_NAME.width };
static_assert(NAME_ENTRIES_PER_RECORD_MAX == (CANADIAN_NAME_WIDTH + 1) / 2, "a word and a space each");

// Adds the entry (last, first) for the record to the `*count` in `out`,
// unless one with the same names is there already.
static void add_entry(name_entry *out, int *count, const unsigned char *last, int last_length,
                      const unsigned char *first, int first_length, uint32_t record_number) {
  name_entry entry;
  memset(entry.last, ' ', NAME_ENTRY_LAST_WIDTH);
  memset(entry.first, ' ', NAME_ENTRY_FIRST_WIDTH);
  memcpy(entry.last, last, (size_t)(last_length < NAME_ENTRY_LAST_WIDTH ? last_length : NAME_ENTRY_LAST_WIDTH));
  memcpy(entry.first, first, (size_t)(first_length < NAME_ENTRY_FIRST_WIDTH ? first_length : NAME_ENTRY_FIRST_WIDTH));
  entry.record = record_number;
  for (int i = 0; i < *count; i++) {
    if (compare_name_entries(&out[i], &entry) == 0) return;
  }
  if (*count < NAME_ENTRIES_PER_RECORD_MAX) out[(*count)++] = entry;
}

// Each word of the folded `name` (`length` bytes) as a last name on its
// own, the first name blank.
static void add_words(name_entry *out, int *count, const unsigned char *name, int length, uint32_t record_number) {
  int start = 0;
  while (start < length) {
    int end = start;
    while (end < length && name[end] != ' ') end++;
    add_entry(out, count, name + start, end - start, name, 0, record_number);
    start = end + 1;
  }
}

int name_entries_of_record(const unsigned char *record, int canadian, uint32_t record_number, name_entry *out) {
  int count = 0;
  if (canadian) {
    unsigned char name[CANADIAN_NAME_WIDTH];
    int length = fold_name(record + CANADIAN_NAME_OFFSET, CANADIAN_NAME_WIDTH, name, CANADIAN_NAME_WIDTH);
    int last = length;
    while (last > 0 && name[last - 1] != ' ') last--;
    // The surname with the given names, then every other word alone
    // (a word equal to the surname would find the record twice).
    int given = last > 0 ? last - 1 : 0;
    if (length > 0) add_entry(out, &count, name + last, length - last, name, given, record_number);
    for (int start = 0; start < given;) {
      int end = start;
      while (end < given && name[end] != ' ') end++;
      if (end - start != length - last || memcmp(name + start, name + last, (size_t)(end - start)) != 0)
        add_entry(out, &count, name + start, end - start, name, 0, record_number);
      start = end + 1;
    }
    return count;
  }
  unsigned char last[NAME_ENTRY_LAST_WIDTH];
  unsigned char first[NAME_ENTRY_FIRST_WIDTH];
  int last_length = fold_name(record + FIELD_LAST_NAME.offset, FIELD_LAST_NAME.width, last, NAME_ENTRY_LAST_WIDTH);
  int first_length =
      fold_name(record + FIELD_FIRST_NAME.offset, FIELD_FIRST_NAME.width, first, NAME_ENTRY_FIRST_WIDTH);
  if (last_length == 0) return 0;
  if (first_length > 0)
    add_entry(out, &count, last, last_length, first, first_length, record_number);
  else
    add_words(out, &count, last, last_length, record_number);
  return count;
}
