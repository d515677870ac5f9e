/*
 * Exercises the start-up heap through its public calls: alignment, recorded sizes, overflow, and
 * the move from the arena to memory maps. The arena is static and never given back, so tests run
 * in one process use it up together. None may therefore assume how much of it is left.
 */
#include "host/start_heap.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <vector>

namespace {

bool aligned(const void *p, size_t to) { return (uintptr_t)p % to == 0; }

TEST(StartHeap, BlocksAreAlignedApartAndKeepTheirSize) {
  std::vector<unsigned char *> blocks;
  // Sizes on both sides of the 16-byte boundary; size 0 must also give a block of its own.
  for (size_t size : {0, 1, 15, 16, 17, 100, 4095}) {
    unsigned char *p = (unsigned char *)heap_allocate(size);
    ASSERT_NE(p, nullptr) << size;
    EXPECT_TRUE(aligned(p, HEAP_ALIGNMENT)) << size;
    EXPECT_EQ(heap_block_size(p), size);
    // Each block is filled with the low byte of its size, such as 0xFF for 4095, so a later
    // overlap would show.
    memset(p, (int)size & 0xFF, size);
    blocks.push_back(p);
  }
  // No block overlaps another: each still holds its own bytes.
  size_t i = 0;
  for (size_t size : {0, 1, 15, 16, 17, 100, 4095}) {
    for (size_t j = 0; j < size; j++) ASSERT_EQ(blocks[i][j], size & 0xFF);
    i++;
  }
  EXPECT_EQ(heap_block_size(nullptr), 0u);
  heap_release(nullptr);
  heap_release(blocks[0]);
}

TEST(StartHeap, PastTheArenaBlocksComeFromMaps) {
  // Fill the arena, then go on well past it with blocks of every size,
  // some larger than one map.
  bool beyond = false;
  for (int i = 0; i < 200; i++) {
    // Every seventh request is for 66536 bytes, more than the least map of 65536, so its map has
    // to be rounded up to 131072. The others run from 333 to 1665 bytes.
    size_t size = (size_t)(i % 7 == 6 ? HEAP_MAP_SIZE + 1000 : 333 * (i % 5 + 1));
    unsigned char *p = (unsigned char *)heap_allocate(size);
    ASSERT_NE(p, nullptr) << i;
    ASSERT_TRUE(aligned(p, HEAP_ALIGNMENT));
    memset(p, 0xA5, size);  // the sanitizer build sees any write outside
    if (!heap_in_arena(p)) beyond = true;
  }
  EXPECT_TRUE(beyond);
}

TEST(StartHeap, ZeroedBlocksAndTheirOverflow) {
  unsigned char *p = (unsigned char *)heap_allocate_zeroed(10, 30);
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 300; i++) ASSERT_EQ(p[i], 0);
  errno = 0;
  // The product would wrap round to a small size, so the count is checked by division before
  // multiplying.
  EXPECT_EQ(heap_allocate_zeroed(SIZE_MAX / 2, 3), nullptr);
  EXPECT_EQ(errno, ENOMEM);
  errno = 0;
  // Nothing is multiplied here; the size itself leaves no room for the 16-byte header and
  // rounding.
  EXPECT_EQ(heap_allocate(SIZE_MAX - 8), nullptr);
  EXPECT_EQ(errno, ENOMEM);
}

TEST(StartHeap, AlignedBlocks) {
  // Alignments below 16 are raised to 16; larger ones take extra space so that the start can be
  // moved up.
  for (size_t alignment : {1, 2, 8, 16, 32, 64, 4096}) {
    void *p = heap_allocate_aligned(alignment, 100);
    ASSERT_NE(p, nullptr) << alignment;
    EXPECT_TRUE(aligned(p, alignment < (size_t)HEAP_ALIGNMENT ? (size_t)HEAP_ALIGNMENT : alignment)) << alignment;
    EXPECT_EQ(heap_block_size(p), 100u);
    memset(p, 1, 100);
  }
  // 24 shares bit 16 with 23, so it is no power of two; 0 is refused by a test of its own.
  for (size_t alignment : {0, 3, 24, 100}) {
    errno = 0;
    EXPECT_EQ(heap_allocate_aligned(alignment, 10), nullptr) << alignment;
    EXPECT_EQ(errno, EINVAL);
  }
}

TEST(StartHeap, ResizeKeepsTheBytesThatFit) {
  unsigned char *p = (unsigned char *)heap_resize(nullptr, 40);
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 40; i++) p[i] = (unsigned char)i;
  // 32768 bytes exceed the whole arena, so this block comes from a map whatever earlier tests
  // used.
  unsigned char *bigger = (unsigned char *)heap_resize(p, HEAP_ARENA_SIZE * 2);
  ASSERT_NE(bigger, nullptr);
  EXPECT_FALSE(heap_in_arena(bigger));
  for (int i = 0; i < 40; i++) ASSERT_EQ(bigger[i], i);
  unsigned char *smaller = (unsigned char *)heap_resize(bigger, 10);
  ASSERT_NE(smaller, nullptr);
  EXPECT_EQ(heap_block_size(smaller), 10u);
  for (int i = 0; i < 10; i++) ASSERT_EQ(smaller[i], i);
  // A size that cannot be had leaves the block as it was.
  EXPECT_EQ(heap_resize(smaller, SIZE_MAX), nullptr);
  for (int i = 0; i < 10; i++) ASSERT_EQ(smaller[i], i);
}

}  // namespace
