/*
 * Checks the place data's encoding, its validation and the choice of keys for a record. The first
 * test compares encoded bytes with literals before decoding them, so a mistake made alike in
 * encoder and decoder would still show. The other two run tables of cases, good and bad, through
 * an encode and decode round trip and through place_keys_of_record.
 */
#include "directory/place_data.h"

#include <gtest/gtest.h>

#include <string>

#include "directory/record.h"

// The layout byte by byte, as vxdir(1) documents it.
TEST(PlaceData, HeaderAndEntryBytes) {
  // Each byte of the count and of the entries' CRC differs from its neighbours, so a swapped byte
  // order cannot pass unnoticed.
  place_header header = {0x01020304, PLACES_FROM_CENSUS | PLACES_FROM_GEONAMES, 0xA1B2C3D4};
  unsigned char bytes[PLACE_HEADER_SIZE];
  encode_place_header(&header, bytes);
  EXPECT_EQ(std::string((const char *)bytes, 12), std::string("VXPLACE1\x04\x03\x02\x01", 12));
  // The explicit length keeps the zero bytes, at which a plain C string would end.
  EXPECT_EQ(std::string((const char *)bytes + 12, 8), std::string("\x03\0\0\0\xD4\xC3\xB2\xA1", 8));
  EXPECT_EQ(std::string((const char *)bytes + 24, 8), std::string(8, '\0'));
  place_header back;
  ASSERT_EQ(decode_place_header(bytes, sizeof bytes, &back), 1);
  EXPECT_EQ(back.entry_count, header.entry_count);
  EXPECT_EQ(back.sources, header.sources);
  EXPECT_EQ(back.entries_crc, header.entries_crc);
  EXPECT_EQ(place_data_length(3), 32 + 3 * 14);
  // Every byte of the header counts: a change anywhere is refused.
  for (int i = 0; i < PLACE_HEADER_SIZE; i++) {
    unsigned char damaged[PLACE_HEADER_SIZE];
    memcpy(damaged, bytes, sizeof damaged);
    // One flipped bit is caught by the magic or the CRC in bytes 0-19, by the stored CRC itself in
    // 20-23, and by the zero check in 24-31.
    damaged[i] ^= 0x40;
    EXPECT_EQ(decode_place_header(damaged, sizeof damaged, &back), 0) << i;
  }
  EXPECT_EQ(decode_place_header(bytes, PLACE_HEADER_SIZE - 1, &back), 0);
  header.sources = 4;  // a source this reader does not know
  // Encoding again gives this header a correct CRC, so the refusal can come only from the unknown
  // source bit.
  encode_place_header(&header, bytes);
  EXPECT_EQ(decode_place_header(bytes, sizeof bytes, &back), 0);

  place_entry entry = {{'0', '6', '1', '1', '1'}, PLACE_ZCTA, {41686567, -72730998}};
  unsigned char e[PLACE_ENTRY_SIZE];
  encode_place_entry(&entry, e);
  // The negative longitude is stored in two's complement: -72730998 is 0xFBAA368A, written 8A 36
  // AA FB.
  EXPECT_EQ(std::string((const char *)e, sizeof e), std::string("06111Z\x27\x16\x7C\x02\x8A\x36\xAA\xFB", 14));
  place_entry got;
  ASSERT_EQ(decode_place_entry(e, sizeof e, &got), 1);
  EXPECT_EQ(got.point.latitude, 41686567);
  EXPECT_EQ(got.point.longitude, -72730998);
  EXPECT_EQ(decode_place_entry(e, sizeof e - 1, &got), 0);
}

TEST(PlaceData, EntriesOfTheirKindsShapeOnly) {
  struct entry_case {
    const char *key;
    char kind;
    int32_t latitude, longitude;
    int ok;
  } cases[] = {
      {"06111", PLACE_ZCTA, 0, 0, 1},        {"061  ", PLACE_ZIP_PREFIX, 0, 0, 1},
      {"K1M  ", PLACE_AREA, 0, 0, 1},        {"0611 ", PLACE_ZCTA, 0, 0, 0},
      {"06111", PLACE_ZIP_PREFIX, 0, 0, 0},  {"k1m  ", PLACE_AREA, 0, 0, 0},
      {"K1M1A", PLACE_AREA, 0, 0, 0},        {"06111", 'X', 0, 0, 0},
      {"06111", PLACE_ZCTA, 90000001, 0, 0}, {"06111", PLACE_ZCTA, 0, -180000001, 0},
      {"06111", PLACE_ZCTA, -90000000, 180000000, 1},
  };
  for (const entry_case &c : cases) {
    place_entry entry;
    // Copies the five key characters without the literal's terminator, as an entry's key has none.
    memcpy(entry.key, c.key, PLACE_KEY_WIDTH);
    entry.kind = c.kind;
    entry.point = {c.latitude, c.longitude};
    unsigned char bytes[PLACE_ENTRY_SIZE];
    // The encoder does not validate, which is what lets the bad cases reach the decoder as bytes.
    encode_place_entry(&entry, bytes);
    place_entry got;
    EXPECT_EQ(decode_place_entry(bytes, sizeof bytes, &got), c.ok) << c.key << " " << c.kind;
  }
}

TEST(PlaceData, TheKeysARecordIsPlacedBy) {
  struct keys_case {
    const char *zip;  // the six bytes from the ZIP field on
    int canadian;
    int count;
    const char *first, *second;
  } cases[] = {
      {"06111 ", 0, 2, "06111", "061  "},
      {"0611  ", 0, 0, "", ""},  // not five digits
      {"      ", 0, 0, "", ""},  // no ZIP
      {"K1M1A1", 1, 1, "K1M  ", ""},
      {"k1m1a1", 1, 1, "K1M  ", ""},  // the case of the record's letters aside
      {"06111 ", 1, 0, "", ""},  // a Canadian record holds a postal code, not a ZIP
      {"K1M1A1", 0, 0, "", ""},
  };
  for (const keys_case &c : cases) {
    std::string record(RECORD_SIZE, ' ');
    // Six bytes cover the ZIP field and the byte after it, so one table serves both ZIPs and whole
    // postal codes; the rest of the record stays blank.
    record.replace(FIELD_ZIP.offset, 6, c.zip);
    char keys[2][PLACE_KEY_WIDTH];
    int count = place_keys_of_record((const unsigned char *)record.data(), c.canadian, keys);
    ASSERT_EQ(count, c.count) << c.zip;
    // With a count of 0 the contents of `keys` mean nothing, so they are not compared.
    if (count > 0) {
      EXPECT_EQ(std::string(keys[0], PLACE_KEY_WIDTH), c.first);
    }
    if (count > 1) {
      EXPECT_EQ(std::string(keys[1], PLACE_KEY_WIDTH), c.second);
    }
  }
}
