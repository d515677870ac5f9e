/*
 * Runs rows with too many fields through place_fields and checks both the verdict and the text
 * each layout field ends up with. Rows are built by uls_row from a map of field numbers to values,
 * and a value that holds a '|' is what makes the row too long. The place helper splits the row,
 * has it placed and splits the rebuilt row again, so the tests compare plain strings by field
 * number. Separate tests cover the shapes of closed fields and the bound on the search.
 */
#include "tools/vxdir/fcc/uls_placement.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "testing/licence_rows.h"
#include "tools/vxdir/uls_build.h"

// An EN row's fields; a value holding '|' gives the row more fields, as
// published.
static uls_values licensee() {
  // The names have to agree with each other, or no placement passes names_fit: with letters and
  // digits only, "COOPER, RAYMOND P" becomes COOPERRAYMONDP, which is last name, first name and
  // initial in that order. A case that changes one of these fields usually has to change the
  // entity name too.
  return {{EN_USI, "4242"}, {EN_CALL, "W4XYZ"}, {EN_ENTITY_TYPE, "L"}, {EN_LICENSEE_ID, "L00424242"},
          {EN_ENTITY_NAME, "COOPER, RAYMOND P"}, {EN_FIRST_NAME, "RAYMOND"}, {EN_INITIAL, "P"},
          {EN_LAST_NAME, "COOPER"}, {EN_STREET, "12 ELM ST"}, {EN_CITY, "ELKIN"}, {EN_STATE, "NC"},
          {EN_ZIP, "286210428"}, {EN_FRN, "0001234567"}, {EN_APPLICANT_TYPE, "I"}, {EN_STATUS, "A"},
          {EN_STATUS_DATE, "05/06/2019"}};
}

// The fields stay empty unless the result is PLACED, so a test must look at the result before it
// indexes them.
struct placed_row {
  int result;
  std::vector<std::string> fields;  // by number - 1, when placed
};

static placed_row place(const row_layout &layout, const std::string &row) {
  // 76 spans, enough for the longest layout with the most extra fields place_fields will still
  // try, which is the room it asks for.
  std::vector<field_span> spans(LAYOUT_FIELDS_MAX + PLACE_EXTRA_MAX);
  int count = split_fields(row.data(), row.size(), spans.data(), (int)spans.size());
  placed_row placed;
  std::string out;
  place_search scratch;
  placed.result = place_fields(&scratch, &layout, spans.data(), count, &out);
  if (placed.result == PLACED) {
    // One span more than the layout has, so that a bar left over in the rebuilt row shows up as a
    // wrong count.
    std::vector<field_span> back(layout.fields + 1);
    EXPECT_EQ(split_fields(out.data(), out.size(), back.data(), (int)back.size()), layout.fields) << out;
    // The spans point into the local string, so the text is copied before it goes away.
    for (int i = 0; i < layout.fields; i++) placed.fields.push_back(std::string(back[i].text, back[i].length));
  }
  return placed;
}

struct en_case {
  const char *what;
  uls_values changes;                  // on top of licensee()
  std::string after_row;               // appended to the row
  int result;
  std::map<int, std::string> expect;   // fields of the placed row
};

