// Reading one row of a member: what can be read of any row before its
// layout is (its record type, its fields as published, its call and USI),
// then enough fields, placed by their shapes when a '|' was typed into one
// of them, and a USI that is a number; and its dates.
#ifndef VX_TOOLS_VXDIR_FCC_ULS_ROW_READ_H
#define VX_TOOLS_VXDIR_FCC_ULS_ROW_READ_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "tools/vxdir/fcc/uls_input.h"
#include "tools/vxdir/fcc/uls_layout.h"
#include "tools/vxdir/fcc/uls_placement.h"
#include "tools/vxdir/uls_report.h"
#include "tools/vxdir/fcc/uls_text.h"

enum { CALL_TEXT_MAX = 12 };

// One row on its way in: where it is, what can be said of it before its
// fields are read, and its fields, as published or as placed.
struct row_in {
  const uls_member *member;  // being read
  int kind;
  long line;
  char call[CALL_TEXT_MAX];  // for notes: "" when the row has none
  uint64_t usi;
  int usi_known;
  int count;                 // fields, as published
  field_span f[LAYOUT_FIELDS_MAX + PLACE_EXTRA_MAX];
  int fault;                 // FAULT_x, when the row is not read
  char fault_text[ROW_TEXT_MAX];  // what is wrong, as a message says it
};

// What reading rows needs: where recovered rows are told, and room for a row
// as placed and for the placement search (one row is read at a time).
struct row_reader {
  row_report *report;
  std::string placed;
  place_search search;
};

// The row's place for its notes.
row_place place_of(const row_in *r);

// Begins reading a row of the member, one of `kind`. Returns 1, or 0 when
// it is of another record type (r->fault says so).
int begin_row(row_reader *reader, row_in *r, const uls_member *member, int kind, const char *row, size_t n,
              long line);

// The rest of the row's reading: enough fields, placed when there are
// more than the layout has (a recovered row is told to the report), and a
// USI. Returns 1, or 0 when the row is not read (r->fault says why).
int read_fields(row_reader *reader, row_in *r, const char *row);

// Sets r->fault for a USI that is not a number.
void usi_fault(row_in *r);

struct date_read {
  int number;        // the field
  const char *name;  // "expiry date"
  int32_t packed;    // YYYYMMDD, 0: none
  int ok;            // a date or empty
};

void read_date(const row_in *r, int number, const char *name, date_read *d);

// "field 9 (expiry date) 'x' is not a date MM/DD/YYYY" into text.
void date_fault(const row_in *r, const date_read *d, char *text, size_t size);

// A field as a message quotes it: every byte as ASCII, at most 40 of them.
const char *quoted(field_span field, char *out, size_t size);

#endif
