// vxhost --session under a real xinetd (Debian's package), as a node's
// command port, with the service as the wiring document shows it and the
// package ships it. The test runs xinetd in a network of its own, on the
// document's port, with the service file made from the document's lines by
// substituting only what cannot be the same in a test:
//   /usr/bin/vxhost, /usr/bin/vxqth   the binaries of this build, copied
//                                     where the service user may run them
//   /var/lib/vxqth                    a scratch working folder
//   user = vxqth                      nobody (and no user line when the
//                                     test does not run as root)
//   disable = yes                     no, as the document says to edit it
// Every user types in lower case with CR LF line ends and must see the
// whole answer and then a clean close, never a reset.
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/e2e_checks.h"
#include "testing/hosts/host_session.h"
#include "testing/scratch_dir.h"

namespace {

const char XINETD[] = "/usr/sbin/xinetd";

const std::string PROMPT = "QTH lookup: qth CALL [CALL...] or time\r\n";
const std::string REQUEST = "qth kz1xyz w1xz\r\n";
const std::string ANSWER = "\r\nJOHN Q. PUBLIC JR - KZ1XYZ A (NE) 3/15/45\r\n12 ELM ST\r\nSPRINGFIELD, MA 01101\r\n"
                           "\r\nW1XZ not found\r\n"
                           "\r\nListings from the CD-ROM Directory, (C) 1989 by its publisher\r\n";

// The service lines of a file, as xinetd reads them: no comments, no
// blank lines, each line's words separated by one space.
std::string service_lines(const std::string &text) {
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word, joined;
    while (words >> word) joined += (joined.empty() ? "" : " ") + word;
    if (!joined.empty() && joined[0] != '#') out += joined + "\n";
  }
  return out;
}

// The value of the setting `key` in a service block replaced by `value`
// (the line removed when `value` is empty).
std::string with_setting(const std::string &block, const std::string &key, const std::string &value) {
  std::istringstream in(block);
  std::string line, out;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first, equals;
    words >> first >> equals;
    if (first == key && equals == "=") {
      if (value.empty()) continue;
      line = line.substr(0, line.find('=') + 1) + " " + value;
    }
    out += line + "\n";
  }
  return out;
}

std::string documented_service() { return document_block("service vxqth", "}"); }

// The port of the documented service.
int documented_port() {
  std::istringstream in(documented_service());
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key, equals;
    int port = -1;
    if (words >> key >> equals >> port && key == "port") return port;
  }
  return -1;
}

// The documented service under xinetd, in the test's own network, and
// everything it started stopped when the test ends.
class XinetdService {
 public:
  XinetdService() : top_(false) {}

  void start() {
    ASSERT_TRUE(host_installed(XINETD, "xinetd"));
    ASSERT_TRUE(network_.ok()) << network_.fault();
    ASSERT_TRUE(copy_binaries(top_));
    make_lookup_folder(top_, "lookup");
    std::string service = documented_service();
    ASSERT_NE(service, "") << "no xinetd service in vxhost-wiring.txt";
    service = substituted(service, {{"/usr/bin/vxhost", top_.file("vxhost")},
                                    {"/usr/bin/vxqth", top_.file("vxqth")},
                                    {"/var/lib/vxqth", top_.file("lookup")}});
    service = with_setting(service, "user", geteuid() == 0 ? "nobody" : "");
    service = with_setting(service, "disable", "no");
    ASSERT_EQ(mkdir(top_.file("xinetd.d").c_str(), 0755), 0);
    top_.write("xinetd.d/vxqth", service);
    top_.write("xinetd.conf", "defaults\n{\n        log_type        = FILE " + top_.file("xinetd.log") +
                                  "\n}\nincludedir " + top_.file("xinetd.d") + "\n");
    port_ = documented_port();
    ASSERT_GT(port_, 0);
    xinetd_ = start_daemon({XINETD, "-dontfork", "-f", top_.file("xinetd.conf"), "-pidfile", top_.file("xinetd.pid")},
                           top_.file("xinetd.out"));
    ASSERT_GT(xinetd_, 0);
    double start = now_seconds();
    while (!listening(port_) && now_seconds() - start < 15) usleep(20000);
    ASSERT_TRUE(listening(port_)) << "xinetd never listened on port " << port_ << ":\n"
                                  << top_.read("xinetd.out") << top_.read("xinetd.log");
  }

  ~XinetdService() {
    // Every session and every lookup ends by itself; then xinetd is stopped.
    EXPECT_TRUE(wait_gone({top_.file("vxhost"), top_.file("vxqth")}, 15)) << "sessions still running";
    EXPECT_FALSE(stop_daemon(xinetd_)) << "xinetd had to be killed";
  }

  int port() const { return port_; }
  const ScratchDir &top() const { return top_; }

  // One request line and two result lines for each of `users`, each line
  // whole.
  void expect_logged(int users) {
    EXPECT_TRUE(wait_gone({top_.file("vxqth")}, 15));
    std::string log = mask_times(top_.read("lookup/logs/port3vx.log"));
    int requests = 0, found = 0, not_found = 0, other = 0;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.compare(0, 31, "qth request by N0CALL on port 3") == 0)
        requests++;
      else if (line == "KZ1XYZ qth found")
        found++;
      else if (line == "W1XZ qth not found")
        not_found++;
      else
        other++;
    }
    EXPECT_EQ(requests, users) << log;
    EXPECT_EQ(found, users);
    EXPECT_EQ(not_found, users);
    EXPECT_EQ(other, 0) << log;
  }

 private:
  OwnNetwork network_;
  ScratchDir top_;
  int port_ = -1;
  pid_t xinetd_ = -1;
};