TEST(PlaceFields, EntityRowsPlacedOnlyWhenCertain) {
  // The street "1111 HWY 75 | PO BOX 428" shows why a second search is needed. By shape alone the
  // street can take both pieces, or only the first while the city takes " PO BOX 428" and "ELKIN",
  // and the two readings differ. The second search drops the latter, since it takes the spaced bar
  // for a separator and the unspaced one before ELKIN for text. In "WINSTON|SALEM" no bar is
  // spaced, so both readings stay and the result is PLACED_SEVERAL.
  const en_case cases[] = {
      {"a '|' typed twice into the entity name", {{EN_ENTITY_NAME, "COOPER ||, RAYMOND P"}}, "", PLACED,
       {{EN_ENTITY_NAME, "COOPER , RAYMOND P"}, {EN_FIRST_NAME, "RAYMOND"}, {EN_INITIAL, "P"},
        {EN_LAST_NAME, "COOPER"}, {EN_STREET, "12 ELM ST"}, {EN_CITY, "ELKIN"}, {EN_STATE, "NC"},
        {EN_ZIP, "286210428"}, {EN_FRN, "0001234567"}}},
      {"a '|' between words of the street", {{EN_STREET, "1111 HWY 75 | PO BOX 428"}}, "", PLACED,
       {{EN_STREET, "1111 HWY 75 PO BOX 428"}, {EN_CITY, "ELKIN"}, {EN_STATE, "NC"}, {EN_ZIP, "286210428"}}},
      {"a '|' between words of the city", {{EN_CITY, "WINSTON | SALEM"}}, "", PLACED,
       {{EN_STREET, "12 ELM ST"}, {EN_CITY, "WINSTON SALEM"}, {EN_STATE, "NC"}}},
      {"a '|' in the first name", {{EN_ENTITY_NAME, "COOPER, RAY MOND P"}, {EN_FIRST_NAME, "RAY | MOND"}}, "",
       PLACED, {{EN_FIRST_NAME, "RAY MOND"}, {EN_INITIAL, "P"}, {EN_LAST_NAME, "COOPER"}}},
      // The space the database kept after the entity name does not make
      // the bar typed into the street a separator.
      {"a space stored at a field's end, a '|' in the street",
       {{EN_ENTITY_NAME, "COOPER, RAYMOND P "}, {EN_STREET, "1111 HWY 75 | PO BOX 428"}}, "", PLACED,
       {{EN_STREET, "1111 HWY 75 PO BOX 428"}, {EN_CITY, "ELKIN"}}},
      {"spaced bars in street and city", {{EN_STREET, "1 A | B"}, {EN_CITY, "WINSTON | SALEM"}}, "", PLACED,
       {{EN_STREET, "1 A B"}, {EN_CITY, "WINSTON SALEM"}, {EN_STATE, "NC"}}},
      {"an extra empty field before the FRN", {{EN_ZIP, "286210428|"}}, "", PLACED,
       {{EN_ZIP, "286210428"}, {EN_PO_BOX, ""}, {EN_FRN, "0001234567"}, {EN_APPLICANT_TYPE, "I"}}},
      {"an extra field at the end", {}, "|X", PLACED, {{EN_CITY, "ELKIN"}, {EN_FIELDS, ""}}},
      {"a '|' in the name and one in the street",
       {{EN_ENTITY_NAME, "COOPER | RAYMOND P"}, {EN_STREET, "1111 HWY 75 | PO BOX 428"}}, "", PLACED,
       {{EN_ENTITY_NAME, "COOPER RAYMOND P"}, {EN_LAST_NAME, "COOPER"}, {EN_STREET, "1111 HWY 75 PO BOX 428"},
        {EN_CITY, "ELKIN"}}},
      // Street and city both free text: the bar could end either.
      {"a '|' between street and city words, no spaces", {{EN_CITY, "WINSTON|SALEM"}}, "", PLACED_SEVERAL, {}},
      // The last name alone says ROE SMITH, the entity name ROE: no
      // placement agrees with both.
      {"a '|' in the last name only", {{EN_LAST_NAME, "COOPER|SMITH"}}, "", PLACED_NONE, {}},
      {"a '|' in the state", {{EN_STATE, "N|C"}}, "", PLACED_NONE, {}},
      {"the entity name naming another initial", {{EN_ENTITY_NAME, "COOPER, RAYMOND Q"}, {EN_STREET, "1 A | B"}},
       "", PLACED_NONE, {}},
      {"the entity name without the initial", {{EN_ENTITY_NAME, "COOPER, RAYMOND"}, {EN_STREET, "1 A | B"}}, "",
       PLACED, {{EN_STREET, "1 A B"}}},
      {"thirteen fields too many", {{EN_STREET, "1|2|3|4|5|6|7|8|9|10|11|12|13|14"}}, "", PLACED_TOO_MANY, {}},
  };
  for (const en_case &c : cases) {
    uls_values values = licensee();
    // A change replaces the licensee's value for that field; the fields a case does not name keep
    // theirs.
    for (const auto &change : c.changes) values[change.first] = change.second;
    placed_row placed = place(en_layout, uls_row("EN", EN_FIELDS, values) + c.after_row);
    EXPECT_EQ(placed.result, c.result) << c.what << ": " << placement_text(placed.result);
    // A row that was not placed has no fields to index, and a wrong result has already been
    // reported above.
    if (placed.result != PLACED || c.result != PLACED) continue;
    for (const auto &want : c.expect) EXPECT_EQ(placed.fields[want.first - 1], want.second) << c.what;
    // The call sign is field 5, and fields 1 to 7 are closed, so each takes exactly one field and
    // nothing typed further on can move it.
    EXPECT_EQ(placed.fields[EN_CALL - 1], "W4XYZ") << c.what;
  }
}

