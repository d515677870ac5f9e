/*
 * Holds the shared month table and the fallbacks a platform inherits unless it overrides them.
 */
#include "host/platform.h"

const char *const month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int64_t Platform::file_size(const char *path) {
  int handle = file_open_read(path);
  if (handle < 0) return -1;
  // Whatever this returns, the handle is closed before the result is passed on.
  int64_t length = file_length(handle);
  file_close(handle);
  return length;
}

const char *Platform::environment_value(const char *) { return nullptr; }

void Platform::file_advise_random(int) {}
