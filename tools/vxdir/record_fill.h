// Filling one directory record: the call split into its three fields, the
// text fields space-padded, the date as year and day of the year.
#ifndef VX_TOOLS_VXDIR_RECORD_FILL_H
#define VX_TOOLS_VXDIR_RECORD_FILL_H

#include <stddef.h>

#include "directory/record.h"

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

// Why a call sign cannot be split into the record's call fields.
enum call_fault {
  CALL_OK,
  CALL_EMPTY,
  CALL_CHARACTER,  // a byte other than a letter or a digit
  CALL_PREFIX,     // not one or two letters (or 2-9 and a letter) ahead of the district digit
  CALL_SUFFIX,     // nothing, or more than three characters, after the digit
  CALL_SHORT,      // three characters: the lookup refuses calls under four
  CALL_FAULT_COUNT
};

// A few words for a summary or a message, e.g. "more than three characters after the digit".
const char *call_fault_text(int fault);

struct call_parts {
  char prefix[3];  // one or two letters, or a digit 2-9 and a letter, upper case
  char digit;
  char suffix[4];  // one to three letters or digits, upper case
};

// Splits the first n bytes of `call`. Returns 1 and fills `parts`, else
// returns 0 with the reason in `*fault`.
int split_call(const char *call, size_t n, call_parts *parts, int *fault);

// The call text of `parts` ("KZ1XYZ") into `out` (at least 7 bytes).
void join_call(const call_parts *parts, char *out);

// Every byte a space, CR LF at the line end.
void record_blank(unsigned char *record);

// Copies n bytes of text into the field, padded with spaces. Returns 1 when
// it fit, 0 when it was cut to the field's width.
int put_field(unsigned char *record, record_field field, const char *text, size_t n);

// The prefix right-aligned (a single letter as space and letter), the
// digit, the suffix left-aligned.
void put_call(unsigned char *record, const call_parts *parts);

// The year modulo 100 in two digits and the day of the year in three.
// A date that does not exist leaves the date fields blank and returns 0.
int put_date(unsigned char *record, int year, int month, int day);

#endif
