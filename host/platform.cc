#include "host/platform.h"

Platform *platform = nullptr;

int64_t Platform::file_size(const char *path) {
  int handle = file_open_read(path);
  if (handle < 0) return -1;
  int64_t length = file_length(handle);
  file_close(handle);
  return length;
}
