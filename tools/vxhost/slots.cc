/*
 * Claims the first free lock file in a ring of numbered ones, creating it if missing, and leaves
 * its descriptor open for the caller, since closing it drops the lock.
 */
#include "tools/vxhost/slots.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

int take_slot(const char *folder, long count, long first, int *held) {
  for (long i = 0; i < count; i++) {
    char path[4096];
    // With count 4 and first 6 the order is slot2, slot3, slot0, slot1.
    int n = snprintf(path, sizeof path, "%s/slot%ld", folder, (first + i) % count);
    if (n < 0 || (size_t)n >= sizeof path) {
      errno = ENAMETOOLONG;
      return SLOTS_UNUSABLE;
    }
    // Read-only is enough for a lock; no link is followed out of the folder.
    int fd = open(path, O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return SLOTS_UNUSABLE;
    int locked;
    while ((locked = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked == 0) {
      *held = fd;
      return SLOT_TAKEN;
    }
    // Saved because close may overwrite errno, which the caller reports.
    int why = errno;
    close(fd);
    if (why != EWOULDBLOCK) {
      errno = why;
      return SLOTS_UNUSABLE;
    }
  }
  return SLOTS_BUSY;
}
