/*
 * Builds directory records, and the trailer and indexes that go with a directory, as byte strings
 * for tests. A record starts as RECORD_SIZE spaces and is overwritten through put, so a later
 * value wins over an earlier one. record_for_call lays a split call sign over make_record's base,
 * and canadian_record takes only its key bytes from that. The two index builders walk a whole
 * directory image, encode and sort its entries, and put a header in front with the directory's
 * size, a checksum of its tail and the entry count.
 */
#include "testing/records.h"

#include "directory/call_index.h"
#include "directory/credit_trailer.h"
#include "directory/name_index.h"

#include <algorithm>

void put(std::string &record, record_field field, const std::string &text) {
  // Resizing pads a short text and cuts a long one, so the replacement is exactly as wide as the
  // field and the record keeps its length.
  std::string value = text;
  value.resize(field.width, ' ');
  record.replace(field.offset, field.width, value);
}

std::string make_record(const field_values &changes) {
  std::string record(RECORD_SIZE, ' ');
  const field_values base = {
      {FIELD_FIRST_NAME, "JOHN"},  {FIELD_INITIAL, "Q"},         {FIELD_LAST_NAME, "PUBLIC"},
      {FIELD_NAME_SUFFIX, "JR"},   {FIELD_PREFIX, " W"},         {FIELD_DIGIT, "1"},
      {FIELD_SUFFIX, "XZ"},        {FIELD_CLASS, "A"},           {FIELD_CODE, "NE"},
      {FIELD_YEAR, "45"},          {FIELD_DAY, "074"},           {FIELD_STREET, "12 ELM ST"},
      {FIELD_CITY, "SPRINGFIELD"}, {FIELD_STATE, "MA"},          {FIELD_ZIP, "01101"},
      {FIELD_POSTAL_SIXTH, "9"},   {FIELD_COUNTRY, "9"},         {FIELD_UNUSED_1, "99999999"},
      {FIELD_UNUSED_2, "99999"},   {FIELD_LINE_END, "\r\n"},
  };
  for (const auto &value : base) put(record, value.first, value.second);
  // Applied after the base so they override it; when `changes` names a field twice, the later
  // value stays.
  for (const auto &value : changes) put(record, value.first, value.second);
  return record;
}

std::string record_for_call(const std::string &call, const field_values &changes) {
  // The digit is the second character if that is one, else the third is taken: 'W1XZ' gives index
  // 1, 'KZ1XYZ' gives 2. A call without a digit in second place needs three characters or more, or
  // substr throws.
  size_t digit = (call.size() > 1 && call[1] >= '0' && call[1] <= '9') ? 1 : 2;
  std::string prefix = call.substr(0, digit);
  // put pads on the right, so a one-letter prefix gets its space in front here: 'W' becomes ' W'.
  if (prefix.size() == 1) prefix = " " + prefix;
  field_values fields = {{FIELD_PREFIX, prefix},
                         {FIELD_DIGIT, call.substr(digit, 1)},
                         {FIELD_SUFFIX, call.substr(digit + 1)}};
  // Appended last, so a caller can override even the fields taken from the call.
  fields.insert(fields.end(), changes.begin(), changes.end());
  return make_record(fields);
}

std::string kz1xyz_record_bytes() {
  // The literals join into one string with no separators, so the spaces inside each are the
  // layout. '074' is the day of the year: 31 + 28 + 15 for 15 March.
  return "KZ1XYZ"
         "PUBLIC              "
         "JR  "
         "JOHN       "
         "Q"
         "12 ELM ST                          "
         "SPRINGFIELD         "
         "MA"
         "01101"
         "          "
         "HV"
         "45"
         "074"
         "     "
         "A"
         "\r\n";
}

std::string canadian_record(const canadian_entry &entry) {
  std::string record(RECORD_SIZE, ' ');
  // Splits the call by building a full ordinary record and keeping its first CALL_KEY_LENGTH
  // bytes; the rest of this record starts blank, not from the base's values.
  std::string key = record_for_call(entry.call).substr(0, CALL_KEY_LENGTH);
  record.replace(0, key.size(), key);
  put(record, CA_FIELD_NAME, entry.name);
  put(record, FIELD_STREET, entry.street);
  put(record, FIELD_CITY, entry.city.substr(0, FIELD_CITY.width));
  // With a 20-wide city field, a 23-character city leaves its last 3 characters here; one of
  // exactly 20 leaves the second field blank.
  if (entry.city.size() > (size_t)FIELD_CITY.width) put(record, CA_FIELD_CITY_MORE, entry.city.substr(FIELD_CITY.width));
  put(record, FIELD_STATE, entry.province);
  if (entry.club) record[CA_FIELD_KIND.offset] = CA_KIND_CLUB;
  put(record, CA_FIELD_POSTAL, entry.postal);
  put(record, FIELD_COUNTRY, std::string(1, (char)COUNTRY_CANADA));
  // Each letter has a fixed byte: 'AD' sets offsets 0 and 3 and leaves 1, 2 and 4 blank. Order and
  // repeats make no difference, and other characters are skipped.
  for (char letter : entry.qualifications)
    if (letter >= 'A' && letter <= 'E') record[CA_FIELD_QUALIFICATIONS.offset + (letter - 'A')] = letter;
  put(record, FIELD_LINE_END, "\r\n");
  return record;
}