TEST(XinetdHost, ShippedServiceIsTheDocumentedOne) {
  std::ifstream in(std::string(VX_SOURCE_DIR) + "/examples/hosts/xinetd-vxqth");
  std::string shipped((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_NE(shipped, "");
  EXPECT_EQ(service_lines(documented_service()), service_lines(shipped));
}

// Twenty users at once. Every third connects as PuTTY does, offering its
// telnet options before the user types; every other one types on while
// the answer arrives, which vxhost must read and drop.
TEST(XinetdHost, TwentyUsersAtOnceOverTcp) {
  XinetdService service;
  ASSERT_NO_FATAL_FAILURE(service.start());
  struct result {
    std::string seen, fault;
  };
  std::vector<result> results(20);
  std::vector<std::thread> clients;
  for (int i = 0; i < 20; i++)
    clients.emplace_back([&results, &service, i] {
      TcpUser user(service.port());
      const std::string offers = i % 3 == 0 ? "\xff\xfb\x1f\xff\xfb\x20\xff\xfb\x18\xff\xfd\x01\xff\xfd\x03" : "";
      const std::string login = offers + "n0call-" + std::to_string(i % 16) + "\r\n";
      bool ok;
      if (i % 2 == 0)
        ok = user.send_text(login) && user.wait_for("or time\r\n", 10) && user.send_text(REQUEST) &&
             user.wait_for("JOHN", 10) && user.send_text("bye\r\nstill here\r\n");
      else
        ok = user.send_text(login + REQUEST);
      if (ok) user.wait_close(10);
      results[i] = {user.seen(), user.fault()};
    });
  for (std::thread &t : clients) t.join();

  for (int i = 0; i < 20; i++) {
    SCOPED_TRACE("user " + std::to_string(i));
    EXPECT_EQ(results[i].fault, "");
    // The console is on (echo) but belongs to no one here: none of it, and
    // none of vxhost's own messages, reaches the user.
    EXPECT_EQ(results[i].seen, PROMPT + ANSWER);
  }
  service.expect_logged(20);
  if (geteuid() == 0) {
    struct stat st;
    ASSERT_EQ(stat(service.top().file("lookup/logs/port3vx.log").c_str(), &st), 0);
    EXPECT_NE(st.st_uid, 0u) << "the service did not run as its own user";
  }
}

// A crowd: users arriving at the given times (seconds from the start), each
// logging in, waiting for the prompt and asking. Every one must get the
// whole answer within a second of sending the request line, and then the
// close. The service's settings are the shipped ones.
struct crowd_user {
  double arrival = 0;
  double prompt = -1;  // seconds from connecting to the prompt
  double answer = -1;  // seconds from the request line to the whole answer
  double close = -1;   // seconds from the request line to the close
  std::string seen, fault;
};

void run_crowd(const std::vector<double> &arrivals) {
  XinetdService service;
  ASSERT_NO_FATAL_FAILURE(service.start());
  std::vector<crowd_user> users(arrivals.size());
  std::vector<std::thread> threads;
  double start = now_seconds() + 0.2;
  for (size_t i = 0; i < arrivals.size(); i++)
    threads.emplace_back([&users, &service, &arrivals, start, i] {
      crowd_user &u = users[i];
      u.arrival = arrivals[i];
      double wait = start + arrivals[i] - now_seconds();
      if (wait > 0) usleep((useconds_t)(wait * 1e6));
      double connected = now_seconds();
      TcpUser user(service.port());
      if (user.send_text("n0call\r\n") && user.wait_for(PROMPT, 10)) {
        double asked = now_seconds();
        u.prompt = asked - connected;
        if (user.send_text(REQUEST) && user.wait_for(ANSWER, 10, PROMPT.size())) {
          u.answer = now_seconds() - asked;
          if (user.wait_close(10)) u.close = now_seconds() - asked;
        }
      }
      u.seen = user.seen();
      u.fault = user.fault();
    });
  for (std::thread &t : threads) t.join();

  std::string late;
  double slowest_answer = 0, slowest_prompt = 0, slowest_close = 0;
  for (size_t i = 0; i < users.size(); i++) {
    const crowd_user &u = users[i];
    SCOPED_TRACE("user " + std::to_string(i) + ", arriving at " + std::to_string(u.arrival) + " s");
    EXPECT_EQ(u.fault, "");
    EXPECT_EQ(u.seen, PROMPT + ANSWER);
    if (u.answer >= 1.0) late += " " + std::to_string(i) + " (" + std::to_string(u.answer) + " s)";
    slowest_answer = std::max(slowest_answer, u.answer);
    slowest_prompt = std::max(slowest_prompt, u.prompt);
    slowest_close = std::max(slowest_close, u.close);
  }
  EXPECT_EQ(late, "") << "the shipped xinetd service answered these users more than 1 s after their request line:"
                      << late;
  printf("%zu users: slowest prompt %.3f s after connecting, slowest answer %.3f s and close %.3f s after the "
         "request line\n",
         users.size(), slowest_prompt, slowest_answer, slowest_close);
  service.expect_logged((int)users.size());
}

TEST(XinetdHostCrowd, SixtyUsersConnectingAtTheSameMoment) { run_crowd(std::vector<double>(60, 0.0)); }

// Arrival times drawn at random over ten seconds (a fixed seed: the same
// crowd every run), so that some come in bunches.
TEST(XinetdHostCrowd, TwoHundredUsersArrivingOverTenSeconds) {
  std::mt19937 draw(18);
  std::uniform_real_distribution<double> second(0.0, 10.0);
  std::vector<double> arrivals;
  for (int i = 0; i < 200; i++) arrivals.push_back(second(draw));
  std::sort(arrivals.begin(), arrivals.end());
  run_crowd(arrivals);
}

}  // namespace
