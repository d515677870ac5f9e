#ifndef VX_DIRECTORY_QTH_H
#define VX_DIRECTORY_QTH_H

// The "qth" function: the whole argument list of the run; returns the exit status.
int run_qth(int argc, char **argv);

// One call sign as typed: fills `out` (output_buffer) with its answer and
// returns 1 when it was found.
int lookup_call(const char *call, char *out);

#endif
