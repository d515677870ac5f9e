// vxhost on the real binaries, started the way hosts start it: the request
// on the command line (a node's external command, with its empty
// placeholders, its empty environment, its working directory / and the
// signal dispositions it leaves), a session that reads the request from
// standard input, and FBB's PG hook, which must get its channel back while
// vxqth is still in its closing wait.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "testing/config_file.h"
#include "testing/e2e_checks.h"
#include "testing/processes.h"
#include "testing/records.h"
#include "testing/run_program.h"
#include "testing/scratch_dir.h"

namespace {

// vxhost started as a host starts it, named "vxhost": it has no driver
// pipe of its own (it makes vxqth's).
started_program start_vxhost(const std::vector<std::string> &args, const std::string &dir,
                             program_options o = {}) {
  o.port_pipe = false;
  o.program_name = "vxhost";
  return start_program(VXHOST_BINARY, args, dir, o);
}

program_result run_vxhost(const std::vector<std::string> &args, const std::string &dir,
                          const program_options &o = {}) {
  started_program h = start_vxhost(args, dir, o);
  return collect_program(h);
}

const std::string credit = "\rListings from the CD-ROM Directory, (C) 1989 by its publisher\r";

std::string listing(const std::string &call) {
  return "JOHN Q. PUBLIC JR - " + call + " A (NE) 3/15/45\r12 ELM ST\rSPRINGFIELD, MA 01101\r";
}

// The program's carriage returns as another line end.
std::string with_eol(std::string text, const std::string &eol) {
  std::string out;
  for (char c : text) out += c == '\r' ? eol : std::string(1, c);
  return out;
}

std::string request_line(const std::string &function, const std::string &user, const std::string &port) {
  return function + " request by " + user + " on port " + port + " on @TIME@\n";
}

// A folder a host would point --dir at: configuration, directory, logs.
void set_up(const ScratchDir &dir) {
  std::string calls;
  for (const char *call : {"K1ABC", "KZ1XYZ", "N2QZ"}) calls += record_for_call(call);
  dir.write("calls.dat", calls);
  dir.write("vxcfg.bin", config_bytes(0, 0, "", dir.file("calls.dat"), dir.path() + "/"));
}

TEST(Vxhost, ExitsWithTheProgramsStatusOnlyWhenTheAnswerWasPassedOn) {
  ScratchDir dir(false);
  dir.write("vxcfg.bin", std::string(170, '\0'));
  // Both wait two seconds: side by side.
  started_program reading = start_vxhost({VXQTH_BINARY, "1", "N0CALL", "time"}, dir.path());
  started_program hung_up = start_vxhost({VXQTH_BINARY, "1", "N0CALL", "time"}, dir.path());
  close(hung_up.out);
  hung_up.out = open("/dev/null", O_RDONLY | O_CLOEXEC);
  program_result answer = collect_program(reading), nothing = collect_program(hung_up);
  EXPECT_EQ(answer.status, 0);
  EXPECT_EQ(answer.out.size(), 25u) << answer.out;  // the time text and a carriage return
  EXPECT_EQ(answer.out.back(), '\r');
  EXPECT_EQ(answer.err, "");
  EXPECT_EQ(nothing.status, 1);
  EXPECT_NE(nothing.err.find("standard output closed"), std::string::npos) << nothing.err;
}

// URONode's pipe mode ignores SIGCHLD before it starts the program; other
// hosts ignore or block SIGPIPE. None of it may turn an answer into a failure.
TEST(Vxhost, AnyInheritedSignalDispositionsAndMask) {
  ScratchDir dir(false);
  set_up(dir);
  struct {
    const char *name;
    program_options options;
  } cases[4];
  cases[0].name = "SIGCHLD ignored";
  cases[0].options.ignore_sigchld = true;
  cases[1].name = "SIGPIPE ignored";
  cases[1].options.ignore_sigpipe = true;
  cases[2].name = "SIGCHLD and SIGPIPE blocked";
  cases[2].options.block_signals = true;
  cases[3].name = "all of it, standard error the user's stream";
  cases[3].options.ignore_sigchld = cases[3].options.ignore_sigpipe = cases[3].options.block_signals = true;
  cases[3].options.err_on_out = true;
  std::vector<started_program> runs;
  for (const auto &c : cases) runs.push_back(start_vxhost({VXQTH_BINARY, "1", "N0CALL", "qth", "KZ1XYZ"}, dir.path(), c.options));
  for (size_t i = 0; i < runs.size(); i++) {
    SCOPED_TRACE(cases[i].name);
    program_result r = collect_program(runs[i]);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\r" + listing("KZ1XYZ") + credit);
    EXPECT_EQ(r.err, "");
  }
}

// A node's external command as URONode runs it: working directory /, an
// empty environment, the placeholders of words the user did not type as
// empty arguments, and what the user typed in lower case.
TEST(Vxhost, NodeCommandWithEmptyPlaceholders) {
  ScratchDir dir(false);
  set_up(dir);
  program_options node;
  node.empty_environment = true;
  node.ignore_sigchld = true;
  node.err_on_out = true;  // pipe mode hands the user standard error too
  program_result r = run_vxhost({"--dir", dir.path(), "--eol", "crlf", VXQTH_BINARY, "1", "n0call", "QTH", "kz1xyz",
                                 "", "w1xz", "", "", " ", "", "", ""},
                                "/", node);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, with_eol("\r" + listing("KZ1XYZ") + "\rW1XZ not found\r" + credit, "\r\n"));
  EXPECT_EQ(mask_times(dir.read("port1vx.log")),
            request_line("qth", "N0CALL", "1") + "KZ1XYZ qth found\nW1XZ qth not found\n");

