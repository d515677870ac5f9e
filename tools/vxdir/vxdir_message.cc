/*
 * Formats each message into a 1024-byte buffer, cutting longer text, and writes it as one line to
 * the chosen stream, or standard error when that is null.
 */
#include "tools/vxdir/vxdir_message.h"

#include <stdarg.h>

static FILE *message_stream;

void set_message_stream(FILE *stream) { message_stream = stream; }

void message(const char *format, ...) {
  FILE *out = message_stream ? message_stream : stderr;
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  fprintf(out, "vxdir: %s\n", text);
}
