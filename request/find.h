// The "find" function: the entries whose calls match a half-heard call, or
// whose names match a name, answered on the user's port and logged.
#ifndef VX_REQUEST_FIND_H
#define VX_REQUEST_FIND_H

struct request_run;

enum {
  // The longest word find takes: a name of 20 letters, each of them
  // accented (two bytes in UTF-8).
  FIND_WORD_MAX = 40,
};

// The "find" function, for the whole argument list of the run. Returns 1
// when the user was answered, with `*status` the exit status the answer
// decides (0 when anything matched, else 1); 0 when the request failed
// (the reason logged). Either way the caller ends the run (end_request).
int run_find(request_run *run, int argc, char **argv, int *status);

#endif
