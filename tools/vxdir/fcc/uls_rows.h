// Rows of one member file of the licence database, put back together from
// physical lines. A free-text field sometimes holds a line break, which
// splits its row over several lines: the lines that follow a row are
// joined to it (the break becomes a space) until a line begins a row,
// that is begins with the member's record type, '|', a USI (digits) and
// '|' ("EN|12345|" in EN.dat). Whatever else a line begins with, it goes on
// the row before it.
#ifndef VX_TOOLS_VXDIR_FCC_ULS_ROWS_H
#define VX_TOOLS_VXDIR_FCC_ULS_ROWS_H

#include <stddef.h>

#include <string>

// Gets each row, without its line end, and the number of the physical line
// it starts on. Returns 1 to go on, 0 to stop the reading.
typedef int (*row_handler)(void *context, const char *row, size_t n, long line);

enum { ROW_PARTS_MAX = 16 };  // physical lines one row may span

// The lines of a member by the record type they begin with, for telling a
// member that is the wrong file as a whole: rows of its own type, and
// lines that begin like a row of another type ("AM|12345|" in EN.dat).
enum { LINE_START_SHOWN = 40 };
struct line_tally {
  long own_rows;
  long other_type_lines;
  long first_other_line;                 // its line number, 0 for none
  char first_other[LINE_START_SHOWN];    // its first bytes, as they are
  unsigned first_other_length;
};

struct line_gatherer {
  char type[4];      // "HD|": how every row of the member begins
  row_handler handler;
  void *context;
  long line_number;  // physical lines seen
  std::string pending;
  long pending_line;
  int pending_parts;   // lines taken, blank ones too
  int pending_blanks;  // blank lines after the last one joined
  line_tally tally;
};

// Whether a line begins like a row of some record type: two capitals,
// '|', digits, '|' ("AM|12345|").
int begins_typed_row(const char *line, size_t n);

// `type` is the two-letter record type of the member ("HD").
void gather_start(line_gatherer *gatherer, const char *type, row_handler handler, void *context);

// One physical line without its LF; a CR before the LF is dropped here.
// Blank lines between rows are skipped. Returns 0 when the handler stopped.
int gather_line(line_gatherer *gatherer, const char *line, size_t n);

// The end of the member: hands over a row still waiting for its lines.
int gather_finish(line_gatherer *gatherer);

#endif
