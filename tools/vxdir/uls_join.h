// Joining the tables into records and writing them in call key order. The
// tables are read in USI order, a licence at a time: its latest HD, EN and
// AM rows. Each active licence becomes a record, which goes with its call
// key and dates into sorted runs beside the output; the runs, merged, give
// the records in key order, the licence to keep first within one call.
#ifndef VX_TOOLS_VXDIR_ULS_JOIN_H
#define VX_TOOLS_VXDIR_ULS_JOIN_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "directory/name_index.h"
#include "directory/record.h"

#include "tools/vxdir/directory_output.h"
#include "tools/vxdir/uls_report.h"
#include "tools/vxdir/uls_tables.h"

// The records on their way to the directory, sorted in the tables' memory
// pool and, beyond it, in runs beside the output: the active licences'
// and the Canadian entries read before the join.
// A word of a Canadian club's name past the record's cut, for the name
// index, with the call and the line of the record it belongs to.
struct candidate_word {
  char key[CALL_KEY_LENGTH];
  uint32_t line;
  unsigned char word[NAME_ENTRY_LAST_WIDTH];  // folded, space filled
};

// The most such words a build keeps: ISED's clubs with names past 36
// characters are some hundreds; a list with more gets the first indexed.
enum { CANDIDATE_WORDS_MAX = 1 << 16 };

struct record_candidates {
  run_store store;
  spill_file file;
  std::vector<candidate_word> words;
};

// `beside` is the directory being built, on `disk`.
void candidates_start(record_candidates *candidates, row_tables *tables, Disk *disk, const char *beside);
void candidates_close(record_candidates *candidates);

// A Canadian record (directory/record.h), from line `line` of ISED's list;
// `cuts` has bit CANADA_CUT_x for each field cut to width. Returns 1, or 0
// after a message when a run could not be written.
int candidates_add_canadian(record_candidates *candidates, const unsigned char *record, long line, uint16_t cuts);

// A white pages record (directory/record.h), the `sequence`th entry read
// of the white pages: of two entries of one call the later is kept.
// Returns 1, or 0 after a message when a run could not be written.
int candidates_add_white_pages(record_candidates *candidates, const unsigned char *record, uint32_t sequence);

// Words of the name of the Canadian record added from line `line` that the
// record could not hold (`word_count` of NAME_ENTRY_LAST_WIDTH bytes): its
// name index entries take them too.
void candidates_add_words(record_candidates *candidates, const unsigned char *record, long line,
                          const unsigned char *words, int word_count);

// Writes the records to `output`, already open: the active licences'
// joined from the tables, and the Canadian ones added before. A call in
// both lists keeps its US record; the Canadian row is told to `report` and
// counted in `canada` (both null when there is no Canadian list). A call
// of the white pages in either list keeps that entry, and of two white
// pages entries the later is kept: the others are told to `report` and
// counted in `white_pages` (null when there are none). Closes the tables
// and the candidates. Returns 1, or 0 after a message.
int join_and_write(row_tables *tables, record_candidates *candidates, uls_join_counts *counts, row_report *report,
                   canada_counts *canada, white_pages_counts *white_pages, directory_output *output);
// The same for a build with no white pages.
int join_and_write(row_tables *tables, record_candidates *candidates, uls_join_counts *counts, row_report *report,
                   canada_counts *canada, directory_output *output);

#endif
