// Every read of the directory file goes through one guarded sequence: when
// configured, the multitasker's time slice is given up and a critical
// region held around the read, and the host's port driver is told before
// and after it for every flagged port. The guard knows nothing of what is
// read; the directory's record reads are built on it.
#ifndef VX_HOST_GUARDED_READ_H
#define VX_HOST_GUARDED_READ_H

#include <stddef.h>
#include <stdint.h>

class Platform;

// The ports that can be flagged for the driver's calls around a read.
enum { GUARD_PORT_COUNT = 8 };

// What a guarded read asks of the host, and through which platform. Only
// the byte value 1 switches the multitasker or a port on.
struct read_guard {
  Platform *platform;
  unsigned char multitasker_flag;
  unsigned char port_flags[GUARD_PORT_COUNT];
};

// One positioned read of `size` bytes at `offset` of the open `file` into
// `buffer`, under the guard. Returns the number of bytes the read
// delivered (at most `size`; 0 past the end), or -1 when it failed. Bytes
// past those delivered are left alone. Whatever the read does, every
// region begun is ended and every port told before the read is told after
// it, within the same call.
long guarded_read(const read_guard *guard, int file, int64_t offset, unsigned char *buffer, size_t size);

#endif
