// vxhost --session --until-bye, for a node that keeps its user until they
// leave: a prompt after each answer, the lines typed ahead answered in
// turn, and the close held only as long as the node needs.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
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

// What a started run writes on its standard output until `text` has come,
// read as a user reads it; "" when it did not come within `seconds`.
std::string output_until(started_program &run, const std::string &text, double seconds) {
  std::string seen;
  double end = now_seconds() + seconds;
  while (seen.find(text) == std::string::npos) {
    double left = end - now_seconds();
    if (left <= 0) return "";
    struct pollfd p = {run.out, POLLIN, 0};
    if (poll(&p, 1, (int)(left * 1000) + 1) <= 0) continue;
    char buf[4096];
    ssize_t n = read(run.out, buf, sizeof buf);
    if (n <= 0) return "";
    seen.append(buf, (size_t)n);
  }
  return seen;
}

// The close waits for a node to pass the answer on only when the user left
// before they could have read it (the B typed ahead); a user who leaves
// after the answer is let go at once. The deadline runs from each prompt.
// The times are taken from when the test saw the first answer, and each
// bound is far from what vxhost does alone on the machine (milliseconds
// past the hold or the deadline), on the side of it a fault would be.
TEST(VxhostSession, UntilByeHoldsOnlyALeaveTypedAheadAndTheDeadlineRunsFromThePrompt) {
  const double idle = 3, hold = 3;  // --idle, and the hold of a leave typed ahead
  struct {
    const char *name;
    std::string first;  // sent at the start
    std::string later;  // sent `after` seconds after the first answer came
    double after;
    double least, most;  // when vxhost closed the connection, in seconds from the first answer
    std::string err;
  } cases[] = {
      // Held `hold` after the last prompt, which came with the answer; not
      // held, it would close at once.
      {"B typed ahead: held 3 s after the last prompt", "n0call\rqth k1abc\rb\r", "", 0, hold / 2, hold + 10, ""},
      // Held, it would close `hold` after the answer. The B comes half a
      // second after it, as a user who read it types: one sent the moment
      // the prompt is seen may reach vxhost (under qemu, say) before it
      // has done sending, and be taken as typed ahead.
      {"B after the answer: let go at once", "n0call\rqth k1abc\r", "b\r", 0.5, 0, hold - 1, ""},
      // `idle` after the prompt that follows the time; with the deadline
      // run from the session's start it would close `idle` after it at
      // the latest, before the time was asked or just after.
      {"silence after the second answer", "n0call\rqth k1abc\r", "time\r", 2, 2 + idle - 1, 2 + idle + 10,
       "vxhost: session closed: no request within 3 s\n"},
  };
  // A session that ended early fails the test; it does not kill it.
  void (*old_pipe)(int) = signal(SIGPIPE, SIG_IGN);
  // One at a time, so that the test reads each answer as it comes.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir(false);
    set_up(dir);
    program_options o;
    o.input = c.first;
    o.keep_input_open = true;
    started_program run =
        start_vxhost({"--idle", "3", "--dir", dir.path(), "--until-bye", "--session", VXQTH_BINARY, "1"}, dir.path(), o);
    std::string before = output_until(run, credit + staying, 60);
    double answered = now_seconds() - run.start;
    EXPECT_NE(before, "") << "no answer came";
    if (!c.later.empty()) {
      usleep((useconds_t)(c.after * 1e6));
      EXPECT_EQ(write(run.in, c.later.data(), c.later.size()), (ssize_t)c.later.size());
    }
    program_result r = collect_program(run);
    EXPECT_EQ(r.status, 0);
    EXPECT_GE(r.out_closed - answered, c.least);
    EXPECT_LE(r.out_closed - answered, c.most);
    EXPECT_EQ(r.err, c.err);
    EXPECT_NE((before + r.out).find(listing("K1ABC")), std::string::npos) << before + r.out;
  }
  signal(SIGPIPE, old_pipe);
}

}  // namespace
