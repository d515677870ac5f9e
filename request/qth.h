// The "qth" function: each call sign of the request looked up in the
// directory, answered on the user's port and logged.
#ifndef VX_REQUEST_QTH_H
#define VX_REQUEST_QTH_H

#include <stddef.h>

struct lookup;
struct request_run;

// The "qth" function, for the whole argument list of the run: answers each
// call sign and logs its result. Returns 1 when the user was answered, 0
// when the request failed (the reason logged); either way the caller ends
// the run (end_request), closing the log.
int run_qth(request_run *run, int argc, char **argv);

// Opens the directory file the configuration names and starts `directory`
// on it, every read guarded as configured. Returns 0 when it cannot be
// opened: the failure is logged (and told to the system log), nothing sent.
int open_request_directory(request_run *run, lookup *directory);

// One call sign as typed: fills `out` (`out_size` bytes) with its answer
// and returns 1 when it was found.
int lookup_call(lookup *directory, const char *call, char *out, size_t out_size);

// When a call of these lookups was found, the credit line owed after the
// answers into `out` (`out_size` bytes), returning 1: the text of the
// directory's credit trailer when the file ends in one, else the built-in
// line. Returns 0, `out` untouched, when nothing was found.
int format_credit_line(const lookup *directory, char *out, size_t out_size);

#endif
