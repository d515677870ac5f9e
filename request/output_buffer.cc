#include "request/output_buffer.h"

#include <stdio.h>
#include <string.h>

char output_buffer[OUTPUT_BUFFER_SIZE];

void format_quoted(char *out, const char *format, const char *quoted) {
  // The format's own characters, less the four of "%.*s".
  int fixed = (int)strlen(format) - 4;
  int room = OUTPUT_BUFFER_SIZE - 1 - fixed;
  if (room < 0) room = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  snprintf(out, OUTPUT_BUFFER_SIZE, format, room, quoted);
#pragma GCC diagnostic pop
}
