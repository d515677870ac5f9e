// Entries of a fixed size put in order within a bounded memory, as sort(1)
// does it, but sorting only what needs it: the entries that come in order
// gather in a stream, the rest in a loose buffer (which entries are out of
// order is told with one entry's delay, so that one stray entry costs one
// entry sorted, not every entry after it). Every store of a build draws on
// one memory pool; when
// the pool is spent, the store holding most writes what it holds to a
// temporary file, the stream as it is and the loose entries sorted, as
// runs. Read back, the runs and what stayed in memory are merged with a
// heap, at most MERGE_WIDTH runs at a time: more than that are first
// merged in passes into longer runs. What fits the pool is never written.
//
// A temporary file is made beside a given path (the directory being built,
// so it is on the disk that will hold the directory) and removed from its
// folder at once: it holds space only while it is open, and no exit of the
// process, however abrupt, leaves it behind.
#ifndef VX_TOOLS_VXDIR_SORTED_RUNS_H
#define VX_TOOLS_VXDIR_SORTED_RUNS_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "tools/vxdir/disk.h"

// Runs merged at once (as GNU sort's NMERGE): each is read back a chunk
// of RUN_READ_CHUNK bytes at a time.
enum { MERGE_WIDTH = 16, RUN_READ_CHUNK = 64 * 1024 };

// What becomes of a store's stream of entries in order.
enum stream_fate {
  STREAM_KEPT,        // held, and written as runs when the pool is spent
  STREAM_MAY_GO,      // it can be read again: let go, not written, when the pool is spent
  STREAM_LETTING_GO,  // let go: the entries in order are dropped, and fed again when read
  STREAM_LET_GO,      // let go before; those in order since are kept
  STREAM_WRITTEN,     // it could be let go, but part went to disk first: kept whole
};

// The temporary files of a build: the bytes they hold now and at the
// most, and all bytes written to them.
struct disk_tally {
  uint64_t held, peak, written;
};

struct spill_file {
  Disk *disk;
  int fd;  // -1 while nothing has been spilled
  uint64_t size;
  const char *beside;  // the path it goes beside; null: the temporary folder
  disk_tally *tally;   // may be null
};

// Returns 1 when `a` comes before `b`.
typedef int (*entry_before)(const void *a, const void *b);

struct run_span {
  uint64_t offset;
  uint64_t count;
};

struct run_store;

// Where the entries of a stream the store let go come from again: appends
// the next ones, whole and in order, to `entries`. Returns 1 while more may
// come, 0 at the end, -1 after a message.
typedef int (*entry_feed)(void *context, std::vector<unsigned char> *entries);

// A number that orders entries as `entry_before` does, as far as it goes:
// a before b makes prefix(a) <= prefix(b). Sorting by it first spares most
// comparisons a look at the entries themselves.
typedef uint64_t (*entry_prefix)(const void *entry);

// Takes an entry of the stream of a store that keeps none. Returns 1.
typedef int (*entry_sink)(void *context, const void *entry);

// The memory the stores of one build share, in bytes.
struct memory_pool {
  size_t limit;
  size_t used;
  std::vector<run_store *> stores;
};

// Entries in memory, charged to the pool: `charge` bytes each.
struct entry_buffer {
  unsigned char *bytes;
  size_t count, room;  // in entries
  size_t charge;
};

struct run_store {
  size_t entry_size;
  entry_before before;
  entry_prefix prefix;   // or null
  memory_pool own_pool;  // the pool of a store that shares none
  memory_pool *pool;
  entry_buffer stream;   // entries in order, as they came
  entry_buffer loose;    // entries out of order, sorted when written or read
  std::vector<unsigned char> held;  // the entry last added, not yet placed
  int holding;
  std::vector<unsigned char> last;  // the stream's last entry, kept or not
  int has_last;
  // A stream that can be read again (the weekly's rows in order) is let go
  // rather than written when the pool is spent: its entries come from
  // `feed` when the store is read, and those after, while it may go, are
  // not kept either.
  int fate;  // stream_fate
  entry_feed feed;
  void *feed_context;
  // A store that keeps nothing: the stream's entries go to `sink`, the
  // loose ones nowhere (the rows read again for a stream let go).
  entry_sink sink;
  void *sink_context;
  std::vector<run_span> runs;
  spill_file *file;
  uint64_t entries;  // in all
  int reading;       // a merge reads its memory: it is not written out
  int read_last;     // no store reads after it: its memory is merged as it is
};

// One source of a merge: a run on disk, read a chunk at a time, or the
// stream or the loose entries in memory, or a stream fed again.
struct merge_source {
  int fed;        // the chunk is filled by the store's feed
  uint64_t next;  // on disk: the offset of the next entry not yet read
  uint64_t left;  // on disk: entries not yet read
  std::vector<unsigned char> chunk;
  const unsigned char *memory;  // in memory: the entries
  const uint32_t *order;        // the loose entries' order, or null
  size_t at, held;              // in entries, of the chunk or the memory
};

// A merge of a store's runs and memory, entry by entry.
struct run_merge {
  run_store *store;
  std::vector<merge_source> sources;
  std::vector<uint32_t> loose_order;
  std::vector<uint32_t> heap;  // sources with an entry left, the least first
  int taken;                   // the heap's top was handed out last
  int failed;                  // a read failed; a message has been given
};

// `beside` may be null. Nothing is opened yet.
void spill_start(spill_file *file, Disk *disk, const char *beside);
void spill_close(spill_file *file);

void pool_start(memory_pool *pool, size_t limit);

// A store drawing on `pool`.
void runs_start_in(run_store *store, size_t entry_size, entry_before before, memory_pool *pool, spill_file *file);

// Loose entries are sorted by `prefix` first (set before any is added).
void runs_sort_by_prefix(run_store *store, entry_prefix prefix);

// A store with a pool of `memory` bytes of its own.
void runs_start(run_store *store, size_t entry_size, entry_before before, size_t memory, spill_file *file);

// Copies one entry in. Returns 1, or 0 after a message when a run could
// not be written.
int runs_add(run_store *store, const void *entry);

// From now on (`on`) or no more, the stream may be let go and fed again
// by `feed` when it is read.
void runs_may_let_go(run_store *store, int on, entry_feed feed, void *context);

// The entries after this one begin another source: the one held is placed
// now, as the last of its source.
int runs_end_source(run_store *store);

// The store keeps nothing: each entry of its stream goes to `sink`.
void runs_sink(run_store *store, entry_sink sink, void *context);

// Writes what is held in memory as runs and frees it; a stream that may be
// let go is let go instead. Returns 1, or 0
// after a message.
int runs_spill(run_store *store);

// The bytes of the pool the store holds.
size_t runs_memory(const run_store *store);

// Forgets every entry, frees its memory and leaves its pool; the file is
// the caller's.
void runs_clear(run_store *store);

// The store is the last a build reads: when part of it went to disk, what
// is still in memory is merged with the runs rather than written first.
void runs_read_last(run_store *store);

// Starts reading the store in order; from then on its memory stays until
// runs_clear. Returns 1, or 0 after a message.
int merge_start(run_merge *merge, run_store *store);

// The next entry in order, or null at the end or after a failed read
// (merge->failed says which). The entry stays valid until the next call.
const void *merge_next(run_merge *merge);

#endif
