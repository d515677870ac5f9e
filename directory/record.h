// The directory file's record: 129 bytes, record n at byte n * 129, sorted
// by record key. This table is the one place that names the offsets; the
// search, the listing and vxdir all take them from here.
#ifndef VX_DIRECTORY_RECORD_H
#define VX_DIRECTORY_RECORD_H

#include <string.h>

enum { RECORD_SIZE = 129 };

struct record_field {
  int offset;
  int width;
};

// Text fields are filled with spaces on the right unless said otherwise.
constexpr record_field FIELD_PREFIX = {0, 2};        // right-aligned: " W" or "KZ"
constexpr record_field FIELD_DIGIT = {2, 1};         // call district digit
constexpr record_field FIELD_SUFFIX = {3, 3};        // left-aligned
constexpr record_field FIELD_LAST_NAME = {6, 20};
constexpr record_field FIELD_NAME_SUFFIX = {26, 4};  // shown after the last name
constexpr record_field FIELD_FIRST_NAME = {30, 11};
constexpr record_field FIELD_INITIAL = {41, 1};
constexpr record_field FIELD_STREET = {42, 35};
constexpr record_field FIELD_CITY = {77, 20};
constexpr record_field FIELD_STATE = {97, 2};
constexpr record_field FIELD_ZIP = {99, 5};
// Bytes 104 and 105 are blank in every US record, and the US listing reads
// neither; a Canadian record (below) uses them.
constexpr record_field FIELD_POSTAL_SIXTH = {104, 1};  // a Canadian postal code's sixth character
constexpr record_field FIELD_COUNTRY = {105, 1};     // COUNTRY_CANADA in a Canadian record
constexpr record_field FIELD_UNUSED_1 = {106, 8};    // not read by the program
constexpr record_field FIELD_CODE = {114, 2};        // shown in parentheses, untrimmed
constexpr record_field FIELD_YEAR = {116, 2};        // two decimal digits
constexpr record_field FIELD_DAY = {118, 3};         // day of the year, decimal
constexpr record_field FIELD_UNUSED_2 = {121, 5};    // not read by the program
constexpr record_field FIELD_CLASS = {126, 1};       // shown after the call sign
constexpr record_field FIELD_LINE_END = {127, 2};    // CR LF, not read by the program

// Whether `fields`, in byte order, fill a record: the first begins at
// byte 0, each begins where the one before it ends, and the last ends at
// the record's end.
constexpr int fields_fill_record(const record_field *fields, int count) {
  int next = 0;
  for (int i = 0; i < count; i++) {
    if (fields[i].offset != next || fields[i].width <= 0) return 0;
    next += fields[i].width;
  }
  return next == RECORD_SIZE;
}

// Every field above, in byte order: a field added to the record goes here too.
constexpr record_field RECORD_FIELDS_IN_ORDER[] = {
    FIELD_PREFIX, FIELD_DIGIT, FIELD_SUFFIX, FIELD_LAST_NAME, FIELD_NAME_SUFFIX, FIELD_FIRST_NAME,
    FIELD_INITIAL, FIELD_STREET, FIELD_CITY, FIELD_STATE, FIELD_ZIP, FIELD_POSTAL_SIXTH, FIELD_COUNTRY,
    FIELD_UNUSED_1, FIELD_CODE, FIELD_YEAR, FIELD_DAY, FIELD_UNUSED_2, FIELD_CLASS, FIELD_LINE_END,
};
static_assert(fields_fill_record(RECORD_FIELDS_IN_ORDER,
                                 (int)(sizeof RECORD_FIELDS_IN_ORDER / sizeof RECORD_FIELDS_IN_ORDER[0])),
              "the fields fill bytes 0-128 of a record, no gap and no overlap");

