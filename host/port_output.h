// Answers reach the user through the host's port driver, one character per
// transmit call, and are echoed on the local screen when configured.
#ifndef VX_HOST_PORT_OUTPUT_H
#define VX_HOST_PORT_OUTPUT_H

#include <stdint.h>

// The user's port, counted from 0; -1 and below are passed on as they are.
extern int8_t port_index;

// What the port receives for every line end in a text.
const unsigned char newline_char = '\r';

// Sends `text` (ending with a zero byte) to the user's port: each line feed
// goes out as a carriage return, every other byte unchanged. With echo on,
// the local screen gets the same text, a line end there as CR LF.
void send_text(const char *text);

#endif
