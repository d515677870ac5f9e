// The sorted runs, through their interface only: whatever the memory, the
// entries come back in order, all of them; runs go beside the path given
// and are gone from its folder at once; a run that cannot be written or
// read back stops with a message.
#include "tools/vxdir/sorted_runs.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/scratch_dir.h"
#include "testing/vxdir_test_files.h"
#include "tools/vxdir/fake_disk.h"

// An entry: a key that repeats, and a serial number that makes the order total.
struct keyed {
  uint32_t key;
  uint32_t serial;
};

static int keyed_before(const void *a, const void *b) {
  keyed x, y;
  memcpy(&x, a, sizeof x);
  memcpy(&y, b, sizeof y);
  return x.key != y.key ? x.key < y.key : x.serial < y.serial;
}

static std::vector<keyed> scrambled(int count) {
  std::vector<keyed> entries;
  for (int i = 0; i < count; i++) entries.push_back({(uint32_t)((i * 7919) % 97), (uint32_t)i});
  return entries;
}

// Every entry into a store of `memory` bytes, then merged back.
// With `read_last`, as the last store a build reads.
static std::vector<keyed> sort_through(Disk *disk, const std::string &beside, size_t memory,
                                       const std::vector<keyed> &entries, int *ok, int read_last = 0) {
  spill_file file;
  spill_start(&file, disk, beside.c_str());
  run_store store;
  runs_start(&store, sizeof(keyed), keyed_before, memory, &file);
  if (read_last) runs_read_last(&store);
  std::vector<keyed> out;
  *ok = 1;
  for (const keyed &k : entries) *ok = *ok && runs_add(&store, &k);
  run_merge merge;
  if (*ok && merge_start(&merge, &store)) {
    const void *next;
    while ((next = merge_next(&merge)) != nullptr) {
      keyed k;
      memcpy(&k, next, sizeof k);
      out.push_back(k);
    }
    *ok = !merge.failed;
  } else {
    *ok = 0;
  }
  runs_clear(&store);
  spill_close(&file);
  return out;
}

static uint64_t bytes_written(const FakeDisk &disk) {
  uint64_t written = 0;
  for (const std::string &call : disk.calls_of("write")) written += std::stoull(call.substr(call.find(" -> ") + 4));
  return written;
}

TEST(SortedRuns, EntriesComeBackInOrderWhateverTheMemory) {
  ScratchDir folder(false);
  struct memory_case {
    const char *what;
    int count;
    size_t memory;
    int spills;  // a temporary file is made
    int read_last;  // the last store read: what memory holds is merged as it is, not written
  } cases[] = {
      {"nothing", 0, 1 << 16, 0, 0},
      {"one entry", 1, 1 << 16, 0, 0},
      {"all in memory", 500, 1 << 16, 0, 0},
      {"one entry a run", 300, 1, 1, 0},
      {"a few entries a run", 500, 3 * sizeof(keyed), 1, 0},
      {"runs of unequal length", 1001, 100 * sizeof(keyed), 1, 0},
      {"the last store, memory and runs", 1001, 100 * sizeof(keyed), 1, 1},
      {"the last store, in passes", 3000, 100 * sizeof(keyed), 1, 1},
  };
  for (const memory_case &c : cases) {
    FakeDisk disk;
    std::vector<keyed> entries = scrambled(c.count);
    int ok;
    std::vector<keyed> sorted = sort_through(&disk, folder.file("out.dir"), c.memory, entries, &ok, c.read_last);
    EXPECT_EQ(ok, 1) << c.what;
    std::vector<keyed> expected = entries;
    std::sort(expected.begin(), expected.end(),
              [](const keyed &a, const keyed &b) { return keyed_before(&a, &b) != 0; });
    ASSERT_EQ(sorted.size(), expected.size()) << c.what;
    for (size_t i = 0; i < sorted.size(); i++) {
      EXPECT_EQ(sorted[i].key, expected[i].key) << c.what << " at " << i;
      EXPECT_EQ(sorted[i].serial, expected[i].serial) << c.what << " at " << i;
    }
    // Every entry goes to disk once at least when any does, but in the
    // last store those memory held at the end.
    if (c.spills && !c.read_last) {
      EXPECT_GE(bytes_written(disk), c.count * sizeof(keyed)) << c.what;
    }
    if (c.read_last) {
      FakeDisk before;
      sort_through(&before, folder.file("out.dir"), c.memory, entries, &ok);
      EXPECT_LT(bytes_written(disk), bytes_written(before)) << c.what;
    }
    std::vector<std::string> made = disk.calls_of("create_temp");
    EXPECT_EQ(made.size(), (size_t)c.spills) << c.what;
    if (!made.empty()) {
      // Beside the path, and gone from the folder as soon as it is made.
      std::string name = made[0].substr(12, made[0].find(" -> ") - 12);
      EXPECT_EQ(name.compare(0, folder.file("out.dir.sort").size(), folder.file("out.dir.sort")), 0) << name;
      EXPECT_EQ(disk.calls[1], "unlink " + name + " -> 0");
    }
    EXPECT_EQ(folder.names(), std::vector<std::string>{}) << c.what;
    EXPECT_EQ(disk.open_count(), 0) << c.what;
  }
}

TEST(SortedRuns, RunsThatCannotBeWrittenOrReadBackStop) {
  ScratchDir folder(false);
  struct fault_case {
    const char *call;
    int error;
    const char *said;
  } cases[] = {
      {"create_temp", ENOSPC, ": cannot create a temporary file beside it: No space left on device"},
      {"write", ENOSPC, ": writing a temporary file beside it failed: No space left on device"},
      {"read_at", EIO, ": reading a temporary file beside it failed: Input/output error"},
  };
  for (const fault_case &c : cases) {
    FakeDisk disk;
    disk.fail(c.call, "", 1, c.error);
    message_catcher messages;
    int ok;
    sort_through(&disk, folder.file("out.dir"), 4 * sizeof(keyed), scrambled(40), &ok);
    EXPECT_EQ(ok, 0) << c.call;
    EXPECT_NE(messages.text().find(folder.file("out.dir") + c.said), std::string::npos) << messages.text();
    EXPECT_EQ(disk.open_count(), 0) << c.call;
  }
}

// The entries that came in order, when they can be had again, are let go
// rather than written once the memory is spent: only those out of order
// reach the disk, and the merge has every entry in order all the same.
struct refed {
  std::vector<keyed> in_order;  // what the feed gives again
  size_t at;
};

static int feed_again(void *context, std::vector<unsigned char> *entries) {
  refed *r = (refed *)context;
  for (int n = 0; n < 7 && r->at < r->in_order.size(); n++, r->at++) {
    const unsigned char *bytes = (const unsigned char *)&r->in_order[r->at];
    entries->insert(entries->end(), bytes, bytes + sizeof(keyed));
  }
  return r->at < r->in_order.size();
}

TEST(SortedRuns, EntriesInOrderThatCanBeHadAgainAreNotWritten) {
  ScratchDir folder(false);
  // Ascending keys, with one entry too low and one too high here and there.
  std::vector<keyed> entries, in_order;
  for (uint32_t i = 0; i < 400; i++) {
    uint32_t key = i % 50 == 25 ? i / 2 : i % 70 == 35 ? 100000 + i : 10 * i;
    entries.push_back({key, i});
    if (key == 10 * i) in_order.push_back({key, i});
  }
  FakeDisk disk;
  spill_file file;
  const std::string beside = folder.file("out.dir");  // the file keeps its text
  spill_start(&file, &disk, beside.c_str());
  disk_tally tally = disk_tally();
  file.tally = &tally;
  run_store store;
  runs_start(&store, sizeof(keyed), keyed_before, 16 * sizeof(keyed), &file);
  refed again = {in_order, 0};
  runs_may_let_go(&store, 1, feed_again, &again);
  for (const keyed &k : entries) ASSERT_EQ(runs_add(&store, &k), 1);
  ASSERT_EQ(runs_end_source(&store), 1);
  runs_may_let_go(&store, 0, nullptr, nullptr);

  run_merge merge;
  ASSERT_EQ(merge_start(&merge, &store), 1);
  std::vector<keyed> sorted;
  const void *next;
  while ((next = merge_next(&merge)) != nullptr) {
    keyed k;
    memcpy(&k, next, sizeof k);
    sorted.push_back(k);
  }
  EXPECT_EQ(merge.failed, 0);
  EXPECT_EQ(tally.written, (entries.size() - in_order.size()) * sizeof(keyed));
  std::vector<keyed> expected = entries;
  std::sort(expected.begin(), expected.end(),
            [](const keyed &a, const keyed &b) { return keyed_before(&a, &b) != 0; });
  ASSERT_EQ(sorted.size(), expected.size());
  for (size_t i = 0; i < sorted.size(); i++) EXPECT_EQ(sorted[i].serial, expected[i].serial) << i;
  runs_clear(&store);
  spill_close(&file);
  EXPECT_EQ(tally.held, 0u);
}

// Which of `keys`, added to `store` as one source, went among the loose
// entries to be sorted: 'I' for each entry kept in the stream, 'O' for each
// sorted, in the order they came. The store's memory holds them all.
static std::string verdicts(run_store *store, const std::vector<uint32_t> &keys, uint32_t *serial) {
  std::vector<uint32_t> serials;
  for (uint32_t key : keys) {
    keyed k = {key, (*serial)++};
    serials.push_back(k.serial);
    EXPECT_EQ(runs_add(store, &k), 1);
  }
  EXPECT_EQ(runs_end_source(store), 1);
  std::string said;
  for (uint32_t s : serials) {
    char verdict = '?';
    for (size_t i = 0; i < store->stream.count; i++) {
      keyed k;
      memcpy(&k, store->stream.bytes + i * sizeof k, sizeof k);
      if (k.serial == s) verdict = 'I';
    }
    for (size_t i = 0; i < store->loose.count; i++) {
      keyed k;
      memcpy(&k, store->loose.bytes + i * sizeof k, sizeof k);
      if (k.serial == s) verdict = 'O';
    }
    said += verdict;
  }
  return said;
}

TEST(SortedRuns, SendsOnlyTheEntriesOutOfOrderToSorting) {
  struct {
    const char *what;
    std::vector<uint32_t> keys;
    const char *said;
  } cases[] = {
      {"as published", {10, 20, 30, 40}, "IIII"},
      {"later rows of one licence", {10, 10, 20, 20, 20, 30}, "IIIIII"},
      {"one row too low in the middle", {10, 20, 30, 5, 40, 50}, "IIIOII"},
      {"one row too high in the middle", {10, 20, 900, 30, 40}, "IIOII"},
      {"two rows too low together", {10, 20, 30, 1, 2, 40}, "IIIOOI"},
      {"too high at the start", {900, 10, 20, 30}, "OIII"},
      {"too low at the end", {10, 20, 30, 5}, "IIIO"},
      {"a file reversed", {50, 40, 30, 20, 10}, "OOOOI"},
      {"one row", {7}, "I"},
      {"none", {}, ""},
  };
  for (const auto &c : cases) {
    run_store store;
    runs_start(&store, sizeof(keyed), keyed_before, 1 << 20, nullptr);
    uint32_t serial = 0;
    EXPECT_EQ(verdicts(&store, c.keys, &serial), c.said) << c.what;
    runs_clear(&store);
  }
}

TEST(SortedRuns, ADailysEntriesAfterTheWeeklyAreSortedExceptNewLicences) {
  run_store store;
  runs_start(&store, sizeof(keyed), keyed_before, 1 << 20, nullptr);
  uint32_t serial = 0;
  EXPECT_EQ(verdicts(&store, {10, 20, 30, 40}, &serial), "IIII");
  // Changes to licences the weekly holds fall inside it; licences granted
  // since come after its last one and continue the stream.
  EXPECT_EQ(verdicts(&store, {15, 25, 40, 50, 60}, &serial), "OOIII");
  EXPECT_EQ(verdicts(&store, {45, 70}, &serial), "OI");
  runs_clear(&store);
}
