#include "host/start_heap.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

// Each block is preceded by a header that keeps its size, and begins on a
// HEAP_ALIGNMENT boundary.
static const size_t HEADER_SIZE = HEAP_ALIGNMENT;
static const size_t ALIGNMENT = HEAP_ALIGNMENT;
static const size_t MAP_SIZE = HEAP_MAP_SIZE;

alignas(HEAP_ALIGNMENT) static unsigned char arena[HEAP_ARENA_SIZE];
static size_t arena_used;

// The map that blocks beyond the arena come from, and what is left of it.
static unsigned char *map_next;
static size_t map_left;

static size_t round_up(size_t n, size_t to) { return (n + to - 1) / to * to; }

// `need` bytes at an address that is a multiple of HEAP_ALIGNMENT.
static unsigned char *take(size_t need) {
  if (need <= HEAP_ARENA_SIZE - arena_used) {
    unsigned char *p = arena + arena_used;
    arena_used += need;
    return p;
  }
  if (need > map_left) {
    if (need > SIZE_MAX - MAP_SIZE) return nullptr;
    size_t size = round_up(need > MAP_SIZE ? need : MAP_SIZE, MAP_SIZE);
    void *map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    map_next = (unsigned char *)map;
    map_left = size;
  }
  unsigned char *p = map_next;
  map_next += need;
  map_left -= need;
  return p;
}

// A block of `size` bytes whose start is a multiple of `alignment` (a
// power of two, at least HEAP_ALIGNMENT), with its header before it.
static void *allocate(size_t size, size_t alignment) {
  size_t slack = alignment - ALIGNMENT;
  if (size > SIZE_MAX - HEADER_SIZE - slack - ALIGNMENT) {
    errno = ENOMEM;
    return nullptr;
  }
  unsigned char *p = take(round_up(HEADER_SIZE + slack + size, ALIGNMENT));
  if (p == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  uintptr_t start = ((uintptr_t)p + HEADER_SIZE + alignment - 1) & ~(uintptr_t)(alignment - 1);
  unsigned char *block = (unsigned char *)start;
  memcpy(block - HEADER_SIZE, &size, sizeof size);
  return block;
}

void *heap_allocate(size_t size) { return allocate(size, ALIGNMENT); }

void *heap_allocate_zeroed(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) {
    errno = ENOMEM;
    return nullptr;
  }
  void *block = allocate(count * size, ALIGNMENT);
  if (block != nullptr) memset(block, 0, count * size);
  return block;
}

void *heap_allocate_aligned(size_t alignment, size_t size) {
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
    errno = EINVAL;
    return nullptr;
  }
  if (alignment > MAP_SIZE) {
    errno = ENOMEM;
    return nullptr;
  }
  return allocate(size, alignment < ALIGNMENT ? ALIGNMENT : alignment);
}

size_t heap_block_size(const void *block) {
  if (block == nullptr) return 0;
  size_t size;
  memcpy(&size, (const unsigned char *)block - HEADER_SIZE, sizeof size);
  return size;
}

void *heap_resize(void *block, size_t size) {
  void *moved = heap_allocate(size);
  if (moved != nullptr && block != nullptr) {
    size_t old = heap_block_size(block);
    memcpy(moved, block, old < size ? old : size);
  }
  return moved;
}

void heap_release(void *) {}

int heap_in_arena(const void *block) {
  uintptr_t p = (uintptr_t)block;
  return p >= (uintptr_t)arena && p < (uintptr_t)(arena + HEAP_ARENA_SIZE);
}
