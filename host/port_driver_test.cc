// The Linux platform's port driver as the real binary drives it: records
// travel in batches, and every one of them must reach fd 3, in order,
// before the 2-second wait begins.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/records.h"
#include "testing/scratch_dir.h"

namespace {

const char *const credit = "\rListings from the CD-ROM Directory, (C) 1989 by its publisher\r";

// The text expected for a call that is found, with line ends already as the carriage returns the
// port receives.
std::string listing(const std::string &call) {
  return "JOHN Q. PUBLIC JR - " + call + " A (NE) 3/15/45\r12 ELM ST\rSPRINGFIELD, MA 01101\r";
}

double seconds_since(const struct timespec &start) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)(now.tv_sec - start.tv_sec) + (double)(now.tv_nsec - start.tv_nsec) / 1e9;
}

TEST(PortDriver, ManyAnswersReachTheDriverInOrderBeforeTheWait) {
  ScratchDir dir;
  dir.write("vxcfg.bin", config_bytes(0, 0, "", "calls.dat", ""));
  dir.write("calls.dat", record_for_call("K1ABC") + record_for_call("KZ1XYZ"));

  // Enough answers to fill the driver's buffer several times over.
  std::vector<std::string> args = {VXQTH_BINARY, "1", "N0CALL", "qth"};
  std::string expected;
  // Ten rounds of four calls: two that are found, one that is not and one that is malformed. The
  // lower-case k1abc must come back as K1ABC.
  for (int i = 0; i < 40; i++) {
    static const char *const calls[] = {"KZ1XYZ", "W1XZ", "12AB", "k1abc"};
    std::string call = calls[i % 4];
    args.push_back(call);
    if (call == "W1XZ") expected += "\rW1XZ not found\r";
    else if (call == "12AB") expected += "\r12AB is not a valid call format\r";
    else expected += "\r" + listing(call == "k1abc" ? "K1ABC" : call);
  }
  expected += credit;

  int port[2];
  ASSERT_EQ(pipe(port), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    if (port[1] != 3) dup2(port[1], 3);
    // Closes the child's spare pipe ends too. A read end left open here would be inherited by the
    // program; descriptor 3 stays as its only way to the pipe.
    for (int fd = 4; fd < 256; fd++) close(fd);
    std::vector<char *> argv;
    // The pointers lead into the strings of args, which stay unchanged until execv.
    for (std::string &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    execv(VXQTH_BINARY, argv.data());
    // Leaves without running the test framework's clean-up in the forked copy; 127 then fails the
    // exit status check below.
    _exit(127);
  }
  // While the parent held a write end, the last read below could never see the end of the pipe.
  close(port[1]);

  // Everything must arrive while the program is still in its wait.
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  std::string raw;
  // Each expected character travels as a 4-byte record. The limit of 1.5 seconds stays below the
  // program's 2-second wait, and the 50 ms poll lets the clock be looked at even when nothing
  // arrives.
  while (raw.size() < expected.size() * 4 && seconds_since(start) < 1.5) {
    struct pollfd p = {port[0], POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buffer[8192];
    ssize_t n = read(port[0], buffer, sizeof buffer);
    if (n <= 0) break;
    raw.append(buffer, (size_t)n);
  }
  int status = 0;
  // With WNOHANG, 0 means the child exists and has not ended yet.
  EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "the program was no longer waiting";

  std::string transmitted;
  for (size_t i = 0; i + 4 <= raw.size(); i += 4) {
    const unsigned char *r = (const unsigned char *)raw.data() + i;
    // Words are little-endian: byte 0 is the character, byte 1 the service, bytes 2 and 3 the
    // port.
    ASSERT_EQ(r[1], 0x01) << "record " << i / 4 << " is no transmit call";
    ASSERT_EQ(r[2] | r[3] << 8, 0) << "record " << i / 4 << " went to another port";
    transmitted += (char)r[0];
  }
  EXPECT_EQ(raw.size() % 4, 0u);
  EXPECT_EQ(transmitted, expected);

  char rest[16];
  // Blocks until the program's end of the pipe closes; 0 means no byte came before that.
  EXPECT_EQ(read(port[0], rest, sizeof rest), 0);  // nothing after the wait
  close(port[0]);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
