/*
 * Repeats write until every byte is out, going on after short writes and waiting without limit in
 * poll when a non-blocking descriptor is full.
 */
#include "host/write_all.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

int write_all(int fd, const void *data, size_t size) {
  const char *p = (const char *)data;
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd ready = {fd, POLLOUT, 0};
      if (poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
      return 0;
    }
    // A write that takes 0 bytes counts as failure, since retrying it might never end.
    if (n <= 0) return 0;
    p += n;
    size -= (size_t)n;
  }
  return 1;
}
