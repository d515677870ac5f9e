// The Linux platform's appends report success only for a line that reached
// the file whole, as one write.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/linux_platform.h"

TEST(LinuxWriteFaults, AppendThatFailsOrCannotBeOneWriteIsNotSuccess) {
  LinuxPlatform linux_platform;
  const char *line[] = {"W1XZ", " qth ", "found\n"};

  // A full disk.
  int full = linux_platform.file_open_append("/dev/full");
  ASSERT_GE(full, 0);
  EXPECT_EQ(linux_platform.file_append(full, line, 3), 0);
  linux_platform.file_close(full);

  // More parts than one write takes: refused whole, never cut short.
  char path[] = "/tmp/vxqth-append-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  int log = linux_platform.file_open_append(path);
  ASSERT_GE(log, 0);
  std::vector<const char *> parts(17, "x");
  EXPECT_EQ(linux_platform.file_append(log, parts.data(), 17), 0);
  EXPECT_EQ(linux_platform.file_append(log, parts.data(), 16), 1);
  linux_platform.file_close(log);
  struct stat st;
  ASSERT_EQ(stat(path, &st), 0);
  EXPECT_EQ(st.st_size, 16);
  unlink(path);
}
