// The session's side of the user's connection: lines read from standard
// input, the telnet timing marks answered at their place, and the clean
// close at the end.
#ifndef VX_TOOLS_VXHOST_SESSION_H
#define VX_TOOLS_VXHOST_SESSION_H

#include <stddef.h>

#include "tools/vxhost/session_line.h"

enum {
  SESSION_LINE,         // a line that holds anything
  SESSION_SILENT,       // the session's deadline passed without the line
  SESSION_HUNG_UP,      // the user's end closed (a line cut off by it included)
  SESSION_INTERRUPTED,  // telnet's IP or BRK, or a ^C
};

// One user's connection, from its first byte to its close.
struct session {
  struct line_reader reader;
  // When the request must be in, on the monotonic clock: blank lines and
  // telnet's negotiation do not move it, so nobody holds a host's slot
  // for nothing.
  long long deadline_ms;
  // An interrupt came, and the timing mark telnet sends with it has not.
  int mark_owed;
  // What came from the user and is not yet part of a line.
  unsigned char input[512];
  size_t input_used, input_next;
};

// Starts reading; every line the session reads must come within
// `limit_ms` of now.
void session_begin(struct session *s, long long limit_ms);

// The next line that holds anything, copied into `line`, or why there is none.
int session_next_line(struct session *s, char line[SESSION_LINE_MAX + 1]);

// Ends the user's connection with a clean close; after an answer
// (`answered`), a socket is held open a while first.
void end_session(struct session *s, int answered);

#endif
