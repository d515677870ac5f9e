// The heap of the static programs, vxqth and vxhost. Their own code never
// allocates; only the C library's start-up may: glibc's (vxhost's) asks a
// couple of kilobytes for the program's path and the library search paths,
// and its allocator costs a random-number call and three brk calls to set
// itself up for that; musl's (vxqth's) asks nothing. So the static programs
// take their heap from here instead (host/malloc_shim.cc), and none of the C
// library's allocator is linked in: blocks are handed out one after another
// from a fixed arena and never reused; should a run ask for more than the
// arena holds (a very long LD_LIBRARY_PATH), further blocks come from
// anonymous memory maps. The tests and the sanitizer build keep the C
// library's allocator.
#ifndef VX_HOST_START_HEAP_H
#define VX_HOST_START_HEAP_H

#include <stddef.h>

enum {
  HEAP_ARENA_SIZE = 16384,
  HEAP_ALIGNMENT = 16,     // every block, as malloc's
  HEAP_MAP_SIZE = 65536,   // the least a map for blocks beyond the arena takes
};

// malloc's contract: null with errno ENOMEM when there is no memory.
void *heap_allocate(size_t size);
// Zero-filled; null when count * size overflows.
void *heap_allocate_zeroed(size_t count, size_t size);
// `alignment` a power of two; null with errno EINVAL otherwise.
void *heap_allocate_aligned(size_t alignment, size_t size);
// A new block with the old one's bytes (as many as fit); the old block is
// left as it was when no new one can be had. A null block allocates.
void *heap_resize(void *block, size_t size);
// Blocks are not reused: releasing one does nothing.
void heap_release(void *block);
// The size the block was asked for (0 for null).
size_t heap_block_size(const void *block);
// Whether the block lies in the fixed arena (for tests).
int heap_in_arena(const void *block);

#endif
