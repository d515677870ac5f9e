#ifndef VX_REQUEST_RUN_H
#define VX_REQUEST_RUN_H

#include <stdint.h>

#include "request/function_name.h"
#include "request/request_run.h"

class Platform;

// One whole request on `platform`, from the command line to the exit status.
int run_request(Platform *platform, int argc, char **argv);

// The end of every request that got past its request line, in one place:
// the log closed and, when the user was answered (`answered` 1), the
// closing wait; returns the exit status, 1 for a request that failed and
// `status` for one answered (answered_status(name), or what the answer
// decided for a function whose answer decides it).
int end_request(request_run *run, int answered, int status);

// The port argument as a signed decimal number (leading white space, one
// sign, digits), minus 1, cut to 8 bits.
int8_t port_index_from_argument(const char *text);


// The time text of `seconds` into `out` (TIME_TEXT_SIZE bytes).
enum { TIME_TEXT_SIZE = 40 };
void format_time_text(Platform *platform, int64_t seconds, char *out);

#endif
