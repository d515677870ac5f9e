#include "tools/vxdir/sorted_runs.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <utility>

#include "tools/vxdir/vxdir_message.h"

enum {
  SPILL_PATH_MAX = PATH_MAX + 32,
  WRITE_CHUNK = 256 * 1024,  // bytes gathered for one write
  FIRST_BUFFER = 64 * 1024,  // bytes a buffer starts with at the most
};

void spill_start(spill_file *file, Disk *disk, const char *beside) {
  file->disk = disk;
  file->fd = -1;
  file->size = 0;
  file->beside = beside;
  file->tally = nullptr;
}

void spill_close(spill_file *file) {
  if (file->fd >= 0) file->disk->close(file->fd);
  if (file->tally) file->tally->held -= file->size;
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
    if (file->tally) {
      disk_tally *t = file->tally;
      t->held += (uint64_t)wrote;
      t->written += (uint64_t)wrote;
      if (t->held > t->peak) t->peak = t->held;
    }
  }
  return 1;
}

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


struct prefixed {
  uint64_t prefix;
  uint32_t index;
};

void pool_start(memory_pool *pool, size_t limit) {
  pool->limit = limit;
  pool->used = 0;
  pool->stores.clear();
}

static void buffer_start(entry_buffer *buffer, size_t charge) {
  buffer->bytes = nullptr;
  buffer->count = buffer->room = 0;
  buffer->charge = charge;
}

static void buffer_free(entry_buffer *buffer, memory_pool *pool) {
  free(buffer->bytes);
  pool->used -= buffer->room * buffer->charge;
  buffer->bytes = nullptr;
  buffer->count = buffer->room = 0;
}

static size_t held_bytes(const run_store *store) {
  return store->stream.room * store->stream.charge + store->loose.room * store->loose.charge;
}

size_t runs_memory(const run_store *store) { return held_bytes(store); }

void runs_start_in(run_store *store, size_t entry_size, entry_before before, memory_pool *pool, spill_file *file) {
  store->entry_size = entry_size;
  store->before = before;
  store->prefix = nullptr;
  pool_start(&store->own_pool, 0);
  store->pool = pool;
  pool->stores.push_back(store);
  buffer_start(&store->stream, entry_size);
  // A loose entry is sorted by its index, four bytes more.
  buffer_start(&store->loose, entry_size + sizeof(uint32_t));
  store->held.clear();
  store->holding = 0;
  store->last.clear();
  store->has_last = 0;
  store->fate = STREAM_KEPT;
  store->feed = nullptr;
  store->feed_context = nullptr;
  store->sink = nullptr;
  store->sink_context = nullptr;
  store->runs.clear();
  store->file = file;
  store->entries = 0;
  store->reading = 0;
  store->read_last = 0;
}

void runs_read_last(run_store *store) { store->read_last = 1; }

void runs_start(run_store *store, size_t entry_size, entry_before before, size_t memory, spill_file *file) {
  runs_start_in(store, entry_size, before, &store->own_pool, file);
  store->own_pool.limit = memory;
}

void runs_clear(run_store *store) {
  memory_pool *pool = store->pool;
  buffer_free(&store->stream, pool);
  buffer_free(&store->loose, pool);
  std::vector<run_span>().swap(store->runs);
  store->holding = 0;
  store->has_last = 0;
  store->fate = STREAM_KEPT;
  store->entries = 0;
  store->reading = 0;
  std::vector<run_store *> &stores = pool->stores;
  stores.erase(std::remove(stores.begin(), stores.end(), store), stores.end());
}

// The loose entries in order, as indexes.
void runs_sort_by_prefix(run_store *store, entry_prefix prefix) {
  store->prefix = prefix;
  // The prefix and the index are sorted together.
  store->loose.charge = store->entry_size + sizeof(prefixed);
}

static void sort_loose(const run_store *store, std::vector<uint32_t> *order) {
  const entry_buffer &loose = store->loose;
  const unsigned char *base = loose.bytes;
  size_t size = store->entry_size;
  entry_before before = store->before;
  order->resize(loose.count);
  if (!store->prefix) {
    for (size_t i = 0; i < loose.count; i++) (*order)[i] = (uint32_t)i;
    std::sort(order->begin(), order->end(),
              [base, size, before](uint32_t a, uint32_t b) { return before(base + a * size, base + b * size) != 0; });
    return;
  }
  // Compact pairs sort within the cache; entries are looked at only when
  // their prefixes are equal.
  std::vector<prefixed> pairs(loose.count);
  for (size_t i = 0; i < loose.count; i++) pairs[i] = {store->prefix(base + i * size), (uint32_t)i};
  std::sort(pairs.begin(), pairs.end(), [base, size, before](const prefixed &a, const prefixed &b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return before(base + a.index * size, base + b.index * size) != 0;
  });
  for (size_t i = 0; i < loose.count; i++) (*order)[i] = pairs[i].index;
}

