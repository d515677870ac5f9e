// Whole `time` requests on the Linux platform, its clock set by the test:
// the instant travels as the system's time_t from the clock to the zone
// reader and the text, so a 32-bit time_t anywhere on the way would show
// 2099 as 1963.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/linux_platform.h"
#include "request/run.h"
#include "testing/arg_list.h"
#include "testing/config_file.h"
#include "testing/run_program.h"
#include "testing/scratch_dir.h"

namespace {

int64_t clock_now;

time_t test_clock(time_t *out) {
  time_t now = (time_t)clock_now;
  if (out != nullptr) *out = now;
  return now;
}

LinuxPlatform linux_platform;

struct timed_run {
  pid_t pid;
  int port;  // the host's end of the driver pipe
};

// Starts `vxqth 2 N0CALL time` in `folder` as a host would, with the
// driver on a pipe at fd 3, the clock at `seconds` and TZ as given.
timed_run start_time_request(const std::string &folder, int64_t seconds, const char *tz) {
  int driver[2];
  if (pipe(driver) != 0) return {-1, -1};
  pid_t pid = fork();
  if (pid == 0) {
    close(driver[0]);
    if (dup2(driver[1], PORT_DRIVER_FD) < 0 || chdir(folder.c_str()) != 0) _exit(126);
    if (driver[1] != PORT_DRIVER_FD) close(driver[1]);
    setenv("TZ", tz, 1);
    clock_now = seconds;
    linux_platform.read_clock = test_clock;
    linux_platform.start();
    ArgList list({"2", "N0CALL", "time"});
    int status = run_request(&linux_platform, list.argc(), list.argv());
    linux_platform.flush();
    _exit(status);
  }
  close(driver[1]);
  return {pid, driver[0]};
}

std::string read_to_end(int fd) {
  std::string bytes;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, (size_t)n);
  close(fd);
  return bytes;
}

}  // namespace

TEST(LinuxClock, TimeRequestsPast2038) {
  struct {
    int64_t seconds;
    const char *tz;
    const char *shown;
  } cases[] = {
      {2147483647LL, "UTC0", "Tue Jan 19 03:14:07 2038"},  // the last second of a 32-bit clock
      {2147483648LL, "UTC0", "Tue Jan 19 03:14:08 2038"},
      {4102444799LL, "UTC0", "Thu Dec 31 23:59:59 2099"},
      // Summer time by the zone's rule, far past the last transition a
      // zone file lists.
      {4086864000LL, "EST5EDT,M3.2.0,M11.1.0", "Sat Jul 04 12:00:00 2099"},
      {4102444799LL, "EST5EDT,M3.2.0,M11.1.0", "Thu Dec 31 18:59:59 2099"},
  };
  ScratchDir dir;
  const int count = (int)(sizeof cases / sizeof cases[0]);
  // Every request ends in its wait: they run side by side.
  std::vector<timed_run> runs;
  for (int i = 0; i < count; i++) {
    std::string folder = "case" + std::to_string(i);
    ASSERT_EQ(mkdir(dir.file(folder).c_str(), 0755), 0);
    dir.write(folder + "/vxcfg.bin", config_bytes(0, 0, "", "calls.dat", ""));
    runs.push_back(start_time_request(dir.file(folder), cases[i].seconds, cases[i].tz));
    ASSERT_GT(runs.back().pid, 0);
  }
  for (int i = 0; i < count; i++) {
    program_result r;
    r.port_raw = read_to_end(runs[i].port);
    int status = -1;
    ASSERT_EQ(waitpid(runs[i].pid, &status, 0), runs[i].pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << cases[i].shown;
    EXPECT_EQ(r.transmitted(), std::string(cases[i].shown) + "\r") << cases[i].seconds << " " << cases[i].tz;
    EXPECT_EQ(dir.read("case" + std::to_string(i) + "/port2vx.log"),
              std::string("time request by N0CALL on port 2 on ") + cases[i].shown + "\n");
  }
}
