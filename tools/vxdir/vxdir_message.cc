/*
 * Formats into a stack buffer, then prints to standard error.
 */
#include "tools/vxdir/vxdir_message.h"

#include <stdarg.h>
#include <stdio.h>

void message(const char *format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  // Text past 1023 bytes is cut.
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  fprintf(stderr, "vxdir: %s\n", text);
}
