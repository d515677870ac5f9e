// Taking the rows of a source: each HD, EN and AM row read into its table,
// and each member checked for being the file it is named for.
#ifndef VX_TOOLS_VXDIR_FCC_ULS_TAKE_H
#define VX_TOOLS_VXDIR_FCC_ULS_TAKE_H

#include <time.h>

#include "tools/vxdir/uls_report.h"
#include "tools/vxdir/fcc/uls_fields.h"
#include "tools/vxdir/fcc/uls_row_read.h"
#include "tools/vxdir/uls_tables.h"

// How a member wrong as a whole is told from one with a few bad rows: it
// fails the build when more than half of its rows (two or more), or more
// than MEMBER_FAULTS_ALLOWED plus one in MEMBER_FAULTS_PER of them, cannot
// be read, or begin like rows of another record type. A small daily member
// with its one row damaged is read without it. The manual says the same.
enum { MEMBER_FAULTS_ALLOWED = 10, MEMBER_FAULTS_PER = 1000 };

struct take_state {
  Disk *disk;    // the sources are read from
  int progress;  // a line count on standard error while reading
  row_reader reader;
  row_report *report;
  row_tables *tables;
  uls_read_counts *counts;
  const uls_member *members;  // of the source being read, by kind
};

void take_start(take_state *state, Disk *disk, row_report *report, row_tables *tables, uls_read_counts *counts);

// The members of a source, each with its row handler, reading into `state`.
void take_members(uls_member *members, take_state *state);

// Reads one source into the tables. The weekly one must hold HD.dat,
// EN.dat and AM.dat, each with rows that can be read; a daily one at
// least one of them. Returns 1 and the time its newest member was written
// (0 when none says), or 0 after a message naming the source and member
// (and line, when one row stopped it).
int take_source(take_state *state, const char *path, int weekly, time_t *written);

#endif
