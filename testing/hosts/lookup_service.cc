/*
 * Reads the shipped configuration of the lookup service, runs that service against a scratch
 * folder and checks the request log it leaves. The free functions pull a service block, a unit's
 * setting or a port out of the shipped text. LookupService::start then takes one of two ways to
 * launch it, and both swap in the test's paths, note the port listened on and the port logged, and
 * keep the daemon's PID. start has to come before expect_logged, which finds the log by the noted
 * port. Its failures are gtest assertions, so a caller checks for a fatal one before going on.
 */
#include "testing/hosts/lookup_service.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "testing/e2e_checks.h"
#include "testing/run_program.h"

namespace {

const char XINETD[] = "/usr/sbin/xinetd";
const char SOCKET_ACTIVATE[] = "/usr/bin/systemd-socket-activate";
const char SETPRIV[] = "/usr/bin/setpriv";

}  // namespace

std::string service_lines(const std::string &text) {
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word, joined;
    while (words >> word) joined += (joined.empty() ? "" : " ") + word;
    // Joining the words first drops the indentation, so an indented "  # note" is skipped as a
    // comment too, while a # after other words stays in the line.
    if (!joined.empty() && joined[0] != '#') out += joined + "\n";
  }
  return out;
}

std::string with_setting(const std::string &block, const std::string &key, const std::string &value) {
  std::istringstream in(block);
  std::string line, out;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first, equals;
    words >> first >> equals;
    // The equals sign must stand as a word of its own: "port = 87" matches, "port=87" does not. A
    // key the block lacks is not added.
    if (first == key && equals == "=") {
      if (value.empty()) continue;
      line = line.substr(0, line.find('=') + 1) + " " + value;
    }
    out += line + "\n";
  }
  return out;
}

std::string documented_service(const std::string &name) {
  // The whole line must match, so asking for vxqth does not pick up the block of vxqth-linbpq.
  for (const std::string &line : document_lines())
    if (line == "service " + name) return document_block(line, "}");
  return "";
}

int documented_port(const std::string &name) {
  std::istringstream in(documented_service(name));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key, equals;
    int port = -1;
    // The line counts only if its third word reads as a number, so a line such as "user = vxqth"
    // is passed over before the key is compared.
    if (words >> key >> equals >> port && key == "port") return port;
  }
  return -1;
}

std::string unit_setting(const std::string &unit, const std::string &key) {
  std::ifstream in(std::string(VX_SOURCE_DIR) + "/packaging/service/" + unit);
  std::string line;
  // The key must begin the line and touch its equals sign. A file that cannot be opened gives the
  // same empty result as a missing key.
  while (std::getline(in, line))
    if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
  return "";
}

std::vector<std::string> session_settings() {
  std::ifstream in(std::string(VX_SOURCE_DIR) + "/debian/vxqth.default");
  std::vector<std::string> found;
  std::string line;
  while (std::getline(in, line))
    for (const char *name : {"VXQTH_EOL=", "VXQTH_IDLE=", "VXQTH_SLOTS="})
      if (line.compare(0, strlen(name), name) == 0) found.push_back(line);
  return found;
}

int socket_unit_port() {
  std::string listen = unit_setting("vxqth.socket", "ListenStream");
  size_t colon = listen.rfind(':');
  return colon == std::string::npos ? -1 : atoi(listen.c_str() + colon + 1);
}

const char *service_kind_name(service_kind kind) {
  return kind == UNDER_XINETD ? "the xinetd service" : "the socket units";
}

