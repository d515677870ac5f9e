// Placing the fields of a row that has more of them than its layout, by
// the shapes of its fields (uls_layout.h): a '|' typed into a name or a
// street gives the row a field too many, and moves every field after it.
//
// The row is read when every placement that fits gives the fields the
// build reads the same text. When they disagree, a bar typed between words
// ("1111 HWY 75 | PO BOX 428") is taken for text rather than one with no
// space beside it: placements that take a spaced bar for a separator while
// taking an unspaced one for text are set aside, and the row is read when
// those left agree. When none fits, or those left disagree, the row is not
// read.
#ifndef VX_TOOLS_VXDIR_FCC_ULS_PLACEMENT_H
#define VX_TOOLS_VXDIR_FCC_ULS_PLACEMENT_H

#include <string>

#include "tools/vxdir/fcc/uls_layout.h"

// The search for placements. Layout field i is given the row's fields
// start[i] to start[i] + width[i] - 1. The fields the build reads are
// tried every way that fits; for the rest only whether some way fits
// matters, which is remembered per (field, fields taken so far, marks).
//
// A bar typed between words has a space beside it ("HWY 75 | PO BOX"); a
// bar the database wrote between two fields seldom has. When placements
// disagree, the search runs again without those that take a spaced bar
// for a separator while taking an unspaced one for text. The marks carry
// what a placement has done so far: bit 1, taken an unspaced bar for
// text; bit 2, taken a spaced bar for a separator.
enum { MARK_UNSPACED_TEXT = 1, MARK_SPACED_SEPARATOR = 2, MARKS = 4 };

struct place_search {
  const row_layout *layout;
  const field_span *fields;
  int count;
  int extra;            // count - layout->fields
  int prefer_spaced;    // the second run
  int start[LAYOUT_FIELDS_MAX];
  int width[LAYOUT_FIELDS_MAX];
  signed char tail[LAYOUT_FIELDS_MAX + 1][PLACE_EXTRA_MAX + 1][MARKS];  // -1 not yet known
  int found;             // distinct readings, 0 to 2
  std::string first;     // the read fields of the first reading
  std::string reading;   // scratch
  int first_width[LAYOUT_FIELDS_MAX];
  int first_marks;
  long work;             // placements of one field tried, against PLACE_WORK_MAX
};

enum placement {
  PLACED,           // one reading: *out holds it
  PLACED_NONE,      // no placement fits
  PLACED_SEVERAL,   // placements fit that read the fields differently
  PLACED_TOO_MANY,  // more than PLACE_EXTRA_MAX fields too many, or too
                    // many ways to try
};

// For a row of `count` fields (more than layout->fields), split into
// `fields` (at least min(count, layout->fields + PLACE_EXTRA_MAX) spans).
// On PLACED, *out is the row rebuilt with exactly layout->fields fields: a
// field that took several of the row's fields holds their text with each
// '|' as a space (none doubled), and what came after the layout's last
// field is left out.
// `scratch` is the search's room (one row is placed at a time with it).
int place_fields(place_search *scratch, const row_layout *layout, const field_span *fields, int count,
                 std::string *out);

// A few words for a summary ("no placement of them fits").
const char *placement_text(int result);

#endif
