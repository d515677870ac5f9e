// `vxdir build-uls`: a directory file from the public licence database of
// the US amateur service: the weekly archive (or its extracted folder) and
// any daily archives of changes after it, applied in order.
//
// Rows join on the unique system identifier (USI) of a licence: HD is the
// licence, EN with entity type L its licensee, AM its operator class. A
// later row for the same USI and type replaces the earlier one. Each call
// sign gets the record of its active licence; when several USIs of a call
// are active, the one with the latest effective date (else grant date).
#ifndef VX_TOOLS_VXDIR_ULS_BUILD_H
#define VX_TOOLS_VXDIR_ULS_BUILD_H

#include <stdio.h>

#include "tools/vxdir/record_fill.h"

// Fields counted from 1, as the database's documentation counts them.
enum {
  HD_FIELDS = 59,  // in the current format; later formats add fields at the end
  HD_USI = 2,
  HD_CALL = 5,
  HD_STATUS = 6,
  HD_SERVICE = 7,
  HD_GRANT = 8,
  HD_EXPIRY = 9,
  HD_EFFECTIVE = 43,
  HD_FIELDS_READ = HD_EFFECTIVE,

  EN_FIELDS = 30,
  EN_USI = 2,
  EN_CALL = 5,
  EN_ENTITY_TYPE = 6,
  EN_ENTITY_NAME = 8,
  EN_FIRST_NAME = 9,
  EN_INITIAL = 10,
  EN_LAST_NAME = 11,
  EN_NAME_SUFFIX = 12,
  EN_STREET = 16,
  EN_CITY = 17,
  EN_STATE = 18,
  EN_ZIP = 19,
  EN_PO_BOX = 20,
  EN_FIELDS_READ = EN_PO_BOX,

  AM_FIELDS = 18,
  AM_USI = 2,
  AM_CALL = 5,
  AM_CLASS = 6,
  AM_FIELDS_READ = AM_CLASS,
};

// The record fields a licence fills, for counting those cut to width.
enum {
  CUT_LAST_NAME,
  CUT_NAME_SUFFIX,
  CUT_FIRST_NAME,
  CUT_INITIAL,
  CUT_STREET,
  CUT_CITY,
  CUT_STATE,
  CUT_ZIP,
  CUT_CLASS,
  CUT_CODE,
  CUT_COUNT
};

// Why a row was not read. Each such row leaves its licence out, when its
// USI can be read; a row whose USI cannot is only counted.
enum {
  FAULT_OTHER_TYPE,      // does not begin with its member's record type
  FAULT_FEW_FIELDS,      // fields missing beyond what joining lines mends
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
  MEND_PLACED,       // a '|' inside a field: the fields placed by their shapes
  MEND_EXTRA_UNREAD, // more fields than the layout, none among those read
  MEND_DATE,         // a grant or effective date that is not a date, read as none
  MEND_COUNT
};

enum { NOTES_SHOWN = 5, NOTE_MAX = 512 };

struct uls_summary {
  long hd_rows, en_rows, am_rows;  // rows read, daily archives included
  long contact_rows;               // EN rows of other entity types, not used
  long unreadable[FAULT_COUNT];    // rows not read, by cause
  long mended[MEND_COUNT];         // rows read, by what was mended
  long unreadable_total, mended_total;
  // The first few of each, "l_amat.zip: EN.dat line 7 (W1AW): ...".
  char unreadable_notes[NOTES_SHOWN][NOTE_MAX];
  char mended_notes[NOTES_SHOWN][NOTE_MAX];
  const char *report_path;         // where every one is listed, or null
  long licences;                   // distinct USIs with an HD row
  long written;
  long not_active_cancelled, not_active_expired, not_active_other;
  long no_entity, no_amateur;      // active, but no EN (type L) or no AM row
  long unreadable_licence;         // its latest HD, EN or AM row was not read
  long bad_call[CALL_FAULT_COUNT];
  long older_licence;              // another active USI of the call is newer
  long cut[CUT_COUNT];
};

// How a member wrong as a whole is told from one with a few bad rows: it
// fails the build when more than half of its rows (two or more), or more
// than MEMBER_FAULTS_ALLOWED plus one in MEMBER_FAULTS_PER of them, cannot
// be read. A small daily member with its one row damaged is read without
// it. The manual says the same.
enum { MEMBER_FAULTS_ALLOWED = 10, MEMBER_FAULTS_PER = 1000 };

struct uls_options {
  int strict;               // the first row not read stops the build
  const char *report_path;  // every row not read or mended, one a line; or null
};

// Forgets every row read and the options; tests build several times in
// one process.
void uls_reset();

// For the uls_read calls after it. Returns 1, or 0 after a message when the
// report cannot be opened.
int uls_set_options(const uls_options *options);

// Reads one source into the tables. The weekly one must hold HD.dat,
// EN.dat and AM.dat, each with rows that can be read; a daily one at
// least one of them. Returns 1, or 0 after a message naming the source and
// member (and line, when one row stopped it).
int uls_read(const char *path, int weekly);

// Joins the tables, picks a licence for each call and writes the sorted
// directory to `output_path`; closes the report. Returns 1, or 0 after a
// message.
int uls_write(const char *output_path);

// The counts of the last uls_read and uls_write.
const uls_summary *uls_counts();

void print_uls_summary(FILE *out, const uls_summary *summary);

// The command: the weekly source, `daily_count` daily sources after it,
// the output path; `options` may be null. Returns 1, or 0 after a message.
int build_from_uls(const char *weekly, const char *const *daily, int daily_count, const char *output_path,
                   const uls_options *options);

#endif
