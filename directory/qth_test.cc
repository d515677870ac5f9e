/*
 * Runs whole "qth" requests against a small directory file and compares what reaches the port and
 * the log. The fixture points the global platform at a fake that records port bytes and calls, and
 * resets the global configuration, so each test starts from the same state. A test writes its
 * directory first, then passes call signs to run, which builds the argument list and opens the log
 * before it enters run_qth.
 */
#include "directory/qth.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/fake_platform.h"
#include "host/port_output.h"
#include "request/config.h"
#include "request/request_log.h"
#include "testing/arg_list.h"
#include "testing/records.h"
#include "testing/scratch_dir.h"

// Line ends that the program writes as \n are expected as \r on the port. The directories here
// have no trailer, so the built-in line is the one sent.
static const char *const credit = "\rListings from the CD-ROM Directory, (C) 1989 by its publisher\r";
static const char *const kz1xyz_listing =
    "JOHN Q. PUBLIC JR - KZ1XYZ A (NE) 3/15/45\r12 ELM ST\rSPRINGFIELD, MA 01101\r";

// run_qth on the double, entered as the dispatch enters it: the log open
// and the request line written.
class Qth : public testing::Test {
 protected:
  void SetUp() override {
    platform = &fake;
    config = Config();
    snprintf(config.data_path, sizeof config.data_path, "calls.dat");
    port_index = 0;
  }
  // The fake goes away with the fixture, so the global pointer must not outlive it.
  void TearDown() override { platform = nullptr; }
  // Records go in the order given; this helper does not sort them by key, which is digit and
  // suffix before prefix.
  void directory(const std::vector<std::string> &calls) {
    std::string bytes;
    for (const std::string &call : calls) bytes += record_for_call(call);
    dir.write("calls.dat", bytes);
  }
  int run(std::vector<std::string> calls) {
    // run_qth takes its call signs from argv[4] on and refuses an argc below 5, so these words
    // must precede them.
    std::vector<std::string> args = {"1", "N0CALL", "qth"};
    args.insert(args.end(), calls.begin(), calls.end());
    ArgList list(args);
    log_open("port1vx.log");
    return run_qth(list.argc(), list.argv());
  }
  ScratchDir dir;
  FakePlatform fake;
};

TEST_F(Qth, MalformedUnlistedAndFoundInOneRequest) {
  directory({"K1ABC", "KZ1XYZ", "N2QZ"});
  EXPECT_EQ(run({"12AB", "W1XZ", "KZ1XYZ"}), 0);
  EXPECT_EQ(fake.port_bytes, std::string("\r12AB is not a valid call format\r") +
                                 "\rW1XZ not found\r" + "\r" + kz1xyz_listing + credit);
  // lookup_call returns 0 for a malformed call as well as an unlisted one, so both are logged as
  // not found though their answers differ.
  EXPECT_EQ(dir.read("port1vx.log"),
            "12AB qth not found\nW1XZ qth not found\nKZ1XYZ qth found\n");
  // The directory closes before the log, then the wait.
  std::string calls = fake.call_text();
  size_t wait = calls.rfind("wait 2000");
  ASSERT_NE(wait, std::string::npos);
  EXPECT_EQ(wait + 10, calls.size());
  EXPECT_EQ(fake.open_handles, 0);
  EXPECT_EQ(fake.calls_starting("drive_root").size(), 1u);
  // The length comes from one size call; the file is opened once, for the reads.
  EXPECT_EQ(fake.calls_starting("size ").size(), 1u);
  // Three records of 129 bytes make 387.
  EXPECT_EQ(fake.calls_starting("size calls.dat -> 387").size(), 1u);
  EXPECT_EQ(fake.calls_starting("open_read ").size(), 1u);
}

TEST_F(Qth, NothingFoundSendsNoCreditAndStillWaits) {
  directory({"K1ABC"});
  EXPECT_EQ(run({"W1XZ", "W1XZ"}), 0);
  EXPECT_EQ(fake.port_bytes, "\rW1XZ not found\r\rW1XZ not found\r");
  EXPECT_EQ(dir.read("port1vx.log"), "W1XZ qth not found\nW1XZ qth not found\n");
  EXPECT_EQ(fake.calls.back(), "wait 2000");
}