  // The command alone: every placeholder empty. The program logs it as
  // always; the user learns what to type instead of getting nothing.
  r = run_vxhost({"--dir", dir.path(), "--eol", "crlf", VXQTH_BINARY, "2", "n0call", "QTH", "", "", "", "", "", "",
                  "", "", ""},
                 "/", node);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Usage: QTH CALL [CALL...]\r\n");
  EXPECT_EQ(mask_times(dir.read("port2vx.log")), request_line("qth", "N0CALL", "2") + "Too few parameters\n");
}

TEST(Vxhost, AtMostTwentyCallsAndTheUserIsTold) {
  ScratchDir dir(false);
  set_up(dir);
  std::vector<std::string> args = {"--dir", dir.path(), VXQTH_BINARY, "2", "N0CALL", "qth"};
  for (int i = 0; i < 23; i++) args.push_back(i == 20 ? "kz1xyz" : "w1xz");
  program_result r = run_vxhost(args, dir.path());
  EXPECT_EQ(r.status, 0);
  std::string answers;
  std::string log = request_line("qth", "N0CALL", "2");
  for (int i = 0; i < 20; i++) {
    answers += "\rW1XZ not found\r";
    log += "W1XZ qth not found\n";
  }
  EXPECT_EQ(r.out, answers + "Only the first 20 calls were looked up.\r");
  EXPECT_EQ(mask_times(dir.read("port2vx.log")), log);
}

TEST(Vxhost, AFolderThatCannotBeUsedStopsEverythingBeforeItRuns) {
  ScratchDir dir(false);
  set_up(dir);
  std::string missing = dir.file("no-such-folder");
  struct {
    const char *name;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"request", {"--dir", missing, VXQTH_BINARY, "1", "N0CALL", "time"}, 1},
      {"session", {"--dir=" + missing, "--session", VXQTH_BINARY, "1", "N0CALL"}, 1},
      // FBB would run it again with the user's next line on any other status.
      {"fbb", {"--dir", missing, "--fbb", VXQTH_BINARY, "1", "N0CALL-1", "0", "0", "5", "W1XZ"}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    program_options o;
    o.input = "qth w1xz\r";
    program_result r = run_vxhost(c.args, dir.path(), o);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("vxhost: cannot use --dir " + missing + ": No such file or directory\n"), std::string::npos)
        << r.err;
  }
  EXPECT_FALSE(dir.exists("port1vx.log"));
}

// A host that gives standard error to the user as well: what vxhost has to
// say about its own failures goes to syslog, never into the user's stream.
TEST(Vxhost, OwnFailuresStayOutOfTheUsersStream) {
  ScratchDir dir(false);
  set_up(dir);
  program_options shared;
  shared.err_on_out = true;
  program_result r = run_vxhost({dir.file("no-such-program"), "1", "N0CALL", "time"}, dir.path(), shared);
  EXPECT_EQ(r.status, 127);
  EXPECT_EQ(r.out, "");
  // With standard error of its own, the same failure is said there.
  r = run_vxhost({dir.file("no-such-program"), "1", "N0CALL", "time"}, dir.path());
  EXPECT_EQ(r.status, 127);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("vxhost: cannot run " + dir.file("no-such-program")), std::string::npos) << r.err;
}

const std::string prompt = "QTH lookup: qth CALL [CALL...] or time\r";

