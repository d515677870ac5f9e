#include "host/linux_platform.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "testing/scratch_dir.h"

// Whether another process could take the critical region's lock right now.
static int lock_free_for_another_process(const std::string &path) {
  pid_t child = fork();
  if (child == 0) {
    int fd = open(path.c_str(), O_RDONLY);
    _exit(fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(LinuxPlatform, CriticalRegionExcludesOtherRuns) {
  ScratchDir dir;
  LinuxPlatform linux_platform;
  linux_platform.dv_begin_critical();
  EXPECT_FALSE(lock_free_for_another_process(dir.file(VX_LOCK_PATH)));
  linux_platform.dv_end_critical();
  EXPECT_TRUE(lock_free_for_another_process(dir.file(VX_LOCK_PATH)));
}

// The lock lies beside vxcfg.bin in the working folder, and flock asks only
// for a descriptor: a file others could open would let any of them stall
// every run. It is made readable by its owner alone.
TEST(LinuxPlatform, TheLockIsInTheWorkingFolderAndItsOwnersAlone) {
  ScratchDir dir;
  mode_t old_mask = umask(0);
  LinuxPlatform linux_platform;
  linux_platform.dv_begin_critical();
  linux_platform.dv_end_critical();
  umask(old_mask);
  struct stat st;
  ASSERT_EQ(stat(dir.file("vxqth.lock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(LinuxPlatform, ALockPathThatIsNoFileNeitherHangsNorGuards) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo(VX_LOCK_PATH, 0644), 0);
  LinuxPlatform linux_platform;
  linux_platform.dv_begin_critical();  // returns at once: no reader is waited for
  linux_platform.dv_end_critical();
}

// A socket in the scratch folder stands in for the system logger's.
class SystemLog : public testing::Test {
 protected:
  void SetUp() override {
    socket_path = dir.file("log");
    listener = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    memcpy(address.sun_path, socket_path.c_str(), socket_path.size());
    ASSERT_EQ(bind(listener, (struct sockaddr *)&address, sizeof address), 0);
    linux_platform.system_log_path = socket_path.c_str();
  }
  void TearDown() override {
    if (listener >= 0) close(listener);
  }
  // The next message, or "" when none came.
  std::string message() {
    char buffer[8192];
    ssize_t n = recv(listener, buffer, sizeof buffer, MSG_DONTWAIT);
    return n > 0 ? std::string(buffer, (size_t)n) : std::string();
  }
  ScratchDir dir;
  std::string socket_path;
  int listener = -1;
  LinuxPlatform linux_platform;
};

TEST_F(SystemLog, AFailedOpenIsToldWithFacilityDaemonThePathAndTheReason) {
  EXPECT_EQ(linux_platform.file_open_read("missing.dat"), -1);
  linux_platform.report_failure("cannot open the directory file", "missing.dat", nullptr);
  std::string m = message();
  // <27>: facility daemon (3), level err (3); then "Mmm dd hh:mm:ss ".
  ASSERT_GT(m.size(), 20u) << m;
  EXPECT_EQ(m.substr(0, 4), "<27>");
  EXPECT_EQ(m[7], ' ');
  EXPECT_EQ(m[10], ' ');
  EXPECT_EQ(m[13], ':');
  std::string rest = m.substr(20);
  char pid[32];
  snprintf(pid, sizeof pid, "vxqth[%ld]: ", (long)getpid());
  // A relative path is told from the working folder.
  EXPECT_EQ(rest, std::string(pid) + "cannot open the directory file " + dir.path() +
                      "/missing.dat: No such file or directory");
  EXPECT_EQ(message(), "");  // once

  linux_platform.report_failure("cannot open the log", "/var/log/x/", "its name is too long");
  EXPECT_EQ(message().substr(20), std::string(pid) + "cannot open the log /var/log/x/: its name is too long");

  // A path with a line end in it cannot forge a line of the system log.
  linux_platform.report_failure("cannot open the directory file", "/srv/a\n<27>forged\x7f", "reason");
  EXPECT_EQ(message().substr(20), std::string(pid) + "cannot open the directory file /srv/a?<27>forged?: reason");
}

TEST_F(SystemLog, AFailedAppendKeepsItsReason) {
  int fd = linux_platform.file_open_read(VX_LOCK_PATH "-no");  // fails: ENOENT
  EXPECT_EQ(fd, -1);
  dir.write("log.txt", "");
  int log = open(dir.file("log.txt").c_str(), O_RDONLY);  // appends to it fail: EBADF
  ASSERT_GE(log, 0);
  const char *line[] = {"a line\n"};
  EXPECT_EQ(linux_platform.file_append(log, line, 1), 0);
  close(log);
  linux_platform.report_failure("cannot append to the log", "/l", nullptr);
  std::string m = message();
  EXPECT_NE(m.find("cannot append to the log /l: Bad file descriptor"), std::string::npos) << m;
}

TEST(LinuxPlatform, NoSystemLoggerIsNoFailure) {
  ScratchDir dir;
  LinuxPlatform linux_platform;
  std::string none = dir.file("no-logger");
  linux_platform.system_log_path = none.c_str();
  linux_platform.report_failure("cannot open the log", "x", "reason");
  std::string long_path(200, 'x');
  linux_platform.system_log_path = long_path.c_str();  // longer than a socket address holds
  linux_platform.report_failure("cannot open the log", "x", "reason");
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
