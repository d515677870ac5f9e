// The functions a request can name, and the status a run that answered
// one ends with.
#ifndef VX_REQUEST_FUNCTION_NAME_H
#define VX_REQUEST_FUNCTION_NAME_H

#define FUNCTION_QTH "qth"
#define FUNCTION_TIME "time"
#define FUNCTION_FIND "find"
#define FUNCTION_GRID "grid"

// Whole-name comparison folding only a-z; a missing name matches nothing.
int function_name_is(const char *name, const char *wanted);

// Whether `name` is one of the functions the program answers.
int is_function_name(const char *name);

// The exit status of a run that answered a request for `name`: 0 for qth
// and time, 1 for a name the program does not have. A run that
// transmitted anything has answered, and its status is decided before its
// closing wait begins, so a host that sees the port driver close (vxhost)
// knows it then without sitting through the wait.
int answered_status(const char *name);

// Whether the answer, not the name, decides the status of an answered
// run: find ends with 1 when nothing matched, grid when no call got a
// locator. A host that needs the status
// waits for such a run's end.
int answer_decides_status(const char *name);

#endif
