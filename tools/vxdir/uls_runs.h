// Entries of a fixed size put in order within a bounded memory, as sort(1)
// does it: they gather in a buffer; a full buffer is sorted and written as
// a run to a temporary file, and the runs are merged when read back. What
// never filled the buffer is sorted and read in memory, with no file.
//
// A temporary file is made beside a given path (the directory being built,
// so it is on the disk that will hold the directory) and removed from its
// folder at once: it holds space only while it is open, and no exit of the
// process, however abrupt, leaves it behind.
#ifndef VX_TOOLS_VXDIR_ULS_RUNS_H
#define VX_TOOLS_VXDIR_ULS_RUNS_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "tools/vxdir/disk.h"

struct spill_file {
  Disk *disk;
  int fd;  // -1 while nothing has been spilled
  uint64_t size;
  const char *beside;  // the path it goes beside; null: the temporary folder
};

// Returns 1 when `a` comes before `b`.
typedef int (*entry_before)(const void *a, const void *b);

struct run_span {
  uint64_t offset;
  uint64_t count;
};

struct run_store {
  size_t entry_size;
  entry_before before;
  size_t capacity;  // entries the buffer holds
  std::vector<unsigned char> buffer;  // allocated with the first entry
  size_t buffered;
  std::vector<run_span> runs;
  spill_file *file;
  uint64_t entries;  // in all
};

// A merge of a store's runs (or its buffer, sorted in place), entry by entry.
struct run_reader {
  uint64_t next;  // offset of the next entry not yet read into the chunk
  uint64_t left;  // entries on disk not yet read
  std::vector<unsigned char> chunk;
  size_t at, held;  // in entries
};

struct run_merge {
  run_store *store;
  std::vector<run_reader> readers;
  std::vector<uint32_t> order;  // the buffer, sorted, when nothing was spilled
  size_t in_memory_at;
  int failed;  // a read failed; a message has been given
};

// `beside` may be null. Nothing is opened yet.
void spill_start(spill_file *file, Disk *disk, const char *beside);
void spill_close(spill_file *file);

// `memory` is the buffer's size in bytes.
void runs_start(run_store *store, size_t entry_size, entry_before before, size_t memory, spill_file *file);

// Copies one entry in. Returns 1, or 0 after a message when a run could not
// be written.
int runs_add(run_store *store, const void *entry);

// Writes what is buffered as a run and frees the buffer. Returns 1, or 0
// after a message.
int runs_spill(run_store *store);

// Forgets every entry and frees the buffer; the file is the caller's.
void runs_clear(run_store *store);

// Starts reading the store in order. Returns 1, or 0 after a message.
int merge_start(run_merge *merge, run_store *store);

// The next entry in order, or null at the end or after a failed read
// (merge->failed says which). The entry stays valid until the next call.
const void *merge_next(run_merge *merge);

#endif
