/*
 * Checks a request from its arguments to its exit status, along with the helpers that read the
 * port, compare function names and format the time. The helper tests call their functions
 * directly. The Request tests go through run_request with a recording platform double and a
 * scratch directory, then compare the port bytes, the log file and the recorded calls. The double
 * accumulates over a test, so a second request that needs a fresh record gets a double of its own,
 * while the directory and its logs stay shared.
 */
#include "request/run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/fake_platform.h"
#include "request/output_buffer.h"
#include "testing/arg_list.h"
#include "testing/config_file.h"
#include "testing/scratch_dir.h"

// The index is the number minus 1, so text without digits counts as 0 and gives -1. In "--1" only
// the first sign is taken and the second ends the number, again -1. "128" and "129" sit on either
// side of the 8-bit edge: 127 fits, 128 turns into -128.
TEST(PortArgument, ReadsSignedDecimalAndCutsToEightBits) {
  struct {
    const char *text;
    int index;
  } cases[] = {
      {"1", 0},     {"2", 1},         {"0", -1},   {"abc", -1},   {"200", -57},
      {"257", 0},   {" \t\n\v\f\r3x", 2}, {"+4", 3}, {"-1", -2},    {"--1", -1},
      {"", -1},     {"128", 127},     {"129", -128},
      // Many digits wrap like short ones instead of overflowing:
      // 10^20 + 1 leaves 1 modulo 256 (10^20 = 0 mod 256).
      {"100000000000000000001", 0},
      // 10^38 - 1 leaves 255, minus 1 is 254: -2.
      {"99999999999999999999999999999999999999", -2},
  };
  for (const auto &c : cases) EXPECT_EQ(port_index_from_argument(c.text), c.index) << c.text;
}

TEST(FunctionName, WholeNameFoldingOnlyLetters) {
  EXPECT_TRUE(function_name_is("QTH", "qth"));
  EXPECT_TRUE(function_name_is("Qth", "qth"));
  EXPECT_TRUE(function_name_is("Time", "time"));
  EXPECT_FALSE(function_name_is("qthx", "qth"));
  EXPECT_FALSE(function_name_is("qt", "qth"));
  EXPECT_FALSE(function_name_is("times", "time"));
  EXPECT_FALSE(function_name_is("", "qth"));
  EXPECT_FALSE(function_name_is(nullptr, "qth"));
  // D4h is 'T' (54h) with the top bit set, so a comparison that dropped or ignored high bits would
  // wrongly accept it.
  EXPECT_FALSE(function_name_is("q\xd4h", "qth"));
}

TEST(TimeText, EnglishNamesAndLeadingZeroDay) {
  FakePlatform fake;
  char text[TIME_TEXT_SIZE];
  format_time_text(&fake, 668182029, text);  // 1991-03-05 14:07:09 UTC
  EXPECT_STREQ(text, "Tue Mar 05 14:07:09 1991\n");
  format_time_text(&fake, 0, text);
  EXPECT_STREQ(text, "Thu Jan 01 00:00:00 1970\n");
  // This count is above 2^31 - 1 = 2147483647, so it would not survive a 32-bit signed clock
  // value.
  format_time_text(&fake, 4102444799LL, text);  // past 2038, on a 64-bit clock
  EXPECT_STREQ(text, "Thu Dec 31 23:59:59 2099\n");
}

// Runs one request on the double in a scratch directory.
class Request : public testing::Test {
 protected:
  // One request on `platform` (the test's double unless another is given).
  int run(std::vector<std::string> args, FakePlatform *platform = nullptr) {
    ArgList list(std::move(args));
    return run_request(platform != nullptr ? platform : &fake, list.argc(), list.argv());
  }
  // Must run before a request that is meant to get past load_config; the prefix goes in front of
  // "port" in the log name.
  void configure(const std::string &prefix = "") {
    dir.write("vxcfg.bin", config_bytes(0, 0, "", "calls.dat", prefix));
  }
  ScratchDir dir;
  FakePlatform fake;
};

