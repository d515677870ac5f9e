// vxhost --session as a node's command port, under a real xinetd (Debian's
// package) with the service as the wiring document shows it and the
// package ships it, and under the socket units' service line (see
// lookup_service.h for what the tests substitute). Every user types in
// lower case with CR LF line ends and must see the whole answer and then a
// clean close, never a reset.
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
#include "testing/hosts/lookup_service.h"
#include "testing/scratch_dir.h"

namespace {

const std::string PROMPT = "QTH lookup: qth CALL [CALL...] or time\r\n";
const std::string REQUEST = "qth kz1xyz w1xz\r\n";
const std::string ANSWER = "\r\nJOHN Q. PUBLIC JR - KZ1XYZ A (NE) 3/15/45\r\n12 ELM ST\r\nSPRINGFIELD, MA 01101\r\n"
                           "\r\nW1XZ not found\r\n"
                           "\r\nListings from the CD-ROM Directory, (C) 1989 by its publisher\r\n";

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
  LookupService service;
  ASSERT_NO_FATAL_FAILURE(service.start(UNDER_XINETD));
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

void run_crowd(service_kind kind, const std::vector<double> &arrivals) {
  LookupService service;
  ASSERT_NO_FATAL_FAILURE(service.start(kind));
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
  EXPECT_EQ(late, "") << service_kind_name(kind) << " answered these users more than 1 s after their request line:"
                      << late;
  printf("%zu users: slowest prompt %.3f s after connecting, slowest answer %.3f s and close %.3f s after the "
         "request line\n",
         users.size(), slowest_prompt, slowest_answer, slowest_close);
  service.expect_logged((int)users.size());
}

// Arrival times drawn at random over ten seconds (a fixed seed: the same
// crowd every run), so that some come in bunches.
std::vector<double> two_hundred_over_ten_seconds() {
  std::mt19937 draw(18);
  std::uniform_real_distribution<double> second(0.0, 10.0);
  std::vector<double> arrivals;
  for (int i = 0; i < 200; i++) arrivals.push_back(second(draw));
  std::sort(arrivals.begin(), arrivals.end());
  return arrivals;
}

TEST(XinetdHostCrowd, SixtyUsersConnectingAtTheSameMoment) { run_crowd(UNDER_XINETD, std::vector<double>(60, 0.0)); }

TEST(XinetdHostCrowd, TwoHundredUsersArrivingOverTenSeconds) {
  run_crowd(UNDER_XINETD, two_hundred_over_ten_seconds());
}

// The same crowds through the socket units' service line, one vxhost for
// each connection as systemd starts it.
TEST(SocketUnitsCrowd, SixtyUsersConnectingAtTheSameMoment) {
  run_crowd(UNDER_SOCKET_UNITS, std::vector<double>(60, 0.0));
}

TEST(SocketUnitsCrowd, TwoHundredUsersArrivingOverTenSeconds) {
  run_crowd(UNDER_SOCKET_UNITS, two_hundred_over_ten_seconds());
}

}  // namespace
