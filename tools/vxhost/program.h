// Starting vxqth with its port driver on a pipe, relaying what it
// transmits to the user, and knowing how it ended: the same for every mode.
#ifndef VX_TOOLS_VXHOST_PROGRAM_H
#define VX_TOOLS_VXHOST_PROGRAM_H

#include <stddef.h>
#include <sys/types.h>

#include "tools/vxhost/output.h"
#include "tools/vxhost/request.h"

enum { CONSOLE_LINE_MAX = 200 };

struct program {
  struct output *out;  // where the answer and our messages go
  pid_t pid;
  int driver;   // our end of its port driver
  int console;  // our end of its local console (its standard output and error)
  int pass_console;  // the console goes on to our standard error
  int trace;    // every driver call, decoded, to standard error (--trace)
  // The start of what the program said on its console.
  char console_line[CONSOLE_LINE_MAX + 1];
  size_t console_line_used;
  int console_line_done;
};

// Starts the program, in a session of its own; its console is passed on
// to our standard error when `pass_console` is set, else only kept, and
// its driver calls traced when `trace` is; what it transmits, and what we
// say of it, go through `out`. Returns 1, or 0 with a message.
int start_program(const char *path, const struct request *q, int pass_console, int trace, struct output *out,
                  struct program *p);

// Reads the driver's records until the program closes its end, passing
// the transmitted characters on to the user. Returns how many there were.
size_t relay(struct program *p);

// How the program ended, once its driver has closed: its exit status as
// ours (128 + N for a signal), or -1 when it cannot be had. A program that
// answered is not waited for, unless its status is wanted (`status_wanted`)
// and its answer, not its function, decides it (a find).
int program_outcome(struct program *p, const char *path, size_t transmitted, const char *function,
                    int status_wanted);

// The first line the program wrote on its console (no line end), "" when
// none: why a program that answered nothing failed.
const char *program_console_line(const struct program *p);

#endif
