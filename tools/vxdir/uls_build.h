// `vxdir build-uls`: a directory file from the public licence database of
// the US amateur service: the weekly archive (or its extracted folder) and
// any daily archives of changes after it, applied in order.
//
// Rows join on the unique system identifier (USI) of a licence: HD is the
// licence, EN with entity type L its licensee, AM its operator class. A
// later row for the same USI and type replaces the earlier one. Each call
// sign gets the record of its active licence; when several USIs of a call
// are active, the one with the latest effective date (else grant date).
//
// The build's steps, each a file of its own: reading a member's lines into
// rows (uls_input, uls_rows), reading a row (uls_row_read), taking HD, EN
// and AM rows into their tables (uls_take, uls_tables), telling what was
// skipped or mended (uls_report), and joining the tables and writing the
// records (uls_join). Its memory is bounded: the tables and the records go
// to temporary files beside the output in sorted runs (uls_runs).
#ifndef VX_TOOLS_VXDIR_ULS_BUILD_H
#define VX_TOOLS_VXDIR_ULS_BUILD_H

#include <stddef.h>
#include <stdio.h>

#include "tools/vxdir/record_fill.h"
#include "tools/vxdir/uls_fields.h"
#include "tools/vxdir/uls_report.h"
#include "tools/vxdir/uls_take.h"

// The memory one table, or the records, may fill before a sorted run of
// them goes to disk.
enum { ULS_SORT_MEMORY = 16 << 20 };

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

// Where the temporary files go: beside `output_path` (the directory to be
// built), or in the temporary folder when it is null (as after uls_reset).
// Forgets every row read.
void uls_set_output(const char *output_path);

// The bytes sorted in memory at a time (ULS_SORT_MEMORY after uls_reset);
// tests make it small to have many runs. Forgets every row read.
void uls_set_sort_memory(size_t bytes);

// Reads one source into the tables. The weekly one must hold HD.dat,
// EN.dat and AM.dat, each with rows that can be read; a daily one at
// least one of them. Returns 1, or 0 after a message naming the source and
// member (and line, when one row stopped it).
int uls_read(const char *path, int weekly);

// Joins the tables, picks a licence for each call and writes the sorted
// directory to `output_path`; closes the report. Returns 1, or 0 after a
// message.
int uls_write(const char *output_path);

// The text of the credit trailer uls_write ends the directory with, into
// `text`: "Listings from the FCC licence database of MM/DD/YYYY", the date
// (local time) the newest HD.dat, EN.dat or AM.dat member read was written
// as its archive or folder records it. Returns 1, or 0 with `text` empty
// when no member read says (a zip member written with no time holds the
// zip format's zero date, 01/01/1980); the directory then has no trailer.
int uls_credit_text(char *text, size_t size);

// The counts of the last uls_read and uls_write.
const uls_summary *uls_counts();

// The command: the weekly source, `daily_count` daily sources after it,
// the output path; `options` may be null. Returns 1, or 0 after a message.
int build_from_uls(const char *weekly, const char *const *daily, int daily_count, const char *output_path,
                   const uls_options *options);

#endif
