#include "tools/vxdir/directory_show.h"

#include <errno.h>
#include <string.h>

#include "directory/qth.h"
#include "directory/record.h"
#include "directory/search.h"
#include "host/console.h"
#include "host/guarded_read.h"
#include "host/linux_platform.h"
#include "request/config.h"
#include "request/output_buffer.h"
#include "tools/vxdir/vxdir_message.h"

static LinuxPlatform show_platform;

static void print_answer(const char *text, FILE *out) {
  console_reset();
  for (const unsigned char *p = (const unsigned char *)text; *p != '\0'; p++) {
    if (*p == '\n') {
      fputc('\n', out);
      console_reset();
      continue;
    }
    char shown[CONSOLE_RENDER_MAX];
    fwrite(shown, 1, (size_t)console_render(*p, shown), out);
  }
}

int show_calls(const char *path, const char *const *calls, int count, FILE *out) {
  // No multitasker and no port calls: this is not a request from a port.
  memset(&config, 0, sizeof config);
  platform = &show_platform;

  int file = platform->file_open_read(path);
  if (file < 0) {
    message("%s: %s", path, strerror(errno));
    return 0;
  }
  int64_t file_length = platform->file_length(file);
  record_count = records_in_length(file_length);
  directory_file = file;

  int all_found = 1;
  int any_found = 0;
  for (int i = 0; i < count; i++) {
    if (lookup_call(calls[i], output_buffer))
      any_found = 1;
    else
      all_found = 0;
    print_answer(output_buffer, out);
  }
  // The user is sent the credit line after the answers when any was found.
  if (any_found) {
    format_credit_line(file_length, output_buffer);
    print_answer(output_buffer, out);
  }
  platform->file_close(file);
  directory_file = -1;
  return all_found;
}
