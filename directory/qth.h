#ifndef VX_DIRECTORY_QTH_H
#define VX_DIRECTORY_QTH_H

#include <stdint.h>

struct Config;

// The "qth" function, for the whole argument list of the run: answers each
// call sign and logs its result. Returns 1 when the user was answered, 0
// when the request failed (the reason logged); either way the caller ends
// the run (end_request), closing the log.
int run_qth(int argc, char **argv);

// The one place that sets what the lookups of a request read: `settings`
// become the configuration that guards every read of the directory, the
// open directory file `file`, `file_length` bytes long, becomes the one
// searched, with record_count from that length, and no call is found yet.
void prepare_lookup(const Config *settings, int file, int64_t file_length);

// One call sign as typed: fills output_buffer with its answer and returns
// 1 when it was found.
int lookup_call(const char *call);

// When a call of these lookups was found, the credit line owed after the
// answers into output_buffer, returning 1: the text of the directory's
// credit trailer when the file ends in one, else the built-in line. The
// tail is read, through the guarded read like every read of the
// directory, only when its length could be a trailer's: a file of whole
// records costs no read. Returns 0, output_buffer untouched, when nothing
// was found.
int format_credit_line();

// Closes the directory file the lookups read.
void end_lookup();

#endif
