// vxhost --session, which reads the request from the user as inetd, xinetd,
// ax25d or a socket unit hands the connection over: the login and the
// request whatever the line ends, the deadline, telnet's marks and
// interrupts, the slots and the settings from the environment.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/e2e_checks.h"
#include "testing/run_program.h"
#include "testing/scratch_dir.h"
#include "tools/vxhost/vxhost_e2e.h"

namespace {

// Whether a session holds the slot file at `path`: its lock is in
// /proc/locks (looked at, not tried, which would take a free slot from
// under a session that came for it at that moment).
bool slot_held(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  std::string inode = ":" + std::to_string((unsigned long long)st.st_ino) + " ";
  std::istringstream locks(read_file("/proc/locks"));
  std::string line;
  while (std::getline(locks, line))
    if (line.find(" FLOCK ") != std::string::npos && (line + " ").find(inode) != std::string::npos) return true;
  return false;
}

// Waits, far longer than a start takes, until a session holds the slot
// file at `path`.
bool wait_for_slot(const std::string &path) {
  double start = now_seconds();
  while (!slot_held(path) && now_seconds() - start < 30) usleep(10000);
  return slot_held(path);
}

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
      // The words of a node's own prompt mean the same at this one.
      {"help lists what may be typed, and the prompt comes again", {}, "cr", "n0call\rHELP\r?\rqth k1abc\r",
       prompt + help + prompt + help + prompt + "\r" + listing("K1ABC") + credit,
       request_line("qth", "N0CALL", "3") + "K1ABC qth found\n"},
      {"quit leaves without a request", {}, "crlf", "n0call\r\nquit\r\n", prompt, ""},
      {"exit leaves too, after help", {"n0call"}, "cr", "help\r Exit \r", prompt + help + prompt, ""},
      {"b", {"n0call"}, "cr", "b\r", prompt, ""},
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
    // vxqth's own status is 1 for an unknown function and a qth without
    // calls; the user was answered all the same, which is what a session's
    // status says.
    EXPECT_EQ(r.status, 0);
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
  // Bounded: 75 drips is fifteen seconds, far past the deadline (a
  // session whose deadline each drip moved would still run then).
  std::vector<double> ended(runs.size(), -1);
  for (int i = 0; i < 75; i++) {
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
    EXPECT_LT(ended[k], 10.0);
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
  ASSERT_TRUE(wait_for_slot(slots.file("slot0"))) << "the first session never took its slot";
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
  ASSERT_TRUE(wait_for_slot(slots.file("slot0"))) << "the first session never took its slot";
  program_result second = run_vxhost(args, dir.path(), silent);
  EXPECT_EQ(second.out, "QTH lookups are busy: try again in a minute\r");
  program_result r = collect_program(first);
  EXPECT_EQ(r.err, "vxhost: session closed: no request within 1 s\n");
  // Far from the shipped deadline's 30 s, which a session without the
  // setting would wait.
  EXPECT_LT(r.exited, 20.0);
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
    EXPECT_EQ(r.status, 0);
    if (c.log.empty())
      EXPECT_TRUE(files_ending(dir.path(), ".log").empty());
    else
      EXPECT_EQ(mask_times(dir.read("port6vx.log")), c.log);
  }
}

}  // namespace