TEST(PlaceFields, HeaderAndAmateurRows) {
  uls_values header = {{HD_USI, "77"}, {HD_CALL, "K1ABC"}, {HD_STATUS, "A"}, {HD_SERVICE, "HA"},
                       {HD_GRANT, "01/15/2020"}, {HD_EXPIRY, "01/15/2030"}, {HD_ANSWERS, "N"},
                       {HD_CERTIFIER_FIRST_NAME, "ANN"}, {HD_CERTIFIER_LAST_NAME, "ROE"},
                       {HD_CERTIFIER_TITLE, "PRESIDENT"}, {HD_EFFECTIVE, "01/16/2020"}, {HD_LAST_ACTION, "01/16/2020"}};
  uls_values titled = header;
  // With the title cut at the bar, " TRUSTEE" would fall on field 36, which holds one character at
  // most, so only the title taking both pieces fits.
  titled[HD_CERTIFIER_TITLE] = "PRESIDENT | TRUSTEE";
  placed_row placed = place(hd_layout, uls_row("HD", HD_FIELDS, titled));
  ASSERT_EQ(placed.result, PLACED);
  EXPECT_EQ(placed.fields[HD_CERTIFIER_TITLE - 1], "PRESIDENT TRUSTEE");
  EXPECT_EQ(placed.fields[HD_EFFECTIVE - 1], "01/16/2020");
  EXPECT_EQ(placed.fields[HD_EXPIRY - 1], "01/15/2030");

  // A bar at the end of the title: nothing may take the empty field after
  // it, and the dates after it do not fit one place further on.
  uls_values dateless = header;
  dateless[HD_CERTIFIER_TITLE] = "PRESIDENT|";
  dateless[HD_EFFECTIVE] = "";
  // The title cannot end on the empty piece, and when it takes "PRESIDENT" alone the last action
  // date moves from field 44 to 45, the auction, which must be digits.
  EXPECT_EQ(place(hd_layout, uls_row("HD", HD_FIELDS, dateless)).result, PLACED_NONE);

  // The row has 61 fields for a layout of 59; the last two come after the layout and are dropped,
  // and the dates keep their places.
  placed = place(hd_layout, uls_row("HD", HD_FIELDS, header) + "|NEW|FIELDS");
  ASSERT_EQ(placed.result, PLACED);
  EXPECT_EQ(placed.fields[HD_EFFECTIVE - 1], "01/16/2020");

  uls_values amateur = {{AM_USI, "77"},  {AM_CALL, "K1ABC"}, {AM_CLASS, "E"},
                        {AM_GROUP, "D"}, {AM_REGION, "1"},   {AM_TRUSTEE_NAME, "ROE, ANN"}};
  // The bar adds an empty 19th field. The trustee name may not end on it, so it is left over after
  // the layout's 18.
  placed = place(am_layout, uls_row("AM", AM_FIELDS, amateur) + "|");
  ASSERT_EQ(placed.result, PLACED);
  EXPECT_EQ(placed.fields[AM_CLASS - 1], "E");
  amateur[AM_TRUSTEE_NAME] = "ROE | ANN";
  // Two placements fit: the name takes both pieces, or takes "ROE " and leaves " ANN" over after
  // the layout. The row counts as placed only as long as the trustee name is not among the fields
  // the build reads, because the two readings would differ there.
  EXPECT_EQ(place(am_layout, uls_row("AM", AM_FIELDS, amateur)).result, PLACED);
  amateur[AM_CLASS] = "E|X";  // the class itself split
  // "X" would pass as the group, but then "D" falls on the region, which must be digits.
  EXPECT_EQ(place(am_layout, uls_row("AM", AM_FIELDS, amateur)).result, PLACED_NONE);
}

