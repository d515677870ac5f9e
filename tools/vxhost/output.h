// Where what vxhost says goes: text for the user on standard output, each
// carriage return sent as the line end the host wants, and messages for
// whoever runs the host, on standard error or, when standard error is the
// user's stream (a host that hands one socket or one pipe to all three
// standard descriptors), in syslog, so that none lands in an answer.
#ifndef VX_TOOLS_VXHOST_OUTPUT_H
#define VX_TOOLS_VXHOST_OUTPUT_H

#include <stddef.h>

#include "host/write_all.h"

enum { EOL_CR, EOL_LF, EOL_CRLF };
enum { MESSAGE_SIZE = 512 };

// What vxhost itself tells the user; '\r' is a line end, sent as --eol says.
#define SESSION_PROMPT "QTH lookup: qth CALL [CALL...], find CALL-PATTERN or NAME, or time\r"
// The prompt of a session that stays until the user leaves (--until-bye).
#define STAYING_PROMPT "QTH lookup: qth CALL [CALL...], find CALL-PATTERN or NAME, time, or B to leave\r"
// What a session's user may type, for HELP at its prompt: the prompt's
// words, each with an example.
#define SESSION_HELP                                                  \
  "qth CALL [CALL...]  each call's listing: qth W1XZ N2QZ\r"           \
  "find CALL-PATTERN   calls that match, ? one character, * a run: "  \
  "find W1AB?\r"                                                      \
  "find NAME [FIRST]   by last name and a first name's start: "       \
  "find SMITH JO\r"                                                   \
  "time                the date and time\r"                            \
  "B, BYE, Q, QUIT or EXIT leaves\r"
// The same for a node's QTH command (and FBB's PG QTH), asked with
// QTH HELP: the words go after the command.
#define COMMAND_HELP                                              \
  "QTH CALL [CALL...]     each call's listing: QTH W1XZ N2QZ\r"    \
  "QTH find CALL-PATTERN  ? one character, * a run: QTH find W1AB?\r" \
  "QTH find NAME [FIRST]  by last name: QTH find SMITH JO\r"
#define BUSY "QTH lookups are busy: try again in a minute\r"
#define QTH_USAGE "Usage: QTH CALL [CALL...]\r"
#define CALLS_DROPPED_FORMAT "Only the first %d calls were looked up.\r"
#define NOT_AVAILABLE "QTH lookups are not available now.\r"

extern const char *const program_name;

// Where a run's text and messages go, and whether the user still hears.
struct output {
  int eol;             // the line end of everything sent to the user (EOL_...)
  int to_syslog;       // vxhost's messages go to syslog instead of standard error
  int user_stream_ok;  // standard output stays usable until the first write to it fails
  int report_fd;       // where the messages go when not to syslog
};

// Line ends in CR, messages on standard error.
void output_start(struct output *o);

// Text for the user, each carriage return sent as the chosen line end.
void send_to_user(struct output *o, const unsigned char *text, size_t size);
void say(struct output *o, const char *text);
// Bytes for the user as they are (a telnet command's answer).
void send_raw_to_user(struct output *o, const void *bytes, size_t size);

// One message for whoever runs the host, as one line of one write.
void complain(const struct output *o, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Whether standard error is the very pipe or socket that standard output
// or input is (a terminal is whoever runs us by hand).
int standard_error_is_users(void);
// Whether two descriptors are one open file.
int same_file(int a, int b);

// Where the user's connection comes from, as "ADDRESS port N", when
// standard input is a TCP socket (inetd, xinetd, a systemd socket unit);
// returns 0 for a pipe, a terminal or a local socket.
int user_peer(char *out, size_t size);

#endif
