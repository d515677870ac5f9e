// The C library's allocation calls, served by the start-up heap
// (host/start_heap.h). Linked into the static vxqth (against musl) and
// vxhost (against glibc) only: a static link takes these in place of the C
// library's allocator, which is then left out.
#include <errno.h>
#include <stddef.h>

#include "host/start_heap.h"

extern "C" {

void *malloc(size_t size) { return heap_allocate(size); }

void free(void *block) { heap_release(block); }

void *calloc(size_t count, size_t size) { return heap_allocate_zeroed(count, size); }

void *realloc(void *block, size_t size) { return heap_resize(block, size); }

void *memalign(size_t alignment, size_t size) { return heap_allocate_aligned(alignment, size); }

void *aligned_alloc(size_t alignment, size_t size) { return heap_allocate_aligned(alignment, size); }

int posix_memalign(void **out, size_t alignment, size_t size) {
  if (alignment % sizeof(void *) != 0) return EINVAL;
  void *block = heap_allocate_aligned(alignment, size);
  if (block == nullptr) return errno;
  *out = block;
  return 0;
}

void *valloc(size_t size) { return heap_allocate_aligned(4096, size); }

void *pvalloc(size_t size) { return heap_allocate_aligned(4096, (size + 4095) / 4096 * 4096); }

size_t malloc_usable_size(void *block) { return heap_block_size(block); }

}  // extern "C"
