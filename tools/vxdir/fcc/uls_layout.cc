#include "tools/vxdir/fcc/uls_layout.h"

#include <string.h>

#include "tools/vxdir/fcc/uls_fields.h"
#include "tools/vxdir/row_kinds.h"

// One letter a field, from field 1: a any, t free text, c one character,
// x name suffix, d digits, p phone, e e-mail, D date, s state, z ZIP,
// f registration number (FRN).
static constexpr char en_shapes[] =
    "aaaaaaa"     // 1-7: type, USI, file and EBF numbers, call, entity type, licensee ID
    "ttct"        // 8-11: entity name, first name, initial, last name
    "xppe"        // 12-15: suffix, phone, fax, e-mail
    "ttsz"        // 16-19: street, city, state, ZIP
    "tt"          // 20-21: PO box, attention line
    "afcacDcda";  // 22-30: SGIN, FRN, applicant type, its text, status, its date, 3.7 GHz type, linked USI and call
static constexpr char hd_shapes[] =
    "aaaaaaa"             // 1-7: type, USI, file and EBF numbers, call, status, service
    "DDD"                 // 8-10: grant, expiry, cancellation dates
    "aa"                  // 11-12: eligibility rule, reserved
    "cccccccccccccccccc"  // 13-30: the yes/no answers
    "tctxt"               // 31-35: certifier's first name, initial, last name, suffix, title
    "ccccccc"             // 36-42: gender and the race and ethnicity answers
    "DD"                  // 43-44: effective and last action dates
    "d"                   // 45: auction
    "aaaaaaaaaaaaaa";     // 46-59
static constexpr char am_shapes[] =
    "aaaaa"   // 1-5: type, USI, file and EBF numbers, call
    "ccd"     // 6-8: operator class, group, region
    "a"       // 9: trustee call
    "ccccc"   // 10-14: trustee indicator, physician, VE signature, systematic and vanity changes
    "tact";   // 15-18: vanity relationship, previous call, previous class, trustee name

// The shape a letter stands for; -1 for a letter that stands for none.
static constexpr int shape_of_letter(char letter) {
  switch (letter) {
    case 'a': return SHAPE_ANY;
    case 't': return SHAPE_TEXT;
    case 'c': return SHAPE_CHAR;
    case 'x': return SHAPE_SUFFIX;
    case 'p': return SHAPE_PHONE;
    case 'e': return SHAPE_EMAIL;
    case 'd': return SHAPE_DIGITS;
    case 'D': return SHAPE_DATE;
    case 's': return SHAPE_STATE;
    case 'z': return SHAPE_ZIP;
    case 'f': return SHAPE_FRN;
  }
  return -1;
}

static constexpr int letters_known(const char *shapes) {
  for (const char *at = shapes; *at != '\0'; at++)
    if (shape_of_letter(*at) < 0) return 0;
  return 1;
}

// One known letter for every field of the layout, no more and no fewer: a
// field added to a format, or a letter left out or mistyped, stops the
// build here rather than leave fields without their shape.
static_assert(sizeof hd_shapes - 1 == HD_FIELDS && letters_known(hd_shapes), "hd_shapes: one letter for each HD field");
static_assert(sizeof en_shapes - 1 == EN_FIELDS && letters_known(en_shapes), "en_shapes: one letter for each EN field");
static_assert(sizeof am_shapes - 1 == AM_FIELDS && letters_known(am_shapes), "am_shapes: one letter for each AM field");
static_assert((int)HD_FIELDS <= (int)LAYOUT_FIELDS_MAX && (int)EN_FIELDS <= (int)LAYOUT_FIELDS_MAX &&
                  (int)AM_FIELDS <= (int)LAYOUT_FIELDS_MAX,
              "every layout fits row_layout's shapes");

static row_layout make_layout(const char *type, int fields, int fields_read, const char *shapes, int entity_name,
                              int first_name, int initial, int last_name) {
  row_layout layout;
  memset(&layout, 0, sizeof layout);
  memcpy(layout.type, type, 2);
  layout.fields = fields;
  layout.fields_read = fields_read;
  for (int i = 0; i < fields; i++) layout.shape[i] = (unsigned char)shape_of_letter(shapes[i]);
  layout.entity_name = entity_name;
  layout.first_name = first_name;
  layout.initial = initial;
  layout.last_name = last_name;
  return layout;
}

const row_layout hd_layout = make_layout("HD", HD_FIELDS, HD_FIELDS_READ, hd_shapes, 0, 0, 0, 0);
const row_layout en_layout =
    make_layout("EN", EN_FIELDS, EN_FIELDS_READ, en_shapes, EN_ENTITY_NAME, EN_FIRST_NAME, EN_INITIAL, EN_LAST_NAME);
const row_layout am_layout = make_layout("AM", AM_FIELDS, AM_FIELDS_READ, am_shapes, 0, 0, 0, 0);

static int is_digit(char ch) { return ch >= '0' && ch <= '9'; }
static int is_letter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

static int all_digits(const char *text, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (!is_digit(text[i])) return 0;
  return 1;
}

int field_has_shape(int shape, field_span field) {
  const char *t = field.text;
  size_t n = field.length;
  if (shape == SHAPE_ANY || shape == SHAPE_TEXT || n == 0) return 1;
  switch (shape) {
    case SHAPE_CHAR: return n == 1 && t[0] != ' ';
    case SHAPE_SUFFIX: return n <= 4 && memchr(t, ' ', n) == nullptr;
    case SHAPE_DIGITS: return all_digits(t, n);
    case SHAPE_PHONE:
      for (size_t i = 0; i < n; i++)
        if (!is_digit(t[i]) && strchr("()-+. x", t[i]) == nullptr) return 0;
      return 1;
    case SHAPE_EMAIL: return memchr(t, '@', n) != nullptr && memchr(t, ' ', n) == nullptr;
    case SHAPE_DATE:
      return n == 10 && t[2] == '/' && t[5] == '/' && all_digits(t, 2) && all_digits(t + 3, 2) &&
             all_digits(t + 6, 4);
    case SHAPE_STATE: return n == 2 && is_letter(t[0]) && is_letter(t[1]);
    case SHAPE_ZIP:
      return ((n == 5 || n == 9) && all_digits(t, n)) || (n == 10 && t[5] == '-' && all_digits(t, 5) && all_digits(t + 6, 4));
    case SHAPE_FRN: return n == 10 && all_digits(t, n);
  }
  return 0;
}

const row_layout *layout_of(int kind) {
  return kind == KIND_HD ? &hd_layout : kind == KIND_EN ? &en_layout : &am_layout;
}
