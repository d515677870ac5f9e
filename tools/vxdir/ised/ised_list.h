// ISED's list of Canadian amateur radio operator certificates, as it is
// published: amateur_delim.zip, or the amateur_delim.txt it holds. UTF-8,
// CRLF line ends, one header line, then one certificate a line of 18
// fields separated by ';', never quoted (a '"' is text). There are no
// dates: certificates do not expire.
//
// Each row becomes a Canadian record (directory/record.h): a person under
// the given names and surname and the person's address; a club (a row with
// a club name) under the club's name and address, not its trustee's. Names
// and places keep ISED's case; accented letters become their base letters,
// as the FCC's rows do.
#ifndef VX_TOOLS_VXDIR_ISED_ISED_LIST_H
#define VX_TOOLS_VXDIR_ISED_ISED_LIST_H

#include <stddef.h>
#include <time.h>

#include "tools/vxdir/disk.h"
#include "tools/vxdir/uls_join.h"
#include "tools/vxdir/uls_report.h"

// The fields, counted from 0, and the header line that names them.
enum {
  ISED_CALL,
  ISED_FIRST_NAME,
  ISED_SURNAME,
  ISED_ADDRESS,
  ISED_CITY,
  ISED_PROVINCE,
  ISED_POSTAL_CODE,
  ISED_QUALIFICATION_A,  // Basic
  ISED_QUALIFICATION_B,  // Morse code, 5 wpm
  ISED_QUALIFICATION_C,  // Morse code, 12 wpm
  ISED_QUALIFICATION_D,  // Advanced
  ISED_QUALIFICATION_E,  // Basic with Honours
  ISED_CLUB_NAME,
  ISED_CLUB_NAME_2,      // a second line: often "c/o" and a person
  ISED_CLUB_ADDRESS,
  ISED_CLUB_CITY,
  ISED_CLUB_PROVINCE,
  ISED_CLUB_POSTAL_CODE,
  ISED_FIELDS
};

// The most columns a header may have: the fields read and any ISED adds.
enum { ISED_COLUMNS_MAX = 64 };

#define ISED_MEMBER "amateur_delim.txt"

// The header as published, field by field.
extern const char *const ised_header[ISED_FIELDS];

// Reads the list at `path` (the zip, its extracted text file, or a folder
// holding that file) on `disk`: every row into `candidates` as a Canadian
// record, the rows left out told to `report` and counted in `counts`; with
// `progress` a line count on standard error.
// The fields are found by the header's names, in any order, beside
// columns not read; a row must have as many fields as the header.
// Returns 1 and the time the list was written (the zip member's, or the
// file's), or 0 after a message: a source that cannot be read, or one
// refused (counts->refused set) as no list to build from: a header that
// lacks a field read, no certificates, most rows unreadable, or a row that
// stops the build under --strict.
int read_ised_list(Disk *disk, const char *path, row_report *report, canada_counts *counts,
                   record_candidates *candidates, int progress, time_t *written);

// One field of a row as the directory holds it, into `out` (out_size
// bytes, zero-terminated): UTF-8 folded to ASCII (a byte that is not UTF-8
// read as Windows-1252), the entity "&#x27;" as an apostrophe, spaces at
// both ends dropped. Returns its length; *cut says whether it was cut to
// the buffer.
size_t ised_field_text(const char *text, size_t n, char *out, size_t out_size, int *cut);

#endif
