#include "host/linux_platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

// Whether another process could take the critical region's lock right now.
static int lock_free_for_another_process() {
  pid_t child = fork();
  if (child == 0) {
    int fd = open(VX_LOCK_PATH, O_RDONLY);
    _exit(fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(LinuxPlatform, CriticalRegionExcludesOtherRuns) {
  LinuxPlatform linux_platform;
  linux_platform.dv_begin_critical();
  EXPECT_FALSE(lock_free_for_another_process());
  linux_platform.dv_end_critical();
  EXPECT_TRUE(lock_free_for_another_process());
}

TEST(LinuxPlatform, ALockPathThatIsNoFileNeitherHangsNorGuards) {
  char folder[] = "/tmp/vxqth-lock-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string fifo = std::string(folder) + "/lock";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  LinuxPlatform linux_platform;
  linux_platform.lock_path = fifo.c_str();
  linux_platform.dv_begin_critical();  // returns at once: no reader is waited for
  linux_platform.dv_end_critical();
  unlink(fifo.c_str());
  rmdir(folder);
}

TEST(LinuxPlatform, PositionedReadsAndAppends) {
  char path[] = "/tmp/vxqth-platform-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  LinuxPlatform linux_platform;
  int log = linux_platform.file_open_append(path);
  ASSERT_GE(log, 0);
  const char *line[] = {"W1XZ", " qth ", "found\n"};
  EXPECT_EQ(linux_platform.file_append(log, line, 3), 1);
  linux_platform.file_close(log);

  int file = linux_platform.file_open_read(path);
  ASSERT_GE(file, 0);
  EXPECT_EQ(linux_platform.file_length(file), 15);
  char buf[32] = {};
  EXPECT_EQ(linux_platform.file_read_at(file, 5, buf, sizeof buf), 10);
  EXPECT_STREQ(buf, "qth found\n");
  EXPECT_EQ(linux_platform.file_read_at(file, 15, buf, sizeof buf), 0);
  EXPECT_EQ(linux_platform.file_read_at(file, -129, buf, sizeof buf), -1);
  linux_platform.file_close(file);
  unlink(path);
}