TEST(VxhostSession, ReadsTheCallAndOneRequestWhateverTheLineEnds) {
  ScratchDir dir(false);
  set_up(dir);
  struct {
    const char *name;
    std::vector<std::string> args;  // after --session VXQTH PORT
    std::string eol;
    std::string input;
    std::string out;  // with carriage returns for line ends
    std::string log;  // empty: no log
  } cases[] = {
      {"telnet: CR LF, a login with an SSID, lower case", {}, "crlf", "n0call-7\r\nqth kz1xyz w1xz\r\nmore\r\n",
       prompt + "\r" + listing("KZ1XYZ") + "\rW1XZ not found\r" + credit,
       request_line("qth", "N0CALL", "3") + "KZ1XYZ qth found\nW1XZ qth not found\n"},
      {"AX.25: CR alone, the call from the host", {"g4abc"}, "cr", "QTH N2QZ\r",
       prompt + "\r" + listing("N2QZ") + credit, request_line("qth", "G4ABC", "3") + "N2QZ qth found\n"},
      {"LF alone, empty lines and blanks first", {}, "lf", "\n\n   \n  w1xz  extra\n\n\tTime\n",
       prompt + "@TIME@\r", request_line("time", "W1XZ", "3")},
      {"a login of no call sign is asked for again", {}, "lf", "---\r***\rn0call\rqth k1abc\r",
       prompt + "\r" + listing("K1ABC") + credit, request_line("qth", "N0CALL", "3") + "K1ABC qth found\n"},
      {"an empty USERCALL from the host: read from the user", {""}, "cr", "w1xz\rqth k1abc\r",
       prompt + "\r" + listing("K1ABC") + credit, request_line("qth", "W1XZ", "3") + "K1ABC qth found\n"},
      {"the user never types a word", {}, "cr", "", "", ""},
      {"hang-up during the login", {}, "cr", "n0ca", "", ""},
      {"hang-up in the middle of the request", {}, "crlf", "n0call\r\nqth kz1", prompt, ""},
      {"what the user types reaches no shell", {}, "cr", "n0call\r$(touch x); qth `touch y` |touch z\r",
       prompt + "Unknown VX function - $(touch\r", request_line("$(touch", "N0CALL", "3")},
      {"qth alone: logged, and the user is told how", {}, "crlf", "n0call\r\nqth\r\n",
       prompt + "Usage: QTH CALL [CALL...]\r", request_line("qth", "N0CALL", "3") + "Too few parameters\n"},
  };
  std::vector<ScratchDir *> dirs;
  std::vector<started_program> runs;
  for (const auto &c : cases) {
    ScratchDir *d = new ScratchDir(false);
    set_up(*d);
    dirs.push_back(d);
    std::vector<std::string> args = {"--eol", c.eol, "--dir", d->path(), "--session", VXQTH_BINARY, "3"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    program_options o;
    o.input = c.input;
    runs.push_back(start_vxhost(args, d->path(), o));
  }
  for (size_t i = 0; i < runs.size(); i++) {
    SCOPED_TRACE(cases[i].name);
    program_result r = collect_program(runs[i]);
    // vxqth's own status: 1 for an unknown function and a qth without calls.
    bool failed = cases[i].out.find("Unknown VX function") != std::string::npos ||
                  cases[i].out.find("Usage: QTH") != std::string::npos;
    EXPECT_EQ(r.status, failed ? 1 : 0);
    EXPECT_EQ(mask_times(r.out), with_eol(cases[i].out, cases[i].eol == "cr" ? "\r" : cases[i].eol == "lf" ? "\n" : "\r\n"));
    EXPECT_EQ(r.err, "");
    if (cases[i].log.empty()) {
      EXPECT_TRUE(files_ending(dirs[i]->path(), ".log").empty());
    } else {
      EXPECT_EQ(mask_times(dirs[i]->read("port3vx.log")), cases[i].log);
    }
    for (const char *made : {"x", "y", "z"}) EXPECT_FALSE(dirs[i]->exists(made)) << made;
    delete dirs[i];
  }
}

// A user who connects and says nothing more: the session ends after --idle
// seconds without a request, although the host keeps the line open.
TEST(VxhostSession, SilenceEndsTheSession) {
  ScratchDir dir(false);
  set_up(dir);
  program_options silent;
  silent.input = "n0call\r";
  silent.keep_input_open = true;
  program_result r = run_vxhost({"--idle", "1", "--session", VXQTH_BINARY, "1"}, dir.path(), silent);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, prompt);
  EXPECT_GE(r.out_closed, 0.9);
  EXPECT_LT(r.out_closed, 10.0);
  EXPECT_FALSE(dir.exists("port1vx.log"));
  EXPECT_EQ(r.err, "vxhost: session closed: no request within 1 s\n");
}

// The deadline runs from the session's start to its request line: a
// client that keeps the line busy with blank lines, telnet commands or a
// login, but never sends a request, is closed on time all the same, and
// that is said once.
TEST(VxhostSession, TheDeadlineIsNotMovedByWhatTheUserSendsMeanwhile) {
  struct {
    const char *name;
    std::string first;  // sent at the start
    std::string drip;   // sent every 0.2 s after it
  } cases[] = {
      {"blank lines after the login", "n0call\r\n", "\r\n"},
      {"blank lines before any login", "", "  \r"},
      {"telnet's no-operation and options", "n0call\r", "\xff\xf1\xff\xfb\x18"},
      {"lines that are no call sign", "", "***\r"},
      {"a request typed one letter at a time", "n0call\r", "q"},
  };
  void (*old_pipe)(int) = signal(SIGPIPE, SIG_IGN);
  std::vector<std::unique_ptr<ScratchDir>> dirs;
  std::vector<started_program> runs;
  for (const auto &c : cases) {
    dirs.emplace_back(new ScratchDir(false));
    set_up(*dirs.back());
    program_options o;
    o.input = c.first;
    o.keep_input_open = true;
    runs.push_back(start_vxhost({"--idle", "1", "--dir", dirs.back()->path(), "--session", VXQTH_BINARY, "1"},
                                dirs.back()->path(), o));
  }
  // Bounded: 25 drips is five seconds, well past the deadline.
  std::vector<double> ended(runs.size(), -1);
  for (int i = 0; i < 25; i++) {
    usleep(200 * 1000);
    bool any = false;
    for (size_t k = 0; k < runs.size(); k++) {
      if (ended[k] >= 0) continue;
      if (!program_running(runs[k])) {
        ended[k] = now_seconds() - runs[k].start;
        continue;
      }
      any = true;
      ssize_t sent = write(runs[k].in, cases[k].drip.data(), cases[k].drip.size());
      (void)sent;
    }
    if (!any) break;
  }
  for (size_t k = 0; k < runs.size(); k++) {
    SCOPED_TRACE(cases[k].name);
    program_result r = collect_program(runs[k]);
    EXPECT_GE(ended[k], 0.9);
    EXPECT_LT(ended[k], 2.5);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "vxhost: session closed: no request within 1 s\n");
    EXPECT_FALSE(dirs[k]->exists("port1vx.log"));
  }
  signal(SIGPIPE, old_pipe);
}

