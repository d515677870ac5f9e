// vxhost --session as a node's command port, under a real xinetd (Debian's
// package) with the service as the wiring document shows it and the
// package ships it, and, where one test compares the two, under the socket
// units' service line (see lookup_service.h for what the tests substitute).
// Every user types in lower case with CR LF line ends and must see the
// whole answer and then a clean close, never a reset.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/e2e_checks.h"
#include "testing/hosts/host_session.h"
#include "testing/hosts/lookup_service.h"
#include "testing/hosts/session_users.h"

namespace {

TEST(XinetdHost, ShippedServiceIsTheDocumentedOne) {
  std::ifstream in(std::string(VX_SOURCE_DIR) + "/examples/hosts/xinetd-vxqth");
  std::string shipped((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_NE(shipped, "");
  EXPECT_EQ(service_lines(documented_service("vxqth") + documented_service("vxqth-linbpq")), service_lines(shipped));
}

// One user on telnet: the close comes with the answer, not after a wait
// (vxqth's two seconds, or the three a leave typed ahead is held): it
// comes within milliseconds, asserted within one second.
TEST(XinetdHost, TheCloseFollowsTheAnswer) {
  for (service_kind kind : {UNDER_XINETD, UNDER_SOCKET_UNITS}) {
    SCOPED_TRACE(service_kind_name(kind));
    LookupService service;
    ASSERT_NO_FATAL_FAILURE(service.start(kind));
    TcpUser user(service.port());
    ASSERT_TRUE(user.send_text("n0call\r\n") && user.wait_for(PROMPT, 60)) << user.fault();
    ASSERT_TRUE(user.send_text(REQUEST) && user.wait_for(ANSWER, 60, PROMPT.size())) << user.fault();
    double answered = now_seconds();
    EXPECT_TRUE(user.wait_close(10)) << user.fault();
    double close = now_seconds() - answered;
    EXPECT_LT(close, 1.0) << "the close came " << close << " s after the answer";
    printf("%s: the close came %.3f s after the answer\n", service_kind_name(kind), close);
    EXPECT_EQ(user.seen(), PROMPT + ANSWER);
  }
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
        ok = user.send_text(login) && user.wait_for("or time\r\n", 60) && user.send_text(REQUEST) &&
             user.wait_for("JOHN", 60) && user.send_text("bye\r\nstill here\r\n");
      else
        ok = user.send_text(login + REQUEST);
      if (ok) user.wait_close(60);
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

TEST(XinetdHostCrowd, SixtyUsersConnectingAtTheSameMoment) { run_crowd(UNDER_XINETD, std::vector<double>(60, 0.0)); }

TEST(XinetdHostCrowd, TwoHundredUsersArrivingOverTenSeconds) {
  run_crowd(UNDER_XINETD, two_hundred_over_ten_seconds());
}

TEST(XinetdHostCrowd, TwoHundredUsersArrivingOverTwoSeconds) { run_crowd(UNDER_XINETD, two_hundred_over(2.0)); }

TEST(XinetdHostHeld, SlotsHeldForNothingGiveWayByTheDeadline) {
  LookupService service;
  ASSERT_NO_FATAL_FAILURE(
      service.start(UNDER_XINETD, {{"--session", "--idle " + std::to_string(TEST_IDLE) + " --session"}}));
  held_slots_give_way(service.port(), TEST_IDLE, "the xinetd service",
                      [&service] { return (int)running(service.top().file("vxhost")).size(); });
  if (::testing::Test::HasFailure()) printf("xinetd's log:\n%s", service.top().read("xinetd.log").c_str());
}

}  // namespace
