// vxhost --session --until-bye, for a node that keeps its user until they
// leave: a prompt after each answer, the lines typed ahead answered in
// turn, and the close held only as long as the node needs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/e2e_checks.h"
#include "testing/run_program.h"
#include "testing/scratch_dir.h"
#include "tools/vxhost/vxhost_e2e.h"

namespace {

// ------------------------------------------------ a session until the user leaves
// Behind a node that keeps its user (LinBPQ), every line after the answer
// is the next request, until the user leaves with B, BYE, Q, QUIT or EXIT;
// what the user typed ahead is answered in turn, never dropped. A session's
// status is 0 once its user was answered.
const std::string staying = "QTH lookup: qth CALL [CALL...], find CALL-PATTERN or NAME, time, or B to leave\r";

TEST(VxhostSession, UntilByeAnswersEveryLineUntilTheUserLeaves) {
  struct {
    const char *name;
    std::string input;
    int status;
    std::string out;
    std::string log;
  } cases[] = {
      {"two requests typed ahead, then B", "n0call-7\r\nqth k1abc\r\ntime\r\nB\r\n", 0,
       staying + "\r" + listing("K1ABC") + credit + staying + "@TIME@\r" + staying,
       request_line("qth", "N0CALL", "5") + "K1ABC qth found\n" + request_line("time", "N0CALL", "5")},
      {"bye in capitals among blanks", "n0call\r  BYE  \rqth k1abc\r", 0, staying, ""},
      {"q", "n0call\rq\r", 0, staying, ""},
      {"quit after an answer", "n0call\rqth k1abc\rQUIT\r", 0, staying + "\r" + listing("K1ABC") + credit + staying,
       request_line("qth", "N0CALL", "5") + "K1ABC qth found\n"},
      {"exit", "n0call\rexit\r", 0, staying, ""},
      {"help lists what may be typed, then the prompt again", "n0call\rhelp\rtime\r?\rb\r", 0,
       staying + help + staying + "@TIME@\r" + staying + help + staying, request_line("time", "N0CALL", "5")},
      {"a line that names no function is answered as such", "n0call\rports\rb\r", 0,
       staying + "Unknown VX function - ports\r" + staying, request_line("ports", "N0CALL", "5")},
      {"b with a word after it is a request", "n0call\rb k1abc\rq\r", 0,
       staying + "Unknown VX function - b\r" + staying, request_line("b", "N0CALL", "5")},
      {"a hang-up after the answer", "n0call\rqth n2qz\r", 0, staying + "\r" + listing("N2QZ") + credit + staying,
       request_line("qth", "N0CALL", "5") + "N2QZ qth found\n"},
      {"a node's notices of other sessions are passed over",
       "n0call\r*** Disconnected from Stream 4\rDisconnected from Node - Telnet Session kept\rq\r", 0, staying, ""},
      {"no call sign first: the request, then the prompt", "qth n2qz\rq\r", 0,
       "\r" + listing("N2QZ") + credit + staying, request_line("qth", "UNKNOWN", "5") + "N2QZ qth found\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir(false);
    set_up(dir);
    program_options o;
    o.input = c.input;
    program_result r = run_vxhost({"--dir", dir.path(), "--until-bye", "--session", VXQTH_BINARY, "5"}, dir.path(), o);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(mask_times(r.out), c.out);
    EXPECT_EQ(r.err, "");
    if (c.log.empty())
      EXPECT_FALSE(dir.exists("port5vx.log"));
    else
      EXPECT_EQ(mask_times(dir.read("port5vx.log")), c.log);
  }
}

// The close waits for a node to pass the answer on only when the user left
// before they could have read it (the B typed ahead); a user who leaves
// after the answer is let go at once. The deadline runs from each prompt.
TEST(VxhostSession, UntilByeHoldsOnlyALeaveTypedAheadAndTheDeadlineRunsFromThePrompt) {
  struct {
    const char *name;
    std::string first;  // sent at the start
    std::string later;  // sent 0.6 s after it
    double least, most;  // when vxhost closed the connection, in seconds from the start
    std::string err;
  } cases[] = {
      {"B typed ahead: held 3 s after the last prompt", "n0call\rqth k1abc\rb\r", "", 2.8, 4.5, ""},
      {"B after the answer: let go at once", "n0call\rqth k1abc\r", "b\r", 0.55, 1.5, ""},
      {"silence after the second answer", "n0call\rqth k1abc\r", "time\r", 1.5, 2.9,
       "vxhost: session closed: no request within 1 s\n"},
  };
  std::vector<std::unique_ptr<ScratchDir>> dirs;
  std::vector<started_program> runs;
  for (const auto &c : cases) {
    dirs.emplace_back(new ScratchDir(false));
    set_up(*dirs.back());
    program_options o;
    o.input = c.first;
    o.keep_input_open = true;
    runs.push_back(start_vxhost(
        {"--idle", "1", "--dir", dirs.back()->path(), "--until-bye", "--session", VXQTH_BINARY, "1"},
        dirs.back()->path(), o));
  }
  usleep(600 * 1000);
  for (size_t k = 0; k < runs.size(); k++) {
    if (cases[k].later.empty()) continue;
    EXPECT_EQ(write(runs[k].in, cases[k].later.data(), cases[k].later.size()), (ssize_t)cases[k].later.size());
  }
  std::vector<program_result> results = collect_programs(runs);
  for (size_t k = 0; k < runs.size(); k++) {
    SCOPED_TRACE(cases[k].name);
    const program_result &r = results[k];
    EXPECT_EQ(r.status, 0);
    EXPECT_GE(r.out_closed, cases[k].least);
    EXPECT_LE(r.out_closed, cases[k].most);
    EXPECT_EQ(r.err, cases[k].err);
    EXPECT_NE(r.out.find(listing("K1ABC")), std::string::npos) << r.out;
  }
}

}  // namespace