void LookupService::start(service_kind kind, const std::vector<std::pair<std::string, std::string>> &changes,
                          service_name name) {
  ASSERT_TRUE(network_.ok()) << network_.fault();
  ASSERT_TRUE(copy_binaries(top_));
  make_lookup_folder(top_, "lookup");
  // Both the wiring document's service and the unit files are looked up by this name, so it is set
  // before either start method runs.
  name_ = name == NODE_SERVICE ? "vxqth" : "vxqth-linbpq";
  ASSERT_EQ(mkdir(top_.file("slots").c_str(), 0777), 0);
  // mkdir's mode is cut down by the umask; chmod sets the full 0777, so that the service can write
  // here when it runs as nobody.
  ASSERT_EQ(chmod(top_.file("slots").c_str(), 0777), 0);
  if (kind == UNDER_XINETD)
    start_xinetd(changes);
  else
    start_socket_units(changes);
  // A failed ASSERT in the start methods returns only from them, so without this check the wait
  // below would run with no daemon.
  if (::testing::Test::HasFatalFailure()) return;
  double start = now_seconds();
  while (!listening(port_) && now_seconds() - start < 15) usleep(20000);
  ASSERT_TRUE(listening(port_)) << service_kind_name(kind) << " never listened on port " << port_ << ":\n"
                                << top_.read("daemon.out") << top_.read("xinetd.log");
}

// The binaries and the working folder of the test in the service's lines.
static std::string test_paths(const std::string &text, const ScratchDir &top) {
  return substituted(text, {{"/usr/bin/vxhost", top.file("vxhost")},
                            {"/usr/bin/vxqth", top.file("vxqth")},
                            {"/var/lib/vxqth", top.file("lookup")},
                            {"--session", "--slot-dir " + top.file("slots") + " --session"}});
}

// The port a vxhost line logs: its last word.
static int logged_port(const std::string &line) {
  size_t last = line.find_last_of(' ');
  return last == std::string::npos ? -1 : atoi(line.c_str() + last + 1);
}

void LookupService::start_xinetd(const std::vector<std::pair<std::string, std::string>> &changes) {
  ASSERT_TRUE(host_installed(XINETD, "xinetd"));
  std::string service = documented_service(name_);
  ASSERT_NE(service, "") << "no xinetd service " << name_ << " in vxhost-wiring.txt";
  // The caller's changes come after the test's paths, so their "from" text must match the block
  // with the scratch paths already in it.
  service = substituted(test_paths(service, top_), changes);
  std::istringstream lines(service);
  std::string line;
  while (std::getline(lines, line))
    if (line.find("server_args") != std::string::npos) log_port_ = logged_port(line);
  // Only root can switch users, so for anyone else the empty value removes the user line.
  service = with_setting(service, "user", geteuid() == 0 ? "nobody" : "");
  service = with_setting(service, "disable", "no");
  ASSERT_EQ(mkdir(top_.file("xinetd.d").c_str(), 0755), 0);
  top_.write("xinetd.d/vxqth", service);
  top_.write("xinetd.conf", "defaults\n{\n        log_type        = FILE " + top_.file("xinetd.log") +
                                "\n}\nincludedir " + top_.file("xinetd.d") + "\n");
  // This port comes from the document and not from the edited block, so changes must leave the
  // port line alone.
  port_ = documented_port(name_);
  ASSERT_GT(port_, 0);
  // With -dontfork xinetd stays the process that was started, so the PID kept here is the one to
  // stop.
  daemon_ = start_daemon({XINETD, "-dontfork", "-f", top_.file("xinetd.conf"), "-pidfile", top_.file("xinetd.pid")},
                         top_.file("daemon.out"));
  ASSERT_GT(daemon_, 0);
}

