#ifndef VX_DIRECTORY_QTH_H
#define VX_DIRECTORY_QTH_H

#include <stdint.h>

// The "qth" function: the whole argument list of the run; returns the exit status.
int run_qth(int argc, char **argv);

// One call sign as typed: fills `out` (output_buffer) with its answer and
// returns 1 when it was found.
int lookup_call(const char *call, char *out);

// The credit line for the open directory file, `file_length` bytes long,
// with record_count set from that length: the text of its credit trailer
// when the file ends in one, else the built-in line, into `out`
// (output_buffer). The tail is read, through the guarded read like every
// read of the directory, only when its length could be a trailer's: a file
// of whole records costs no read.
void format_credit_line(int64_t file_length, char *out);

#endif
