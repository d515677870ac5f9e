// The session's side of the user's connection: lines read from standard
// input, the telnet timing marks answered at their place, and the clean
// close at the end.
#ifndef VX_TOOLS_VXHOST_SESSION_H
#define VX_TOOLS_VXHOST_SESSION_H

#include "tools/vxhost/session_line.h"

enum {
  SESSION_LINE,         // a line that holds anything
  SESSION_SILENT,       // no line within the idle time
  SESSION_HUNG_UP,      // the user's end closed (a line cut off by it included)
  SESSION_INTERRUPTED,  // telnet's IP or BRK, or a ^C
};

// Starts reading; each line must come within `idle_ms`.
void session_begin(long long idle_ms);

// The next line that holds anything, copied into `line`, or why there is none.
int session_next_line(char line[SESSION_LINE_MAX + 1]);

// Ends the user's connection with a clean close.
void end_session(void);

#endif
