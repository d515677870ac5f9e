// The session's side of the user's connection: lines read from standard
// input, the telnet timing marks answered at their place, and the clean
// close at the end.
#ifndef VX_TOOLS_VXHOST_SESSION_H
#define VX_TOOLS_VXHOST_SESSION_H

#include <stddef.h>

#include "tools/vxhost/output.h"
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
  // When the last text went to the user, and whether they had typed on
  // by then (session_note_sent).
  long long sent_ms;
  int typed_ahead;
  // What came from the user and is not yet part of a line.
  unsigned char input[512];
  size_t input_used, input_next;
};

// Starts reading; every line the session reads must come within
// `limit_ms` of now.
void session_begin(struct session *s, long long limit_ms);

// The next line that holds anything, copied into `line`, or why there is
// none; the timing marks asked for meanwhile are answered through `out`.
int session_next_line(struct session *s, struct output *out, char line[SESSION_LINE_MAX + 1]);

// Gives the session `limit_ms` from now for its next line.
void session_renew_deadline(struct session *s, long long limit_ms);

// Notes that text went to the user just now, and whether anything the
// user typed was waiting by then (a line typed before they could have
// read it).
void session_note_sent(struct session *s);

// For a node that relays the user and drops what it has not yet passed
// on when it sees the close (LinBPQ): the close waits until HOLD_MS after
// the last text sent, or until the user's side closes first. `always`
// 0: only when the user typed on before that text was sent, since a line
// that came after it was typed by a user who had read it.
void session_hold(struct session *s, int always);

// Ends the user's connection with a clean close: our side shut for
// writing, and what the user still sends read and dropped, after an
// answer (`answered`) until they close or a few seconds pass.
void end_session(struct session *s, struct output *out, int answered);

#endif
