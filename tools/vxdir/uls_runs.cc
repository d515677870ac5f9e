/*
 * Sorts fixed-size entries that may be too many for one buffer: a full buffer is sorted and
 * appended to a temporary file as a run, and the runs are merged back in order. The calls go
 * runs_start, runs_add for each entry, merge_start, then merge_next until it gives null. While
 * nothing has been spilled, the sorting is done in memory and no file is created. The caller owns
 * the spill file, which must stay open while a store's runs are read, as they refer to it by
 * offset.
 */
#include "tools/vxdir/uls_runs.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "tools/vxdir/vxdir_message.h"

enum {
  SPILL_PATH_MAX = PATH_MAX + 32,
  WRITE_CHUNK = 256 * 1024,  // bytes gathered for one write
  READ_CHUNK = 64 * 1024,    // bytes each run is read back by
  FIRST_BUFFER = 64 * 1024,  // bytes a buffer starts with
};

// Creates nothing yet: fd -1 means no file, and spill_open makes one at the first spill. `beside`
// is kept as a pointer and must stay valid, as messages use it too.
void spill_start(spill_file *file, Disk *disk, const char *beside) {
  file->disk = disk;
  file->fd = -1;
  file->size = 0;
  file->beside = beside;
}

void spill_close(spill_file *file) {
  if (file->fd >= 0) file->disk->close(file->fd);
  file->fd = -1;
  file->size = 0;
}

// What messages name the file by: the path it is beside, or the folder.
static const char *spill_name(const spill_file *file) {
  if (file->beside) return file->beside;
  const char *folder = getenv("TMPDIR");
  return folder && folder[0] ? folder : "/tmp";
}

static int spill_open(spill_file *file) {
  if (file->fd >= 0) return 1;
  char path[SPILL_PATH_MAX];
  int n = file->beside ? snprintf(path, sizeof path, "%s.sortXXXXXX", file->beside)
                       : snprintf(path, sizeof path, "%s/vxdir-sortXXXXXX", spill_name(file));
  // snprintf returns the length the whole path needs, so a result of the buffer's size or more
  // means the path was cut.
  if (n < 0 || (size_t)n >= sizeof path) {
    message("%s: path too long for a temporary file beside it", spill_name(file));
    return 0;
  }
  int fd = file->disk->create_temp(path, 0);
  if (fd < 0) {
    message("%s: cannot create a temporary file beside it: %s", spill_name(file), strerror(errno));
    return 0;
  }
  // Gone from the folder at once: the space goes back when it is closed,
  // whatever ends the process.
  if (file->disk->unlink(path) != 0) {
    message("%s: %s", path, strerror(errno));
    file->disk->close(fd);
    file->disk->unlink(path);
    return 0;
  }
  file->fd = fd;
  file->size = 0;
  return 1;
}

// `size` grows with each piece written, so it stays the offset at which the next run begins. A
// write may take fewer bytes than asked, and the loop goes on with the rest; zero bytes count as a
// failure, or the loop might not end.
static int spill_write(spill_file *file, const unsigned char *bytes, size_t n) {
  while (n > 0) {
    long wrote = file->disk->write(file->fd, bytes, n);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      message("%s: writing a temporary file beside it failed: %s", spill_name(file),
              wrote < 0 ? strerror(errno) : "nothing written");
      return 0;
    }
    bytes += wrote;
    n -= (size_t)wrote;
    file->size += (uint64_t)wrote;
  }
  return 1;
}

// Reads all n bytes or fails. Each read is given its offset, so several runs can be read in turns
// through one descriptor.
static int spill_read(const spill_file *file, uint64_t offset, unsigned char *bytes, size_t n) {
  while (n > 0) {
    long got = file->disk->read_at(file->fd, bytes, n, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      message("%s: reading a temporary file beside it failed: %s", spill_name(file),
              got < 0 ? strerror(errno) : "it is shorter than written");
      return 0;
    }
    bytes += got;
    n -= (size_t)got;
    offset += (uint64_t)got;
  }
  return 1;
}

void runs_start(run_store *store, size_t entry_size, entry_before before, size_t memory, spill_file *file) {
  store->entry_size = entry_size;
  store->before = before;
  // At least one entry, however small `memory` is: 1000 bytes hold 3 entries of 300, and 100 bytes
  // still give 1. The entry size must not be zero.
  store->capacity = memory / entry_size > 0 ? memory / entry_size : 1;
  std::vector<unsigned char>().swap(store->buffer);
  store->buffered = 0;
  store->runs.clear();
  store->file = file;
  store->entries = 0;
}

void runs_clear(run_store *store) {
  std::vector<unsigned char>().swap(store->buffer);
  std::vector<run_span>().swap(store->runs);
  store->buffered = 0;
  store->entries = 0;
}

// The buffer's entries in order, as indexes.
static void sort_buffer(const run_store *store, std::vector<uint32_t> *order) {
  order->resize(store->buffered);
  for (size_t i = 0; i < store->buffered; i++) (*order)[i] = (uint32_t)i;
  const unsigned char *base = store->buffer.data();
  size_t size = store->entry_size;
  entry_before before = store->before;
  // Just the indexes move, not the entries. Entries that `before` ranks equal come out in no fixed
  // order, as std::sort is not stable.
  std::sort(order->begin(), order->end(),
            [base, size, before](uint32_t a, uint32_t b) { return before(base + a * size, base + b * size) != 0; });
}

