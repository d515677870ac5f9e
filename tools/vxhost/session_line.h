// The line reader of a session: what vxhost makes of the bytes a user
// sends, telnet's commands among them.
#ifndef VX_TOOLS_VXHOST_SESSION_LINE_H
#define VX_TOOLS_VXHOST_SESSION_LINE_H

#include <stddef.h>

enum {
  // A line longer than this is cut: the rest, up to its line end, is
  // dropped. 20 calls of 10 characters with their spaces fit easily.
  SESSION_LINE_MAX = 255,
};

// One line being read. CR, LF and CR LF each end a line: a LF that comes
// right after a CR belongs to that CR's line end, even when it arrives in
// a later read.
struct line_reader {
  char line[SESSION_LINE_MAX + 1];  // the line so far, zero-terminated
  size_t used;
  int after_cr;  // the last byte was a CR that ended a line
  int telnet;    // where in a telnet command the reader is (TELNET_...)
  int verb;      // in an option command: WILL, WONT, DO or DONT
};

// Where line_reader_take stopped.
enum {
  LINE_TAKE_MORE,   // every byte went into the line, which needs more
  LINE_TAKE_WHOLE,  // the line is whole
  // A telnet DO TIMING-MARK: the client throws output away until it hears
  // TELNET_MARK_ANSWER, which goes out now, before anything else is sent.
  LINE_TAKE_MARK,
  // Telnet's IAC IP or IAC BRK, or a ^C (03h): the user wants to stop. The
  // line so far is dropped.
  LINE_TAKE_INTERRUPT,
};

// IAC WILL TIMING-MARK: the answer to a DO TIMING-MARK (three bytes).
#define TELNET_MARK_ANSWER "\xff\xfb\x06"
enum { TELNET_MARK_ANSWER_SIZE = 3 };

void line_reader_start(struct line_reader *r);

// Takes bytes until one ends the line, asks for a timing mark or
// interrupts. Returns how many bytes it took; *outcome tells where it
// stopped (LINE_TAKE_...): the bytes after that are left for the next
// call. LINE_TAKE_MORE: all bytes went into the line and more are needed.
// A backspace (08h) or DEL (7Fh) erases the byte before it, a tab becomes a
// space, ^C interrupts, every other control byte (NUL, ESC...) is
// dropped, and bytes past SESSION_LINE_MAX are dropped up to the line end.
// Telnet commands (FFh and what follows it: an option offered or asked
// for, a subnegotiation) are dropped wherever they fall, even across
// reads, but for DO TIMING-MARK, IP and BRK; FFh FFh is a data byte FFh. Telnet clients other than telnet(1) on a port not its own offer
// their options as soon as they connect, and those bytes would otherwise
// begin the user's first line.
size_t line_reader_take(struct line_reader *r, const unsigned char *data, size_t size, int *outcome);

// Starts the next line, remembering whether the last one ended in a CR.
void line_reader_next(struct line_reader *r);

#endif
