// How much memory build-uls may fill with rows and records before it
// sorts them on disk. A build on a 4 GB machine should hold the whole
// table and write nothing but the directory; one in a 32 MiB service on a
// small board should still finish. So the build asks what it may use: the
// limit of its memory cgroup where one is set (v1 or v2, the lowest of its
// own and its parents'), and the kernel's MemAvailable, whichever is less.
// It takes a share of that, after a reserve for the rest of the build
// (the program, the archive reader, the output's buffer), within a floor
// and a cap. --memory sets the budget outright.
//
// The parsing is pure, on the files' text; the reading is one function
// handed in, so tests give it fixtures.
#ifndef VX_TOOLS_VXDIR_MEMORY_BUDGET_H
#define VX_TOOLS_VXDIR_MEMORY_BUDGET_H

#include <stddef.h>
#include <stdint.h>

#include "tools/vxdir/directory_output.h"
#include "tools/vxdir/sorted_runs.h"
#include "tools/vxdir/source_read.h"
#include "tools/vxdir/fcc/uls_replay.h"

// What the build holds outside the pool of rows and records, at the most:
// the reserve is their sum, as sort(1) sizes its merge by NMERGE buffers.
enum : uint64_t {
  // The join reads the three tables at once, each merging up to
  // MERGE_WIDTH runs a chunk at a time. The records' merge, and after it
  // the name index's, read one store each once the tables are closed.
  RESERVE_JOIN_CURSORS = (uint64_t)KIND_COUNT * MERGE_WIDTH * RUN_READ_CHUNK,
  // The records gathered for one write of the directory; the index's
  // entries for one write of it, once the directory's buffer has gone.
  // (The index's entries themselves are held in the pool.)
  RESERVE_OUTPUT_BUFFER = DIRECTORY_WRITE_BUFFER,
  // Each kind's replay: the blocks waiting, the one being filled and the
  // one the join reads.
  RESERVE_REPLAY_BLOCKS = (uint64_t)KIND_COUNT * (REPLAY_BLOCKS + 2) * REPLAY_BLOCK,
  // The weekly read once and by each replay: the chunk read into, and the
  // archive reader's block of the same size.
  RESERVE_ARCHIVE_CHUNKS = (uint64_t)(1 + KIND_COUNT) * 2 * SOURCE_CHUNK,
  // The program itself: its code and libraries, the threads' stacks, the
  // allocator's slack, as measured with the parts above.
  RESERVE_PROGRAM = 4992ull << 10,
  BUDGET_RESERVE = RESERVE_JOIN_CURSORS + RESERVE_OUTPUT_BUFFER + RESERVE_REPLAY_BLOCKS + RESERVE_ARCHIVE_CHUNKS +
                   RESERVE_PROGRAM,
};
// The budgets the summary shows, the manual and the benchmarks were worked
// out with this reserve: a part that grows is measured again, not taken
// from the program's share.
static_assert(BUDGET_RESERVE == 12ull << 20, "the parts outside the pool add up to the 12 MiB measured");

enum : uint64_t {
  BUDGET_SHARE_NUMERATOR = 3,    // three quarters of what is left: page cache and
  BUDGET_SHARE_DENOMINATOR = 4,  // the allocator's slack take the rest
  BUDGET_FLOOR = 4ull << 20,
  BUDGET_CAP = 1ull << 30,       // 1.5 M licences fit in about 420 MiB
  BUDGET_DEFAULT = 16ull << 20,  // nothing says how much there is
  // A cgroup v1 limit this high is "none": the kernel shows its largest
  // page count in bytes.
  CGROUP_NO_LIMIT = 1ull << 60,
};

enum budget_source { BUDGET_FROM_OPTION, BUDGET_FROM_CGROUP, BUDGET_FROM_AVAILABLE, BUDGET_FROM_DEFAULT };

struct memory_budget {
  uint64_t bytes;
  int source;     // budget_source
  uint64_t from;  // the limit or MemAvailable it was worked out from
};

// Reads the file at `path` whole into `text` (zero-terminated, cut to
// `size` - 1). Returns 1, or 0 when it cannot be read.
typedef int (*text_reader)(void *context, const char *path, char *text, size_t size);

// "MemAvailable:   123456 kB" among /proc/meminfo's lines, in bytes.
int parse_mem_available(const char *meminfo, uint64_t *bytes);

// memory.limit_in_bytes (v1) or memory.max (v2): a number of bytes, or
// "max". Returns 1 with the limit, or 0 when it sets none or is not a
// number.
int parse_cgroup_limit(const char *text, uint64_t *bytes);

// From /proc/self/cgroup: the v1 memory controller's path ("4:memory:/a")
// and the v2 path ("0::/a"), each "" when absent. Returns 1 when either was
// found.
int parse_cgroup_paths(const char *self_cgroup, char *v1, size_t v1_size, char *v2, size_t v2_size);

// --memory's value: a number of bytes, with K, M or G (powers of 1024)
// after it or not. Returns 1, or 0 when it is not one or is 0.
int parse_memory_size(const char *text, uint64_t *bytes);

// The budget from what was found: `cgroup_limit` and `available` are 0
// when unknown.
void choose_budget(uint64_t cgroup_limit, uint64_t available, memory_budget *budget);

// The lowest limit of the process's memory cgroup and its parents, under
// `cgroup_root` ("/sys/fs/cgroup"), or 0 when none is set.
uint64_t find_cgroup_limit(text_reader reader, void *context, const char *cgroup_root);

// Everything together, from the files `read` gives.
void find_budget(text_reader reader, void *context, const char *cgroup_root, const char *meminfo_path,
                 memory_budget *budget);

// The summary's line: "memory budget: 48 MiB, 3/4 of the memory cgroup's
// limit of 76 MiB less 12 MiB".
void describe_budget(const memory_budget *budget, char *text, size_t size);

// A size as the summary shows it: bytes, KiB or MiB, whole.
void format_size(uint64_t bytes, char *text, size_t size);

#endif
