// One match of several, as `find` lists it: the call, two spaces, the
// name, the city and the state, at most MATCH_LINE_MAX characters.
#ifndef VX_DIRECTORY_MATCH_LINE_H
#define VX_DIRECTORY_MATCH_LINE_H

#include <stddef.h>

struct lookup;

enum { MATCH_LINE_MAX = 79 };

// The line of the record whose bytes are `record` (RECORD_SIZE bytes,
// those not delivered blanked) into `out` (`out_size` bytes), with its
// line end: 'W1ABC  JOHN Q. PUBLIC, SPRINGFIELD, MA', or for a Canadian
// record its one name and its province: 'VE3ABC  Jean Tremblay, Ottawa, ON'.
// A field that is blank is left out with its comma. The directory's
// trailer must have been read (read_trailer_once).
void format_match_line(const lookup *directory, const unsigned char *record, char *out, size_t out_size);

#endif
