/*
 * Reads records through a lookup on a fake platform and checks three things: the key that comes
 * out, the calls made around the read, and the byte offset asked for. The fake logs its calls as
 * text and can deliver a short read on request.
 */
#include "directory/lookup.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "directory/record.h"
#include "host/fake_platform.h"
#include "testing/scratch_dir.h"

namespace {

// Two records, the second one 'W1XZ' with its key bytes at the front, read
// under a guard of the multitasker and port 7.
class RecordRead : public testing::Test {
 protected:
  void SetUp() override {
    std::string bytes(2 * RECORD_SIZE, 'x');
    // These six bytes are prefix " W", digit "1" and suffix "XZ ". The key puts digit and suffix
    // first, giving "1XZ  W"; a read of the first record would give only x's.
    memcpy(&bytes[RECORD_SIZE], " W1XZ ", 6);
    scratch.write("directory.dat", bytes);
    read_guard guard = {&fake, 1, {0}};
    guard.port_flags[7] = 1;
    int file = fake.file_open_read(scratch.file("directory.dat").c_str());
    ASSERT_GE(file, 0);
    start_lookup(&directory, &guard, file, (int64_t)bytes.size());
    // Drops the open from the log, so the tests compare only the calls of their own reads.
    fake.calls.clear();
  }

  void TearDown() override { end_lookup(&directory); }

  std::string read_call() const { return "read_at " + std::to_string(directory.file) + " 129 129 -> 129"; }

  FakePlatform fake;
  lookup directory;
  ScratchDir scratch{false};  // a folder of its own, so parallel tests never share a file
};

TEST_F(RecordRead, TheKeyIsReadUnderTheGuard) {
  EXPECT_EQ(directory.record_count, 2);
  char key[7];
  EXPECT_EQ(read_record_key(&directory, 1, key), RECORD_SIZE);
  EXPECT_STREQ(key, "1XZ  W");
  // The critical section encloses the port calls, which enclose the read; the order matters as
  // much as the calls.
  EXPECT_EQ(fake.calls,
            (std::vector<std::string>{"dv_pause", "dv_begin_critical", "pre_read 7", read_call(),
                                      "post_read 7", "dv_end_critical", "dv_pause"}));
}

TEST_F(RecordRead, KeyIsFilledOnlyWhenItsBytesArrived) {
  char key[7] = "??????";
  fake.short_read_at = 1;
  fake.short_read_bytes = RECORD_KEY_BYTES - 1;
  EXPECT_EQ(read_record_key(&directory, 1, key), RECORD_KEY_BYTES - 1);
  EXPECT_STREQ(key, "??????");

  fake.short_read_at = 2;
  fake.short_read_bytes = RECORD_KEY_BYTES;
  EXPECT_EQ(read_record_key(&directory, 1, key), RECORD_KEY_BYTES);
  EXPECT_STREQ(key, "1XZ  W");

  // The read before filled the key, so it is reset to show that this one leaves it alone.
  strcpy(key, "??????");
  EXPECT_EQ(read_record_key(&directory, 2, key), 0);  // past the end
  EXPECT_STREQ(key, "??????");
}

// The offset is 2147483647 * 129 = 277025390463, far beyond 32 bits.
TEST_F(RecordRead, HugeIndexIsPositionedWithoutWrapping) {
  unsigned char record[RECORD_SIZE];
  EXPECT_EQ(read_record(&directory, INT32_MAX, record), 0);
  EXPECT_EQ(fake.calls_starting("read_at").back(), "read_at " + std::to_string(directory.file) + " " +
                                                       std::to_string((int64_t)INT32_MAX * RECORD_SIZE) +
                                                       " 129 -> 0");
}

}  // namespace