// Writes `count` entries, the `order`th of `base` (each in turn when it is
// null), as one run at the end of the store's file.
static int write_run(run_store *store, const unsigned char *base, const uint32_t *order, size_t count) {
  if (count == 0) return 1;
  if (!spill_open(store->file)) return 0;
  size_t size = store->entry_size;
  run_span run = {store->file->size, count};
  if (!order) {
    if (!spill_write(store->file, base, count * size)) return 0;
  } else {
    std::vector<unsigned char> out;
    out.reserve(WRITE_CHUNK + size);
    for (size_t i = 0; i < count; i++) {
      const unsigned char *entry = base + (size_t)order[i] * size;
      out.insert(out.end(), entry, entry + size);
      if (out.size() >= WRITE_CHUNK) {
        if (!spill_write(store->file, out.data(), out.size())) return 0;
        out.clear();
      }
    }
    if (!spill_write(store->file, out.data(), out.size())) return 0;
  }
  store->runs.push_back(run);
  return 1;
}

void runs_may_let_go(run_store *store, int on, entry_feed feed, void *context) {
  // Off: a stream let go stays so (its feed is still read), any other is
  // kept. On: a stream let go before goes on being let go.
  if (!on) {
    if (store->fate != STREAM_LETTING_GO && store->fate != STREAM_LET_GO) store->fate = STREAM_KEPT;
    if (store->fate == STREAM_LETTING_GO) store->fate = STREAM_LET_GO;
    return;
  }
  if (store->fate == STREAM_KEPT) store->fate = STREAM_MAY_GO;
  if (store->fate == STREAM_LET_GO) store->fate = STREAM_LETTING_GO;
  store->feed = feed;
  store->feed_context = context;
}

void runs_sink(run_store *store, entry_sink sink, void *context) {
  store->sink = sink;
  store->sink_context = context;
}

int runs_spill(run_store *store) {
  if (store->stream.count > 0 && (store->fate == STREAM_MAY_GO || store->fate == STREAM_LETTING_GO) && store->feed) {
    // Read again when needed: nothing of the stream is written (not even
    // the entry that was being placed as it was let go).
    store->fate = STREAM_LETTING_GO;
  } else if (store->stream.count > 0) {
    if (!write_run(store, store->stream.bytes, nullptr, store->stream.count)) return 0;
    // Once part of it is on disk, the rest of it goes there too.
    if (store->fate == STREAM_MAY_GO) store->fate = STREAM_WRITTEN;
  }
  if (store->loose.count > 0) {
    std::vector<uint32_t> order;
    sort_loose(store, &order);
    if (!write_run(store, store->loose.bytes, order.data(), order.size())) return 0;
  }
  buffer_free(&store->stream, store->pool);
  buffer_free(&store->loose, store->pool);
  return 1;
}

// Makes room in the pool for `bytes` more: the stores holding most write
// theirs out, as long as one that is not being read holds any. Returns 0
// when no more room can be made.
static int make_room(memory_pool *pool, size_t bytes) {
  while (pool->used + bytes > pool->limit) {
    run_store *most = nullptr;
    for (run_store *s : pool->stores)
      if (!s->reading && held_bytes(s) > 0 && (!most || held_bytes(s) > held_bytes(most))) most = s;
    if (!most) return 0;
    if (!runs_spill(most)) return -1;
  }
  return 1;
}

// Room for one more entry in `buffer`. It doubles, from a small block (so
// a small source takes little), as far as the pool has room; with none
// left, the store holding most is written out. When only stores being
// read hold memory, it takes one entry more. Returns 1, or 0 after a
// message.
static int grow(run_store *store, entry_buffer *buffer) {
  if (buffer->count < buffer->room) return 1;
  memory_pool *pool = store->pool;
  size_t first_bytes = pool->limit / 8 < FIRST_BUFFER ? pool->limit / 8 : (size_t)FIRST_BUFFER;
  size_t first = first_bytes / buffer->charge > 0 ? first_bytes / buffer->charge : 1;
  size_t wanted = buffer->room == 0 ? first : buffer->room;  // entries more
  size_t left = pool->limit > pool->used ? (pool->limit - pool->used) / buffer->charge : 0;
  if (left == 0) {
    int made = make_room(pool, wanted * buffer->charge);
    if (made < 0) return 0;
    left = pool->limit > pool->used ? (pool->limit - pool->used) / buffer->charge : 0;
    if (made == 0 && left == 0) left = 1;
  }
  if (wanted > left) wanted = left;
  size_t room = buffer->room + wanted;
  unsigned char *bytes = (unsigned char *)realloc(buffer->bytes, room * store->entry_size);
  if (!bytes) {
    message("out of memory for %zu entries of %zu bytes", room, store->entry_size);
    return 0;
  }
  buffer->bytes = bytes;
  pool->used += wanted * buffer->charge;
  buffer->room = room;
  return 1;
}

