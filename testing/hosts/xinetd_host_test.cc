// vxhost --session as a node's command port, under a real xinetd (Debian's
// package) with the service as the wiring document shows it and the
// package ships it, and under the socket units' service line (see
// lookup_service.h for what the tests substitute). Every user types in
// lower case with CR LF line ends and must see the whole answer and then a
// clean close, never a reset.
#include <gtest/gtest.h>
#include <random>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <fstream>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/e2e_checks.h"
#include "testing/hosts/booted_debian.h"
#include "testing/hosts/host_session.h"
#include "testing/hosts/lookup_service.h"
#include "testing/config_file.h"
#include "testing/records.h"
#include "testing/scratch_dir.h"

namespace {

const std::string PROMPT = "QTH lookup: qth CALL [CALL...], find CALL-PATTERN or NAME, or time\r\n";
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

void crowd_answered(int port, const std::vector<double> &arrivals, const char *service) {
  std::vector<crowd_user> users(arrivals.size());
  std::vector<std::thread> threads;
  double start = now_seconds() + 0.2;
  for (size_t i = 0; i < arrivals.size(); i++)
    threads.emplace_back([&users, port, &arrivals, start, i] {
      crowd_user &u = users[i];
      u.arrival = arrivals[i];
      double wait = start + arrivals[i] - now_seconds();
      if (wait > 0) usleep((useconds_t)(wait * 1e6));
      double connected = now_seconds();
      TcpUser user(port);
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
  EXPECT_EQ(late, "") << service << " answered these users more than 1 s after their request line:"
                      << late;
  printf("%zu users: slowest prompt %.3f s after connecting, slowest answer %.3f s and close %.3f s after the "
         "request line\n",
         users.size(), slowest_prompt, slowest_answer, slowest_close);
}

void run_crowd(service_kind kind, const std::vector<double> &arrivals) {
  LookupService service;
  ASSERT_NO_FATAL_FAILURE(service.start(kind));
  crowd_answered(service.port(), arrivals, service_kind_name(kind));
  service.expect_logged((int)arrivals.size());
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

// ------------------------------------------------ the socket units, booted
// The package's socket units in a Debian 13 booted with its systemd, set up
// as the package and the wiring text do (the user vxqth, /var/lib/vxqth,
// /var/log/vxqth, the units in /lib/systemd/system, then "systemctl enable
// --now vxqth.socket"), with this build's binaries as /usr/bin's. A test
// that needs another --idle gives the service a drop-in of its own.
// The booted Debian is this machine's own (debootstrap's default
// architecture) and holds no more than Debian's minimal system. A cross
// build's binaries, run here under qemu-user, have neither their C library
// nor their architecture there, and a sanitizer build's need the
// sanitizers' runtime libraries: the plain native build runs these tests.
int elf_machine(const char *path) {
  unsigned char head[20] = {0};
  std::ifstream in(path, std::ios::binary);
  in.read((char *)head, sizeof head);
  if (in.gcount() != (std::streamsize)sizeof head || memcmp(head, "\177ELF", 4) != 0) return -1;
  return head[5] == 2 ? head[18] << 8 | head[19] : head[18] | head[19] << 8;  // e_machine, in the file's byte order
}

#if defined(__SANITIZE_ADDRESS__)
const bool SANITIZED = true;
#else
const bool SANITIZED = false;
#endif

#define SKIP_UNLESS_THE_CONTAINER_RUNS_THIS_BUILD()                                                \
  do {                                                                                           \
    if (SANITIZED) GTEST_SKIP() << "this build's binaries need libasan, which the container lacks"; \
    if (elf_machine(VXHOST_BINARY) != elf_machine("/bin/sh"))                                    \
      GTEST_SKIP() << "this build's binaries are not for the machine the container is made for";  \
  } while (0)

void boot_with_socket_units(BootedDebian &system, const ScratchDir &top, const std::string &dropin = "") {
  ASSERT_TRUE(copy_binaries(top));
  std::string calls;
  for (const char *call : {"K1ABC", "KZ1XYZ", "N2QZ"}) calls += record_for_call(call);
  top.write("calls.dat", calls);
  top.write("vxcfg.bin", config_bytes(0, 0, "", "/var/lib/vxqth/calls.dat", "/var/log/vxqth/"));
  for (const char *unit : {"vxqth.socket", "vxqth@.service"}) {
    std::ifstream in(std::string(VX_SOURCE_DIR) + "/packaging/service/" + unit);
    top.write(unit, std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  }
  if (!dropin.empty()) top.write("dropin.conf", dropin);
  ASSERT_NO_FATAL_FAILURE(system.boot(top));
  std::string out;
  int status = system.run(
      "set -e; install -m 0755 /vxqth-test/vxhost /vxqth-test/vxqth /usr/bin/\n"
      "useradd --system --user-group --home-dir /var/lib/vxqth --no-create-home --shell /usr/sbin/nologin vxqth\n"
      "install -d -o vxqth -g vxqth /var/lib/vxqth /var/log/vxqth\n"
      "install -m 0644 /vxqth-test/calls.dat /vxqth-test/vxcfg.bin /var/lib/vxqth/\n"
      "install -m 0644 /vxqth-test/vxqth.socket /vxqth-test/vxqth@.service /lib/systemd/system/\n"
      "if [ -e /vxqth-test/dropin.conf ]; then mkdir -p /etc/systemd/system/vxqth@.service.d;"
      " cp /vxqth-test/dropin.conf /etc/systemd/system/vxqth@.service.d/test.conf; fi\n"
      "systemctl daemon-reload\nsystemctl enable --now vxqth.socket\nsystemctl is-active vxqth.socket\n",
      &out);
  ASSERT_EQ(status, 0) << out;
}

// The request log inside, once every session has ended.
std::string booted_log(BootedDebian &system) {
  std::string out;
  double start = now_seconds();
  while (now_seconds() - start < 15) {
    system.run("systemctl list-units --no-legend --state=active 'vxqth@*.service' | wc -l", &out);
    if (atoi(out.c_str()) == 0) break;
    usleep(200000);
  }
  std::ifstream in(system.path("/var/log/vxqth/port3vx.log"));
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void run_booted_crowd(const std::vector<double> &arrivals) {
  SKIP_UNLESS_THE_CONTAINER_RUNS_THIS_BUILD();
  ScratchDir top(false);
  BootedDebian system;
  ASSERT_NO_FATAL_FAILURE(boot_with_socket_units(system, top));
  {
    BootedDebian::Network inside(system);
    ASSERT_TRUE(inside.ok());
    int port = socket_unit_port();
    crowd_answered(port, arrivals, "the socket units under a booted systemd");
  }
  expect_log_lines(booted_log(system), (int)arrivals.size());
}

TEST(BootedSocketUnitsCrowd, SixtyUsersConnectingAtTheSameMoment) { run_booted_crowd(std::vector<double>(60, 0.0)); }

TEST(BootedSocketUnitsCrowd, TwoHundredUsersArrivingOverTenSeconds) {
  run_booted_crowd(two_hundred_over_ten_seconds());
}

// ------------------------------------------------------ slots held for nothing
// 100 connections held open, as many as the service lets in at a time:
// every other one sends nothing, the others a blank line every half
// second. A real user, trying once a second while refused, must be
// answered within the session's deadline (`idle` seconds) and 1 s of its
// first try. `sessions` counts the sessions running.
void held_slots_give_way(int port, double idle, const char *service, const std::function<int()> &sessions) {
  std::vector<std::unique_ptr<TcpUser>> holders;
  double connected = now_seconds();
  for (int i = 0; i < 100; i++) holders.emplace_back(new TcpUser(port));
  // The user comes when every held connection has its session, and past
  // the service's rate of new connections a second.
  int running = 0;
  while ((running = sessions()) < 100 && now_seconds() - connected < 30) usleep(100000);
  ASSERT_EQ(running, 100) << service << " never ran a session for each held connection";
  double rest = connected + 1.2 - now_seconds();
  if (rest > 0) usleep((useconds_t)(rest * 1e6));
  double first_try = now_seconds(), answered = -1;
  int tries = 0, refused = 0;
  std::string fault;
  std::thread user([&] {
    while (now_seconds() - first_try < idle + 5) {
      double began = now_seconds();
      tries++;
      TcpUser real(port);
      if (real.send_text("n0call\r\n") && real.wait_for(PROMPT, 1.0)) {
        if (real.send_text(REQUEST) && real.wait_for(ANSWER, 2.0, PROMPT.size())) answered = now_seconds() - first_try;
        fault = real.fault();
        return;
      }
      refused++;
      double rest = began + 1.0 - now_seconds();
      if (rest > 0) usleep((useconds_t)(rest * 1e6));
    }
  });
  while (answered < 0 && now_seconds() - first_try < idle + 5) {
    for (size_t i = 1; i < holders.size(); i += 2) holders[i]->send_text("\r\n");
    usleep(500000);
  }
  user.join();
  EXPECT_EQ(fault, "");
  EXPECT_GE(refused, 1) << "the held connections did not fill " << service << ": nothing was tested";
  EXPECT_GE(answered, 0) << service << " never answered the user (" << tries << " tries)";
  EXPECT_LE(answered, idle + 1.0) << service << " answered the user " << answered << " s after its first try";
  printf("%s: the user, refused %d times, was answered %.3f s after its first try (deadline %.0f s)\n", service,
         refused, answered, idle);
}

// A short deadline keeps the test short; the limits are the shipped ones.
const int TEST_IDLE = 3;

TEST(XinetdHostHeld, SlotsHeldForNothingGiveWayByTheDeadline) {
  LookupService service;
  ASSERT_NO_FATAL_FAILURE(
      service.start(UNDER_XINETD, {{"--session", "--idle " + std::to_string(TEST_IDLE) + " --session"}}));
  held_slots_give_way(service.port(), TEST_IDLE, "the xinetd service",
                      [&service] { return (int)running(service.top().file("vxhost")).size(); });
  if (::testing::Test::HasFailure()) printf("xinetd's log:\n%s", service.top().read("xinetd.log").c_str());
}

TEST(BootedSocketUnitsHeld, SlotsHeldForNothingGiveWayByTheDeadline) {
  SKIP_UNLESS_THE_CONTAINER_RUNS_THIS_BUILD();
  ScratchDir top(false);
  BootedDebian system;
  std::string exec = unit_setting("vxqth@.service", "ExecStart");
  ASSERT_NE(exec.find("--idle 30"), std::string::npos) << exec;
  ASSERT_NO_FATAL_FAILURE(boot_with_socket_units(
      system, top,
      "[Service]\nExecStart=\nExecStart=" + substituted(exec, {{"--idle 30", "--idle " + std::to_string(TEST_IDLE)}}) +
          "\n"));
  BootedDebian::Network inside(system);
  ASSERT_TRUE(inside.ok());
  int port = socket_unit_port();
  held_slots_give_way(port, TEST_IDLE, "the socket units under a booted systemd", [&system] {
    std::string out;
    system.run("for p in /proc/[0-9]*; do [ \"$(readlink $p/exe)\" = /usr/bin/vxhost ] && echo; done | wc -l", &out);
    return atoi(out.c_str());
  });
}

}  // namespace
