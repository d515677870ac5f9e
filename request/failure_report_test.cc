// A file the run cannot use is told to the system log, once, with its path
// and the reason, while the port, the log that can be written and the exit
// status stay as they are without the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/fake_platform.h"
#include "request/config.h"
#include "request/messages.h"
#include "request/request_log.h"
#include "request/run.h"
#include "testing/arg_list.h"
#include "testing/config_file.h"
#include "testing/records.h"
#include "testing/scratch_dir.h"

namespace {

struct outcome {
  int status;
  std::string port;
  std::vector<std::string> reports;
};

outcome run_on(FakePlatform *fake, std::vector<std::string> args) {
  ArgList list(std::move(args));
  outcome o;
  o.status = run_request(fake, list.argc(), list.argv());
  o.port = fake->port_bytes;
  o.reports = fake->reports;
  return o;
}

TEST(FailureReport, EachUnusableFileIsToldOnceAndNothingElseChanges) {
  const std::string long_prefix(80, 'p');
  const struct {
    const char *name;
    bool have_config;
    std::string log_prefix;
    bool have_directory;
    bool fail_append;
    std::vector<std::string> args;
    std::string report;  // empty: nothing to tell
  } cases[] = {
      {"all well", true, "", true, false, {"1", "N0CALL", "qth", "KZ1XYZ"}, ""},
      {"no configuration", false, "", true, false, {"1", "N0CALL", "time"},
       std::string(REPORT_CONFIG_OPEN) + " vxcfg.bin: No such file or directory"},
      {"no log folder", true, "nologs/", true, false, {"2", "N0CALL", "qth", "KZ1XYZ", "W1XZ"},
       std::string(REPORT_LOG_OPEN) + " nologs/port2vx.log: No such file or directory"},
      {"a log name too long", true, long_prefix, true, false, {"1", "N0CALL", "time"},
       std::string(REPORT_LOG_OPEN) + " " + long_prefix + ": " + REPORT_LOG_NAME_TOO_LONG},
      {"every append fails", true, "", true, true, {"1", "N0CALL", "qth", "KZ1XYZ", "W1XZ", "N2QZ"},
       std::string(REPORT_LOG_APPEND) + " port1vx.log: No space left on device"},
      {"no directory file", true, "", false, false, {"1", "N0CALL", "qth", "KZ1XYZ"},
       std::string(REPORT_DATA_OPEN) + " calls.dat: No such file or directory"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The same request with a configuration and a log that can be used,
    // for comparison.
    outcome expected;
    {
      ScratchDir dir;
      dir.write("vxcfg.bin", config_bytes(0, 0, "", "calls.dat", ""));
      if (c.have_directory) dir.write("calls.dat", record_for_call("KZ1XYZ"));
      FakePlatform fake;
      expected = run_on(&fake, c.args);
      EXPECT_EQ(expected.reports.empty(), c.have_directory);
    }
    ScratchDir dir;
    if (c.have_config) dir.write("vxcfg.bin", config_bytes(0, 0, "", "calls.dat", c.log_prefix));
    if (c.have_directory) dir.write("calls.dat", record_for_call("KZ1XYZ"));
    FakePlatform fake;
    fake.fail_append = c.fail_append;
    outcome o = run_on(&fake, c.args);
    if (c.report.empty()) {
      EXPECT_TRUE(o.reports.empty());
    } else {
      ASSERT_EQ(o.reports.size(), 1u);
      EXPECT_EQ(o.reports[0], c.report);
    }
    if (c.have_config) {
      EXPECT_EQ(o.status, expected.status);
      EXPECT_EQ(o.port, expected.port);
    } else {
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.port, "");
      EXPECT_EQ(fake.stdout_text, CONFIG_OPEN_FAILED);
    }
    EXPECT_EQ(fake.open_handles, 0);
  }
}

// The report comes before anything else is done about the failure, so the
// reason is the one of the call that failed.
TEST(FailureReport, TheLogThatCannotBeOpenedIsToldBeforeTheRequestGoesOn) {
  ScratchDir dir;
  dir.write("vxcfg.bin", config_bytes(0, 0, "", "calls.dat", ""));
  FakePlatform fake;
  fake.fail_open_append = 1;
  outcome o = run_on(&fake, {"1", "N0CALL", "time"});
  EXPECT_EQ(o.status, 0);
  ASSERT_EQ(o.reports.size(), 1u);
  EXPECT_EQ(o.reports[0], std::string(REPORT_LOG_OPEN) + " port1vx.log: Permission denied");
  auto opened = std::find(fake.calls.begin(), fake.calls.end(), "open_append port1vx.log -> -1");
  ASSERT_NE(opened, fake.calls.end());
  EXPECT_EQ(*(opened + 1), "report " + o.reports[0]);
}

}  // namespace