std::string credit_trailer_for(const std::string &text, int flags) {
  unsigned char block[TRAILER_BYTES_MAX];
  int length = encode_credit_trailer(text.c_str(), flags, block);
  // The explicit length keeps any zero byte in the block, and a length of 0 gives an empty string.
  return std::string((const char *)block, (size_t)length);
}

std::string name_index_for(const std::string &directory) {
  size_t whole = directory.size() / RECORD_SIZE * RECORD_SIZE;
  directory_trailer trailer;
  // The flags are looked at only once the decoding has succeeded. Without the marks flag, no
  // record's country byte is believed.
  int marks = decode_trailer((const unsigned char *)directory.data() + whole, (int64_t)(directory.size() - whole),
                             &trailer) &&
              (trailer.flags & TRAILER_COUNTRY_MARKS) != 0;
  std::vector<name_entry> entries;
  // The bound is RECORD_READ_BYTES, not RECORD_SIZE, so a last record short of its final bytes
  // still counts; a shorter tail, such as a small trailer, does not.
  for (size_t at = 0, number = 0; at + RECORD_READ_BYTES <= directory.size(); at += RECORD_SIZE, number++) {
    std::string record = directory.substr(at, RECORD_SIZE);
    // substr stops at the directory's end, so a partial record is filled out before the decoder
    // reads it.
    record.resize(RECORD_SIZE, ' ');
    name_entry found[NAME_ENTRIES_PER_RECORD_MAX];
    int is_canadian = marks && record[FIELD_COUNTRY.offset] == COUNTRY_CANADA;
    int n = name_entries_of_record((const unsigned char *)record.data(), is_canadian, (uint32_t)number, found);
    entries.insert(entries.end(), found, found + n);
  }
  std::sort(entries.begin(), entries.end(),
            [](const name_entry &a, const name_entry &b) { return compare_name_entries(&a, &b) < 0; });
  int64_t tail = directory_tail_offset((int64_t)directory.size());
  name_index_header header = {directory.size(),
                              credit_crc32((const unsigned char *)directory.data() + tail, (int)(directory.size() - tail)),
                              (uint32_t)entries.size()};
  unsigned char bytes[NAME_INDEX_HEADER_SIZE];
  encode_name_index_header(&header, bytes);
  std::string index((const char *)bytes, sizeof bytes);
  for (const name_entry &entry : entries) {
    unsigned char one[NAME_ENTRY_SIZE];
    encode_name_entry(&entry, one);
    index.append((const char *)one, sizeof one);
  }
  return index;
}

std::string call_index_for(const std::string &directory) {
  // The division drops any partial record or trailer, so unlike the name index this one has
  // entries for whole records only.
  uint32_t count = (uint32_t)(directory.size() / RECORD_SIZE);
  std::vector<std::string> entries;
  for (uint32_t number = 0; number < count; number++) {
    unsigned char one[CALL_ENTRY_SIZE];
    encode_call_entry((const unsigned char *)directory.data() + (size_t)number * RECORD_SIZE, number, one);
    entries.emplace_back((const char *)one, sizeof one);
  }
  // Each entry was encoded with its record number before sorting, so it still leads back to its
  // record afterwards.
  std::sort(entries.begin(), entries.end(), [](const std::string &a, const std::string &b) {
    return compare_call_entries((const unsigned char *)a.data(), (const unsigned char *)b.data()) < 0;
  });
  int64_t tail = directory_tail_offset((int64_t)directory.size());
  name_index_header header = {directory.size(),
                              credit_crc32((const unsigned char *)directory.data() + tail, (int)(directory.size() - tail)),
                              count};
  unsigned char bytes[NAME_INDEX_HEADER_SIZE];
  encode_index_header(CALL_INDEX_MAGIC, &header, bytes);
  std::string index((const char *)bytes, sizeof bytes);
  std::string fence;
  for (size_t i = 0; i < entries.size(); i++) {
    index += entries[i];
    // The first entry of each block also gives its text to the fence, which follows all the
    // entries. A short last block has one too; an empty directory yields just the header.
    if (i % CALL_BLOCK_ENTRIES == 0) {
      unsigned char text[CALL_TEXT_LENGTH];
      call_text_of((const unsigned char *)entries[i].data() + CALL_ENTRY_KEY_OFFSET, text);
      fence.append((const char *)text, sizeof text);
    }
  }
  return index + fence;
}