// The second call differs only in case and finds the same record, while the log keeps it as typed.
// The credit follows the loop over the calls, so it is sent once.
TEST_F(Qth, SameCallTwiceIsAnsweredTwiceWithOneCredit) {
  directory({"KZ1XYZ"});
  EXPECT_EQ(run({"KZ1XYZ", "kz1xyz"}), 0);
  EXPECT_EQ(fake.port_bytes, std::string("\r") + kz1xyz_listing + "\r" + kz1xyz_listing + credit);
  EXPECT_EQ(dir.read("port1vx.log"), "KZ1XYZ qth found\nkz1xyz qth found\n");
}

TEST_F(Qth, FailuresLogAndNeitherAnswerNorWait) {
  EXPECT_EQ(run({}), 1);
  EXPECT_EQ(dir.read("port1vx.log"), "Too few parameters\n");
  EXPECT_EQ(run({"W1XZ"}), 1);  // no calls.dat
  // The log still holds the first run's line: opening it again adds to it.
  EXPECT_EQ(dir.read("port1vx.log"), "Too few parameters\nCD Rom data file open failed!\n");
  EXPECT_EQ(fake.port_bytes, "");
  EXPECT_TRUE(fake.calls_starting("wait").empty());
  EXPECT_EQ(fake.open_handles, 0);
}

TEST_F(Qth, EmptyDirectoryAndTheOneRecordFileWithoutLineEnd) {
  dir.write("calls.dat", "");
  EXPECT_EQ(run({"KZ1XYZ"}), 0);
  EXPECT_EQ(fake.port_bytes, "\rKZ1XYZ not found\r");

  // A new fake starts with no port bytes, so the first run's answer does not mix into the
  // comparison.
  FakePlatform second;
  platform = &second;
  // At 127 bytes the file counts no whole record, and the entry is found only because the search's
  // last probe reads a partial one. The same 127 bytes exceed the 113 a trailer can have, so the
  // tail is not read for credit.
  dir.write("calls.dat", record_for_call("KZ1XYZ").substr(0, 127));
  EXPECT_EQ(run({"KZ1XYZ"}), 0);
  EXPECT_EQ(second.port_bytes, std::string("\r") + kz1xyz_listing + credit);
}

TEST_F(Qth, ACallAboveEveryKeyDoesNotSpoilTheNextSearch) {
  directory({"K1ABC", "KZ1XYZ"});
  // The key of W9ZZZ begins with 9 and sorts after both records, so its search runs off the upper
  // end before the next one starts.
  EXPECT_EQ(run({"W9ZZZ", "KZ1XYZ"}), 0);
  EXPECT_EQ(fake.port_bytes, std::string("\rW9ZZZ not found\r\r") + kz1xyz_listing + credit);
}

TEST_F(Qth, FlaggedPortsGetTheirCallsAroundEveryRead) {
  config.port_flags[2] = 1;
  directory({"K1ABC", "K2ABC", "KZ1XYZ", "N2QZ", "W3ABC"});
  EXPECT_EQ(run({"KZ1XYZ"}), 0);
  size_t reads = fake.calls_starting("read_at").size();
  EXPECT_EQ(fake.calls_starting("pre_read 2").size(), reads);
  EXPECT_EQ(fake.calls_starting("post_read 2").size(), reads);
  // For five records that is 2 + 1 = 3 probes and 1 read for the listing, 4 in all; a file of
  // whole records adds none for the credit.
  EXPECT_LE(reads, 2u + 2u);  // floor(log2 5) + 1 probes and the listing's read
}

TEST_F(Qth, MessagesQuotingALongCallAreCutButKeepTheirLineEnd) {
  directory({"K1ABC"});
  std::string call(5000, 'W');
  EXPECT_EQ(run({call}), 0);
  // The answer holds 254 characters and the words after the call, with their line end, take 28, so
  // 226 of the 5000 remain. The leading line end is sent separately and does not count.
  std::string expected = "\r" + std::string(254 - 28, 'W') + " is not a valid call format\r";
  EXPECT_EQ(fake.port_bytes, expected);
  std::string log = dir.read("port1vx.log");
  EXPECT_EQ(log, call + " qth not found\n");  // the log keeps the call whole
}
