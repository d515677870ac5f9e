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

// Calls whose prefix begins with a digit, on a directory vxdir builds from
// a table beside calls of the same digit and suffix: vxdir check finds it
// sorted, qth answers them as typed and still refuses 12AB, find's
// patterns reach them in key order; the other calls' records and answers
// are what a directory without them gives, byte for byte.
TEST(QthRun, PrefixesThatBeginWithADigitOnWhatVxdirBuilds) {
  const std::string earlier_lines = "W0ABC|EDITH||DUMMY||77 SNOWBERRY LN|HIGH PLAINS|CO|80401|N|HA|2026-05-20\n"
                                    "KA0ABC|ANN||ROE||2 OAK ST|TOWN|MA|01102|G|HA|2030-01-01\n";
  const std::string digit_led_lines = "2E0ABC|FRED||BLOGGS||10 HIGH ST|LONDON|||||2030-04-23\n"
                                      "2e0abd|JANE||BLOGGS||12 HIGH ST|LONDON|||||2030-04-23\n"
                                      "9A1AA|IVA||HORVAT||ILICA 1|ZAGREB||10000|||2031-01-02\n";
  ScratchDir earlier(false), both(false);
  for (const ScratchDir *dir : {&earlier, &both}) dir->write("vxcfg.bin", config_bytes(0, 0, "", "calls.dat", ""));
  earlier.write("t.table", earlier_lines);
  both.write("t.table", digit_led_lines + earlier_lines);
  for (const ScratchDir *dir : {&earlier, &both}) {
    program_result build = run_program(VXDIR_BINARY, {"build", "t.table", "-o", "calls.dat"}, dir->path());
    ASSERT_EQ(build.status, 0) << build.err;
    program_result check = run_program(VXDIR_BINARY, {"check", "calls.dat"}, dir->path());
    EXPECT_EQ(check.status, 0) << check.out;
  }
  // The records in key order: of the key 0ABC the one-letter prefix, the
  // digit-led one, the two-letter one; then 2E0ABD, then 9A1AA of the
  // next digit. The others' bytes are those of the directory without the
  // digit-led calls.
  const std::string records = both.read("calls.dat"), earlier_records = earlier.read("calls.dat");
  auto record = [](const std::string &bytes, int n) { return bytes.substr((size_t)n * RECORD_SIZE, RECORD_SIZE); };
  const char *order[] = {" W0ABC", "2E0ABC", "KA0ABC", "2E0ABD", "9A1AA "};
  for (int n = 0; n < 5; n++) EXPECT_EQ(record(records, n).substr(0, 6), order[n]);
  EXPECT_EQ(record(records, 0), record(earlier_records, 0));
  EXPECT_EQ(record(records, 2), record(earlier_records, 1));

  const std::string fred = "FRED BLOGGS - 2E0ABC  (  ) 4/23/30\r10 HIGH ST\rLONDON,  \r";
  const std::string iva = "IVA HORVAT - 9A1AA  (  ) 1/2/31\rILICA 1\rZAGREB,  10000\r";
  const std::vector<std::string> earlier_calls = {"W0ABC", "ka0abc", "W0ABD", "12AB"};
  std::vector<started_program> runs;
  runs.push_back(start_program(VXQTH_BINARY, {"1", "N0CALL", "qth", "2E0ABC", "9a1aa", "12AB", "0E0ABC", "2E0ABE"},
                               both.path()));
  for (const ScratchDir *dir : {&earlier, &both}) {
    std::vector<std::string> args = {"1", "N0CALL", "qth"};
    args.insert(args.end(), earlier_calls.begin(), earlier_calls.end());
    runs.push_back(start_program(VXQTH_BINARY, args, dir->path()));
  }
  const char *patterns[] = {"2E0AB?", "*0ABC", "2?0ABC", "12AB", "2E0A*"};
  for (const char *pattern : patterns) runs.push_back(start_program(VXQTH_BINARY, {"1", "N0CALL", "find", pattern}, both.path()));
  std::vector<program_result> results = collect_programs(runs);

  EXPECT_EQ(results[0].status, 0);
  EXPECT_EQ(results[0].transmitted(), "\r" + fred + "\r" + iva + "\r12AB is not a valid call format\r" +
                                          "\r0E0ABC is not a valid call format\r\r2E0ABE not found\r" + credit);
  EXPECT_EQ(results[1].status, 0);
  EXPECT_EQ(results[1].transmitted(), results[2].transmitted());
  EXPECT_NE(results[1].transmitted().find("EDITH DUMMY - W0ABC N (HA) 5/20/26\r"), std::string::npos);
  const std::string answers[] = {
      "\r2E0ABC  FRED BLOGGS, LONDON\r2E0ABD  JANE BLOGGS, LONDON\r" + credit,
      "\rW0ABC  EDITH DUMMY, HIGH PLAINS, CO\r2E0ABC  FRED BLOGGS, LONDON\rKA0ABC  ANN ROE, TOWN, MA\r" + credit,
      "\r" + fred + credit,
      "\r12AB cannot match a call: one or two characters, a digit, one to three after it\r",
      "\r2E0ABC  FRED BLOGGS, LONDON\r2E0ABD  JANE BLOGGS, LONDON\r" + credit,
  };
  for (int i = 0; i < 5; i++) EXPECT_EQ(results[3 + (size_t)i].transmitted(), answers[i]) << patterns[i];
  std::string log = both.read("port1vx.log");
  for (const char *line : {"\n2E0ABC qth found\n", "\n9a1aa qth found\n", "\n0E0ABC qth not found\n",
                           "\n2E0AB? find 2 matched\n", "\n*0ABC find 3 matched\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
}