void LookupService::start_socket_units(const std::vector<std::pair<std::string, std::string>> &changes) {
  ASSERT_TRUE(host_installed(SOCKET_ACTIVATE, "systemd"));
  std::string listen = unit_setting(name_ + ".socket", "ListenStream");
  // The last colon is taken because an address may hold colons itself: "[::1]:87" gives 87.
  size_t colon = listen.rfind(':');
  port_ = colon == std::string::npos ? -1 : atoi(listen.c_str() + colon + 1);
  ASSERT_GT(port_, 0) << name_ << ".socket listens on no address:port: " << listen;
  std::string exec = substituted(test_paths(unit_setting(name_ + "@.service", "ExecStart"), top_), changes);
  ASSERT_NE(exec, "") << name_ << "@.service has no ExecStart";
  // The leading "-" lets systemd go on without the file. The test passes the file's settings
  // itself, with --setenv below.
  ASSERT_EQ(unit_setting(name_ + "@.service", "EnvironmentFile"), "-/etc/default/vxqth");
  log_port_ = logged_port(exec);
  std::vector<std::string> argv;
  if (geteuid() == 0) argv = {SETPRIV, "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
  for (const char *word : {SOCKET_ACTIVATE, "--inetd", "--accept", "-l"}) argv.push_back(word);
  argv.push_back(listen);
  for (const std::string &setting : session_settings()) argv.push_back("--setenv=" + setting);
  // The words are split at white space alone, with no quoting, so no argument in ExecStart may
  // contain a space.
  std::istringstream words(exec);
  std::string word;
  while (words >> word) argv.push_back(word);
  daemon_ = start_daemon(argv, top_.file("daemon.out"));
  ASSERT_GT(daemon_, 0);
}

// The daemon is stopped in the body because the members, among them the scratch folder and the
// network it uses, are destroyed only after it.
LookupService::~LookupService() {
  if (daemon_ <= 0) return;
  // Every session and every lookup ends by itself; then the daemon is stopped.
  EXPECT_TRUE(wait_gone({top_.file("vxhost"), top_.file("vxqth")}, 60)) << "sessions still running";
  EXPECT_FALSE(stop_daemon(daemon_)) << "the service's daemon had to be killed";
}

void LookupService::expect_logged(int users, const std::string &caller, int strays) {
  // A lookup still running could have lines left to write, so the log is read once they are gone.
  EXPECT_TRUE(wait_gone({top_.file("vxqth")}, 60));
  expect_log_lines(top_.read("lookup/logs/port" + std::to_string(log_port_) + "vx.log"), users, caller, log_port_,
                   strays);
}

// Sorts each line into one kind, the first test that fits winning, then compares the totals. With
// two users and one stray allowed, the log needs two qth requests, two found lines and two not
// found lines, and may hold one request of another function.
void expect_log_lines(const std::string &text, int users, const std::string &caller, int port, int strays) {
  std::string log = mask_times(text);
  const std::string request = "qth request by " + caller + " on port " + std::to_string(port);
  const std::string stray = " request by " + caller + " on port " + std::to_string(port);
  const std::string any_caller = "qth request by ";
  const std::string on_port = " on port " + std::to_string(port) + " on ";
  int requests = 0, found = 0, not_found = 0, stray_requests = 0, other = 0;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, request.size(), request) == 0) {
      requests++;
    } else if (line.compare(0, any_caller.size(), any_caller) == 0 && line.find(on_port) != std::string::npos &&
               line.find(' ', any_caller.size()) == line.find(on_port)) {
      // A user's request under another call: a line the host typed for
      // the user, taken as the call sign.
      requests++;
      // Counted both ways: it stands for one user's request, so the total still has to equal
      // users, and it also uses up one of the allowed strays.
      stray_requests++;
    } else if (line == "KZ1XYZ qth found") {
      found++;
    } else if (line == "W1XZ qth not found") {
      // The first space must be the one before "request", so the function's name is a single word.
      // The caller's own qth requests were taken by the first test.
      not_found++;
    } else if (line.find(stray) != std::string::npos && line.find(' ') == line.find(stray)) {
      stray_requests++;
    } else {
      other++;
    }
  }
  EXPECT_EQ(requests, users) << log;
  EXPECT_EQ(found, users);
  EXPECT_EQ(not_found, users);
  EXPECT_LE(stray_requests, strays) << log;
  EXPECT_EQ(other, 0) << log;
}
