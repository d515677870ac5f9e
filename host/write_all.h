// Writing a whole buffer to a descriptor, shared by the program's platform
// and vxhost: both write to descriptors a host hands over, which may be
// non-blocking.
#ifndef VX_HOST_WRITE_ALL_H
#define VX_HOST_WRITE_ALL_H

#include <stddef.h>

// Writes all of `size` bytes unless the descriptor fails. Returns 1 on
// success. A descriptor the host handed over non-blocking is waited for
// when full, as a blocking one would be, instead of losing the rest.
int write_all(int fd, const void *data, size_t size);

#endif
