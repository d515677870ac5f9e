// "qth" on the real binary, as a host runs it: the port driver on a pipe
// at fd 3, a directory file and a configuration in a directory of its own.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "testing/config_file.h"
#include "testing/records.h"
#include "testing/run_program.h"
#include "testing/scratch_dir.h"

static const std::string credit = "\rListings from the CD-ROM Directory, (C) 1989 by its publisher\r";

struct qth_case {
  const char *name;
  std::string ports;                // port indexes flagged for the read calls
  std::vector<std::string> calls;   // the request's call signs
  bool have_directory;
  int status;
  std::string port;                 // what the user receives
  std::string log;                  // the log after the request line
  bool waits;
};

struct qth_outcome {
  program_result result;
  std::string log;
  double seconds;
};

static qth_outcome run_case(const qth_case &c) {
  ScratchDir dir(false);
  dir.write("vxcfg.bin", config_bytes(0, 0, c.ports, "calls.dat", ""));
  if (c.have_directory)
    dir.write("calls.dat", record_for_call("K1ABC") + record_for_call("KZ1XYZ") +
                               record_for_call("N2QZ") + record_for_call("W3ABC"));
  std::vector<std::string> args = {"1", "N0CALL", "qth"};
  args.insert(args.end(), c.calls.begin(), c.calls.end());
  double start = now_seconds();
  qth_outcome outcome;
  outcome.result = run_program(VXQTH_BINARY, args, dir.path());
  outcome.seconds = now_seconds() - start;
  outcome.log = dir.read("port1vx.log");
  return outcome;
}

TEST(QthRun, RequestsEndToEnd) {
  const std::string listing = "JOHN Q. PUBLIC JR - KZ1XYZ A (NE) 3/15/45\r12 ELM ST\rSPRINGFIELD, MA 01101\r";
  const qth_case cases[] = {
      {"malformed, unlisted and found", "", {"12AB", "W1XZ", "KZ1XYZ"}, true, 0,
       "\r12AB is not a valid call format\r\rW1XZ not found\r\r" + listing + credit,
       "12AB qth not found\nW1XZ qth not found\nKZ1XYZ qth found\n", true},
      {"nothing found", "", {"W1XZ"}, true, 0, "\rW1XZ not found\r", "W1XZ qth not found\n", true},
      {"no directory file", "", {"W1XZ"}, false, 1, "", "CD Rom data file open failed!\n", false},
      {"no call sign", "", {}, true, 1, "", "Too few parameters\n", false},
      {"flagged ports", "03", {"KZ1XYZ"}, true, 0, "\r" + listing + credit, "KZ1XYZ qth found\n", true},
  };
  // The cases wait two seconds each: run them side by side.
  std::vector<std::future<qth_outcome>> running;
  for (const qth_case &c : cases) running.push_back(std::async(std::launch::async, run_case, c));

  for (size_t i = 0; i < running.size(); i++) {
    const qth_case &c = cases[i];
    qth_outcome o = running[i].get();
    SCOPED_TRACE(c.name);
    EXPECT_EQ(o.result.signal, 0);
    EXPECT_EQ(o.result.status, c.status);
    EXPECT_EQ(o.result.transmitted(), c.port);
    EXPECT_EQ(o.result.out, "");  // echo off: the console stays empty
    size_t line_end = o.log.find('\n');
    ASSERT_NE(line_end, std::string::npos);
    EXPECT_EQ(o.log.compare(0, 35, "qth request by N0CALL on port 1 on "), 0) << o.log;
    EXPECT_EQ(o.log.substr(line_end + 1), c.log);
    if (c.waits) {
      EXPECT_GE(o.seconds, 1.9);
    }

    // Every transmit goes to port index 0; read calls only to flagged ports.
    int pre0 = 0, pre3 = 0, post0 = 0, post3 = 0;
    std::string order;
    for (const port_record &r : o.result.records()) {
      if ((r.ax >> 8) == 0x01) {
        EXPECT_EQ(r.dx, 0u);
      } else {
        EXPECT_TRUE(r.ax == 0x0500 || r.ax == 0x0600) << r.ax;
        EXPECT_TRUE(r.dx == 0 || r.dx == 3) << r.dx;
        order += (r.ax == 0x0500 ? "b" : "a") + std::to_string(r.dx);
        (r.ax == 0x0500 ? (r.dx == 0 ? pre0 : pre3) : (r.dx == 0 ? post0 : post3))++;
      }
    }
    if (c.ports.empty()) {
      EXPECT_EQ(order, "");
    } else {
      // Four records for each read: the probes (at most floor(log2 4) + 1
      // for a found call), the last of which the listing takes.
      EXPECT_GE(pre0, 1);
      EXPECT_LE(pre0, 4);
      EXPECT_TRUE(pre0 == pre3 && pre0 == post0 && pre0 == post3);
      std::string one_read = "b0b3a0a3", expected;
      for (int n = 0; n < pre0; n++) expected += one_read;
      EXPECT_EQ(order, expected);
    }
  }
}

// A directory that ends in a credit trailer, on the real binary and a real
// file: a found answer ends with the trailer's text, and a call beyond the
// last record, whose last probe reads the trailer, is not found.
TEST(QthRun, TheDirectorysCreditTrailerIsTheCreditLine) {
  const std::string text = "Listings from the FCC licence database of 12/20/2026";
  const std::string listing = "JOHN Q. PUBLIC JR - KZ1XYZ A (NE) 3/15/45\r12 ELM ST\rSPRINGFIELD, MA 01101\r";
  ScratchDir dir(false);
  dir.write("vxcfg.bin", config_bytes(0, 0, "", "calls.dat", ""));
  dir.write("calls.dat", record_for_call("K1ABC") + record_for_call("KZ1XYZ") + credit_trailer_for(text));
  std::vector<started_program> runs;
  runs.push_back(start_program(VXQTH_BINARY, {"1", "N0CALL", "qth", "ZZ9ZZZ", "KZ1XYZ"}, dir.path()));
  runs.push_back(start_program(VXQTH_BINARY, {"1", "N0CALL", "qth", "ZZ9ZZZ"}, dir.path()));
  std::vector<program_result> results = collect_programs(runs);
  EXPECT_EQ(results[0].status, 0);
  EXPECT_EQ(results[0].transmitted(), "\rZZ9ZZZ not found\r\r" + listing + "\r" + text + "\r");
  EXPECT_EQ(results[1].status, 0);
  EXPECT_EQ(results[1].transmitted(), "\rZZ9ZZZ not found\r");
}
