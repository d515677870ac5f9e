// The request log: one text file per port, opened for appending for the
// whole run. Each line goes to the file as one append.
#ifndef VX_REQUEST_REQUEST_LOG_H
#define VX_REQUEST_REQUEST_LOG_H

// Builds the port's log name into `name` (LOG_NAME_MAX + 1 bytes). Returns
// 0 when the name does not fit.
int make_log_name(const char *prefix, int port_number, char *name);

// Opens the log; a log that cannot be opened (or whose name does not fit)
// leaves the run without one, and the writes below then do nothing.
void log_open(const char *name);
// Appends the texts, joined, as one write. Returns 1 when it reached the file.
int log_write(const char *const *texts, int count);
int log_write_text(const char *text);

// What a user typed, made safe for a line of the log: a text without
// control bytes is returned as it is, whole; otherwise every byte below
// 20h and every byte 7Fh-9Fh becomes "\xNN" in `buffer` (LOG_ESCAPED_SIZE
// bytes), so that no user can end a log line early, forge another run's
// line, or send a control sequence to the terminal of a sysop reading the
// log. Such a text is cut, ending "...", when its escaped form would not
// fit.
enum { LOG_ESCAPED_SIZE = 1024 };
const char *log_user_text(const char *text, char *buffer);
void log_close();
int log_is_open();

#endif