// A Canadian record: the same key and the same place for the street, the
// city and the province, but one name, a postal code of six characters,
// the qualifications in place of the code and the date, and no class. It is
// read in this shape only when its country byte says so and the directory's
// trailer says that its records mark their country (credit_trailer.h): in
// any other file byte 105 means nothing. The city goes on past FIELD_CITY
// in the bytes a US record leaves unused, and a club is marked as one;
// both are blank in a file of an earlier build, which lists as it did.
enum { COUNTRY_CANADA = 'C', CA_KIND_CLUB = 'K', CA_NAME_CUT = '+' };
constexpr record_field CA_FIELD_NAME = {6, 36};      // "Given Surname", or a club's name
constexpr record_field CA_FIELD_POSTAL = {99, 6};    // "K1A0B1": the ZIP field and the byte after it
constexpr record_field CA_FIELD_CITY_MORE = {106, 8};  // the city's characters after FIELD_CITY's 20
// One byte a qualification, each its letter or a space: A Basic, B Morse
// at 5 wpm, C Morse at 12 wpm, D Advanced, E Basic with Honours.
constexpr record_field CA_FIELD_QUALIFICATIONS = {114, 5};
constexpr record_field CA_FIELD_KIND = {119, 1};     // CA_KIND_CLUB for a club's entry, else blank
// CA_NAME_CUT when a club's name was cut to CA_FIELD_NAME: its name index
// entries (name_index.h) go on past the cut, from ISED's list.
constexpr record_field CA_FIELD_NAME_CUT = {120, 1};
constexpr record_field CA_FIELD_UNUSED = {121, 6};   // blank
// The whole city: FIELD_CITY, then CA_FIELD_CITY_MORE.
enum { CA_CITY_LENGTH = FIELD_CITY.width + CA_FIELD_CITY_MORE.width };
static_assert(CA_FIELD_POSTAL.offset == FIELD_ZIP.offset &&
                  CA_FIELD_POSTAL.offset + CA_FIELD_POSTAL.width == FIELD_COUNTRY.offset &&
                  FIELD_POSTAL_SIXTH.offset == FIELD_ZIP.offset + FIELD_ZIP.width,
              "a postal code is the ZIP field and the sixth character after it");

constexpr record_field CANADIAN_FIELDS_IN_ORDER[] = {
    FIELD_PREFIX, FIELD_DIGIT,   FIELD_SUFFIX,   CA_FIELD_NAME,      FIELD_STREET,  FIELD_CITY,
    FIELD_STATE,  CA_FIELD_POSTAL, FIELD_COUNTRY, CA_FIELD_CITY_MORE, CA_FIELD_QUALIFICATIONS, CA_FIELD_KIND,
    CA_FIELD_NAME_CUT, CA_FIELD_UNUSED, FIELD_LINE_END,
};
static_assert(fields_fill_record(CANADIAN_FIELDS_IN_ORDER,
                                 (int)(sizeof CANADIAN_FIELDS_IN_ORDER / sizeof CANADIAN_FIELDS_IN_ORDER[0])),
              "the Canadian fields fill bytes 0-128 of a record, no gap and no overlap");

// A white pages entry: what a ham told a packet BBS of themselves (the
// node's own WP file, tools/vxdir/wp/): the same key, then the name, the
// QTH, the ZIP or postcode and the home BBS at the widths a BBS keeps
// them, and the date the entry was last changed. Read in this shape only
// when its country byte is COUNTRY_WHITE_PAGES and the trailer says that
// its records may be white pages (credit_trailer.h).
enum { COUNTRY_WHITE_PAGES = 'W' };
constexpr record_field WP_FIELD_NAME = {6, 12};
constexpr record_field WP_FIELD_QTH = {18, 30};
constexpr record_field WP_FIELD_ZIP = {48, 8};
constexpr record_field WP_FIELD_HOME_BBS = {56, 40};  // "GB7XYZ.#23.GBR.EURO"
constexpr record_field WP_FIELD_DATE = {96, 8};       // "YYYYMMDD", or blank: unknown
constexpr record_field WP_FIELD_UNUSED_1 = {104, 1};  // blank
constexpr record_field WP_FIELD_UNUSED_2 = {106, 21};  // blank