// On a TCP connection (inetd, xinetd, a socket unit) the deadline's
// message names where the user came from.
TEST(VxhostSession, TheDeadlineNamesThePeerOfATcpConnection) {
  ScratchDir dir(false);
  set_up(dir);
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  struct sockaddr_in at = {};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof at;
  ASSERT_EQ(bind(listener, (struct sockaddr *)&at, sizeof at), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, (struct sockaddr *)&at, &length), 0);
  int user = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(user, (struct sockaddr *)&at, sizeof at), 0);
  int served = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(served, 0);
  struct sockaddr_in from = {};
  length = sizeof from;
  ASSERT_EQ(getsockname(user, (struct sockaddr *)&from, &length), 0);
  ASSERT_EQ(write(user, "n0call\r\n", 8), 8);

  program_options o;
  // The connection comes as fd 9 and becomes standard input, as inetd hands it.
  o.host_fd = served;
  o.before_exec = [] {
    dup2(9, STDIN_FILENO);
    close(9);
  };
  program_result r = run_vxhost({"--idle", "1", "--session", VXQTH_BINARY, "1"}, dir.path(), o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, prompt);
  EXPECT_EQ(r.err, "vxhost: session from 127.0.0.1 port " + std::to_string(ntohs(from.sin_port)) +
                       " closed: no request within 1 s\n");
  close(served);
  close(user);
  close(listener);
}

