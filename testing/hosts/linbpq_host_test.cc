// vxhost behind LinBPQ, built from its source tarball (build-linbpq.sh),
// as a node's application: the Telnet port's CONFIG block gets the
// wiring document's CMDPORT line, the node the document's APPLICATION
// line, both as they stand, and the lookup runs behind LinBPQ's own
// shipped xinetd service or socket units' service line (vxqth-linbpq,
// vxhost --until-bye; lookup_service.h). The node and the service run in a
// network of the test's own. Users log in on the node's telnet port with
// users of their own, type the application's command, get the answers,
// leave with B and are back at the node.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <string>
#include <thread>
#include <vector>

#include "testing/e2e_checks.h"
#include "testing/hosts/host_session.h"
#include "testing/hosts/lookup_service.h"
#include "testing/run_program.h"

namespace {

const int TELNET_PORT = 8010;
const std::string PROMPT = "QTH lookup: qth CALL [CALL...], find CALL-PATTERN or NAME, time, or B to leave\r\n";
const std::string REQUEST = "qth kz1xyz w1xz\r\n";
const std::string ANSWER = "\r\nJOHN Q. PUBLIC JR - KZ1XYZ A (NE) 3/15/45\r\n12 ELM ST\r\nSPRINGFIELD, MA 01101\r\n"
                           "\r\nW1XZ not found\r\n"
                           "\r\nListings from the CD-ROM Directory, (C) 1989 by its publisher\r\n";
const std::string BACK = "Returned to Node TSTND:N0NODE\r\n";

// The node's binary, built once into the cache.
std::string linbpq_binary() {
  program_options plain;
  plain.port_pipe = false;
  program_result r =
      run_program("/bin/bash", {std::string(VX_SOURCE_DIR) + "/testing/hosts/build-linbpq.sh", VX_LINBPQ_TARBALL}, "",
                  plain);
  std::string path = r.out.substr(0, r.out.find('\n'));
  if (r.status != 0 || access(path.c_str(), X_OK) != 0) {
    ADD_FAILURE() << "LinBPQ could not be built from " << VX_LINBPQ_TARBALL << ":\n" << r.out << r.err;
    return "";
  }
  return path;
}

// The node's user `n`, with a call sign that carries an SSID.
std::string user_name(int n) { return "user" + std::to_string(n); }
std::string user_call(int n) { return "N0CALL-" + std::to_string(n % 15 + 1); }

// How the node's streams are laid out: each user in QTH holds two streams
// of a Telnet port, the login's and the connect to the command port's.
struct node_streams {
  int max_sessions = 0;       // MAXSESSIONS= of the users' port; 0: two for each user, and two more
  bool own_cmd_port = false;  // the command port on a Telnet port of its own, with its own streams
};

// A node of its own: one Telnet port (BPQ's port 1) with a user for each
// of `users`, the wiring document's CMDPORT line in its CONFIG block and
// `application` at top level; run from a folder of its own, stopped by PID.
// With `streams.own_cmd_port`, the CMDPORT line and the document's
// MAXSESSIONS line are a second Telnet port's (BPQ's port 2), which takes
// no logins, and the application connects through it.
// The test's network has no DNS: the document's two lines for a node
// without it keep LinBPQ from looking names up in a loop, which also
// closes and reopens descriptors the whole time, racing its own sessions.
class LinbpqNode {
 public:
  void start(const ScratchDir &top, const std::string &application, int users, node_streams streams = {}) {
    std::string binary = linbpq_binary();
    ASSERT_NE(binary, "");
    std::string cmdport = document_line("CMDPORT ");
    ASSERT_NE(cmdport, "") << "no CMDPORT line in vxhost-wiring.txt";
    ASSERT_NE(application, "") << "no such APPLICATION line in vxhost-wiring.txt";
    std::string map_servers;
    for (const char *setting : {"NODEMAPSERVER=", "CHATMAPSERVER="}) {
      std::string line = document_line(setting);
      ASSERT_NE(line, "") << "no " << setting << " line in vxhost-wiring.txt";
      map_servers += line + "\n";
    }
    std::string config = "SIMPLE\nNODECALL=N0NODE\nNODEALIAS=TSTND\nLOCATOR=NONE\n" + map_servers +
                         "PORT\n ID=Telnet\n DRIVER=TELNET\n CONFIG\n  LOGGING=1\n  TCPPORT=" +
                         std::to_string(TELNET_PORT) + "\n  HTTPPORT=0\n  MAXSESSIONS=" +
                         std::to_string(streams.max_sessions > 0 ? streams.max_sessions : 2 * users + 2) + "\n";
    if (!streams.own_cmd_port) config += "  " + cmdport + "\n";
    for (int n = 0; n < users; n++)
      config += "  USER=" + user_name(n) + ",pass" + std::to_string(n) + "," + user_call(n) + ",,\n";
    config += "ENDPORT\n";
    if (streams.own_cmd_port) {
      std::string own = document_block("PORT", "ENDPORT");
      ASSERT_NE(own, "") << "no Telnet port of its own for CMDPORT in vxhost-wiring.txt";
      config += own;
    }
    config += application + "\n";
    folder_ = top.file("node");
    ASSERT_EQ(mkdir(folder_.c_str(), 0755), 0);
    top.write("node/bpq32.cfg", config);
    node_ = start_daemon({binary}, top.file("node/linbpq.out"), {}, "/dev/null", folder_);
    ASSERT_GT(node_, 0);
    double start = now_seconds();
    while (!listening(TELNET_PORT) && now_seconds() - start < 15) usleep(20000);
    ASSERT_TRUE(listening(TELNET_PORT)) << "LinBPQ never listened:\n" << top.read("node/linbpq.out");
  }
  ~LinbpqNode() { stop_daemon(node_); }