int runs_spill(run_store *store) {
  if (store->buffered > 0) {
    if (!spill_open(store->file)) return 0;
    std::vector<uint32_t> order;
    sort_buffer(store, &order);
    // Taken before writing, while `size` is still where this run starts. It is listed after its
    // last byte is written, so a failed spill leaves no run that cannot be read back.
    run_span run = {store->file->size, store->buffered};
    std::vector<unsigned char> out;
    // Fewer than WRITE_CHUNK bytes are held before an entry is added, so room for one entry more
    // is enough and `out` does not grow.
    out.reserve(WRITE_CHUNK + store->entry_size);
    for (uint32_t index : order) {
      const unsigned char *entry = store->buffer.data() + (size_t)index * store->entry_size;
      out.insert(out.end(), entry, entry + store->entry_size);
      if (out.size() >= WRITE_CHUNK) {
        if (!spill_write(store->file, out.data(), out.size())) return 0;
        out.clear();
      }
    }
    if (!spill_write(store->file, out.data(), out.size())) return 0;
    store->runs.push_back(run);
  }
  std::vector<unsigned char>().swap(store->buffer);
  store->buffered = 0;
  return 1;
}

int runs_add(run_store *store, const void *entry) {
  // Spills when the next entry comes, not when the buffer fills, so exactly `capacity` entries are
  // still sorted in memory.
  if (store->buffered == store->capacity && !runs_spill(store)) return 0;
  // A small block first, so a small source takes little; once that is
  // full, the whole buffer at once, which is resident only as far as it is
  // filled. (Growing step by step leaves freed blocks in the heap.)
  std::vector<unsigned char> &buffer = store->buffer;
  if (buffer.size() == buffer.capacity()) {
    size_t most = store->capacity * store->entry_size;
    size_t grown = buffer.capacity() == 0 ? (size_t)FIRST_BUFFER : most;
    buffer.reserve(grown < most ? grown : most);
  }
  const unsigned char *bytes = (const unsigned char *)entry;
  buffer.insert(buffer.end(), bytes, bytes + store->entry_size);
  store->buffered++;
  store->entries++;
  return 1;
}

// Called when a reader's chunk is used up and its run has entries left. The last read is cut to
// `left`, since the bytes after the run can belong to another.
static int refill(run_merge *merge, run_reader *reader) {
  size_t size = merge->store->entry_size;
  size_t per_chunk = reader->chunk.size() / size;
  size_t take = reader->left < per_chunk ? (size_t)reader->left : per_chunk;
  if (!spill_read(merge->store->file, reader->next, reader->chunk.data(), take * size)) {
    merge->failed = 1;
    return 0;
  }
  reader->next += (uint64_t)(take * size);
  reader->left -= take;
  reader->at = 0;
  reader->held = take;
  return 1;
}

int merge_start(run_merge *merge, run_store *store) {
  merge->store = store;
  merge->readers.clear();
  merge->order.clear();
  merge->in_memory_at = 0;
  merge->failed = 0;
  if (store->runs.empty()) {
    sort_buffer(store, &merge->order);
    return 1;
  }
  // Once there are runs, what is still in the buffer becomes the last of them, so the merge reads
  // from the file alone.
  if (!runs_spill(store)) return 0;
  // Whole entries, so none is split between two reads: 48 bytes each give 1365 entries, or 65520
  // bytes. An entry larger than READ_CHUNK gets a chunk of its own size.
  size_t per_chunk = READ_CHUNK / store->entry_size > 0 ? READ_CHUNK / store->entry_size : 1;
  merge->readers.resize(store->runs.size());
  for (size_t i = 0; i < store->runs.size(); i++) {
    run_reader &reader = merge->readers[i];
    reader.next = store->runs[i].offset;
    reader.left = store->runs[i].count;
    reader.chunk.resize(per_chunk * store->entry_size);
    reader.at = reader.held = 0;
  }
  return 1;
}

// Null means the end or a failed read, and merge->failed tells which. The entry lies in the
// store's buffer or in a reader's chunk, so use or copy it before the next call, which may refill
// that chunk.
const void *merge_next(run_merge *merge) {
  const run_store *store = merge->store;
  size_t size = store->entry_size;
  if (merge->readers.empty()) {
    if (merge->in_memory_at >= merge->order.size()) return nullptr;
    return store->buffer.data() + (size_t)merge->order[merge->in_memory_at++] * size;
  }
  run_reader *best = nullptr;
  for (run_reader &reader : merge->readers) {
    if (reader.at == reader.held && reader.left > 0 && !refill(merge, &reader)) return nullptr;
    if (reader.at == reader.held) continue;
    // Replaced only by an entry that comes strictly before it, so among equal ones the earliest
    // run goes first.
    if (!best || store->before(reader.chunk.data() + reader.at * size, best->chunk.data() + best->at * size))
      best = &reader;
  }
  if (!best) return nullptr;
  return best->chunk.data() + (best->at++) * size;
}