// ------------------------------------------------ a session until the user leaves
// Behind a node that keeps its user (LinBPQ), every line after the answer
// is the next request, until the user leaves with B, BYE or Q; what the
// user typed ahead is answered in turn, never dropped.
const std::string staying = "QTH lookup: qth CALL [CALL...], time, or B to leave\r";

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
      {"a line that names no function is answered as such", "n0call\rports\rb\r", 1,
       staying + "Unknown VX function - ports\r" + staying, request_line("ports", "N0CALL", "5")},
      {"b with a word after it is a request", "n0call\rb k1abc\rq\r", 1,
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

// ------------------------------------------------------------- the slots
// With --slots N, the N+1st session at a time is told that lookups are
// busy, and that is said to whoever runs the host; a session that is
// killed gives its slot back.
TEST(VxhostSession, PastItsSlotsAUserIsToldAndAKilledSessionFreesItsSlot) {
  ScratchDir dir(false);
  set_up(dir);
  ScratchDir slots(false);
  std::vector<std::string> args = {"--dir", dir.path(), "--slots", "1", "--slot-dir", slots.path(), "--session",
                                   VXQTH_BINARY, "3"};
  program_options holding;
  holding.input = "n0call\r";
  holding.keep_input_open = true;
  started_program holder = start_vxhost(args, dir.path(), holding);
  double start = now_seconds();
  while (!slots.exists("slot0") && now_seconds() - start < 5) usleep(10000);
  usleep(100 * 1000);
  program_options user;
  user.input = "n0call\rtime\r";
  for (const std::string eol : {"lf", "crlf"}) {
    std::vector<std::string> with_end = args;
    with_end.insert(with_end.begin(), {"--eol", eol});
    program_result turned = run_vxhost(with_end, dir.path(), user);
    EXPECT_EQ(turned.status, 0);
    EXPECT_EQ(turned.out, with_eol("QTH lookups are busy: try again in a minute\r", eol == "lf" ? "\n" : "\r\n"));
    EXPECT_EQ(turned.err, "vxhost: busy: turned away a session, all 1 session slots taken\n");
  }
  EXPECT_FALSE(dir.exists("port3vx.log"));
  kill(holder.pid, SIGKILL);
  collect_program(holder);
  program_result served = run_vxhost(args, dir.path(), user);
  EXPECT_EQ(served.status, 0);
  EXPECT_EQ(mask_times(served.out), prompt + "@TIME@\r");
  // A folder that cannot be used: said, and the user answered all the same.
  args[5] = dir.file("missing");
  served = run_vxhost(args, dir.path(), user);
  EXPECT_EQ(mask_times(served.out), prompt + "@TIME@\r");
  EXPECT_EQ(served.err, "vxhost: cannot hold a session slot in " + dir.file("missing") +
                            ": No such file or directory; no limit of 1 sessions\n");
}

// The socket units hand the settings of /etc/default/vxqth to vxhost in its
// environment. The command line wins; a wrong value is said and left out,
// and the session runs on its defaults.
TEST(VxhostSession, SettingsFromTheEnvironment) {
  struct {
    const char *name;
    std::vector<std::pair<std::string, std::string>> environment;
    std::vector<std::string> options;
    std::string out;
    std::string err;
  } cases[] = {
      {"line end", {{"VXQTH_EOL", "crlf"}}, {}, prompt + "@TIME@\r", ""},
      {"the command line wins", {{"VXQTH_EOL", "crlf"}}, {"--eol", "lf"}, prompt + "@TIME@\r", ""},
      {"empty values are none", {{"VXQTH_EOL", ""}, {"VXQTH_IDLE", ""}, {"VXQTH_SLOTS", ""}}, {}, prompt + "@TIME@\r",
       ""},
      {"wrong values", {{"VXQTH_EOL", "cr lf"}, {"VXQTH_IDLE", "30s"}, {"VXQTH_SLOTS", "-1"}}, {}, prompt + "@TIME@\r",
       "vxhost: VXQTH_IDLE=30s is not whole seconds from 1 to 86400: left out\n"
       "vxhost: VXQTH_EOL=cr lf is not cr, lf or crlf: left out\n"
       "vxhost: VXQTH_SLOTS=-1 is not a number from 1 to 10000: left out\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir(false);
    set_up(dir);
    program_options o;
    o.input = "n0call\rtime\r";
    auto environment = c.environment;
    o.before_exec = [environment] {
      for (const auto &e : environment) setenv(e.first.c_str(), e.second.c_str(), 1);
    };
    std::vector<std::string> args = c.options;
    for (const char *a : {"--session", VXQTH_BINARY, "3"}) args.push_back(a);
    program_result r = run_vxhost(args, dir.path(), o);
    std::string eol = c.options.empty() && c.environment[0].second == "crlf" ? "\r\n" : c.options.empty() ? "\r" : "\n";
    EXPECT_EQ(mask_times(r.out), with_eol(c.out, eol));
    EXPECT_EQ(r.err, c.err);
  }
  // The deadline, and the slots (one, held by a silent session).
  ScratchDir dir(false);
  set_up(dir);
  ScratchDir slots(false);
  program_options silent;
  silent.input = "n0call\r";
  silent.keep_input_open = true;
  std::string folder = slots.path();
  silent.before_exec = [folder] {
    setenv("VXQTH_IDLE", "1", 1);
    setenv("VXQTH_SLOTS", "1", 1);
  };
  std::vector<std::string> args = {"--slot-dir", folder, "--session", VXQTH_BINARY, "3"};
  started_program first = start_vxhost(args, dir.path(), silent);
  usleep(300 * 1000);
  program_result second = run_vxhost(args, dir.path(), silent);
  EXPECT_EQ(second.out, "QTH lookups are busy: try again in a minute\r");
  program_result r = collect_program(first);
  EXPECT_EQ(r.err, "vxhost: session closed: no request within 1 s\n");
  EXPECT_LT(r.exited, 3.0);
}

// Packet users type the SSIDs they see in node listings: every mode looks
// up and logs the base call; a word that only looks like an SSID is passed
// on as typed, and vxqth judges it.
TEST(Vxhost, TheCallsOfAQthAreLookedUpWithoutTheirSsids) {
  const std::string answers = "\r" + listing("KZ1XYZ") + "\r" + listing("N2QZ") + "\rW1XZ-16 is not a valid call format\r" +
                              "\rW1XZ not found\r" + credit;
  const std::string looked_up =
      "KZ1XYZ qth found\nN2QZ qth found\nW1XZ-16 qth not found\nW1XZ qth not found\n";
  struct {
    const char *name;
    std::vector<std::string> args;  // after --dir DIR
    std::string input;
    std::string out;
    std::string user;
  } cases[] = {
      {"a node's command", {VXQTH_BINARY, "1", "n0call", "qth", "kz1xyz-7", "N2QZ-15", "w1xz-16", "w1xz-0"}, "",
       answers, "N0CALL"},
      {"a session", {"--session", VXQTH_BINARY, "1"}, "n0call-7\rqth kz1xyz-7 N2QZ-15 w1xz-16 w1xz-0\r",
       prompt + answers, "N0CALL"},
      {"FBB's words", {"--fbb", VXQTH_BINARY, "1", "G4ABC-3", "0", "0", "0", "kz1xyz-7 N2QZ-15", "w1xz-16", "w1xz-0"},
       "", answers, "G4ABC"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir(false);
    set_up(dir);
    std::vector<std::string> args = {"--dir", dir.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    program_options o;
    o.input = c.input;
    program_result r = run_vxhost(args, dir.path(), o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(mask_times(dir.read("port1vx.log")), request_line("qth", c.user, "1") + looked_up);
  }
}

// FBB's PG hook: CALL-SSID LEVEL FLAGS RECORD, then the words. The BBS
// gets its pipes back, and vxhost's status, as soon as the answer is out,
// while vxqth finishes its two-second wait on its own.
TEST(VxhostFbb, AnswersFromTheWordsAndReturnsAtOnce) {
  ScratchDir dir(false);
  set_up(dir);
  program_options bbs;
  bbs.ignore_sigchld = true;
  program_result r = run_vxhost(
      {"--dir", dir.path(), "--eol", "lf", "--fbb", VXQTH_BINARY, "4", "n0call-7", "0", "0", "1234", "kz1xyz w1xz", "", "n2qz"},
      "/", bbs);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, with_eol("\r" + listing("KZ1XYZ") + "\rW1XZ not found\r\r" + listing("N2QZ") + credit, "\n"));
  EXPECT_EQ(r.err, "");
  EXPECT_LT(r.out_closed, 1.0) << "standard output was held through the wait";
  EXPECT_LT(r.err_closed, 1.0) << "standard error was held through the wait";
  EXPECT_LT(r.exited, 1.0);
  // The log is whole by the time the BBS has its channel back.
  EXPECT_EQ(mask_times(dir.read("port4vx.log")),
            request_line("qth", "N0CALL", "4") + "KZ1XYZ qth found\nW1XZ qth not found\nN2QZ qth found\n");
}

TEST(VxhostFbb, WithoutCallsOrWithoutAnswerBackToTheBbs) {
  ScratchDir dir(false);
  set_up(dir);
  // No word after the command: a usage line, and vxqth is not run.
  program_result r =
      run_vxhost({"--eol", "crlf", "--fbb", VXQTH_BINARY, "4", "N0CALL", "0", "0", "12", "", " "}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Usage: QTH CALL [CALL...]\r\n");
  EXPECT_FALSE(dir.exists("port4vx.log"));
  // vxqth fails at once (no vxcfg.bin): the user is told there is no
  // lookup now, the BBS gets status 0 all the same.
  ScratchDir empty(false);
  r = run_vxhost({"--fbb", VXQTH_BINARY, "4", "N0CALL-2", "0", "0", "12", "W1XZ"}, empty.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "QTH lookups are not available now.\r");
  EXPECT_NE(r.err.find("gave no answer (status 1)"), std::string::npos) << r.err;
}

// The programs running in `folder` (their working directory), by PID.
std::vector<pid_t> programs_in(const std::string &folder) { return processes_running(VXQTH_BINARY, folder); }

// What /proc shows for each of a process's descriptors ("pipe:[123]", ...).
std::vector<std::string> descriptors_of(pid_t pid) {
  std::vector<std::string> targets;
  std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR *fds = opendir(folder.c_str());
  if (fds == nullptr) return targets;
  while (struct dirent *e = readdir(fds)) {
    if (e->d_name[0] == '.') continue;
    char target[4096];
    ssize_t n = readlink((folder + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n > 0) targets.push_back(std::string(target, (size_t)n));
  }
  closedir(fds);
  return targets;
}

std::string pipe_name(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return "?";
  return "pipe:[" + std::to_string((unsigned long)st.st_ino) + "]";
}

// Every mode hands the user back when the answer is whole, while vxqth is
// still in its two-second closing wait: standard output and error closed,
// vxhost gone, with the status vxqth ends with, and the log whole.
TEST(Vxhost, EveryModeHandsTheUserBackWhenTheAnswerIsWhole) {
  struct {
    const char *name;
    std::vector<std::string> args;  // after --dir DIR
    std::string input;
    int status;
    std::string out;
    std::string log;  // of port 5
  } cases[] = {
      {"request, qth", {VXQTH_BINARY, "5", "N0CALL", "qth", "kz1xyz"}, "", 0, "\r" + listing("KZ1XYZ") + credit,
       request_line("qth", "N0CALL", "5") + "KZ1XYZ qth found\n"},
      {"request, time", {VXQTH_BINARY, "5", "N0CALL", "TIME"}, "", 0, "@TIME@\r", request_line("time", "N0CALL", "5")},
      {"request, an unknown function", {VXQTH_BINARY, "5", "N0CALL", "qht", "w1xz"}, "", 1,
       "Unknown VX function - qht\r", request_line("qht", "N0CALL", "5")},
      {"session", {"--session", VXQTH_BINARY, "5"}, "n0call\rqth n2qz\r", 0, prompt + "\r" + listing("N2QZ") + credit,
       request_line("qth", "N0CALL", "5") + "N2QZ qth found\n"},
      {"session, an unknown function", {"--session", VXQTH_BINARY, "5", "n0call"}, "bye\r", 1,
       prompt + "Unknown VX function - bye\r", request_line("bye", "N0CALL", "5")},
      {"fbb", {"--fbb", VXQTH_BINARY, "5", "N0CALL-1", "0", "0", "9", "k1abc"}, "", 0, "\r" + listing("K1ABC") + credit,
       request_line("qth", "N0CALL", "5") + "K1ABC qth found\n"},
  };
  std::vector<std::unique_ptr<ScratchDir>> dirs;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    dirs.emplace_back(new ScratchDir(false));
    const ScratchDir &dir = *dirs.back();
    set_up(dir);
    std::vector<std::string> args = {"--dir", dir.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    program_options o;
    o.input = c.input;
    int host_pipe[2];
    ASSERT_EQ(pipe2(host_pipe, O_CLOEXEC), 0);
    o.host_fd = host_pipe[1];
    started_program h = start_vxhost(args, dir.path(), o);
    close(host_pipe[1]);
    std::string out_pipe = pipe_name(h.out), err_pipe = pipe_name(h.err), host_pipe_name = pipe_name(host_pipe[0]);
    program_result r = collect_program(h);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(mask_times(r.out), c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_LT(r.out_closed, 1.0) << "standard output was held through the wait";
    EXPECT_LT(r.err_closed, 1.0) << "standard error was held through the wait";
    EXPECT_LT(r.exited, 1.0);
    EXPECT_EQ(mask_times(dir.read("port5vx.log")), c.log);
    // The program goes on in a session of its own, holding nothing of the
    // host's: a hang-up of the host's process group or terminal misses it.
    std::vector<pid_t> waiting = programs_in(dir.path());
    ASSERT_EQ(waiting.size(), 1u) << "vxqth is not in its closing wait";
    EXPECT_EQ(getsid(waiting[0]), waiting[0]);
    EXPECT_NE(getpgid(waiting[0]), getpgid(0));
    for (const std::string &fd : descriptors_of(waiting[0])) {
      EXPECT_NE(fd, out_pipe);
      EXPECT_NE(fd, err_pipe);
      EXPECT_NE(fd, host_pipe_name) << "a descriptor of the host's was held through the wait";
    }
    close(host_pipe[0]);
  }
  // Each is gone once its wait is over.
  double start = now_seconds();
  for (const auto &dir : dirs) {
    while (!programs_in(dir->path()).empty() && now_seconds() - start < 10) usleep(20000);
    EXPECT_TRUE(programs_in(dir->path()).empty());
  }
}

// With nothing to answer from (no configuration, no directory file) the
// user hears so in every mode; whoever runs the host hears why, where
// vxhost's own messages go.
TEST(Vxhost, ALookupThatCannotBeMadeIsSaid) {
  ScratchDir no_config(false), no_directory(false);
  no_directory.write("vxcfg.bin", config_bytes(0, 0, "", no_directory.file("missing.dat"), no_directory.path() + "/"));
  const std::string not_available = "QTH lookups are not available now.\r\n";
  // The program's console says why, and then vxhost that nothing came.
  const std::string config_reason = "gave no answer (status 1)\n";
  const std::string directory_reason = "gave no answer (status 1); its log and the system log tell why\n";
  struct {
    const char *name;
    const ScratchDir *dir;
    std::vector<std::string> args;  // after --eol crlf --dir DIR
    std::string input;
    int status;
    std::string out, reason;
  } cases[] = {
      {"request, no configuration", &no_config, {VXQTH_BINARY, "1", "N0CALL", "qth", "w1xz"}, "", 1, not_available,
       config_reason},
      {"request, no directory", &no_directory, {VXQTH_BINARY, "1", "N0CALL", "qth", "w1xz"}, "", 1, not_available,
       directory_reason},
      {"session, no configuration", &no_config, {"--session", VXQTH_BINARY, "1"}, "n0call\r\nqth w1xz\r\n", 1,
       with_eol(prompt, "\r\n") + not_available, config_reason},
      {"session, no directory", &no_directory, {"--session", VXQTH_BINARY, "1", "N0CALL"}, "qth w1xz\r\n", 1,
       with_eol(prompt, "\r\n") + not_available, directory_reason},
      // FBB's console is no one's: its first line is the reason.
      {"fbb, no configuration", &no_config, {"--fbb", VXQTH_BINARY, "1", "N0CALL-1", "0", "0", "9", "w1xz"}, "", 0,
       not_available, "gave no answer (status 1): VX QTH config file VXCFG.BIN open failed!\n"},
      {"fbb, no directory", &no_directory, {"--fbb", VXQTH_BINARY, "1", "N0CALL-1", "0", "0", "9", "w1xz"}, "", 0,
       not_available, directory_reason},
      // time needs no directory: answered.
      {"request, time without a directory", &no_directory, {VXQTH_BINARY, "1", "N0CALL", "time"}, "", 0,
       "@TIME@\r\n", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--eol", "crlf", "--dir", c.dir->path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    program_options o;
    o.input = c.input;
    program_result r = run_vxhost(args, c.dir->path(), o);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(mask_times(r.out), c.out);
    if (c.reason.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      bool passed = c.dir == &no_config && c.args[0] != "--fbb";
      std::string console = passed ? "VX QTH config file VXCFG.BIN open failed!\n" : "";
      EXPECT_EQ(r.err, console + "vxhost: " + std::string(VXQTH_BINARY) + " " + c.reason);
    }
    // Standard error the user's stream too: the user's text alone reaches it.
    o.err_on_out = true;
    r = run_vxhost(args, c.dir->path(), o);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(mask_times(r.out), c.out);
  }
  EXPECT_NE(no_directory.read("port1vx.log").find("CD Rom data file open failed!\n"), std::string::npos);
}

// A ^C in telnet(1) sends IAC IP IAC DO TIMING-MARK, and telnet shows
// nothing more until the mark is answered. Every mark is answered with IAC
// WILL TIMING-MARK at its place among what is sent; an interrupt (IAC IP,
// IAC BRK, a bare ^C) ends the session without a request. A node that
// sends no call sign sends the request as the first line: it is answered,
// for the caller UNKNOWN, never for a call sign made of the request.
TEST(VxhostSession, TelnetMarksInterruptsAndAFirstLineThatIsTheRequest) {
  const std::string mark = "\xff\xfd\x06", answer = "\xff\xfb\x06";
  struct {
    const char *name;
    std::vector<std::string> args;  // after --session VXQTH PORT
    std::string input;
    std::string out;  // with carriage returns for line ends
    std::string log;  // empty: no log
  } cases[] = {
      {"^C at the prompt", {}, "n0call\r\n\xff\xf4" + mark + "qth kz1xyz\r\n", prompt + answer, ""},
      {"^C while logging in", {}, "n0c\xff\xf4" + mark, answer, ""},
      {"a break, then the mark", {"n0call"}, "qth\xff\xf3" + mark + "qth w1xz\r\n", prompt + answer, ""},
      {"a bare ^C", {"n0call"}, "qth kz1\x03xyz\r\n", prompt, ""},
      {"a mark alone is answered in its place and the session goes on", {},
       "n0call\r\n" + mark + "qth kz1xyz\r\n", prompt + answer + "\r" + listing("KZ1XYZ") + credit,
       request_line("qth", "N0CALL", "6") + "KZ1XYZ qth found\n"},
      {"a mark after the request is answered after the answer", {"n0call"}, "time\r\n" + mark,
       prompt + "@TIME@\r" + answer, request_line("time", "N0CALL", "6")},
      {"other options asked for: silence", {"n0call"}, "\xff\xfd\x01\xff\xfd\x03time\r\n", prompt + "@TIME@\r",
       request_line("time", "N0CALL", "6")},
      {"the first line is a qth", {}, "qth k4xk kz1xyz\r\nbye\r\n",
       "\rK4XK not found\r\r" + listing("KZ1XYZ") + credit,
       request_line("qth", "UNKNOWN", "6") + "K4XK qth not found\nKZ1XYZ qth found\n"},
      {"the first line is a time, in capitals", {}, "\r\n  TIME\r\n", "@TIME@\r", request_line("time", "UNKNOWN", "6")},
      {"the first line is a bare qth", {}, "Qth\r\n", "Usage: QTH CALL [CALL...]\r",
       request_line("qth", "UNKNOWN", "6") + "Too few parameters\n"},
      {"a login that only begins like a function is a call", {}, "qth1\r\ntime\r\n", prompt + "@TIME@\r",
       request_line("time", "QTH1", "6")},
      {"with USERCALL, a first line that names a function is the request as ever", {"g4abc"}, "time\r\n",
       prompt + "@TIME@\r", request_line("time", "G4ABC", "6")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir(false);
    set_up(dir);
    std::vector<std::string> args = {"--eol", "crlf", "--dir", dir.path(), "--session", VXQTH_BINARY, "6"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    program_options o;
    o.input = c.input;
    program_result r = run_vxhost(args, dir.path(), o);
    EXPECT_EQ(mask_times(r.out), with_eol(c.out, "\r\n"));
    EXPECT_EQ(r.err, "");
    if (c.log.empty()) {
      EXPECT_EQ(r.status, 0);
      EXPECT_TRUE(files_ending(dir.path(), ".log").empty());
    } else {
      EXPECT_EQ(r.status, c.out.find("Usage") != std::string::npos ? 1 : 0);
      EXPECT_EQ(mask_times(dir.read("port6vx.log")), c.log);
    }
  }
}

TEST(Vxhost, UsageErrors) {
  ScratchDir dir(false);
  for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
           {},
           {VXQTH_BINARY, "1", "N0CALL"},
           {"--eol", "crcr", VXQTH_BINARY, "1", "N0CALL", "time"},
           {"--idle", "5", VXQTH_BINARY, "1", "N0CALL", "time"},
           {"--session", "--idle", "0", VXQTH_BINARY, "1"},
           {"--until-bye", VXQTH_BINARY, "1", "N0CALL", "time"},
           {"--slots", "2", VXQTH_BINARY, "1", "N0CALL", "time"},
           {"--session", "--slots", "0", VXQTH_BINARY, "1"},
           {"--session", "--slots", "10001", VXQTH_BINARY, "1"},
           {"--session", "--slot-dir", "", VXQTH_BINARY, "1"},
           {"--session", "--trace", VXQTH_BINARY, "1"},
           {"--session", "--fbb", VXQTH_BINARY, "1", "N0CALL", "0", "0", "1"},
           {"--session", VXQTH_BINARY, "1", "N0CALL", "qth"},
           {"--fbb", VXQTH_BINARY, "1", "N0CALL", "0", "0"},
           {"--dir", VXQTH_BINARY},
           {"--bogus", VXQTH_BINARY, "1", "N0CALL", "time"},
       }) {
    std::string shown;
    for (const std::string &a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    program_result r = run_vxhost(args, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: vxhost"), std::string::npos) << r.err;
  }
  // A host that gives the user standard error too: the mistake goes to
  // syslog, and the user gets nothing of it.
  program_options shared;
  shared.err_on_out = true;
  program_result r = run_vxhost({"--eol", "cr-lf", "--session", VXQTH_BINARY, "1"}, dir.path(), shared);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
}

}  // namespace

namespace {

// The PG program the package installs for FBB, run as FBB runs it (as
// root, in its pg folder), with its settings pointed at a scratch folder:
// it must drop root's privileges, pass FBB's arguments on intact, and still
// give the BBS its channel back at once.
TEST(VxhostFbb, TheInstalledPgProgram) {
  if (geteuid() != 0) GTEST_SKIP() << "the PG program drops root's privileges: it needs root to run";
  ScratchDir top(false);
  ASSERT_EQ(chmod(top.path().c_str(), 0755), 0);
  ASSERT_EQ(mkdir(top.file("bin").c_str(), 0755), 0);
  for (const char *from : {VXHOST_BINARY, VXQTH_BINARY}) {
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string name = std::string("bin/") + (strrchr(from, '/') + 1);
    top.write(name, bytes);
    ASSERT_EQ(chmod(top.file(name).c_str(), 0755), 0);
  }
  ASSERT_EQ(mkdir(top.file("lookup").c_str(), 0755), 0);
  ASSERT_EQ(chmod(top.file("lookup").c_str(), 0777), 0);
  std::string calls;
  for (const char *call : {"K1ABC", "KZ1XYZ", "N2QZ"}) calls += record_for_call(call);
  top.write("lookup/calls.dat", calls);
  top.write("lookup/vxcfg.bin", config_bytes(0, 0, "", top.file("lookup/calls.dat"), top.file("lookup") + "/"));

  std::ifstream shipped(std::string(VX_SOURCE_DIR) + "/examples/hosts/fbb-pg-qth");
  std::string script((std::istreambuf_iterator<char>(shipped)), std::istreambuf_iterator<char>());
  struct {
    const char *from, *to;
  } settings[] = {{"user=vxqth\n", "user=nobody\n"},
                  {"group=vxqth\n", "group=nogroup\n"},
                  {"folder=/var/lib/vxqth\n", nullptr},
                  {"PATH=/usr/bin:", nullptr}};
  std::string folder = "folder=" + top.file("lookup") + "\n", path = "PATH=" + top.file("bin") + ":/usr/bin:";
  settings[2].to = folder.c_str();
  settings[3].to = path.c_str();
  for (const auto &s : settings) {
    size_t at = script.find(s.from);
    ASSERT_NE(at, std::string::npos) << s.from;
    script.replace(at, strlen(s.from), s.to);
  }
  ASSERT_EQ(mkdir(top.file("pg").c_str(), 0755), 0);
  top.write("pg/qth", script);
  ASSERT_EQ(chmod(top.file("pg/qth").c_str(), 0755), 0);

  // As FBB runs it: its pg folder current, no environment, standard output
  // and error on one pipe.
  program_options bbs;
  bbs.port_pipe = false;
  bbs.program_name = "qth";
  bbs.empty_environment = true;
  bbs.err_on_out = true;
  program_result r = run_program("./qth", {"N0CALL-3", "0", "0", "77", "kz1xyz", "w1xz"}, top.file("pg"), bbs);
  EXPECT_TRUE(r.signal == 0 && r.status == 0) << r.status << " " << r.signal;
  EXPECT_LT(r.out_closed, 1.0);
  EXPECT_EQ(r.out, with_eol("\r" + listing("KZ1XYZ") + "\rW1XZ not found\r" + credit, "\n"));
  EXPECT_EQ(mask_times(top.read("lookup/port4vx.log")),
            request_line("qth", "N0CALL", "4") + "KZ1XYZ qth found\nW1XZ qth not found\n");
  struct stat st;
  ASSERT_EQ(stat(top.file("lookup/port4vx.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u) << "the lookup ran as root";
}

}  // namespace
