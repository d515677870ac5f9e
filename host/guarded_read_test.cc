/*
 * Checks the order of platform calls that guarded_read makes around one positioned read. Each test
 * sets flags in `guard`, reads through the fake platform and compares the recorded calls with the
 * expected sequence. The fixture opens a real scratch file first and then empties the record, so
 * what is compared starts with the guarded read itself.
 */
#include "host/guarded_read.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "host/fake_platform.h"
#include "testing/scratch_dir.h"

namespace {

enum { READ_SIZE = 129 };

// A file of two 129-byte blocks, the second beginning " W1XZ ".
class GuardedRead : public testing::Test {
 protected:
  void SetUp() override {
    // Filled with 'x' throughout, so a read from the wrong offset shows up in the bytes.
    std::string bytes(2 * READ_SIZE, 'x');
    memcpy(&bytes[READ_SIZE], " W1XZ ", 6);
    scratch.write("directory.dat", bytes);
    file = fake.file_open_read(scratch.file("directory.dat").c_str());
    ASSERT_GE(file, 0);
    fake.calls.clear();
  }

  void TearDown() override { fake.file_close(file); }

  long read_second(unsigned char *buffer) { return guarded_read(&guard, file, READ_SIZE, buffer, READ_SIZE); }

  std::string read_call() const { return "read_at " + std::to_string(file) + " 129 129 -> 129"; }

  FakePlatform fake;
  // Starts with the multitasker and all eight ports off; each test switches on what it needs.
  read_guard guard = {&fake, 0, {0}};
  ScratchDir scratch{false};  // a folder of its own, so parallel tests never share a file
  int file = -1;
};

TEST_F(GuardedRead, WithNothingConfiguredIsOnePlainPositionedRead) {
  unsigned char buffer[READ_SIZE];
  EXPECT_EQ(read_second(buffer), READ_SIZE);
  // Comparing the whole record also proves that no pause, critical region or port call was made.
  EXPECT_EQ(fake.calls, std::vector<std::string>{read_call()});
  EXPECT_EQ(memcmp(buffer, " W1XZ x", 7), 0);
}

TEST_F(GuardedRead, FlaggedPortsAreToldInOrderAroundTheRead) {
  guard.port_flags[0] = 1;
  guard.port_flags[3] = 1;
  guard.port_flags[5] = 2;  // only the value 1 switches a port on
  // Nonzero but not 1, so the expected calls hold no dv_ entries.
  guard.multitasker_flag = 2;
  unsigned char buffer[READ_SIZE];
  read_second(buffer);
  // The ports are told in rising order both before and after the read, not in reverse on the way
  // out.
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"pre_read 0", "pre_read 3", read_call(),
                                                  "post_read 0", "post_read 3"}));
}

TEST_F(GuardedRead, MultitaskerRegionEnclosesThePortCalls) {
  guard.multitasker_flag = 1;
  guard.port_flags[7] = 1;
  unsigned char buffer[READ_SIZE];
  EXPECT_EQ(read_second(buffer), READ_SIZE);
  EXPECT_EQ(fake.calls,
            (std::vector<std::string>{"dv_pause", "dv_begin_critical", "pre_read 7", read_call(),
                                      "post_read 7", "dv_end_critical", "dv_pause"}));
}

TEST_F(GuardedRead, FailedReadStillClosesTheGuard) {
  guard.multitasker_flag = 1;
  guard.port_flags[2] = 1;
  // Makes the first positioned read return -1, and this test makes just one.
  fake.fail_read_at = 1;
  unsigned char buffer[READ_SIZE];
  EXPECT_EQ(guarded_read(&guard, file, 0, buffer, READ_SIZE), -1);
  EXPECT_EQ(fake.calls_starting("post_read").size(), 1u);
  EXPECT_EQ(fake.calls.back(), "dv_pause");
  // The last two calls must be the end of the region and then the pause, so a failed read leaves
  // no critical region held.
  EXPECT_EQ(fake.calls[fake.calls.size() - 2], "dv_end_critical");
}

}  // namespace
