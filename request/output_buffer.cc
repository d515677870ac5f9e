#include "request/output_buffer.h"

#include <stdio.h>
#include <string.h>

void format_quoted(char *out, size_t out_size, const char *format, const char *quoted) {
  // The format's own characters, less the four of "%.*s".
  int fixed = (int)strlen(format) - 4;
  int room = (int)out_size - 1 - fixed;
  if (room < 0) room = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  snprintf(out, out_size, format, room, quoted);
#pragma GCC diagnostic pop
}
