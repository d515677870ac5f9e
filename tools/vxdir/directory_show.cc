#include "tools/vxdir/directory_show.h"

#include <errno.h>
#include <string.h>

#include "directory/lookup.h"
#include "host/console.h"
#include "host/linux_platform.h"
#include "request/output_buffer.h"
#include "request/qth.h"
#include "tools/vxdir/vxdir_message.h"

static void print_answer(const char *text, FILE *out) {
  console_cursor cursor;
  console_reset(&cursor);
  for (const unsigned char *p = (const unsigned char *)text; *p != '\0'; p++) {
    if (*p == '\n') {
      fputc('\n', out);
      console_reset(&cursor);
      continue;
    }
    char shown[CONSOLE_RENDER_MAX];
    fwrite(shown, 1, (size_t)console_render(&cursor, *p, shown), out);
  }
}

int show_calls(const char *path, const char *const *calls, int count, FILE *out) {
  LinuxPlatform show_platform;
  int file = show_platform.file_open_read(path);
  if (file < 0) {
    message("%s: %s", path, strerror(errno));
    return 0;
  }
  // No multitasker and no port calls: this is not a request from a port.
  read_guard guard = read_guard();
  guard.platform = &show_platform;
  lookup directory;
  start_lookup(&directory, &guard, file, show_platform.file_length(file));

  char answer[OUTPUT_BUFFER_SIZE];
  int all_found = 1;
  for (int i = 0; i < count; i++) {
    if (!lookup_call(&directory, calls[i], answer, sizeof answer)) all_found = 0;
    print_answer(answer, out);
  }
  // The user is sent the credit line after the answers when any was found.
  if (format_credit_line(&directory, answer, sizeof answer)) print_answer(answer, out);
  end_lookup(&directory);
  return all_found;
}
