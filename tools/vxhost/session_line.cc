#include "tools/vxhost/session_line.h"

enum { BACKSPACE = 0x08, TAB = 0x09, DEL = 0x7F, CONTROL_C = 0x03 };

// Telnet's command bytes, and the one option it answers.
enum {
  IAC = 0xFF,
  SB = 0xFA,
  SE = 0xF0,
  BRK = 0xF3,
  IP = 0xF4,
  WILL = 0xFB,
  DO = 0xFD,
  DONT = 0xFE,
  TIMING_MARK = 0x06,
};

// Where the reader is in a telnet command.
enum {
  TELNET_DATA,         // not in one
  TELNET_COMMAND,      // after IAC
  TELNET_OPTION,       // after IAC WILL, WONT, DO or DONT: the option byte
  TELNET_SUB,          // in a subnegotiation, up to IAC SE
  TELNET_SUB_COMMAND,  // after an IAC in a subnegotiation
};

// What a byte is to the telnet reading.
enum { BYTE_DATA, BYTE_DROPPED, BYTE_MARK, BYTE_INTERRUPT };

void line_reader_start(struct line_reader *r) {
  r->used = 0;
  r->line[0] = '\0';
  r->after_cr = 0;
  r->telnet = TELNET_DATA;
  r->verb = 0;
}

// Moves the reader through a telnet command and tells what `ch` is to it.
// A byte FFh sent as data (IAC IAC) is data. The reader answers no offer
// but the timing mark: a client takes silence as "no" and keeps its own
// line editing and echo, which is what a line reader wants.
static int telnet_byte(struct line_reader *r, unsigned char ch) {
  switch (r->telnet) {
    case TELNET_DATA:
      if (ch != IAC) return BYTE_DATA;
      r->telnet = TELNET_COMMAND;
      return BYTE_DROPPED;
    case TELNET_COMMAND:
      r->telnet = TELNET_DATA;
      if (ch == IAC) return BYTE_DATA;
      if (ch == IP || ch == BRK) return BYTE_INTERRUPT;
      if (ch == SB) r->telnet = TELNET_SUB;
      if (ch >= WILL && ch <= DONT) {
        r->telnet = TELNET_OPTION;
        r->verb = ch;
      }
      return BYTE_DROPPED;
    case TELNET_OPTION:
      r->telnet = TELNET_DATA;
      return r->verb == DO && ch == TIMING_MARK ? BYTE_MARK : BYTE_DROPPED;
    case TELNET_SUB:
      if (ch == IAC) r->telnet = TELNET_SUB_COMMAND;
      return BYTE_DROPPED;
    default:  // TELNET_SUB_COMMAND: IAC SE ends it, IAC IAC is its data
      r->telnet = ch == SE ? TELNET_DATA : TELNET_SUB;
      return BYTE_DROPPED;
  }
}

void line_reader_next(struct line_reader *r) {
  r->used = 0;
  r->line[0] = '\0';
}

size_t line_reader_take(struct line_reader *r, const unsigned char *data, size_t size, int *outcome) {
  *outcome = LINE_TAKE_MORE;
  size_t i = 0;
  while (i < size) {
    unsigned char ch = data[i++];
    int kind = telnet_byte(r, ch);
    if (kind == BYTE_DROPPED) continue;
    if (kind == BYTE_MARK) {
      *outcome = LINE_TAKE_MARK;
      return i;
    }
    if (kind == BYTE_INTERRUPT || ch == CONTROL_C) {
      line_reader_next(r);
      r->after_cr = 0;
      *outcome = LINE_TAKE_INTERRUPT;
      return i;
    }
    if (ch == '\n' && r->after_cr) {
      // The second half of a CR LF whose CR already ended the last line.
      r->after_cr = 0;
      continue;
    }
    r->after_cr = 0;
    if (ch == '\r' || ch == '\n') {
      r->after_cr = ch == '\r';
      *outcome = LINE_TAKE_WHOLE;
      return i;
    }
    if (ch == BACKSPACE || ch == DEL) {
      if (r->used > 0) r->line[--r->used] = '\0';
      continue;
    }
    if (ch == TAB) ch = ' ';
    if (ch < 0x20) continue;
    if (r->used < SESSION_LINE_MAX) {
      r->line[r->used++] = (char)ch;
      r->line[r->used] = '\0';
    }
  }
  return i;
}
