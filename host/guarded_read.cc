#include "host/guarded_read.h"

#include "host/platform.h"

long guarded_read(const read_guard *guard, int file, int64_t offset, unsigned char *buffer, size_t size) {
  Platform *platform = guard->platform;
  int multitasker = guard->multitasker_flag == 1;

  if (multitasker) {
    platform->dv_pause();
    platform->dv_begin_critical();
  }
  for (int port = 0; port < GUARD_PORT_COUNT; port++)
    if (guard->port_flags[port] == 1) platform->port_pre_read(port);

  // The positioned read does the positioning itself, so no stream state
  // (buffered bytes, end of file) survives from one read to the next.
  long got = platform->file_read_at(file, offset, buffer, size);

  for (int port = 0; port < GUARD_PORT_COUNT; port++)
    if (guard->port_flags[port] == 1) platform->port_post_read(port);
  if (multitasker) {
    platform->dv_end_critical();
    platform->dv_pause();
  }

  // Callers rely on the count to know which bytes are real.
  if (got < 0) return -1;
  if ((size_t)got > size) return (long)size;
  return got;
}
