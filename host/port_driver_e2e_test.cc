// The Linux platform's port driver as the real binary drives it: records
// travel in batches, and every one of them must reach fd 3, in order,
// before the 2-second wait begins.
#include <gtest/gtest.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/config_file.h"
#include "testing/records.h"
#include "testing/run_program.h"
#include "testing/scratch_dir.h"

namespace {

const char *const credit = "\rListings from the CD-ROM Directory, (C) 1989 by its publisher\r";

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
  std::vector<std::string> args = {"1", "N0CALL", "qth"};
  std::string expected;
  for (int i = 0; i < 40; i++) {
    static const char *const calls[] = {"KZ1XYZ", "W1XZ", "12AB", "k1abc"};
    std::string call = calls[i % 4];
    args.push_back(call);
    if (call == "W1XZ") expected += "\rW1XZ not found\r";
    else if (call == "12AB") expected += "\r12AB is not a valid call format\r";
    else expected += "\r" + listing(call == "k1abc" ? "K1ABC" : call);
  }
  expected += credit;

  started_program run = start_program(VXQTH_BINARY, args, dir.path());
  ASSERT_GT(run.pid, 0);

  // Everything must arrive while the program is still in its wait: read
  // until it has (or the program ends, or a minute passes, far past the
  // milliseconds it takes), then it must still be running.
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  std::string raw;
  while (raw.size() < expected.size() * 4 && seconds_since(start) < 60) {
    struct pollfd p = {run.port, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buffer[8192];
    ssize_t n = read(run.port, buffer, sizeof buffer);
    if (n <= 0) break;
    raw.append(buffer, (size_t)n);
  }
  EXPECT_TRUE(program_running(run)) << "the program was no longer waiting";

  std::string transmitted;
  for (size_t i = 0; i + 4 <= raw.size(); i += 4) {
    const unsigned char *r = (const unsigned char *)raw.data() + i;
    ASSERT_EQ(r[1], 0x01) << "record " << i / 4 << " is no transmit call";
    ASSERT_EQ(r[2] | r[3] << 8, 0) << "record " << i / 4 << " went to another port";
    transmitted += (char)r[0];
  }
  EXPECT_EQ(raw.size() % 4, 0u);
  EXPECT_EQ(transmitted, expected);

  program_result ended = collect_program(run);
  EXPECT_EQ(ended.port_raw, "");  // nothing after the wait
  EXPECT_EQ(ended.signal, 0);
  EXPECT_EQ(ended.status, 0);
}

}  // namespace
