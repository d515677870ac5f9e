// Messages for the person running vxdir. Everything that goes wrong is
// written through `message`, so tests can read what a user would see.
#ifndef VX_TOOLS_VXDIR_MESSAGE_H
#define VX_TOOLS_VXDIR_MESSAGE_H

#include <stdio.h>

// Where messages go; standard error unless a test points them elsewhere.
void set_message_stream(FILE *stream);

// Writes "vxdir: " and the formatted text and a line end.
void message(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif
