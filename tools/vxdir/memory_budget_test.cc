/*
 * Checks the budget code from its parsers up to the summary's line, without touching the machine's
 * own files. Tables of cases feed the parsers and choose_budget directly. The cgroup search and
 * find_budget run through fixture_reader, which answers from the `files` map, so a test fills that
 * map before it calls them. Failed expectations print the case they came from.
 */
#include "tools/vxdir/memory_budget.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

// What a parser of a number makes of each text: whether it reads one, and
// which.
struct number_case {
  const char *text;
  int ok;
  // Looked at only when ok is 1. The refused cases carry a 0 that is not compared.
  uint64_t bytes;
};

// Takes the parser as a function pointer, which works because parse_mem_available,
// parse_cgroup_limit and parse_memory_size share one signature.
static void expect_parsed(int (*parse)(const char *, uint64_t *), const std::vector<number_case> &cases) {
  for (const number_case &c : cases) {
    uint64_t bytes = 0;
    EXPECT_EQ(parse(c.text, &bytes), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
}

TEST(MemoryBudget, ReadsMemAvailableAmongMeminfoLines) {
  // The refused texts each stop at a different step: no such line, no digits after the name, a
  // unit other than kB, and a number that read_number finds too large.
  expect_parsed(parse_mem_available,
                {
                    {"MemTotal:       24000000 kB\nMemFree:  100 kB\nMemAvailable:   20971520 kB\nBuffers: 5 kB\n", 1,
                     20971520ull * 1024},
                    {"MemAvailable:\t512 kB", 1, 512 * 1024},  // last line, no line end
                    {"MemTotal: 100 kB\nMemFree: 50 kB\n", 0, 0},  // a kernel before 3.14
                    {"MemAvailable: lots kB\n", 0, 0},
                    {"MemAvailable: 512 MB\n", 0, 0},
                    {"MemAvailable: 99999999999999999999999 kB\n", 0, 0},
                    {"", 0, 0},
                });
}

TEST(MemoryBudget, ReadsACgroupLimitInEitherVersion) {
  // The v1 "none" value is 2^63 - 4096, a well-formed number, so it is refused only for being at
  // or over CGROUP_NO_LIMIT (2^60). "max" fails earlier, having no digit.
  expect_parsed(parse_cgroup_limit, {
                                        {"67108864\n", 1, 67108864},  // v1 and v2 alike
                                        {"33554432", 1, 33554432},
                                        {"max\n", 0, 0},                  // v2, none set
                                        {"9223372036854771712\n", 0, 0},  // v1, none set
                                        {"", 0, 0},
                                        {"64M\n", 0, 0},
                                    });
}

TEST(MemoryBudget, FindsTheMemoryControllersPathInProcSelfCgroup) {
  struct {
    const char *text;
    // "" stands for a path that is not in the text.
    const char *v1, *v2;
  } cases[] = {
      {"12:pids:/system.slice\n4:memory:/system.slice/vxqth-refresh.service\n1:name=systemd:/x\n0::/x\n",
       "/system.slice/vxqth-refresh.service", "/x"},
      {"0::/user.slice/user-1000.slice/session-2.scope\n", "", "/user.slice/user-1000.slice/session-2.scope"},
      {"7:cpu,memory,blkio:/bench\n", "/bench", ""},
      {"7:memory_pressure:/no\n3:nomemory:/no\n", "", ""},  // names that only hold the word
      {"4:memory:/\n", "/", ""},
      {"", "", ""},
  };
  // `found` must be 1 exactly when one of the expected paths is not empty, so the flag and the two
  // buffers are checked against each other.
  for (const auto &c : cases) {
    char v1[64], v2[64];
    int found = parse_cgroup_paths(c.text, v1, sizeof v1, v2, sizeof v2);
    EXPECT_STREQ(v1, c.v1) << c.text;
    EXPECT_STREQ(v2, c.v2) << c.text;
    EXPECT_EQ(found, c.v1[0] || c.v2[0]) << c.text;
  }
  // A path longer than the room for it is not cut into another one.
  char small[8], v2[64];
  // The path has 19 characters and needs 20 bytes, more than the 8 given. It must count as not
  // found, since a cut path would name some other folder.
  EXPECT_EQ(parse_cgroup_paths("4:memory:/a/much/longer/path\n", small, sizeof small, v2, sizeof v2), 0);
  EXPECT_STREQ(small, "");
}

TEST(MemoryBudget, ReadsTheMemoryOption) {
  // "64MB" fails on what is left after the unit, "-1" and "M" for want of a leading digit, and
  // "99999999999G" because shifting it by 30 would overflow.
  expect_parsed(parse_memory_size, {
                                       {"65536", 1, 65536},
                                       {"64K", 1, 64 << 10},
                                       {"64M", 1, 64 << 20},
                                       {"2G", 1, 2ull << 30},
                                       {"1m", 1, 1 << 20},
                                       {"0", 0, 0},
                                       {"", 0, 0},
                                       {"64MB", 0, 0},
                                       {"-1", 0, 0},
                                       {"M", 0, 0},
                                       {"99999999999G", 0, 0},
                                   });
}

TEST(MemoryBudget, TakesItsShareOfTheLesserWithinFloorAndCap) {
  // A 64-bit constant makes the products below 64-bit too. 20000 * MiB is about 21 thousand
  // million, too much for 32 bits.
  const uint64_t MiB = 1 << 20;
  struct {
    // Worked in MiB: 1024 gives (1024 - 12) * 3/4 = 759 and 300 gives 288 * 3/4 = 216. 20000 would
    // give 14991 and is held to the cap, while 16 would give 3 and is raised to the floor of 4.
    uint64_t limit, available;
    uint64_t bytes;
    int source;
  } cases[] = {
      {64 * MiB, 20000 * MiB, 39 * MiB, BUDGET_FROM_CGROUP},     // (64 - 12) * 3/4
      {32 * MiB, 20000 * MiB, 15 * MiB, BUDGET_FROM_CGROUP},
      {1024 * MiB, 20000 * MiB, 759 * MiB, BUDGET_FROM_CGROUP},
      {1024 * MiB, 300 * MiB, 216 * MiB, BUDGET_FROM_AVAILABLE},  // less is free than the cgroup allows
      {0, 300 * MiB, 216 * MiB, BUDGET_FROM_AVAILABLE},
      {0, 20000 * MiB, BUDGET_CAP, BUDGET_FROM_AVAILABLE},
      {16 * MiB, 0, BUDGET_FLOOR, BUDGET_FROM_CGROUP},
      {8 * MiB, 0, BUDGET_FLOOR, BUDGET_FROM_CGROUP},             // less than the reserve
      {0, 0, BUDGET_DEFAULT, BUDGET_FROM_DEFAULT},
  };
  for (const auto &c : cases) {
    memory_budget budget;
    choose_budget(c.limit, c.available, &budget);
    EXPECT_EQ(budget.bytes, c.bytes) << c.limit << " " << c.available;
    EXPECT_EQ(budget.source, c.source) << c.limit << " " << c.available;
  }
}

// The files a machine shows, by path.
static std::map<std::string, std::string> files;

// Keeps the text_reader contract: 0 for a path not in the map, as for a file that cannot be read,
// and otherwise text cut to size and zero-terminated by snprintf.
static int fixture_reader(void *, const char *path, char *text, size_t size) {
  auto found = files.find(path);
  if (found == files.end()) return 0;
  snprintf(text, size, "%s", found->second.c_str());
  return 1;
}

TEST(MemoryBudget, FindsTheLowestLimitOfTheCgroupAndItsParents) {
  const std::string meminfo = "MemAvailable: 20480000 kB\n";
  struct {
    const char *what;
    std::map<std::string, std::string> machine;
    // 0 when no limit is set, which also decides the source expected of find_budget below.
    uint64_t limit;
  } cases[] = {
      {"v1, the service's own limit",
       {{"/proc/self/cgroup", "4:memory:/system.slice/a.service\n0::/system.slice/a.service\n"},
        {"/c/memory/system.slice/a.service/memory.limit_in_bytes", "67108864\n"},
        {"/c/memory/system.slice/memory.limit_in_bytes", "9223372036854771712\n"},
        {"/c/memory/memory.limit_in_bytes", "9223372036854771712\n"}},
       67108864},
      {"v1, a parent's lower limit",
       {{"/proc/self/cgroup", "4:memory:/bench/run\n"},
        {"/c/memory/bench/run/memory.limit_in_bytes", "1073741824\n"},
        {"/c/memory/bench/memory.limit_in_bytes", "33554432\n"}},
       33554432},
      {"v2",
       {{"/proc/self/cgroup", "0::/system.slice/a.service\n"},
        {"/c/system.slice/a.service/memory.max", "max\n"},
        {"/c/system.slice/memory.max", "536870912\n"}},
       536870912},
      {"inside a container's namespace: the root is its own",
       {{"/proc/self/cgroup", "0::/\n"}, {"/c/memory.max", "268435456\n"}},
       268435456},
      {"none set", {{"/proc/self/cgroup", "0::/user.slice\n"}, {"/c/user.slice/memory.max", "max\n"}}, 0},
      {"no /proc/self/cgroup", {}, 0},
  };
  for (const auto &c : cases) {
    // Replaces the whole map, so no file of the case before can supply a limit to this one.
    files = c.machine;
    EXPECT_EQ(find_cgroup_limit(fixture_reader, nullptr, "/c"), c.limit) << c.what;
    // 20480000 kB is 20000 MiB, above every limit in the table, so a cgroup limit wins wherever
    // there is one. Without one the budget must come from MemAvailable.
    files["/proc/meminfo"] = meminfo;
    memory_budget budget;
    find_budget(fixture_reader, nullptr, "/c", "/proc/meminfo", &budget);
    EXPECT_EQ(budget.source, c.limit ? BUDGET_FROM_CGROUP : BUDGET_FROM_AVAILABLE) << c.what;
  }
  // With no files at all both searches come back unknown, the one way to the default.
  files.clear();
  memory_budget budget;
  find_budget(fixture_reader, nullptr, "/c", "/proc/meminfo", &budget);
  EXPECT_EQ(budget.source, BUDGET_FROM_DEFAULT);
}

TEST(MemoryBudget, TheSummarySaysWhereTheBudgetCameFrom) {
  // The structs are filled by hand, so the wording is tested apart from the arithmetic. 4096 stays
  // in bytes and 512 KiB in KiB, as both are under ten of the next unit.
  struct {
    memory_budget budget;
    const char *line;
  } cases[] = {
      {{39ull << 20, BUDGET_FROM_CGROUP, 64ull << 20},
       "memory budget: 39 MiB, 3/4 of the memory cgroup's limit of 64 MiB less 12 MiB (at least 4 MiB, at most "
       "1024 MiB)"},
      {{1ull << 30, BUDGET_FROM_AVAILABLE, 20000ull << 20},
       "memory budget: 1024 MiB, 3/4 of MemAvailable of 20000 MiB less 12 MiB (at least 4 MiB, at most 1024 MiB)"},
      {{4096, BUDGET_FROM_OPTION, 0}, "memory budget: 4096 bytes, as --memory asks"},
      {{512 << 10, BUDGET_FROM_OPTION, 0}, "memory budget: 512 KiB, as --memory asks"},
      {{16ull << 20, BUDGET_FROM_DEFAULT, 0}, "memory budget: 16 MiB, as nothing tells how much there is"},
  };
  for (const auto &c : cases) {
    char line[256];
    describe_budget(&c.budget, line, sizeof line);
    EXPECT_STREQ(line, c.line);
  }
}
