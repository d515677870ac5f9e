/*
 * Checks file_size three ways against one set of files: the Linux platform, the interface's
 * default built on other calls, and the recording double. Tests write the files into a fresh
 * ScratchDir and then ask by bare name, so relative names have to resolve inside it. With the
 * doubles, the call log also shows how an answer was reached.
 */
#include "host/platform.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "host/fake_platform.h"
#include "host/linux_platform.h"
#include "testing/scratch_dir.h"

namespace {

// The double with the interface's own file_size, built of the other calls.
class DefaultSizePlatform : public FakePlatform {
 public:
  // The qualified call skips FakePlatform's own version, while the calls made inside the default
  // still dispatch to the fake and are logged.
  int64_t file_size(const char *path) override { return Platform::file_size(path); }
};

struct size_case {
  const char *name;
  int64_t size;  // -1: no such file
};

const size_case size_cases[] = {
    {"empty.dat", 0},
    {"one.dat", 129},
    {"partial.dat", 3 * 129 + 100},
    {"missing.dat", -1},
};

void write_cases(const ScratchDir &dir) {
  // Sizes below 0 are skipped, so missing.dat is never created.
  for (const size_case &c : size_cases)
    if (c.size >= 0) dir.write(c.name, std::string((size_t)c.size, 'x'));
}

TEST(FileSize, TheLinuxPlatformStatsWithoutOpening) {
  ScratchDir dir;
  write_cases(dir);
  LinuxPlatform linux_platform;
  for (const size_case &c : size_cases) EXPECT_EQ(linux_platform.file_size(c.name), c.size) << c.name;
  // A folder has a length of its own, as it has for open and fstat.
  ASSERT_EQ(mkdir("folder", 0755), 0);
  struct stat st;
  ASSERT_EQ(stat("folder", &st), 0);
  EXPECT_EQ(linux_platform.file_size("folder"), (int64_t)st.st_size);
}

TEST(FileSize, TheDefaultOpensAsksAndCloses) {
  ScratchDir dir;
  write_cases(dir);
  for (const size_case &c : size_cases) {
    DefaultSizePlatform fake;
    EXPECT_EQ(fake.file_size(c.name), c.size) << c.name;
    if (c.size < 0) {
      // A failed open ends the look-up: no length or close may follow on a handle of -1.
      EXPECT_EQ(fake.call_text(), std::string("open_read ") + c.name + " -> -1\n");
    } else {
      ASSERT_EQ(fake.calls.size(), 3u);
      // 10 is the length of "open_read "; comparing only up to the name leaves the logged result
      // open.
      EXPECT_EQ(fake.calls[0].compare(0, 10 + strlen(c.name), std::string("open_read ") + c.name), 0);
      EXPECT_EQ(fake.calls[1].compare(0, 7, "length "), 0);
      EXPECT_EQ(fake.calls[2].compare(0, 6, "close "), 0);
      EXPECT_EQ(fake.open_handles, 0);
    }
  }
}

TEST(FileSize, TheDoubleRecordsTheCall) {
  ScratchDir dir;
  write_cases(dir);
  FakePlatform fake;
  // 3 * 129 + 100 = 487.
  EXPECT_EQ(fake.file_size("partial.dat"), 487);
  EXPECT_EQ(fake.file_size("missing.dat"), -1);
  EXPECT_EQ(fake.call_text(), "size partial.dat -> 487\nsize missing.dat -> -1\n");
}

}  // namespace