constexpr record_field WHITE_PAGES_FIELDS_IN_ORDER[] = {
    FIELD_PREFIX, FIELD_DIGIT, FIELD_SUFFIX, WP_FIELD_NAME, WP_FIELD_QTH, WP_FIELD_ZIP, WP_FIELD_HOME_BBS,
    WP_FIELD_DATE, WP_FIELD_UNUSED_1, FIELD_COUNTRY, WP_FIELD_UNUSED_2, FIELD_LINE_END,
};
static_assert(fields_fill_record(WHITE_PAGES_FIELDS_IN_ORDER,
                                 (int)(sizeof WHITE_PAGES_FIELDS_IN_ORDER / sizeof WHITE_PAGES_FIELDS_IN_ORDER[0])),
              "the white pages fields fill bytes 0-128 of a record, no gap and no overlap");

// The record key is the digit and the suffix followed by the prefix: the
// shape of a call key.
enum { CALL_KEY_LENGTH = 6 };
static_assert(FIELD_DIGIT.width + FIELD_SUFFIX.width + FIELD_PREFIX.width == CALL_KEY_LENGTH,
              "the key is the digit, the suffix and the prefix together");
// Where the prefix stands in a key: after the digit and the suffix.
enum { KEY_PREFIX_POSITION = FIELD_DIGIT.width + FIELD_SUFFIX.width };
// Bytes of a record the key needs: a read shorter than this holds no whole key.
enum { RECORD_KEY_BYTES = 6 };
static_assert(FIELD_PREFIX.offset + FIELD_PREFIX.width <= RECORD_KEY_BYTES &&
                  FIELD_DIGIT.offset + FIELD_DIGIT.width <= RECORD_KEY_BYTES &&
                  FIELD_SUFFIX.offset + FIELD_SUFFIX.width <= RECORD_KEY_BYTES,
              "the key's fields lie in the record's first bytes");

// One field of a record: its bytes in the record's buffer, and its width.
struct field_bytes {
  const unsigned char *bytes;
  int width;
};

// The fields the program reads, as decode_record cuts them out.
struct decoded_record {
  field_bytes prefix, digit, suffix;
  field_bytes last_name, name_suffix, first_name, initial;
  field_bytes street, city, state, zip;
  field_bytes code, year, day, class_code;
};

// The bytes the fields above span: the line end after them is not read.
enum { RECORD_READ_BYTES = FIELD_LINE_END.offset };

inline field_bytes field_of(const unsigned char *record, record_field field) {
  return field_bytes{record + field.offset, field.width};
}

// Cuts the fields out of `length` bytes of a record, after checking that
// they hold every field read. Returns 0, `out` untouched, when they do not.
// Inline, so that a caller that takes only the key pays for nothing else.
inline int decode_record(const unsigned char *bytes, long length, decoded_record *out) {
  if (length < RECORD_READ_BYTES) return 0;
  out->prefix = field_of(bytes, FIELD_PREFIX);
  out->digit = field_of(bytes, FIELD_DIGIT);
  out->suffix = field_of(bytes, FIELD_SUFFIX);
  out->last_name = field_of(bytes, FIELD_LAST_NAME);
  out->name_suffix = field_of(bytes, FIELD_NAME_SUFFIX);
  out->first_name = field_of(bytes, FIELD_FIRST_NAME);
  out->initial = field_of(bytes, FIELD_INITIAL);
  out->street = field_of(bytes, FIELD_STREET);
  out->city = field_of(bytes, FIELD_CITY);
  out->state = field_of(bytes, FIELD_STATE);
  out->zip = field_of(bytes, FIELD_ZIP);
  out->code = field_of(bytes, FIELD_CODE);
  out->year = field_of(bytes, FIELD_YEAR);
  out->day = field_of(bytes, FIELD_DAY);
  out->class_code = field_of(bytes, FIELD_CLASS);
  return 1;
}

// A record buffer of RECORD_SIZE bytes of which a read delivered `got`
// (-1 for a failed read): the bytes it did not deliver become blanks, so
// that a partial or unreadable record shows those fields empty, never
// stale bytes.
inline void blank_undelivered(unsigned char *record, long got) {
  if (got < 0) got = 0;
  if (got < RECORD_SIZE) memset(record + got, ' ', (size_t)(RECORD_SIZE - got));
}

#endif
