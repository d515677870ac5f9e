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
void log_close();
int log_is_open();

#endif
