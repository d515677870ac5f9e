// The field layouts of the licence database's HD, EN and AM rows, and the
// shapes of their fields, by which the fields of a row that has more of
// them than its layout are placed (uls_placement.h).
//
// Licensees type a '|' into a name or a street now and then, and the
// database writes it out unescaped: the row then has a field too many for
// each one, and every field after it has moved. Such a row is read only
// when its fields can be placed with certainty. Each field of a layout has
// a shape: free text (names, street, city), which may hold a stray '|', or
// a closed field, which never does and may have to look like a date, a
// state, a ZIP code, a registration number or one character. A placement
// gives each layout field a run of the row's fields (one, unless it is free
// text), in order, any fields left over belonging after the layout's last
// (a newer format adds fields at the end). It fits when
//   - every closed field has its shape;
//   - a run begins and ends with text, or is all empty (a stray empty
//     field);
//   - for an individual in an EN row, the entity name, letters and digits
//     only, begins with the last name and the first name, as the
//     database writes it ("COOPER, RAYMOND P"), and with the middle
//     initial next when it goes on.
#ifndef VX_TOOLS_VXDIR_FCC_ULS_LAYOUT_H
#define VX_TOOLS_VXDIR_FCC_ULS_LAYOUT_H

#include <stddef.h>

#include <string>

#include "tools/vxdir/fcc/uls_text.h"

enum field_shape {
  SHAPE_ANY,     // closed, any text
  SHAPE_TEXT,    // free text: the one kind of field a stray '|' lands in
  SHAPE_CHAR,    // empty or one character (a flag, a code, an initial)
  SHAPE_SUFFIX,  // empty or up to four characters, no space ("JR", "III")
  SHAPE_PHONE,   // empty or digits and ()-+. x
  SHAPE_EMAIL,   // empty or holding an @, no space
  SHAPE_DIGITS,  // empty or digits only
  SHAPE_DATE,    // empty or NN/NN/NNNN
  SHAPE_STATE,   // empty or two letters
  SHAPE_ZIP,     // empty, or five or nine digits, or NNNNN-NNNN
  SHAPE_FRN,     // empty or ten digits
};

enum {
  LAYOUT_FIELDS_MAX = 64,
  // Fields too many that a row may have and still be placed: each is a
  // '|' typed into a field, and a row with more is damaged beyond reading.
  PLACE_EXTRA_MAX = 12,
};

struct row_layout {
  char type[3];               // "EN"
  int fields;                 // in the current format
  int fields_read;            // the build reads fields 1 to this one
  unsigned char shape[LAYOUT_FIELDS_MAX];  // by field number - 1
  // EN: the fields of an individual's name, counted from 1; 0 elsewhere.
  int entity_name, first_name, initial, last_name;
};

extern const row_layout hd_layout, en_layout, am_layout;

// Whether a closed field's text has the shape (free text always has).
int field_has_shape(int shape, field_span field);

// The layout of a kind of row (KIND_x).
const row_layout *layout_of(int kind);

#endif
