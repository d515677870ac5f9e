#include "tools/vxdir/directory_show.h"

#include <errno.h>
#include <string.h>

#include "directory/qth.h"
#include "host/console.h"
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

// No multitasker and no port calls: this is not a request from a port.
static const Config show_settings = Config();

int show_calls(const char *path, const char *const *calls, int count, FILE *out) {
  platform = &show_platform;
  int file = platform->file_open_read(path);
  if (file < 0) {
    message("%s: %s", path, strerror(errno));
    return 0;
  }
  prepare_lookup(&show_settings, file, platform->file_length(file));

  int all_found = 1;
  for (int i = 0; i < count; i++) {
    if (!lookup_call(calls[i])) all_found = 0;
    print_answer(output_buffer, out);
  }
  // The user is sent the credit line after the answers when any was found.
  if (format_credit_line()) print_answer(output_buffer, out);
  end_lookup();
  return all_found;
}
