#include "request/qth.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "directory/credit_trailer.h"
#include "host/fake_platform.h"
#include "request/function_name.h"
#include "request/run.h"
#include "testing/arg_list.h"
#include "testing/records.h"
#include "testing/scratch_dir.h"

static const char *const credit = "\rListings from the CD-ROM Directory, (C) 1989 by its publisher\r";
static const char *const kz1xyz_listing =
    "JOHN Q. PUBLIC JR - KZ1XYZ A (NE) 3/15/45\r12 ELM ST\rSPRINGFIELD, MA 01101\r";

// run_qth on the double, entered and ended as the dispatch does: the log
// open and the request line written before it, end_request after it.
class Qth : public testing::Test {
 protected:
  void SetUp() override {
    config = Config();
    snprintf(config.data_path, sizeof config.data_path, "calls.dat");
  }
  void directory(const std::vector<std::string> &calls) {
    std::string bytes;
    for (const std::string &call : calls) bytes += record_for_call(call);
    dir.write("calls.dat", bytes);
  }
  // One request on `platform` (the test's double unless another is given).
  int run(std::vector<std::string> calls, FakePlatform *platform = nullptr) {
    if (platform == nullptr) platform = &fake;
    std::vector<std::string> args = {"1", "N0CALL", "qth"};
    args.insert(args.end(), calls.begin(), calls.end());
    ArgList list(args);
    request_run request;
    request.platform = platform;
    request.config = config;
    request.port = port_output{platform, 0, config.echo_flag};
    log_open(&request.log, platform, "port1vx.log");
    return end_request(&request, run_qth(&request, list.argc(), list.argv()), answered_status(FUNCTION_QTH));
  }
  ScratchDir dir;
  FakePlatform fake;
  Config config;
};

TEST_F(Qth, MalformedUnlistedAndFoundInOneRequest) {
  directory({"K1ABC", "KZ1XYZ", "N2QZ"});
  EXPECT_EQ(run({"12AB", "W1XZ", "KZ1XYZ"}), 0);
  EXPECT_EQ(fake.port_bytes, std::string("\r12AB is not a valid call format\r") +
                                 "\rW1XZ not found\r" + "\r" + kz1xyz_listing + credit);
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
  EXPECT_EQ(dir.read("port1vx.log"), "Too few parameters\nCD Rom data file open failed!\n");
  EXPECT_EQ(fake.port_bytes, "");
  EXPECT_TRUE(fake.calls_starting("wait").empty());
  EXPECT_EQ(fake.open_handles, 0);
}

TEST_F(Qth, EmptyDirectoryAndTheOneRecordFileWithoutLineEnd) {
  dir.write("calls.dat", "");
  EXPECT_EQ(run({"KZ1XYZ"}), 0);
  EXPECT_EQ(fake.port_bytes, "\rKZ1XYZ not found\r");

  FakePlatform second;
  dir.write("calls.dat", record_for_call("KZ1XYZ").substr(0, 127));
  EXPECT_EQ(run({"KZ1XYZ"}, &second), 0);
  EXPECT_EQ(second.port_bytes, std::string("\r") + kz1xyz_listing + credit);
}

TEST_F(Qth, ACallAboveEveryKeyDoesNotSpoilTheNextSearch) {
  directory({"K1ABC", "KZ1XYZ"});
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
  EXPECT_LE(reads, 2u + 1u);  // floor(log2 5) + 1 probes, the last the listing's
}

// The directory is read at a few places far apart: it is advised so before
// its first read, read-ahead being no use to a binary search.
TEST_F(Qth, TheDirectoryIsAdvisedForRandomReadsBeforeItsFirstRead) {
  directory({"K1ABC", "KZ1XYZ"});
  EXPECT_EQ(run({"KZ1XYZ"}), 0);
  size_t open = 0, advise = 0, first_read = 0;
  for (size_t i = 0; i < fake.calls.size(); i++) {
    const std::string &c = fake.calls[i];
    if (c.rfind("open_read ", 0) == 0 && c.find("calls.dat") != std::string::npos) open = i;
    if (c.rfind("advise_random ", 0) == 0 && advise == 0) advise = i;
    if (c.rfind("read_at ", 0) == 0 && first_read == 0) first_read = i;
  }
  std::string handle = fake.calls[open].substr(fake.calls[open].rfind(' ') + 1);
  ASSERT_GT(advise, open);
  EXPECT_LT(advise, first_read);
  EXPECT_EQ(fake.calls[advise], "advise_random " + handle);
}

TEST_F(Qth, MessagesQuotingALongCallAreCutButKeepTheirLineEnd) {
  directory({"K1ABC"});
  std::string call(5000, 'W');
  EXPECT_EQ(run({call}), 0);
  std::string expected = "\r" + std::string(254 - 28, 'W') + " is not a valid call format\r";
  EXPECT_EQ(fake.port_bytes, expected);
  std::string log = dir.read("port1vx.log");
  EXPECT_EQ(log, call + " qth not found\n");  // the log keeps the call whole
}

// The credit trailer: its text is the credit line, read with one more read
// on a request that found something and never otherwise.
// "read_at h 258 129 -> 33" without its handle: "258 129 -> 33".
static std::string read_place(const std::string &read) { return read.substr(read.find(' ', 8) + 1); }

struct credit_case {
  const char *name;
  std::vector<std::string> records;
  std::string tail;                // the bytes after the whole records
  std::vector<std::string> calls;
  std::string port;                // what the user receives
  size_t extra_reads;              // beyond those of the same file without its tail
};

