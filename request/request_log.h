// The request log: one text file per port, opened for appending for the
// whole run. Each line goes to the file as one append.
#ifndef VX_REQUEST_REQUEST_LOG_H
#define VX_REQUEST_REQUEST_LOG_H

#include "request/config.h"

// Builds the port's log name into `name` (LOG_NAME_MAX + 1 bytes). Returns
// 0 when the name does not fit.
int make_log_name(const char *prefix, int port_number, char *name);
// The reason the system log is given (Platform::report_failure, after
// REPORT_LOG_OPEN and the prefix) when the name does not fit.
#define REPORT_LOG_NAME_TOO_LONG "a log name made from this prefix would be over " LOG_NAME_MAX_TEXT " characters"

class Platform;

// The port's log for the run: the open file, or -1 when the run has none.
struct request_log {
  Platform *platform;
  int file;
  // Its name, for the system log should an append fail: the caller's
  // buffer, which lives for the whole run.
  const char *name;
  int append_failure_told;
};

// Opens the log named `name` on `platform`; a log that cannot be opened
// leaves the run without one, and the writes below then do nothing.
void log_open(request_log *log, Platform *platform, const char *name);
// A run without a log (its name did not fit).
void log_none(request_log *log, Platform *platform);
// Appends the texts, joined, as one write. Returns 1 when it reached the file.
int log_write(request_log *log, const char *const *texts, int count);
int log_write_text(request_log *log, const char *text);

// What a user typed, made safe for a line of the log: a text without
// control bytes is returned as it is, whole; otherwise every byte below
// 20h and every byte 7Fh-9Fh becomes "\xNN" in `buffer` (LOG_ESCAPED_SIZE
// bytes), so that no user can end a log line early, forge another run's
// line, or send a control sequence to the terminal of a sysop reading the
// log. Such a text is cut, ending "...", when its escaped form would not
// fit.
enum { LOG_ESCAPED_SIZE = 1024 };
const char *log_user_text(const char *text, char *buffer);
void log_close(request_log *log);
int log_is_open(const request_log *log);

#endif