// Which entries are out of order is told with one entry's delay: an entry
// too high for its place ("1, 2, 900, 3") is told from one too low ("1, 2,
// 3, 0, 4") by the entry after it, so that one stray entry costs one entry
// sorted, not every entry after it. The held entry is out of order when it
// is below the stream's last, or when the entry after it is below it but
// not below the stream's last: then it is the one that is too high.
static int held_out_of_order(int has_stream, int held_below_stream, int has_next, int next_below_held,
                             int next_below_stream) {
  return (has_stream && held_below_stream) || (has_next && next_below_held && (!has_stream || !next_below_stream));
}

// Puts the held entry in the stream or among the loose ones; `next` is
// the entry after it, or null.
static int place_held(run_store *store, const void *next) {
  const unsigned char *held = store->held.data();
  const unsigned char *last = store->has_last ? store->last.data() : nullptr;
  entry_before before = store->before;
  int out = held_out_of_order(last != nullptr, last && before(held, last), next != nullptr,
                              next && before(next, held), next && last && before(next, last));
  store->holding = 0;
  if (!out) {
    store->last.assign(held, held + store->entry_size);
    store->has_last = 1;
  }
  if (store->sink) return out || store->sink(store->sink_context, held);
  if (!out && store->fate == STREAM_LETTING_GO) return 1;  // it will be fed again
  entry_buffer *buffer = out ? &store->loose : &store->stream;
  if (!grow(store, buffer)) return 0;
  memcpy(buffer->bytes + buffer->count * store->entry_size, held, store->entry_size);
  buffer->count++;
  return 1;
}

int runs_end_source(run_store *store) { return !store->holding || place_held(store, nullptr); }

int runs_add(run_store *store, const void *entry) {
  if (store->holding && !place_held(store, entry)) return 0;
  store->held.resize(store->entry_size);
  memcpy(store->held.data(), entry, store->entry_size);
  store->holding = 1;
  store->entries++;
  return 1;
}

static const unsigned char *head_of(const run_merge *merge, const merge_source &source) {
  size_t size = merge->store->entry_size;
  if (!source.memory) return source.chunk.data() + source.at * size;
  return source.memory + (source.order ? (size_t)source.order[source.at] : source.at) * size;
}

static int refill(run_merge *merge, merge_source *source) {
  size_t size = merge->store->entry_size;
  if (source->fed) {
    const run_store *store = merge->store;
    source->chunk.clear();
    int more;
    do
      more = store->feed(store->feed_context, &source->chunk);
    while (more == 1 && source->chunk.empty());
    if (more < 0) {
      merge->failed = 1;
      return 0;
    }
    if (more == 0) source->left = 0;
    source->at = 0;
    source->held = source->chunk.size() / size;
    return 1;
  }
  size_t per_chunk = source->chunk.size() / size;
  size_t take = source->left < per_chunk ? (size_t)source->left : per_chunk;
  if (!spill_read(merge->store->file, source->next, source->chunk.data(), take * size)) {
    merge->failed = 1;
    return 0;
  }
  source->next += (uint64_t)(take * size);
  source->left -= take;
  source->at = 0;
  source->held = take;
  return 1;
}

// Whether source `a`'s entry comes before `b`'s; the earlier source first
// among equals.
static int source_before(const run_merge *merge, uint32_t a, uint32_t b) {
  const unsigned char *x = head_of(merge, merge->sources[a]), *y = head_of(merge, merge->sources[b]);
  if (merge->store->before(x, y)) return 1;
  if (merge->store->before(y, x)) return 0;
  return a < b;
}

static void sift_down(run_merge *merge, size_t at) {
  std::vector<uint32_t> &heap = merge->heap;
  size_t n = heap.size();
  for (;;) {
    size_t least = at, left = 2 * at + 1, right = left + 1;
    if (left < n && source_before(merge, heap[left], heap[least])) least = left;
    if (right < n && source_before(merge, heap[right], heap[least])) least = right;
    if (least == at) return;
    std::swap(heap[at], heap[least]);
    at = least;
  }
}

