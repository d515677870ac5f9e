// vxdir's table line parser on any line: it refuses with a message that
// fits its buffer, or makes a record the program can use: printable bytes
// only (no carriage return or 1Ah for a DOS text stream to drop), a line
// end, and a call whose key the lookup would build the same way.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "directory/record.h"
#include "tools/vxdir/directory_check.h"
#include "tools/vxdir/table_build.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  // The first byte sizes the message buffer (1-256), so cutting is tried.
  size_t error_size = (size_t)data[0] + 1;
  size_t n = size - 1;
  char *line = (char *)malloc(n > 0 ? n : 1);  // the line alone, unterminated
  memcpy(line, data + 1, n);
  unsigned char *record = (unsigned char *)malloc(RECORD_SIZE);
  char *error = (char *)malloc(error_size);
  memset(error, 0x7F, error_size);

  int ok = table_line_to_record(line, n, record, error, error_size);
  if (ok != 0 && ok != 1) abort();
  if (!ok) {
    if (memchr(error, '\0', error_size) == nullptr) abort();
    if (error_size > 1 && error[0] == '\0') abort();  // a refusal says why, when it has room
  } else {
    for (int i = 0; i < FIELD_LINE_END.offset; i++)
      if (record[i] < 0x20 || record[i] > 0x7E) abort();
    // The line end, and a call whose key the lookup builds the same way.
    char why[256];
    if (!check_record(record, why, sizeof why)) abort();
  }
  free(error);
  free(record);
  free(line);
  return 0;
}
