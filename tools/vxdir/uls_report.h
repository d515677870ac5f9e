// What the build tells of the rows it could not read or read other than
// as written: counted by cause for the summary, the first few named in it,
// every one listed in the --report file; under --strict the first one not
// read stops the build. And the summary itself.
#ifndef VX_TOOLS_VXDIR_ULS_REPORT_H
#define VX_TOOLS_VXDIR_ULS_REPORT_H

#include <stdio.h>

#include "tools/vxdir/record_fill.h"
#include "tools/vxdir/row_kinds.h"

// Why a row was not read. Each such row leaves its licence out, when its
// USI can be read; a row whose USI cannot is only counted.
enum {
  FAULT_OTHER_TYPE,      // does not begin with its member's record type
  FAULT_FEW_FIELDS,      // fields missing beyond what joining lines makes up
  FAULT_SHORT_MOVED,     // fewer fields than the layout, and one read out of shape
  FAULT_NOT_PLACED,      // more fields than the layout, no placement fits
  FAULT_SEVERAL_PLACED,  // more fields than the layout, placements disagree
  FAULT_TOO_MANY,        // more fields too many than a row may have
  FAULT_USI,             // the USI is not a number
  FAULT_EXPIRY,          // an expiry date that is not a date
  FAULT_COUNT
};

// Why a row was read other than as written.
enum {
  RECOVER_PLACED,       // a '|' inside a field: the fields placed by their shapes
  RECOVER_EXTRA_UNREAD, // more fields than the layout, none among those read
  RECOVER_DATE,         // a grant or effective date that is not a date, read as none
  RECOVER_COUNT
};

enum { NOTES_SHOWN = 5, NOTE_MAX = 512, MEMBER_NAME_MAX = 64, ROW_TEXT_MAX = 512 };

// Why a row of ISED's list is left out.
enum {
  CANADA_FIELDS,   // not the 18 fields of the list
  CANADA_CALL,     // a call sign that is none
  CANADA_IN_BOTH,  // the call is in the FCC's list too: its US entry is kept
  CANADA_TWICE,    // the call is on an earlier row of the list too
  CANADA_FAULT_COUNT
};

// The Canadian record fields a row fills, for counting those cut to width.
enum { CANADA_CUT_NAME, CANADA_CUT_STREET, CANADA_CUT_CITY, CANADA_CUT_PROVINCE, CANADA_CUT_POSTAL, CANADA_CUT_COUNT };

// What reading ISED's list counted, when the build was given one.
struct canada_counts {
  const char *path;                    // the list, or null: the build has none
  char member[MEMBER_NAME_MAX];        // the list's file, as the notes name it
  long rows;                           // read, the header not counted
  long left_out[CANADA_FAULT_COUNT];   // by cause
  long left_out_total;
  long written;                        // its entries in the directory
  int refused;                         // the build stopped at the list's own content
  long cut[CANADA_CUT_COUNT];
  // The first few rows left out, "amateur_delim.txt line 4711 (VE3XYZ): 17 fields".
  char notes[NOTES_SHOWN][NOTE_MAX];
};

// Why a white pages entry is left out.
enum {
  WP_NOT_A_CALL,       // a call that is not a call
  WP_DIGIT_PREFIX,     // a call whose prefix holds a digit, which the call key cannot hold
  WP_ONLY_CALL,        // nothing but its call
  WP_IN_LICENCE_LIST,  // the call is in the FCC's or ISED's list: that entry is kept
  WP_REPLACED,         // a later entry of the call is kept
  WP_FAULT_COUNT
};

// What reading the white pages counted, when the build was given any.
struct white_pages_counts {
  const char *path;                // the first file, or null: the build has none
  int files;
  long entries;                    // read
  long not_update_lines;           // lines of a file of update lines that are none
  long left_out[WP_FAULT_COUNT];   // by cause
  long left_out_total;
  long written;
  int refused;                     // the build stopped at a file's own content
  char notes[NOTES_SHOWN][NOTE_MAX];
};

// What reading the sources counted.
struct uls_read_counts {
  long hd_rows, en_rows, am_rows;  // rows read, daily archives included
  long contact_rows;               // EN rows of other entity types, not used
  long unreadable[FAULT_COUNT];    // rows not read, by cause
  long recovered[RECOVER_COUNT];   // rows read, by what was recovered
  long unreadable_total, recovered_total;
  // The first few of each, "l_amat.zip: EN.dat line 7 (W1AW): ...".
  char unreadable_notes[NOTES_SHOWN][NOTE_MAX];
  char recovered_notes[NOTES_SHOWN][NOTE_MAX];
  const char *report_path;         // where every one is listed, or null
};

// What joining the rows and writing the directory counted.
struct uls_join_counts {
  long licences;                   // distinct USIs with an HD row
  long written;
  long not_active_cancelled, not_active_expired, not_active_other;
  long no_entity, no_amateur;      // active, but no EN (type L) or no AM row
  long unreadable_licence;         // its latest HD, EN or AM row was not read
  long bad_call[CALL_FAULT_COUNT];
  long older_licence;              // another active USI of the call is newer
  long cut[CUT_COUNT];
};

struct uls_summary : uls_read_counts, uls_join_counts {
  int fcc_left_out;  // a build of other lists alone: no FCC counts to show
  canada_counts canada;
  white_pages_counts white_pages;
};

// The rows of one member of the source being read, for telling a member
// wrong as a whole from one with a few bad rows.
struct member_tally {
  long rows, unreadable;
  char name[MEMBER_NAME_MAX];  // as the source spells it
  char first_fault[NOTE_MAX];  // "line 1: does not begin with 'HD|': ..."
};

struct row_report {
  FILE *file;  // the --report file, or null
  int strict;
  uls_read_counts *counts;
  member_tally tallies[KIND_COUNT];  // of the source being read
};

// Where a row is, for its notes: "l_amat.zip: EN.dat line 7 (W1AW)";
// `call` is "" when the row has none.
struct row_place {
  const char *source;
  const char *member;  // as the source spells its name
  int kind;
  long line;
  const char *call;
};

// Opens the --report file when `path` is not null. Returns 1, or 0 after a
// message.
int report_start(row_report *report, uls_read_counts *counts, int strict, const char *path);

// Closes the report file, checking that all of it was written. Returns 1,
// or 0 after a message.
int report_finish(row_report *report);

// Closes the report file without a word (the build failed).
void report_discard(row_report *report);

// A row of the member (read or not) was begun.
void report_row_begun(row_report *report, int kind, const char *member_name);

// A row not read, `fault_text` saying why. Returns whether to go on: under
// --strict the first one stops the build with its message.
int skip_row(row_report *report, const row_place *place, int fault, const char *fault_text);

// A row read other than as written.
void recover_row(row_report *report, const row_place *place, int recovery, const char *text);

// A row of ISED's list left out, at `line`, its call `call` ("" for
// none), `text` saying why. Returns whether to go on: under --strict the
// first one read stops the build with its message (a call in both lists or
// twice is no fault of the row, and does not).
int leave_out_canadian(row_report *report, canada_counts *counts, long line, const char *call, int cause,
                       const char *text);

// A white pages entry left out, `where` naming it ("WP.cfg R17 (G4ABC)"),
// `text` saying why.
void leave_out_white_pages(row_report *report, white_pages_counts *counts, const char *where, int cause,
                           const char *text);

void print_uls_summary(FILE *out, const uls_summary *summary);

#endif
