// The functions a request can name, and the status a run that answered
// one ends with.
#ifndef VX_REQUEST_FUNCTION_NAME_H
#define VX_REQUEST_FUNCTION_NAME_H

#define FUNCTION_QTH "qth"
#define FUNCTION_TIME "time"

// Whole-name comparison folding only a-z; a missing name matches nothing.
int function_name_is(const char *name, const char *wanted);

// Whether `name` is one of the functions the program answers.
int is_function_name(const char *name);

// The exit status of a run that answered a request for `name`: 0 for the
// functions it has, 1 for any other. A run that transmitted anything has
// answered, and its status is decided before its closing wait begins, so
// a host that sees the port driver close (vxhost) knows it then without
// sitting through the wait.
int answered_status(const char *name);

#endif