TEST_F(Request, FewerThanTwoArgumentsDoNothing) {
  configure();
  EXPECT_EQ(run({"1"}), 1);
  EXPECT_EQ(run({}), 1);
  // An empty record shows that the argument check comes before the platform is used at all, even
  // for the configuration.
  EXPECT_EQ(fake.call_text(), "");
}

TEST_F(Request, MissingConfigurationStopsBeforeTheLog) {
  // No configure() here, so load_config fails and run_request returns directly: no log is opened
  // and end_request never waits.
  EXPECT_EQ(run({"1", "N0CALL", "time"}), 1);
  EXPECT_EQ(fake.stdout_text, "VX QTH config file VXCFG.BIN open failed!\n");
  EXPECT_EQ(fake.port_bytes, "");
  EXPECT_TRUE(fake.calls_starting("open_append").empty());
  EXPECT_TRUE(fake.calls_starting("wait").empty());
}

TEST_F(Request, TimeAnswersWithTheRequestTime) {
  configure();
  // Mixed case selects the function, and the extra argument changes nothing. The answer ends in a
  // carriage return where the log line ends in a line feed.
  EXPECT_EQ(run({"2", "N0CALL", "Time", "ignored"}), 0);
  EXPECT_EQ(fake.port_bytes, "Tue Mar 05 14:07:09 1991\r");
  EXPECT_EQ(dir.read("port2vx.log"), "Time request by N0CALL on port 2 on Tue Mar 05 14:07:09 1991\n");
  // A second clock reading could let the answer and the log line disagree.
  EXPECT_EQ(fake.calls_starting("clock").size(), 1u);
  EXPECT_EQ(fake.calls.back(), "wait 2000");
  EXPECT_EQ(fake.open_handles, 0);
}

TEST_F(Request, UnknownAndMissingFunctionNames) {
  configure();
  // The status is 1 although the user was answered, so the closing wait still takes place.
  EXPECT_EQ(run({"3", "N0CALL", "times"}), 1);
  EXPECT_EQ(fake.port_bytes, "Unknown VX function - times\r");
  EXPECT_EQ(fake.calls.back(), "wait 2000");

  // A new double starts with empty port bytes, but the log in the shared directory goes on
  // growing, which is why both lines are expected below.
  FakePlatform second;
  EXPECT_EQ(run({"3", "N0CALL"}, &second), 1);
  EXPECT_EQ(second.port_bytes, "Unknown VX function - (null)\r");
  EXPECT_EQ(dir.read("port3vx.log"),
            "times request by N0CALL on port 3 on Tue Mar 05 14:07:09 1991\n"
            "(null) request by N0CALL on port 3 on Tue Mar 05 14:07:09 1991\n");
  // The log was written before the answer went out.
  EXPECT_LT(second.call_text().find("append"), second.call_text().find("transmit"));
}

// vxhost hands the user back when the driver closes, before the closing
// wait, and takes the status from answered_status: every run that
// answered must end with that status, after the wait.
TEST_F(Request, AnAnsweredRunEndsWithTheStatusItsFunctionDecides) {
  configure();
  // An empty directory is enough: the qth requests open it, find nothing and still count as
  // answered.
  dir.write("calls.dat", "");
  const std::vector<std::vector<std::string>> requests = {
      {"1", "N0CALL", "qth", "W1XZ"}, {"1", "N0CALL", "QTH", "12AB", "K1ABC"}, {"1", "N0CALL", "Time"},
      {"1", "N0CALL", "times"},       {"1", "N0CALL", "qthx", "W1XZ"},        {"1", "N0CALL"},
  };
  for (const auto &args : requests) {
    FakePlatform one;
    // args leaves out the program name, so args[2] here is argv[3] in run_request.
    const char *name = args.size() > 2 ? args[2].c_str() : nullptr;
    SCOPED_TRACE(name != nullptr ? name : "no function");
    int status = run(args, &one);
    ASSERT_FALSE(one.port_bytes.empty());
    EXPECT_EQ(one.calls.back(), "wait 2000");
    EXPECT_EQ(status, answered_status(name));
  }
  // The loop compares run_request with answered_status itself; these fixed values catch a change
  // in answered_status that the loop would follow.
  EXPECT_EQ(answered_status("qth"), 0);
  EXPECT_EQ(answered_status("TIME"), 0);
  EXPECT_EQ(answered_status("bye"), 1);
  EXPECT_EQ(answered_status(nullptr), 1);
}

