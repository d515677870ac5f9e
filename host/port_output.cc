/*
 * Walks a text once up to its zero byte, handing each character to the platform's port call and
 * then, with echo on, to its console call.
 */
#include "host/port_output.h"

#include "host/platform.h"

void send_text(const port_output *port, const char *text) {
  Platform *platform = port->platform;
  int echo = port->echo_flag == 1;
  // Read as unsigned, so 0xff goes out as 255 and not as -1.
  for (const unsigned char *p = (const unsigned char *)text; *p != '\0'; p++) {
    // The port always gets its character before the screen does.
    if (*p == '\n') {
      platform->port_transmit(port->port_index, newline_char);
      if (echo) {
        platform->console_put('\r');
        platform->console_put('\n');
      }
    } else {
      platform->port_transmit(port->port_index, *p);
      if (echo) platform->console_put(*p);
    }
  }
}
