// Answers reach the user through the host's port driver, one character per
// transmit call, and are echoed on the local screen when configured.
#ifndef VX_HOST_PORT_OUTPUT_H
#define VX_HOST_PORT_OUTPUT_H

#include <stdint.h>

class Platform;

// What the port receives for every line end in a text.
const unsigned char newline_char = '\r';

// Where a run's answers go.
struct port_output {
  Platform *platform;
  // The user's port, counted from 0; -1 and below are passed on as they are.
  int8_t port_index;
  // Only the byte value 1 echoes on the local screen.
  unsigned char echo_flag;
};

// Sends `text` (ending with a zero byte) to the user's port: each line feed
// goes out as a carriage return, every other byte unchanged. With echo on,
// the local screen gets the same text, a line end there as CR LF.
void send_text(const port_output *port, const char *text);

#endif