 private:
  std::string folder_;
  pid_t node_ = -1;
};

struct node_user {
  std::string seen, fault;
  double back = -1;  // seconds from the user's B to the node's return
};

// User `n` logs in, types QTH, and (when the node sends the call sign and
// vxhost prompts) waits for the prompt; then sends the request, reads the
// answer and the prompt after it, leaves with B and waits to be back at
// the node. With `typed_ahead`, the request, a second one (time) and the B
// go in one line of typing, before any answer came.
node_user use_the_node(int n, bool prompted, bool typed_ahead = false) {
  TcpUser user(TELNET_PORT);
  bool ok = user.converse("Telnet Server\r\n",
                          {{"user:", user_name(n) + "\r\n"}, {"password:", "pass" + std::to_string(n) + "\r\n"}},
                          20);
  // A user the node turns away at the login keeps what it said.
  size_t logged_in = ok ? user.seen().size() : 0;
  node_user u;
  const char *stage = "logging in to the node";
  if (ok) stage = "connecting to QTH";
  ok = ok && user.send_text("QTH\r\n") && user.wait_for("*** Connected to QTH", 20, logged_in);
  if (ok) stage = "waiting for the prompt";
  if (ok && prompted) ok = user.wait_for(PROMPT, 20, logged_in);
  if (ok) stage = "asking";
  double left = now_seconds();
  if (ok && typed_ahead) {
    ok = user.send_text(REQUEST + "time\r\nB\r\n");
  } else if (ok) {
    size_t asked = user.seen().size();
    ok = user.send_text(REQUEST) && user.wait_for(ANSWER + PROMPT, 30, asked);
    left = now_seconds();
    ok = ok && user.send_text("B\r\n");
  }
  if (ok) stage = "waiting to be back at the node";
  if (ok && user.wait_for(BACK, 30, logged_in)) u.back = now_seconds() - left;
  u.seen = user.seen().substr(std::min(logged_in, user.seen().size()));
  u.fault = user.fault().empty() ? "" : std::string(stage) + ": " + user.fault();
  return u;
}

// What user `n` saw from the application's connect to the return.
void expect_answered(const node_user &u, bool prompted, bool typed_ahead = false) {
  EXPECT_EQ(u.fault, "");
  size_t connected = u.seen.find("*** Connected to QTH");
  ASSERT_NE(connected, std::string::npos) << u.seen;
  size_t line_end = u.seen.find('\r', connected);
  ASSERT_NE(line_end, std::string::npos) << u.seen;
  std::string between = u.seen.substr(line_end + 1, u.seen.find(BACK, line_end) - line_end - 1);
  // The node's own line ends, and vxhost's lines, reach a telnet user as
  // CR LF.
  std::string answers = ANSWER + PROMPT + (typed_ahead ? "@TIME@\r\n" + PROMPT : "");
  EXPECT_EQ(mask_times(between), (prompted ? "\n" + PROMPT : std::string("\n")) + answers) << u.seen;
}

struct linbpq_case {
  const char *name;
  service_kind kind;
  const char *application;  // the start of the document's APPLICATION line
  bool prompted;            // the node sends the call sign: vxhost prompts
  const char *caller;       // as logged
};

void PrintTo(const linbpq_case &c, std::ostream *os) { *os << c.name; }

// The document's APPLICATION line `line`, when the document holds it.
std::string application_line(const std::string &line) {
  for (const std::string &pasted : document_lines())
    if (pasted == line) return pasted;
  return "";
}

// The service of the case, and a node with `users` users in front of it
// (the node stops first).
class LinbpqHost : public ::testing::TestWithParam<linbpq_case> {
 protected:
  void wire(int users) {
    ASSERT_NO_FATAL_FAILURE(service_.start(GetParam().kind, {}, LINBPQ_SERVICE));
    ASSERT_NO_FATAL_FAILURE(node_.start(service_.top(), application_line(GetParam().application), users));
  }
  LookupService service_;
  LinbpqNode node_;
};

// One user; the call sign the node sends carries an SSID, and the log names
// the call without it. With NOCALL the node sends nothing first: the user's
// first line is the request, logged for UNKNOWN. vxhost closes as it reads
// the B; LinBPQ (6.0.25.23) takes 0.2 s to pass the B on, 0.1 s to see the
// close and 1.3 s more to return the user, a second of it a pause its
// telnet driver makes whenever a program's connection ends (TelnetPoll):
// on a quiet node the user is back within 2 s of leaving. Asserted within
// 3.5 s, for a busy machine: a close held as a leave typed ahead is (3 s
// after the answer) would bring the user back after 4 s or more.
TEST_P(LinbpqHost, OneUserIsAnsweredAndBackAtTheNode) {
  const linbpq_case &c = GetParam();
  ASSERT_NO_FATAL_FAILURE(wire(1));
  node_user u = use_the_node(0, c.prompted);
  expect_answered(u, c.prompted);
  EXPECT_GE(u.back, 0);
  EXPECT_LT(u.back, 3.5) << "back at the node " << u.back << " s after the B";
  printf("back at the node %.3f s after the B\n", u.back);
  service_.expect_logged(1, c.caller);
}

// A user who types on before the answer came: every line is answered in
// turn, and a B among them waits for the answers to reach the user.
TEST_P(LinbpqHost, LinesTypedAheadAreAllAnswered) {
  const linbpq_case &c = GetParam();
  ASSERT_NO_FATAL_FAILURE(wire(1));
  node_user u = use_the_node(0, c.prompted, true);
  expect_answered(u, c.prompted, true);
  printf("back at the node %.3f s after typing ahead\n", u.back);
}

// Ten users whose sessions overlap, each logging in a quarter of a second
// after the one before (the node's telnet port listens with a backlog of 4).
// Now and then LinBPQ (6.0.25.23) makes no connection to the port at all
// for one user's QTH, who then sees nothing: the service never hears of
// it (socket-activate's log shows one connection fewer), or only a line
// LinBPQ meant for another session. Such a user is LinBPQ's, and said;
// every user LinBPQ connects is answered and back.
// It measures the node: under qemu-user (a cross build's suite) vxhost
// answers slower than LinBPQ hands users on, and LinBPQ's own faults with
// many sessions at once, which this test does not test, come more often.
TEST_P(LinbpqHost, TenOverlappingUsersAreAllAnswered) {
  if (!native_test()) GTEST_SKIP() << "measured on the machine's own processor, not under qemu-user";
  const linbpq_case &c = GetParam();
  ASSERT_NO_FATAL_FAILURE(wire(10));
  std::vector<node_user> users(10);
  std::vector<std::thread> threads;
  for (int n = 0; n < 10; n++) {
    threads.emplace_back([&users, &c, n] { users[n] = use_the_node(n, c.prompted); });
    usleep(250000);
  }
  for (std::thread &t : threads) t.join();
  int answered = 0;
  double slowest_back = 0, total_back = 0;
  for (const node_user &u : users) {
    if (u.seen.find(ANSWER) == std::string::npos) continue;
    answered++;
    slowest_back = std::max(slowest_back, u.back);
    total_back += u.back;
  }
  int never_connected = 0, stray_lines = 0, stray_answers = 0;
  for (int n = 0; n < 10; n++) {
    SCOPED_TRACE("user " + std::to_string(n));
    const node_user &u = users[n];
    // A stray line may be answered on any user's socket, one LinBPQ never
    // connected to QTH too, or on none when LinBPQ drops the session it
    // came on; each such answer, and each user LinBPQ never connected,
    // allows one stray request in the log.
    for (size_t at = u.seen.find("Unknown VX function"); at != std::string::npos;
         at = u.seen.find("Unknown VX function", at + 1))
      stray_answers++;
    // Never connected: LinBPQ said no "Connected to QTH", though it may
    // have sent another session's end line to this user's socket.
    if (u.seen.find("*** Connected to QTH") == std::string::npos && u.fault.compare(0, 18, "connecting to QTH:") == 0) {
      never_connected++;
      continue;
    }
    // Under load LinBPQ now and then hands the program a line the user
    // never typed (a "c" of its own connect command), which vxhost
    // answers as any line: the user's own answer must still come, and
    // the user be back at the node.
    EXPECT_EQ(u.fault, "");
    EXPECT_NE(u.seen.find(ANSWER + PROMPT), std::string::npos) << u.seen;
    EXPECT_GE(u.back, 0) << u.seen;
    if (u.seen.find("Unknown VX function") != std::string::npos) stray_lines++;
  }
  printf("%d of 10 overlapping users answered, %d never connected to QTH by LinBPQ, %d handed a line they never "
         "typed; back at the node %.3f s after the B at most, %.3f s on average\n",
         answered, never_connected, stray_lines, slowest_back, total_back / answered);
  EXPECT_LE(never_connected, 3) << "LinBPQ connected too few users to QTH for the test to say anything";
  // Without the call sent, the service takes the first line for it, and a
  // line LinBPQ typed itself may be taken so by any user's session.
  int strays = stray_answers + never_connected + (c.prompted ? 0 : 10 - never_connected);
  service_.expect_logged(10 - never_connected, c.caller, strays);
  if (HasFailure())
    printf("the service's messages:\n%s%s", service_.top().read("daemon.out").c_str(),
           service_.top().read("xinetd.log").c_str());
}

// Twenty users logging in a tenth of a second apart. Each user in QTH
// holds two streams of a Telnet port (the login's and the command port
// connect's, C 1 HOST 0), and LinBPQ (6.0.25.23) cuts MAXSESSIONS to 26
// streams a port whatever is written (MaxSockets, TelnetV6.c): on one
// port, with MAXSESSIONS=50, 11 of the 20 were answered and LinBPQ itself
// turned 8 away, at the login ("No Free Sessions") or at QTH ("Error - No
// free streams on this port"). The wiring notes' layout, the command port
// on a Telnet port of its own, gives the logins and the connects 26
// streams each: none is turned away. Now and then LinBPQ makes no
// connection to the port for a user's QTH at all (see
// TenOverlappingUsersAreAllAnswered): that user is LinBPQ's.
TEST(LinbpqHostStreams, TwentyUsersTenthOfASecondApartOnACommandPortOfItsOwn) {
  if (!native_test()) GTEST_SKIP() << "measured on the machine's own processor, not under qemu-user";
  LookupService service;
  ASSERT_NO_FATAL_FAILURE(service.start(UNDER_SOCKET_UNITS, {}, LINBPQ_SERVICE));
  LinbpqNode node;
  std::string max_sessions = document_line("MAXSESSIONS=");
  ASSERT_NE(max_sessions, "") << "no MAXSESSIONS= line in vxhost-wiring.txt";
  node_streams streams;
  streams.max_sessions = atoi(max_sessions.c_str() + max_sessions.find('=') + 1);
  streams.own_cmd_port = true;
  ASSERT_NO_FATAL_FAILURE(node.start(service.top(), application_line("APPLICATION 1,QTH,C 2 HOST 0 S"), 20, streams));
  std::vector<node_user> users(20);
  std::vector<std::thread> threads;
  for (int n = 0; n < 20; n++) {
    threads.emplace_back([&users, n] { users[n] = use_the_node(n, true); });
    usleep(100000);
  }
  for (std::thread &t : threads) t.join();
  int answered = 0, no_session = 0, no_stream = 0;
  for (const node_user &u : users) {
    if (u.seen.find(ANSWER + PROMPT) != std::string::npos) answered++;
    if (u.seen.find("No Free Sessions") != std::string::npos) no_session++;
    if (u.seen.find("No free streams on this port") != std::string::npos) no_stream++;
  }
  printf("%d of 20 users answered; LinBPQ turned away %d at the login (No Free Sessions) and %d at QTH (No free "
         "streams on this port)\n",
         answered, no_session, no_stream);
  for (int n = 0; n < 20; n++)
    if (users[n].seen.find(ANSWER + PROMPT) == std::string::npos)
      printf("user %d not answered: %s; saw %s\n", n, users[n].fault.c_str(), users[n].seen.c_str());
  EXPECT_EQ(no_session, 0);
  EXPECT_EQ(no_stream, 0);
  EXPECT_GE(answered, 15) << "LinBPQ connected too few users to QTH for the test to say anything";
}

INSTANTIATE_TEST_SUITE_P(
    Wirings, LinbpqHost,
    ::testing::Values(
        linbpq_case{"CallSentUnderXinetd", UNDER_XINETD, "APPLICATION 1,QTH,C 1 HOST 0 S", true, "N0CALL"},
        linbpq_case{"NoCallUnderXinetd", UNDER_XINETD, "APPLICATION 1,QTH,C 1 HOST 0 S NOCALL", false, "UNKNOWN"},
        linbpq_case{"CallSentUnderTheSocketUnits", UNDER_SOCKET_UNITS, "APPLICATION 1,QTH,C 1 HOST 0 S", true,
                    "N0CALL"}),
    [](const ::testing::TestParamInfo<linbpq_case> &info) { return std::string(info.param.name); });

}  // namespace