// A merge of runs [first, first + count) and, with `memory`, of the
// store's stream and loose entries.
static int merge_begin(run_merge *merge, run_store *store, size_t first, size_t count, int memory) {
  merge->store = store;
  merge->sources.clear();
  merge->heap.clear();
  merge->taken = 0;
  merge->failed = 0;
  size_t size = store->entry_size;
  size_t per_chunk = RUN_READ_CHUNK / size > 0 ? RUN_READ_CHUNK / size : 1;
  for (size_t i = first; i < first + count; i++) {
    merge_source source = {0, store->runs[i].offset, store->runs[i].count, {}, nullptr, nullptr, 0, 0};
    source.chunk.resize(per_chunk * size);
    merge->sources.push_back(std::move(source));
  }
  if (memory && (store->fate == STREAM_LETTING_GO || store->fate == STREAM_LET_GO)) merge->sources.push_back({1, 0, 1, {}, nullptr, nullptr, 0, 0});
  if (memory && store->stream.count > 0)
    merge->sources.push_back({0, 0, 0, {}, store->stream.bytes, nullptr, 0, store->stream.count});
  if (memory && store->loose.count > 0) {
    sort_loose(store, &merge->loose_order);
    merge->sources.push_back({0, 0, 0, {}, store->loose.bytes, merge->loose_order.data(), 0, store->loose.count});
  }
  for (uint32_t i = 0; i < merge->sources.size(); i++) {
    merge_source &source = merge->sources[i];
    if (!source.memory && !refill(merge, &source)) return 0;
    if (source.held > 0) merge->heap.push_back(i);
  }
  for (size_t i = merge->heap.size() / 2; i-- > 0;) sift_down(merge, i);
  return 1;
}

const void *merge_next(run_merge *merge) {
  std::vector<uint32_t> &heap = merge->heap;
  if (merge->taken) {
    merge->taken = 0;
    merge_source &top = merge->sources[heap[0]];
    top.at++;
    if (top.at == top.held && !top.memory && top.left > 0 && !refill(merge, &top)) return nullptr;
    if (top.at == top.held) {
      heap[0] = heap.back();
      heap.pop_back();
    }
    if (!heap.empty()) sift_down(merge, 0);
  }
  if (heap.empty()) return nullptr;
  merge->taken = 1;
  return head_of(merge, merge->sources[heap[0]]);
}

// Merges the `width` shortest runs into one at the file's end, in place
// of them. Returns 1, or 0 after a message.
static int merge_pass(run_store *store, size_t width) {
  std::stable_sort(store->runs.begin(), store->runs.end(),
                   [](const run_span &a, const run_span &b) { return a.count < b.count; });
  run_merge merge;
  if (!merge_begin(&merge, store, 0, width, 0)) return 0;
  uint64_t count = 0;
  for (size_t i = 0; i < width; i++) count += store->runs[i].count;
  run_span run = {store->file->size, count};
  size_t size = store->entry_size;
  std::vector<unsigned char> out;
  out.reserve(WRITE_CHUNK + size);
  const void *next;
  while ((next = merge_next(&merge)) != nullptr) {
    const unsigned char *entry = (const unsigned char *)next;
    out.insert(out.end(), entry, entry + size);
    if (out.size() >= WRITE_CHUNK) {
      if (!spill_write(store->file, out.data(), out.size())) return 0;
      out.clear();
    }
  }
  if (merge.failed || !spill_write(store->file, out.data(), out.size())) return 0;
  store->runs.erase(store->runs.begin(), store->runs.begin() + (long)width);
  store->runs.push_back(run);
  return 1;
}

int merge_start(run_merge *merge, run_store *store) {
  if (store->holding && !place_held(store, nullptr)) return 0;
  // Once some went to disk, the rest go too: the memory is then the next
  // store's (the records', while the tables are read). The last store's
  // memory has no other use.
  if (!store->runs.empty() && !store->read_last && !runs_spill(store)) return 0;
  store->reading = 1;
  // Passes over as few entries as they can: the first merges only as many
  // of the shortest runs as leave a last merge of MERGE_WIDTH (as sort(1)
  // does), the later ones MERGE_WIDTH at a time.
  while (store->runs.size() > MERGE_WIDTH) {
    size_t over = store->runs.size() - MERGE_WIDTH + 1;
    if (!merge_pass(store, over < (size_t)MERGE_WIDTH ? over : (size_t)MERGE_WIDTH)) return 0;
  }
  return merge_begin(merge, store, 0, store->runs.size(), 1);
}
