// The real binary, run as a host runs it: in a directory of its own, with
// the port driver on a pipe at fd 3.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/config_file.h"
#include "testing/run_program.h"
#include "testing/scratch_dir.h"

static program_result vxqth(const ScratchDir &dir, const std::vector<std::string> &args,
                            const program_options &options = {}) {
  return run_program(VXQTH_BINARY, args, dir.path(), options);
}

static const char *const time_pattern = "[A-Z][a-z][a-z] [A-Z][a-z][a-z] [0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9][0-9][0-9][0-9]";

TEST(VxqthRun, TimeOnPortTwoWithEcho) {
  ScratchDir dir;
  dir.write("vxcfg.bin", config_bytes(0, 1, "", "calls.dat", "logs/"));
  ASSERT_EQ(system(("mkdir " + dir.file("logs")).c_str()), 0);
  program_result r = vxqth(dir, {"2", "N0CALL", "TIME"});
  EXPECT_EQ(r.status, 0);
  std::string tx = r.transmitted();
  EXPECT_TRUE(testing::internal::RE::FullMatch(tx, std::string(time_pattern) + "\r")) << tx;
  for (const port_record &rec : r.records()) EXPECT_EQ(rec.dx, 1u);
  std::string shown = tx.substr(0, tx.size() - 1) + "\r\n";
  EXPECT_EQ(r.out, shown);  // the echo on the local console
  EXPECT_EQ(dir.read("logs/port2vx.log"), "TIME request by N0CALL on port 2 on " + shown.substr(0, shown.size() - 2) + "\n");
}

TEST(VxqthRun, UnknownFunctionWithoutADriverKeepsTheLogClean) {
  ScratchDir dir;
  dir.write("vxcfg.bin", config_bytes(0, 0, "", "calls.dat", ""));
  program_options no_driver;
  no_driver.port_pipe = false;
  // Without fd 3 the log may be given descriptor 3; it must get no port records.
  program_result r = vxqth(dir, {"0", "N0CALL", "qthx\x1b[2J"}, no_driver);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  std::string log = dir.read("port0vx.log");
  // The escape reaches the log written out, not as a control sequence.
  std::string line_start = "qthx\\x1B[2J request by N0CALL on port 0 on ";
  EXPECT_EQ(log.substr(0, line_start.size()), line_start);
  EXPECT_EQ(log.find('\r'), std::string::npos);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

TEST(VxqthRun, MissingFunctionNameAndAHostThatHungUp) {
  ScratchDir dir;
  dir.write("vxcfg.bin", config_bytes(0, 0, "", "calls.dat", ""));
  program_options hung_up;
  hung_up.close_port_early = true;
  program_result r = vxqth(dir, {"3", "N0CALL"}, hung_up);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  std::string line_start = "(null) request by N0CALL on port 3 on ";
  EXPECT_EQ(dir.read("port3vx.log").substr(0, line_start.size()), line_start);
}

TEST(VxqthRun, FailuresThatNeitherAnswerNorWait) {
  ScratchDir dir;
  program_result r = vxqth(dir, {"1", "N0CALL", "time"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "VX QTH config file VXCFG.BIN open failed!\n");
  EXPECT_EQ(r.port_raw, "");

  dir.write("vxcfg.bin", config_bytes(0, 0, "", "calls.dat", ""));
  r = vxqth(dir, {"1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.port_raw, "");
  EXPECT_FALSE(dir.exists("port1vx.log"));
}
