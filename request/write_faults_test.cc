// Writes that fail: a log append that does not reach the file is reported
// as not written, and neither a failed log nor a failed port ends the run
// or changes its exit status, which tells what was asked and answered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/fake_platform.h"
#include "request/config.h"
#include "request/request_log.h"
#include "request/run.h"
#include "testing/records.h"
#include "testing/arg_list.h"
#include "testing/config_file.h"
#include "testing/scratch_dir.h"

namespace {

class WriteFaults : public testing::Test {
 protected:
  int run(FakePlatform *platform, std::vector<std::string> args) {
    ArgList list(std::move(args));
    return run_request(platform, list.argc(), list.argv());
  }
  ScratchDir dir;
};

TEST_F(WriteFaults, FailedLogAppendsAreNotWrittenAndTheRunGoesOn) {
  dir.write("vxcfg.bin", config_bytes(0, 0, "", "calls.dat", ""));
  dir.write("calls.dat", record_for_call("KZ1XYZ"));
  const struct {
    std::vector<std::string> args;
    int status;
    std::string port_start;
  } cases[] = {
      {{"1", "N0CALL", "time"}, 0, "Tue Mar 05"},
      {{"1", "N0CALL", "qth", "KZ1XYZ", "W1XZ"}, 0, "\rJOHN Q. PUBLIC JR - KZ1XYZ"},
      {{"1", "N0CALL", "nothing"}, 1, "Unknown VX function - nothing\r"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[2]);
    FakePlatform failing;
    failing.fail_append = 1;
    EXPECT_EQ(run(&failing, c.args), c.status);
    EXPECT_EQ(failing.port_bytes.compare(0, c.port_start.size(), c.port_start), 0) << failing.port_bytes;
    EXPECT_EQ(failing.calls.back(), "wait 2000");
    EXPECT_EQ(failing.open_handles, 0);
  }

  // The append says it failed: nothing claims the line was logged.
  FakePlatform failing;
  failing.fail_append = 1;
  request_log log;
  log_open(&log, &failing, "port1vx.log");
  ASSERT_TRUE(log_is_open(&log));
  EXPECT_EQ(log_write_text(&log, "a line\n"), 0);
  failing.fail_append = 0;
  EXPECT_EQ(log_write_text(&log, "a line\n"), 1);
  log_close(&log);
  EXPECT_EQ(log_write_text(&log, "after the close\n"), 0);
}

}  // namespace
