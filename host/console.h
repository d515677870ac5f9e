// The local screen's cursor rules on an 80-column, 25-row window, with
// every other byte shown as its PC (code page 437) glyph in UTF-8, so no
// byte a user typed ever reaches the sysop's terminal as a control sequence.
#ifndef VX_HOST_CONSOLE_H
#define VX_HOST_CONSOLE_H

#include <stddef.h>

enum { CONSOLE_COLUMNS = 80, CONSOLE_ROWS = 25, CONSOLE_RENDER_MAX = 8 };

// Where the next character lands on the window, from the top left (0, 0).
struct console_cursor {
  int column;
  int row;
};

// Starts the cursor at the top left. Prints nothing.
void console_reset(console_cursor *cursor);

// Writes to `out` (at least CONSOLE_RENDER_MAX bytes) what the terminal
// must receive to show `ch`, moves the cursor, and returns the byte count.
int console_render(console_cursor *cursor, unsigned char ch, char *out);

#endif
