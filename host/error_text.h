// The text that names a file call's failure (errno) in the system log.
// vxqth is linked against musl, whose strerror words some failures
// differently from glibc's ("I/O error" for "Input/output error"); the
// failures a file call meets keep glibc's words, the ones the log said
// before and a sysop's log watch may look for.
#ifndef VX_HOST_ERROR_TEXT_H
#define VX_HOST_ERROR_TEXT_H

// Never null; strerror's text for a failure the table does not hold.
const char *error_text(int error);

#endif
