#include "host/guarded_read.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "directory/record.h"
#include "host/fake_platform.h"
#include "request/config.h"
#include "testing/scratch_dir.h"

namespace {

// Two records, the second one 'W1XZ' with its key bytes at the front.
class GuardedRead : public testing::Test {
 protected:
  void SetUp() override {
    saved_config = config;
    memset(&config, 0, sizeof config);
    saved_platform = platform;
    platform = &fake;

    path = scratch.file("directory.dat");
    std::string bytes(2 * RECORD_SIZE, 'x');
    memcpy(&bytes[RECORD_SIZE], " W1XZ ", 6);
    scratch.write("directory.dat", bytes);

    directory_file = fake.file_open_read(path.c_str());
    ASSERT_GE(directory_file, 0);
    fake.calls.clear();
  }

  void TearDown() override {
    fake.file_close(directory_file);
    directory_file = -1;
    platform = saved_platform;
    config = saved_config;
  }

  std::string read_call() const {
    return "read_at " + std::to_string(directory_file) + " 129 129 -> 129";
  }

  FakePlatform fake;
  Platform *saved_platform = nullptr;
  Config saved_config;
  ScratchDir scratch{false};  // a folder of its own, so parallel tests never share a file
  std::string path;
};

TEST_F(GuardedRead, WithNothingConfiguredIsOnePlainPositionedRead) {
  unsigned char record[RECORD_SIZE];
  EXPECT_EQ(read_record(1, record), RECORD_SIZE);
  EXPECT_EQ(fake.calls, std::vector<std::string>{read_call()});
  EXPECT_EQ(memcmp(record, " W1XZ x", 7), 0);
}

TEST_F(GuardedRead, FlaggedPortsAreToldInOrderAroundTheRead) {
  config.port_flags[0] = 1;
  config.port_flags[3] = 1;
  config.port_flags[5] = 2;  // only the value 1 switches a port on
  config.multitasker_flag = 2;
  unsigned char record[RECORD_SIZE];
  read_record(1, record);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"pre_read 0", "pre_read 3", read_call(),
                                                  "post_read 0", "post_read 3"}));
}

TEST_F(GuardedRead, MultitaskerRegionEnclosesThePortCalls) {
  config.multitasker_flag = 1;
  config.port_flags[7] = 1;
  char key[7];
  EXPECT_EQ(read_record_key(1, key), RECORD_SIZE);
  EXPECT_STREQ(key, "1XZ  W");
  EXPECT_EQ(fake.calls,
            (std::vector<std::string>{"dv_pause", "dv_begin_critical", "pre_read 7", read_call(),
                                      "post_read 7", "dv_end_critical", "dv_pause"}));
}

TEST_F(GuardedRead, FailedReadStillClosesTheGuard) {
  config.multitasker_flag = 1;
  config.port_flags[2] = 1;
  fake.fail_read_at = 1;
  unsigned char record[RECORD_SIZE];
  EXPECT_EQ(read_record(0, record), -1);
  EXPECT_EQ(fake.calls_starting("post_read").size(), 1u);
  EXPECT_EQ(fake.calls.back(), "dv_pause");
  EXPECT_EQ(fake.calls[fake.calls.size() - 2], "dv_end_critical");
}

TEST_F(GuardedRead, KeyIsFilledOnlyWhenItsBytesArrived) {
  char key[7] = "??????";
  fake.short_read_at = 1;
  fake.short_read_bytes = RECORD_KEY_BYTES - 1;
  EXPECT_EQ(read_record_key(1, key), RECORD_KEY_BYTES - 1);
  EXPECT_STREQ(key, "??????");

  fake.short_read_at = 2;
  fake.short_read_bytes = RECORD_KEY_BYTES;
  EXPECT_EQ(read_record_key(1, key), RECORD_KEY_BYTES);
  EXPECT_STREQ(key, "1XZ  W");

  strcpy(key, "??????");
  EXPECT_EQ(read_record_key(2, key), 0);  // past the end
  EXPECT_STREQ(key, "??????");
}

TEST_F(GuardedRead, HugeIndexIsPositionedWithoutWrapping) {
  unsigned char record[RECORD_SIZE];
  EXPECT_EQ(read_record(INT32_MAX, record), 0);
  EXPECT_EQ(fake.calls.back(), "read_at " + std::to_string(directory_file) + " " +
                                   std::to_string((int64_t)INT32_MAX * RECORD_SIZE) + " 129 -> 0");
}

}  // namespace