TEST_F(Request, PortNumbersInTheLogNameAndTransmitCalls) {
  configure("logs-");
  run({"0", "N0CALL", "x"});
  // Port "0" has index -1, recorded as the 16-bit ffff; 55 is 'U', the first byte of "Unknown".
  EXPECT_EQ(fake.calls_starting("transmit")[0], "transmit ffff 55");
  EXPECT_TRUE(dir.exists("logs-port0vx.log"));
  run({"200", "N0CALL", "x"});
  EXPECT_TRUE(dir.exists("logs-port-56vx.log"));
  EXPECT_NE(dir.read("logs-port-56vx.log").find("on port -56 on"), std::string::npos);
  // "200" has index -57, which is ffc7 in 16 bits, while the log name carries index + 1 = -56. The
  // last byte sent is the carriage return.
  EXPECT_EQ(fake.calls_starting("transmit").back(), "transmit ffc7 0d");
  run({"257", "N0CALL", "x"});
  EXPECT_TRUE(dir.exists("logs-port1vx.log"));
}

TEST_F(Request, LogContinuesAnUnendedLine) {
  configure();
  dir.write("port1vx.log", "Too few parameters");
  run({"1", "N0CALL", "time"});
  // Appending adds no line end of its own, so the request line joins straight onto the text
  // already there.
  EXPECT_EQ(dir.read("port1vx.log"),
            "Too few parameterstime request by N0CALL on port 1 on Tue Mar 05 14:07:09 1991\n");
}

TEST_F(Request, LongArgumentsAreCutInTheAnswerButNotInTheLog) {
  configure();
  std::string name(100000, 'n');
  EXPECT_EQ(run({"1", "N0CALL", name}), 1);
  // The fixed text takes 22 bytes and the line end 1, so 231 bytes of the name fill the 254 that
  // the buffer holds before its terminator. The cut falls on the name, not on the line end.
  std::string expected = "Unknown VX function - " + std::string(231, 'n') + "\r";
  EXPECT_EQ(fake.port_bytes, expected);
  EXPECT_EQ(fake.port_bytes.size(), (size_t)OUTPUT_BUFFER_SIZE - 1);
  std::string log = dir.read("port1vx.log");
  // The 12 is the length of " request by ". The name has no control bytes, so log_user_text hands
  // it on whole instead of through its 1024-byte buffer.
  EXPECT_TRUE(log.compare(0, name.size() + 12, name + " request by ") == 0);
}

TEST_F(Request, LogThatCannotBeOpenedOrNamedLeavesTheRunWithoutOne) {
  // A prefix of 80 characters makes a name longer than the name buffer.
  dir.write("vxcfg.bin", config_bytes(0, 0, "", "", std::string(80, 'p')));
  EXPECT_EQ(run({"1", "N0CALL", "time"}), 0);
  // The name is rejected before any open is tried, and the request is still answered with status
  // 0.
  EXPECT_TRUE(fake.calls_starting("open_append").empty());
  EXPECT_EQ(fake.port_bytes, "Tue Mar 05 14:07:09 1991\r");

  FakePlatform failing;
  failing.fail_open_append = 1;
  configure("missing-folder/");
  EXPECT_EQ(run({"1", "N0CALL", "time"}, &failing), 0);
  // Here the open is tried and fails; log_write then returns early, so no append reaches the
  // platform, yet the run still ends with its wait.
  EXPECT_TRUE(failing.calls_starting("append").empty());
  EXPECT_EQ(failing.calls.back(), "wait 2000");
}
