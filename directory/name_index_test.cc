/*
 * Pins the rules the name index rests on: how a name folds to capitals, which entries a record
 * yields, how entries sort, and the exact bytes of header and entry. The tests follow a name's
 * path, from raw text to folded words, to entries, to their order in the file. Both the index's
 * entries and a search's query hold folded names, so a change in folding makes indexes already
 * built miss names. The tests share no state: each fills its own buffers.
 */
#include "directory/name_index.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "directory/record.h"

namespace {

// Packs the returned length and the folded text, padding stripped, into one string, so a case
// checks both at once. `width` must not exceed the 64 bytes of `out`. For an all-blank result
// find_last_not_of gives npos, and adding 1 wraps it to 0, hence "0:" for "..".
std::string fold(const std::string &text, int width = 20) {
  unsigned char out[64];
  int n = fold_name((const unsigned char *)text.data(), (int)text.size(), out, width);
  std::string folded((const char *)out, (size_t)width);
  return std::to_string(n) + ":" + folded.substr(0, folded.find_last_not_of(' ') + 1);
}

TEST(NameFold, FoldsCaseAccentsAndPunctuationOneWay) {
  // Some literals are split because a hex escape takes in every hex digit after it: "\xa9bec"
  // would be read as one oversized escape.
  const struct {
    const char *text, *folded;
  } cases[] = {
      {"smith", "5:SMITH"},
      {"Qu\xc3\xa9" "bec", "6:QUEBEC"},             // é, precomposed
      {"Que\xcc\x81" "bec", "6:QUEBEC"},            // e and a combining acute
      {"M\xc3\xbcLLER", "6:MULLER"},
      {"\xc5\x81\xc3\xb3" "d\xc5\xba", "4:LODZ"},   // Latin Extended-A
      {"\xc3\x86SIR \xc3\x9f", "6:ASIR S"},          // ligature and sharp s keep their first letter
      {"O'BRIEN-SMYTHE", "12:OBRIENSMYTHE"},      // the apostrophe and the hyphen join
      {"A.R.C.", "3:ARC"},
      {"ST. PIERRE", "9:ST PIERRE"},
      {"  NEW   YORK  ", "8:NEW YORK"},              // one space between words, none around them
      {"ST/JOHN,JR\t&\x01X", "12:ST JOHN JR X"},     // other punctuation and controls separate
      {"Lef\xe8vre \x8a\x9e", "10:LEFEVRE SZ"},      // a byte that is not UTF-8 is Windows-1252's
      {"\xc3" "A\xe2\x82" "B", "5:AAA B"},          // sequences cut short: their bytes one by one
      {"O\x92" "BRIEN", "6:OBRIEN"},                 // Windows-1252's right quotation mark
      {"\xe2\x80\x9cX\xe2\x80\x9d", "1:X"},          // curly quotes separate, as straight ones do
      {"O\xe2\x80\x99" "BRIEN", "6:OBRIEN"},         // a curly apostrophe joins as the straight one
      {"Nguy\xe1\xbb\x85n", "6:NGUYEN"},             // Latin Extended Additional
      {"A\xe4\xb8\xad" "B", "3:A B"},                  // a code point of no Latin letter separates
      {"..", "0:"},
  };
  for (const auto &c : cases) EXPECT_EQ(fold(c.text), c.folded) << c.text;
}

// The key a name is matched by: its words joined, on both sides.
TEST(NameFold, TheKeyJoinsTheWords) {
  for (const char *text : {"De Souza", "DESOUZA", "de-souza", "D.E. Souza"}) {
    unsigned char out[20];
    // The result is the key's length without its padding: 7 for DESOUZA, though all 20 bytes are
    // written.
    EXPECT_EQ(fold_name_key((const unsigned char *)text, (int)strlen(text), out, 20), 7) << text;
    EXPECT_EQ(std::string((const char *)out, 20), "DESOUZA" + std::string(13, ' ')) << text;
  }
}

TEST(NameFold, NeverWritesPastItsWidthAndSaysHowLongTheTextWas) {
  unsigned char out[8];
  // The filler shows any write past the four bytes allowed. The length returned is still the full
  // 10, which is how find_name can tell that a first name is too long for its field and matches
  // nothing.
  memset(out, '#', sizeof out);
  EXPECT_EQ(fold_name((const unsigned char *)"abcdefghij", 10, out, 4), 10);
  EXPECT_EQ(std::string((const char *)out, 8), "ABCD####");
}

TEST(NameIndexHeader, RoundTripsAndRefusesAnyDamage) {
  name_index_header header = {0x0102030405060708ull, 0xCAFEF00Du, 1500000};
  unsigned char bytes[NAME_INDEX_HEADER_SIZE];
  encode_name_index_header(&header, bytes);
  // Numbers are stored low byte first, whatever the machine: 1500000 is 0x0016E360, so 60 e3 16
  // 00. The magic takes bytes 0-7, the directory length 8-15, the CRC 16-19 and the count 20-23.
  EXPECT_EQ(memcmp(bytes, "VXNAMES2\x08\x07\x06\x05\x04\x03\x02\x01\x0d\xf0\xfe\xca\x60\xe3\x16\x00", 24), 0);
  name_index_header back = {};
  ASSERT_EQ(decode_name_index_header(bytes, sizeof bytes, &back), 1);
  EXPECT_EQ(back.directory_length, header.directory_length);
  EXPECT_EQ(back.tail_crc, header.tail_crc);
  EXPECT_EQ(back.entry_count, header.entry_count);
  EXPECT_EQ(decode_name_index_header(bytes, sizeof bytes - 1, &back), 0);
  // One flipped bit in the magic, the length, the count or the bytes after them must be enough to
  // refuse the header.
  for (int at : {0, 9, 20, 25, 31}) {
    unsigned char damaged[NAME_INDEX_HEADER_SIZE];
    memcpy(damaged, bytes, sizeof bytes);
    damaged[at] ^= 0x10;
    EXPECT_EQ(decode_name_index_header(damaged, sizeof damaged, &back), 0) << at;
  }
  // The earlier layout's magic is no header of this one, and said to be
  // the earlier layout's, whatever its CRC.
  unsigned char earlier[NAME_INDEX_HEADER_SIZE];
  memcpy(earlier, bytes, sizeof bytes);
  memcpy(earlier, "VXNAMES1", 8);
  EXPECT_EQ(decode_name_index_header(earlier, sizeof earlier, &back), 0);
  // open_index_file asks this before decoding, so an index of the earlier layout is reported out
  // of date, not unusable. It takes a whole header to say so.
  EXPECT_EQ(name_index_is_earlier(earlier, sizeof earlier), 1);
  EXPECT_EQ(name_index_is_earlier(earlier, sizeof earlier - 1), 0);
  EXPECT_EQ(name_index_is_earlier(bytes, sizeof bytes), 0);
  EXPECT_EQ(name_index_length(3), 32 + 3 * 35);
  // The largest count gives 150323855357 bytes, far past 32 bits, so the product must be worked
  // out in 64.
  EXPECT_EQ(name_index_length(UINT32_MAX), 32 + (int64_t)UINT32_MAX * 35);
}

TEST(NameIndexEntry, RoundTripsAndSortsByNameThenRecord) {
  name_entry a = {}, b = {};
  memcpy(a.last, "SMITH               ", 20);
  memcpy(a.first, "JOHN       ", 11);
  a.record = 0x01020304;
  unsigned char bytes[NAME_ENTRY_SIZE];
  encode_name_entry(&a, bytes);
  // The record number follows the 20 bytes of last name and 11 of first name, low byte first.
  EXPECT_EQ(memcmp(bytes + 31, "\x04\x03\x02\x01", 4), 0);
  ASSERT_EQ(decode_name_entry(bytes, sizeof bytes, &b), 1);
  EXPECT_EQ(compare_name_entries(&a, &b), 0);
  EXPECT_EQ(decode_name_entry(bytes, sizeof bytes - 1, &b), 0);

  b.record = a.record + 1;
  EXPECT_LT(compare_name_entries(&a, &b), 0);
  memcpy(b.first, "JOHNNY     ", 11);  // a space sorts before every letter
  // The lowest record number, so that only the first name can put `b` after `a`.
  b.record = 0;
  EXPECT_LT(compare_name_entries(&a, &b), 0);
  memcpy(b.last, "SMITHE              ", 20);
  memcpy(b.first, "AL         ", 11);
  EXPECT_LT(compare_name_entries(&a, &b), 0);
  // As a signed char 0xC0 would be negative and sort before 'S'.
  b.last[0] = 0xC0;  // unsigned bytes
  EXPECT_GT(compare_name_entries(&b, &a), 0);
  // A word found alone after every first name of its last name.
  memcpy(b.last, a.last, 20);
  // '~' is 0x7E, above 'Z' at 0x5A, so it follows even a first name of all Z.
  memcpy(b.first, "~          ", 11);
  memcpy(a.first, "ZZZZZZZZZZZ", 11);
  EXPECT_GT(compare_name_entries(&b, &a), 0);
}

// Each record gets at most one entry of each last name.
TEST(NameIndexEntry, APersonHasOneEntryAClubItsNameAndEachWord) {
  unsigned char record[RECORD_SIZE];
  memset(record, ' ', sizeof record);
  memcpy(record + FIELD_LAST_NAME.offset, "van dyke", 8);
  memcpy(record + FIELD_FIRST_NAME.offset, "Jos\xc3\xa9", 5);
  name_entry entries[NAME_ENTRIES_PER_RECORD_MAX];
  ASSERT_EQ(name_entries_of_record(record, 0, 7, entries), 1);
  // Reads 31 bytes from `last` on into `first`, which relies on the two arrays lying side by side.
  EXPECT_EQ(std::string((const char *)entries[0].last, 31), "VANDYKE             JOSE       ");
  EXPECT_EQ(entries[0].record, 7u);

  // With the first name blank, the record is indexed as a club.
  memset(record + FIELD_FIRST_NAME.offset, ' ', FIELD_FIRST_NAME.width);
  memcpy(record + FIELD_LAST_NAME.offset, "A B C D E F G H I AA", 20);
  // Ten words, the most that twenty bytes can hold, and the joined name make eleven entries.
  ASSERT_EQ(name_entries_of_record(record, 0, 9, entries), 11);
  EXPECT_EQ(std::string((const char *)entries[0].last, 31), "ABCDEFGHIAA" + std::string(20, ' '));
  EXPECT_EQ(std::string((const char *)entries[10].last, 31), "AA" + std::string(18, ' ') + "~" + std::string(10, ' '));

  memcpy(record + FIELD_LAST_NAME.offset, "ARC  OF ARC . .     ", 20);
  // The second ARC repeats a last name and the lone dots fold to nothing, leaving ARCOFARC, ARC
  // and OF.
  ASSERT_EQ(name_entries_of_record(record, 0, 9, entries), 3);  // each word once
  EXPECT_EQ(std::string((const char *)entries[0].last, 20), "ARCOFARC            ");
  EXPECT_EQ(std::string((const char *)entries[2].last, 20), "OF                  ");

  memcpy(record + FIELD_LAST_NAME.offset, "MADONNA             ", 20);
  ASSERT_EQ(name_entries_of_record(record, 0, 9, entries), 1);  // a name of one word is its whole name
  EXPECT_EQ(std::string((const char *)entries[0].first, 11), std::string(11, ' '));

  memcpy(record + FIELD_LAST_NAME.offset, "  ..                ", 20);
  EXPECT_EQ(name_entries_of_record(record, 0, 9, entries), 0);
}

TEST(NameIndexEntry, ACanadianNameIsItsSurnameWithItsGivenNamesAndEachOtherWord) {
  unsigned char record[RECORD_SIZE];
  memset(record, ' ', sizeof record);
  // Writes the name into the 36 bytes at offset 6, so it must be no longer, and lists the entries
  // as "last/first;" in the order returned.
  auto entries_of = [&](const char *name) {
    memset(record + 6, ' ', 36);
    memcpy(record + 6, name, strlen(name));
    name_entry entries[NAME_ENTRIES_PER_RECORD_MAX];
    int n = name_entries_of_record(record, 1, 4, entries);
    std::string all;
    for (int i = 0; i < n; i++) {
      std::string last((const char *)entries[i].last, 20), first((const char *)entries[i].first, 11);
      all += last.substr(0, last.find_last_not_of(' ') + 1) + "/" + first.substr(0, first.find_last_not_of(' ') + 1) + ";";
      EXPECT_EQ(entries[i].record, 4u);
    }
    return all;
  };
  // JEANFRANCOIS has 12 letters: cut to 11 as a first name, whole as a last name.
  EXPECT_EQ(entries_of("Jean-Fran\xc3\xa7ois Tremblay"), "TREMBLAY/JEANFRANCOI;JEANFRANCOIS/~;");
  // With three words or more, the last two joined are also tried as a surname, so both SOUZA and
  // DESOUZA find her.
  EXPECT_EQ(entries_of("Maria De Souza"), "SOUZA/MARIADE;DESOUZA/MARIA;MARIA/~;DE/~;");
  EXPECT_EQ(entries_of("Ottawa Amateur Radio Club"),
            "CLUB/OTTAWAAMATE;RADIOCLUB/OTTAWAAMATE;OTTAWA/~;AMATEUR/~;RADIO/~;");
  // The given name alone would repeat the last name JEAN, so it gets no entry.
  EXPECT_EQ(entries_of("Jean Jean"), "JEAN/JEAN;");
  EXPECT_EQ(entries_of("Souza Souza Souza"), "SOUZA/SOUZASOUZA;SOUZASOUZA/SOUZA;");
  EXPECT_EQ(entries_of("Cher"), "CHER/;");
  EXPECT_EQ(entries_of(""), "");
  // Eighteen words, the most that 36 bytes can hold, give 19 entries: R, QR and the 17 other
  // words.
  EXPECT_EQ(entries_of("a b c d e f g h i j k l m n o p q r"), std::string("R/ABCDEFGHIJK;QR/ABCDEFGHIJK;") +
            "A/~;B/~;C/~;D/~;E/~;F/~;G/~;H/~;I/~;J/~;K/~;L/~;M/~;N/~;O/~;P/~;Q/~;");
}

TEST(NameIndexPaths, TheIndexSitsBesideTheDirectory) {
  // Exactly fits "calls.dat.names" and its terminator; one letter more must fail and leave an
  // empty path, not a cut one.
  char path[16];
  ASSERT_EQ(name_index_path("calls.dat", path, sizeof path), 1);
  EXPECT_STREQ(path, "calls.dat.names");
  EXPECT_EQ(name_index_path("calls.data", path, sizeof path), 0);
  EXPECT_STREQ(path, "");
  EXPECT_EQ(directory_tail_offset(0), 0);
  EXPECT_EQ(directory_tail_offset(128), 0);
  EXPECT_EQ(directory_tail_offset(129), 0);
  // The tail starts at the last whole record and takes in whatever follows, here 129 + 40 bytes.
  // With one whole record or none it starts at 0.
  EXPECT_EQ(directory_tail_offset(3 * 129 + 40), 2 * 129);
}

}  // namespace
