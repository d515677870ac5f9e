// `vxdir build-uls`: a directory file from the public licence database of
// the US amateur service: the weekly archive (or its extracted folder) and
// any daily archives of changes after it, applied in order; and with
// --canada, ISED's list of Canadian certificates beside them (ised/); with
// --places, the place data beside the directory (places/).
//
// Rows join on the unique system identifier (USI) of a licence: HD is the
// licence, EN with entity type L its licensee, AM its operator class. A
// later row for the same USI and type replaces the earlier one. Each call
// sign gets the record of its active licence; when several USIs of a call
// are active, the one with the latest effective date (else grant date).
//
// The build's steps, each a file of its own: reading a source's members
// and lines (source_read, line_split); the FCC's rows (fcc/: uls_input,
// uls_rows, uls_row_read, uls_take) into their tables (uls_tables); ISED's
// rows into records (ised/ised_list); telling what was skipped or
// recovered (uls_report); and joining the tables and writing the records
// with the Canadian ones (uls_join). Its memory is bounded by a budget
// (memory_budget).
// What fits it is never written but as the directory. What does not: the
// weekly's rows that came in USI order are let go and read again from the
// source as the join reads their table (uls_replay), and the rows out of
// order and the records go to temporary files beside the output in sorted
// runs (sorted_runs).
#ifndef VX_TOOLS_VXDIR_ULS_BUILD_H
#define VX_TOOLS_VXDIR_ULS_BUILD_H

#include <stddef.h>
#include <stdio.h>
#include <time.h>

#include <string>

#include "tools/vxdir/directory_output.h"
#include "tools/vxdir/disk.h"
#include "tools/vxdir/memory_budget.h"
#include "tools/vxdir/record_fill.h"
#include "tools/vxdir/fcc/uls_fields.h"
#include "tools/vxdir/uls_join.h"
#include "tools/vxdir/uls_report.h"
#include "tools/vxdir/uls_tables.h"
#include "tools/vxdir/fcc/uls_replay.h"
#include "tools/vxdir/fcc/uls_take.h"
#include "tools/vxdir/places/place_sources.h"

struct uls_options {
  int strict;               // the first row not read stops the build
  const char *report_path;  // every row not read or recovered, one a line; or null
  size_t sort_memory;       // the memory budget in bytes (--memory); 0: what the
                            // machine allows (memory_budget.h). Tests make it
                            // small to have many runs.
  const char *canada_path;  // ISED's amateur list (--canada), or null
  // The place data's sources (--places, once each), or none: without
  // them an old place data file beside the directory is removed.
  const char *places_paths[PLACE_SOURCES_MAX] = {};
  int places_count = 0;
  const char *const *white_pages_paths = nullptr;  // WP files (--white-pages), read in order
  int white_pages_count = 0;
};

// One build, from its start to its end: the counts, the report, the tables
// of rows read and the directory being written.
struct uls_build {
  Disk *disk;
  std::string output_path;  // the directory to be built; the temporary files go beside it
  size_t sort_memory;       // the budget's bytes
  memory_budget budget;     // and where it came from
  uls_summary summary;      // the counts of the uls_read and uls_write calls so far
  row_report report;
  row_tables tables;
  record_candidates candidates;  // the records to be sorted into the directory
  take_state take;
  take_replay replays[KIND_COUNT];  // the weekly's rows read again, when let go
  directory_output output;
  time_t newest;            // the newest member of the sources read; 0: none says
  time_t canada_written;    // when ISED's list was written; 0: none says
  int fcc_read;             // a source of the FCC's was read
  uint32_t white_pages_sequence;  // the white pages entries read so far
  int progress;             // a line count on standard error while reading
};

// Begins a build of `output_path` on `disk`; `options` may be null.
// Returns 1, or 0 after a message when the report cannot be opened (the
// build is then ended). A started build is ended by uls_end.
int uls_start(uls_build *build, Disk *disk, const char *output_path, const uls_options *options);

// Reads one source into the tables. The weekly one must hold HD.dat,
// EN.dat and AM.dat, each with rows that can be read; a daily one at
// least one of them. Returns 1, or 0 after a message naming the source and
// member (and line, when one row stopped it).
int uls_read(uls_build *build, const char *path, int weekly);

// Reads ISED's list (ised_list.h), after the FCC's sources. Returns 1, or
// 0 after a message.
int uls_read_canada(uls_build *build, const char *path);

// Reads a WP file (wp/wp_list.h), after the licence lists. Returns 1, or 0
// after a message.
int uls_read_white_pages(uls_build *build, const char *path);

// Joins the tables, picks a licence for each call and writes the sorted
// directory to the output path; closes the report. Returns 1, or 0 after a
// message; any old directory is then left as it was.
int uls_write(uls_build *build);

// Lets go of the build's files and memory; the counts stay.
void uls_end(uls_build *build);

// The text of the credit trailer uls_write ends the directory with, into
// `text`: "Listings from the FCC licence database of MM/DD/YYYY", the date
// (local time) the newest HD.dat, EN.dat or AM.dat member read was written
// as its archive or folder records it. Returns 1, or 0 with `text` empty
// when no member read says (a zip member written with no time holds the
// zip format's zero date, 01/01/1980); the directory then has no trailer.
// With ISED's list: "Listings from the FCC of MM/DD/YYYY and ISED's
// amateur list of MM/DD/YYYY" (73 characters), each date left out when nothing
// says it; there is always a trailer then, of the second version, which
// marks the records as Canadian or not (*flags).
// With white pages, the sources named together, "... and the white
// pages" after the licence lists (within 79 characters), or "Listings
// from the BBS white pages" alone; the trailer then also marks white
// pages entries.
int uls_credit_text(const uls_build *build, char *text, size_t size, int *flags);

// The command: the weekly source, `daily_count` daily sources after it,
// the output path; `options` may be null (options->canada_path adds ISED's
// list, options->white_pages_paths the white pages). With white pages the
// weekly may be null: a directory of them alone. Returns 1, or 0 after a
// message.
int build_from_uls(Disk *disk, const char *weekly, const char *const *daily, int daily_count,
                   const char *output_path, const uls_options *options);

// The same, with *canada_refused set to 1 when it failed because it
// refused ISED's list itself (ised_list.h says when) or a WP file
// (wp_list.h), else to 0.
int build_from_uls_told(Disk *disk, const char *weekly, const char *const *daily, int daily_count,
                        const char *output_path, const uls_options *options, int *canada_refused);

#endif
