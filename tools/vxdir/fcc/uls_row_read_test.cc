// Reading one row: its record type, enough fields, placed when a '|' was
// typed into one, a USI that is a number; and what a message says of each
// row that is not read, or is read other than as written.
#include "tools/vxdir/fcc/uls_row_read.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/licence_rows.h"

// One row and its outcome: `said` is compared with r.fault_text when the row is refused, and with
// the first recovery note when it is read.
struct row_case {
  const char *what;
  int kind;
  std::string row;
  int read;        // the row is read
  int fault;       // when it is not
  const char *said;  // the fault's text, or the recovery's note; "" for neither
};

// Takes each row through begin_row and read_fields as the member handlers do, with one case for
// each way out that the cases name.
TEST(UlsRowRead, RowsReadOrNotAndWhy) {
  const uls_values sound = {{EN_USI, "7"}, {EN_CALL, "W1AW"}, {EN_ENTITY_TYPE, "L"}, {EN_FIRST_NAME, "ANN"},
                            {EN_LAST_NAME, "ROE"}, {EN_ENTITY_NAME, "ROE, ANN"}, {EN_STATE, "MA"},
                            {EN_ZIP, "01102"}, {EN_FRN, "0001234567"}};
  uls_values piped = sound;
  piped[EN_STREET] = "1 A ST | B";
  uls_values piped_late = sound;
  piped_late[EN_PO_BOX + 1] = "ATTN | DESK";  // the attention line, after those read
  // begin_row still accepts this row, with usi_known 0; the fault comes at the end of read_fields.
  uls_values bad_usi = sound;
  bad_usi[EN_USI] = "7X";
  // Field 18 is among the 20 read, and its shape is tested only because the row is cut to 25 of 30
  // fields below.
  uls_values moved = sound;
  moved[EN_STATE] = "12 MAIN ST";
  const row_case cases[] = {
      {"a sound row", KIND_EN, uls_row("EN", EN_FIELDS, sound), 1, 0, ""},
      {"an older format, fewer fields after those read", KIND_EN, uls_row("EN", EN_FIELDS_READ, sound), 1, 0, ""},
      {"another record type", KIND_EN, uls_row("AM", AM_FIELDS, {{AM_USI, "7"}}), 0, FAULT_OTHER_TYPE,
       "does not begin with 'EN|': 'AM|7||||||||||||||||'"},
      {"fields missing", KIND_EN, uls_row("EN", 10, sound), 0, FAULT_FEW_FIELDS,
       "EN row has 10 fields, at least 20 expected"},
      {"short, and a field read out of shape", KIND_EN, uls_row("EN", 25, moved), 0, FAULT_SHORT_MOVED,
       "EN row has 25 fields, 30 expected, and field 18 '12 MAIN ST' is out of shape"},
      {"a '|' in the street", KIND_EN, uls_row("EN", EN_FIELDS, piped), 1, 0,
       "EN row has 31 fields, 30 expected: placed by the shapes of the fields"},
      {"a '|' after the fields read", KIND_EN, uls_row("EN", EN_FIELDS, piped_late), 1, 0,
       "EN row has 31 fields, 30 expected: none of those read moved"},
      {"a USI that is no number", KIND_EN, uls_row("EN", EN_FIELDS, bad_usi), 0, FAULT_USI,
       "USI '7X' is not a number"},
  };
  for (const row_case &c : cases) {
    // Counts and report are new for each case, so recovered_notes[0] can only come from this row.
    uls_read_counts counts = uls_read_counts();
    row_report report;
    ASSERT_EQ(report_start(&report, &counts, 0, nullptr), 1);
    row_reader reader;
    reader.report = &report;
    // The handler and its context stay null: the row is handed to the reader directly, which uses
    // only the member's source and shown names here.
    uls_member member = {"EN.dat", "EN", nullptr, nullptr, 1, "l_amat.zip", "EN.dat", {}, 0};
    row_in r;
    // read_fields needs the fields begin_row split, so it must not run when the type was refused.
    int read = begin_row(&reader, &r, &member, c.kind, c.row.data(), c.row.size(), 12) &&
               read_fields(&reader, &r, c.row.data());
    EXPECT_EQ(read, c.read) << c.what;
    if (!read) {
      // r.fault is set only on a refused row; after a successful read it holds nothing to compare.
      EXPECT_EQ(r.fault, c.fault) << c.what;
      EXPECT_STREQ(r.fault_text, c.said) << c.what;
    } else {
      EXPECT_EQ(r.usi, 7u) << c.what;
      EXPECT_STREQ(r.call, "W1AW") << c.what;
      // A field is a pointer and a length with no NUL after it, so the string is built from both.
      EXPECT_EQ(std::string(r.f[EN_FIRST_NAME - 1].text, r.f[EN_FIRST_NAME - 1].length), "ANN") << c.what;
      std::string recovered = counts.recovered_total ? counts.recovered_notes[0] : "";
      EXPECT_EQ(recovered, c.said[0] ? std::string("l_amat.zip: EN.dat line 12 (W1AW): ") + c.said : "") << c.what;
    }
    report_discard(&report);
  }
}

// An empty date is ok and packs to 0; a day the month lacks, another order or a one-digit month is
// not ok and packs to 0 too.
TEST(UlsRowRead, DatesReadOrNamedWithTheirField) {
  struct date_case {
    const char *text;
    int ok;
    int32_t packed;
  } cases[] = {
      {"", 1, 0},
      {"03/15/2045", 1, 20450315},
      {"02/29/2024", 1, 20240229},
      {"02/30/2030", 0, 0},
      {"2030-01-15", 0, 0},
      {"1/15/2030", 0, 0},
  };
  for (const date_case &c : cases) {
    std::string row = uls_row("HD", HD_FIELDS, {{HD_USI, "1"}, {HD_EXPIRY, c.text}});
    row_in r;
    // Only the fields are filled in, which is enough: read_date and date_fault look at nothing
    // else in r.
    r.count = split_fields(row.data(), row.size(), r.f, HD_FIELDS);
    date_read d;
    read_date(&r, HD_EXPIRY, "expiry date", &d);
    EXPECT_EQ(d.ok, c.ok) << c.text;
    EXPECT_EQ(d.packed, c.packed) << c.text;
    if (!c.ok) {
      char text[ROW_TEXT_MAX];
      date_fault(&r, &d, text, sizeof text);
      // The field is named by its number counted from 1, so HD_EXPIRY shows as 9 though it is
      // r.f[8].
      EXPECT_EQ(std::string(text), std::string("field 9 (expiry date) '") + c.text + "' is not a date MM/DD/YYYY");
    }
  }
}