TEST_F(Qth, TheCreditTrailerNamesTheSourceOfAFoundAnswer) {
  const std::string fcc = "Listings from the FCC licence database of 12/20/2026";
  const std::string trailer = credit_trailer_for(fcc);
  std::string damaged = trailer;
  damaged[20] ^= 0x20;
  const std::string longest(CREDIT_TEXT_MAX, 'L');
  const std::vector<std::string> three = {"K1ABC", "KZ1XYZ", "N2QZ"};
  const std::string found = std::string("\r") + kz1xyz_listing;
  const credit_case cases[] = {
      {"trailer", three, trailer, {"KZ1XYZ"}, found + "\r" + fcc + "\r", 1},
      {"second trailer, records marking their country", three, credit_trailer_for(fcc, TRAILER_COUNTRY_MARKS),
       {"KZ1XYZ"}, found + "\r" + fcc + "\r", 1},
      {"trailer of the longest text", three, credit_trailer_for(longest), {"KZ1XYZ"}, found + "\r" + longest + "\r", 1},
      {"trailer, nothing found", three, trailer, {"W1XZ"}, "\rW1XZ not found\r", 0},
      // The last probe of a call above every key reads the trailer as a
      // partial record: its key is none a call gives.
      {"trailer, a call beyond the last record", three, trailer, {"W9ZZZ", "KZ1XYZ"},
       "\rW9ZZZ not found\r" + found + "\r" + fcc + "\r", 1},
      {"trailer alone", {}, trailer, {"W1XZ", "W9ZZZ"}, "\rW1XZ not found\r\rW9ZZZ not found\r", 0},
      {"one byte damaged", three, damaged, {"KZ1XYZ"}, found + credit, 1},
      {"a byte after the trailer", three, trailer + "\r", {"KZ1XYZ"}, found + credit, 1},
      {"a cut record of trailer length", three, record_for_call("W3ABC").substr(0, 50), {"KZ1XYZ"}, found + credit, 1},
      {"a cut record longer than any trailer", three, record_for_call("W3ABC").substr(0, 127), {"KZ1XYZ"},
       found + credit, 0},
      {"whole records only", three, "", {"KZ1XYZ"}, found + credit, 0},
  };
  for (const credit_case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    for (const std::string &call : c.records) bytes += record_for_call(call);
    FakePlatform plain;
    dir.write("calls.dat", bytes);
    ASSERT_EQ(run(c.calls, &plain), 0);

    FakePlatform with_tail;
    dir.write("calls.dat", bytes + c.tail);
    ASSERT_EQ(run(c.calls, &with_tail), 0);
    EXPECT_EQ(with_tail.port_bytes, c.port);
    std::vector<std::string> reads = with_tail.calls_starting("read_at");
    ASSERT_EQ(reads.size(), plain.calls_starting("read_at").size() + c.extra_reads);
    if (c.extra_reads == 1) {
      // Once, last, just before the first listing (which says how to read
      // it; the listing takes the found probe's bytes): the tail, where a
      // partial record would be.
      EXPECT_EQ(read_place(reads[reads.size() - 1]),
                std::to_string(bytes.size()) + " 129 -> " + std::to_string(c.tail.size()));
    }
  }
}

TEST_F(Qth, TheTailIsReadUnderTheSameGuardAsEveryRead) {
  config.multitasker_flag = 1;
  config.port_flags[2] = 1;
  dir.write("calls.dat", record_for_call("K1ABC") + record_for_call("KZ1XYZ") +
                             credit_trailer_for("Listings from a test"));
  EXPECT_EQ(run({"KZ1XYZ"}), 0);
  EXPECT_EQ(fake.port_bytes, std::string("\r") + kz1xyz_listing + "\rListings from a test\r");
  std::vector<std::string> calls = fake.calls;
  // The tail is read last, after the probe that found the call (whose
  // bytes the listing takes).
  size_t tail_read = 0;
  for (size_t i = 0; i < calls.size(); i++)
    if (calls[i].compare(0, 8, "read_at ") == 0) tail_read = i;
  ASSERT_GE(tail_read, 3u);
  ASSERT_LT(tail_read + 3, calls.size());
  const std::vector<std::string> guarded = {"dv_pause", "dv_begin_critical", "pre_read 2", calls[tail_read],
                                           "post_read 2", "dv_end_critical", "dv_pause"};
  EXPECT_EQ(std::vector<std::string>(calls.begin() + (long)tail_read - 3, calls.begin() + (long)tail_read + 4),
            guarded);
  EXPECT_EQ(read_place(calls[tail_read]), "258 129 -> 33");
}

// The file changed after its length was taken: what the read brings is not
// the tail the length promised, and the built-in line is sent.
TEST_F(Qth, ATailThatChangedSinceTheLengthIsNotTaken) {
  const std::string records = record_for_call("K1ABC") + record_for_call("KZ1XYZ");
  dir.write("calls.dat", records + credit_trailer_for("Listings from a test"));
  fake.shrink_after_length = (long)records.size() + 20;
  EXPECT_EQ(run({"KZ1XYZ"}), 0);
  EXPECT_EQ(fake.port_bytes, std::string("\r") + kz1xyz_listing + credit);
  std::vector<std::string> reads = fake.calls_starting("read_at");
  EXPECT_EQ(read_place(reads[reads.size() - 1]), "258 129 -> 20");
}