TEST(PlaceFields, ShapesOfClosedFields) {
  struct shape_case {
    int shape;
    const char *text;
    int fits;
  };
  // Shapes test form, not meaning: 02/30/2019 fits although there is no such day, while 2/3/2019
  // fails because it is not ten characters long. A lone space is not a flag, though an empty field
  // is.
  const shape_case cases[] = {
      {SHAPE_CHAR, "", 1},           {SHAPE_CHAR, "P", 1},          {SHAPE_CHAR, "PQ", 0},
      {SHAPE_CHAR, " ", 0},          {SHAPE_DIGITS, "0123", 1},     {SHAPE_DIGITS, "12a", 0},
      {SHAPE_DATE, "02/30/2019", 1}, {SHAPE_DATE, "2019-02-03", 0}, {SHAPE_DATE, "2/3/2019", 0},
      {SHAPE_STATE, "NC", 1},        {SHAPE_STATE, "N1", 0},        {SHAPE_STATE, "NCA", 0},
      {SHAPE_ZIP, "28621", 1},       {SHAPE_ZIP, "286210428", 1},   {SHAPE_ZIP, "28621-0428", 1},
      {SHAPE_ZIP, "2862", 0},        {SHAPE_ZIP, "ELKIN", 0},       {SHAPE_FRN, "0001234567", 1},
      {SHAPE_FRN, "000123456", 0},   {SHAPE_ANY, "any | thing", 1}, {SHAPE_TEXT, " x ", 1},
  };
  for (const shape_case &c : cases) {
    field_span span = {c.text, strlen(c.text)};
    EXPECT_EQ(field_has_shape(c.shape, span), c.fits) << c.shape << " '" << c.text << "'";
  }
  // The tables cover every field of each layout.
  EXPECT_EQ(en_layout.shape[EN_STATE - 1], SHAPE_STATE);
  // The build checks how many letters a table has and that each is known, so two letters swapped
  // would get past it. These checks pin single fields to their shapes.
  EXPECT_EQ(en_layout.shape[EN_ZIP - 1], SHAPE_ZIP);
  EXPECT_EQ(en_layout.shape[EN_FRN - 1], SHAPE_FRN);
  EXPECT_EQ(en_layout.shape[EN_LINKED_USI - 1], SHAPE_DIGITS);
  EXPECT_EQ(hd_layout.shape[HD_EFFECTIVE - 1], SHAPE_DATE);
  EXPECT_EQ(hd_layout.shape[HD_AUCTION - 1], SHAPE_DIGITS);
  EXPECT_EQ(am_layout.shape[AM_CLASS - 1], SHAPE_CHAR);
  EXPECT_EQ(am_layout.shape[AM_FIELDS - 1], SHAPE_TEXT);
}

TEST(PlaceFields, ManyEmptyFieldsAndBarsEndInBoundedTime) {
  // Every empty field could take the bars: tens of thousands of ways, all
  // reading the same, and then some.
  std::string row = "EN|1|||W1AA|L|" + std::string(EN_FIELDS - 7 + PLACE_EXTRA_MAX, '|');
  // The row has 42 fields, exactly 12 too many, so it passes the limit on extra fields and
  // PLACED_TOO_MANY can only come from the bound on tries.
  placed_row placed = place(en_layout, row);
  EXPECT_EQ(placed.result, PLACED_TOO_MANY);
}
