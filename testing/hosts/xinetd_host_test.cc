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

const std::string PROMPT = "QTH lookup: qth CALL [CALL...] or time\r\n";
const std::string BUSY = "QTH lookups are busy: try again in a minute\r\n";
const std::string REQUEST = "qth kz1xyz w1xz\r\n";
const std::string ANSWER = "\r\nJOHN Q. PUBLIC JR - KZ1XYZ A (NE) 3/15/45\r\n12 ELM ST\r\nSPRINGFIELD, MA 01101\r\n"
                           "\r\nW1XZ not found\r\n"
                           "\r\nListings from the CD-ROM Directory, (C) 1989 by its publisher\r\n";

TEST(XinetdHost, ShippedServiceIsTheDocumentedOne) {
  std::ifstream in(std::string(VX_SOURCE_DIR) + "/examples/hosts/xinetd-vxqth");
  std::string shipped((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_NE(shipped, "");
  EXPECT_EQ(service_lines(documented_service("vxqth") + documented_service("vxqth-linbpq")), service_lines(shipped));
}

// One user on telnet: the close comes with the answer, not after a wait.
TEST(XinetdHost, TheCloseFollowsTheAnswer) {
  for (service_kind kind : {UNDER_XINETD, UNDER_SOCKET_UNITS}) {
    SCOPED_TRACE(service_kind_name(kind));
    LookupService service;
    ASSERT_NO_FATAL_FAILURE(service.start(kind));
    TcpUser user(service.port());
    ASSERT_TRUE(user.send_text("n0call\r\n") && user.wait_for(PROMPT, 10)) << user.fault();
    ASSERT_TRUE(user.send_text(REQUEST) && user.wait_for(ANSWER, 10, PROMPT.size())) << user.fault();
    double answered = now_seconds();
    EXPECT_TRUE(user.wait_close(5)) << user.fault();
    double close = now_seconds() - answered;
    EXPECT_LT(close, 0.1) << "the close came " << close << " s after the answer";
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
// close, or be told that lookups are busy, and then the close: nobody is
// turned away without a word. The service's settings are the shipped ones.
struct crowd_user {
  double arrival = 0;
  double prompt = -1;  // seconds from connecting to the prompt
  double answer = -1;  // seconds from the request line to the whole answer
  double close = -1;   // seconds from the request line to the close
  bool told = false;   // told that lookups are busy
  std::string seen, fault;
};

// Returns how many were told that lookups are busy.
int crowd_answered(int port, const std::vector<double> &arrivals, const char *service) {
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
      if (user.send_text("n0call\r\n") && user.wait_for("\r\n", 10) && user.seen() == BUSY) {
        u.told = user.wait_close(10);
      } else if (user.wait_for(PROMPT, 10)) {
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
  int told = 0;
  for (size_t i = 0; i < users.size(); i++) {
    const crowd_user &u = users[i];
    SCOPED_TRACE("user " + std::to_string(i) + ", arriving at " + std::to_string(u.arrival) + " s");
    EXPECT_EQ(u.fault, "");
    told += u.told;
    EXPECT_EQ(u.seen, u.told ? BUSY : PROMPT + ANSWER);
    if (u.told) continue;
    if (u.answer >= 1.0) late += " " + std::to_string(i) + " (" + std::to_string(u.answer) + " s)";
    slowest_answer = std::max(slowest_answer, u.answer);
    slowest_prompt = std::max(slowest_prompt, u.prompt);
    slowest_close = std::max(slowest_close, u.close);
  }
  EXPECT_EQ(late, "") << service << " answered these users more than 1 s after their request line:"
                      << late;
  printf("%s, %zu users: %d answered, %d told that lookups are busy; slowest prompt %.3f s after connecting, "
         "slowest answer %.3f s and close %.3f s after the request line\n",
         service, users.size(), (int)users.size() - told, told, slowest_prompt, slowest_answer, slowest_close);
  return told;
}

void run_crowd(service_kind kind, const std::vector<double> &arrivals) {
  LookupService service;
  ASSERT_NO_FATAL_FAILURE(service.start(kind));
  int told = crowd_answered(service.port(), arrivals, service_kind_name(kind));
  service.expect_logged((int)arrivals.size() - told);
}

// Arrival times drawn at random over `seconds` (a fixed seed: the same
// crowd every run), so that some come in bunches.
std::vector<double> two_hundred_over(double seconds) {
  std::mt19937 draw(18);
  std::uniform_real_distribution<double> second(0.0, seconds);
  std::vector<double> arrivals;
  for (int i = 0; i < 200; i++) arrivals.push_back(second(draw));
  std::sort(arrivals.begin(), arrivals.end());
  return arrivals;
}
std::vector<double> two_hundred_over_ten_seconds() { return two_hundred_over(10.0); }

TEST(XinetdHostCrowd, SixtyUsersConnectingAtTheSameMoment) { run_crowd(UNDER_XINETD, std::vector<double>(60, 0.0)); }

TEST(XinetdHostCrowd, TwoHundredUsersArrivingOverTenSeconds) {
  run_crowd(UNDER_XINETD, two_hundred_over_ten_seconds());
}

TEST(XinetdHostCrowd, TwoHundredUsersArrivingOverTwoSeconds) { run_crowd(UNDER_XINETD, two_hundred_over(2.0)); }

// The same crowds through the socket units' service line, one vxhost for
// each connection as systemd starts it.
TEST(SocketUnitsCrowd, SixtyUsersConnectingAtTheSameMoment) {
  run_crowd(UNDER_SOCKET_UNITS, std::vector<double>(60, 0.0));
}

TEST(SocketUnitsCrowd, TwoHundredUsersArrivingOverTenSeconds) {
  run_crowd(UNDER_SOCKET_UNITS, two_hundred_over_ten_seconds());
}

TEST(SocketUnitsCrowd, TwoHundredUsersArrivingOverTwoSeconds) {
  run_crowd(UNDER_SOCKET_UNITS, two_hundred_over(2.0));
}

// ------------------------------------------------ the socket units, booted
// The package's socket units in a Debian 13 booted with its systemd, set up
// as the package and the wiring text do (the user vxqth, /var/lib/vxqth,
// /var/log/vxqth, the units in /lib/systemd/system, then "systemctl enable
// --now vxqth.socket"), with this build's binaries as /usr/bin's and the
// package's /etc/default/vxqth.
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

void boot_with_socket_units(BootedDebian &system, const ScratchDir &top) {
  ASSERT_TRUE(copy_binaries(top));
  std::string calls;
  for (const char *call : {"K1ABC", "KZ1XYZ", "N2QZ"}) calls += record_for_call(call);
  top.write("calls.dat", calls);
  top.write("vxcfg.bin", config_bytes(0, 0, "", "/var/lib/vxqth/calls.dat", "/var/log/vxqth/"));
  for (const char *unit : {"vxqth.socket", "vxqth@.service", "vxqth-linbpq.socket", "vxqth-linbpq@.service"}) {
    std::ifstream in(std::string(VX_SOURCE_DIR) + "/packaging/service/" + unit);
    top.write(unit, std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  }
  std::ifstream defaults(std::string(VX_SOURCE_DIR) + "/debian/vxqth.default");
  top.write("vxqth.default", std::string((std::istreambuf_iterator<char>(defaults)), std::istreambuf_iterator<char>()));
  ASSERT_NO_FATAL_FAILURE(system.boot(top));
  std::string out;
  int status = system.run(
      "set -e; install -m 0755 /vxqth-test/vxhost /vxqth-test/vxqth /usr/bin/\n"
      "useradd --system --user-group --home-dir /var/lib/vxqth --no-create-home --shell /usr/sbin/nologin vxqth\n"
      "install -d -o vxqth -g vxqth /var/lib/vxqth /var/log/vxqth\n"
      "install -m 0644 /vxqth-test/calls.dat /vxqth-test/vxcfg.bin /var/lib/vxqth/\n"
      "install -m 0644 /vxqth-test/vxqth.socket /vxqth-test/vxqth@.service /vxqth-test/vxqth-linbpq.socket"
      " /vxqth-test/vxqth-linbpq@.service /lib/systemd/system/\n"
      "install -m 0644 /vxqth-test/vxqth.default /etc/default/vxqth\n"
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

// Each user told that lookups are busy is a line of vxhost's in the journal.
void expect_told_in_the_journal(BootedDebian &system, int told) {
  std::string out;
  system.run("journalctl -q -o cat -t vxhost | grep -c '^busy: turned away 127.0.0.1 port [0-9]*, all 100 session "
             "slots taken$'",
             &out);
  EXPECT_EQ(atoi(out.c_str()), told) << out;
}

void run_booted_crowd(const std::vector<double> &arrivals) {
  SKIP_UNLESS_THE_CONTAINER_RUNS_THIS_BUILD();
  ScratchDir top(false);
  BootedDebian system;
  ASSERT_NO_FATAL_FAILURE(boot_with_socket_units(system, top));
  int told = 0;
  {
    BootedDebian::Network inside(system);
    ASSERT_TRUE(inside.ok());
    int port = socket_unit_port();
    told = crowd_answered(port, arrivals, "the socket units under a booted systemd");
  }
  expect_log_lines(booted_log(system), (int)arrivals.size() - told);
  expect_told_in_the_journal(system, told);
  if (::testing::Test::HasFailure()) {
    std::string journal;
    system.run("journalctl -q -o short-monotonic -u vxqth.socket | tail -20", &journal);
    printf("the socket's journal:\n%s", journal.c_str());
  }
}

TEST(BootedSocketUnitsCrowd, SixtyUsersConnectingAtTheSameMoment) { run_booted_crowd(std::vector<double>(60, 0.0)); }

TEST(BootedSocketUnitsCrowd, TwoHundredUsersArrivingOverTenSeconds) {
  run_booted_crowd(two_hundred_over_ten_seconds());
}

TEST(BootedSocketUnitsCrowd, TwoHundredUsersArrivingOverTwoSeconds) { run_booted_crowd(two_hundred_over(2.0)); }

// The shell lines of vxhost(1)'s EXAMPLES (its .EX blocks that begin with
// a command), as a reader copies them off the page.
std::string manual_examples() {
  std::ifstream in(std::string(VX_SOURCE_DIR) + "/man/vxhost.1.in");
  std::string line, script;
  bool examples = false, block = false, command = false;
  while (std::getline(in, line)) {
    if (line.compare(0, 4, ".SH ") == 0) examples = line == ".SH EXAMPLES";
    if (!examples) continue;
    if (line == ".EX") {
      block = true;
      command = false;
      continue;
    }
    if (line == ".EE") {
      block = false;
      continue;
    }
    if (!block) continue;
    line = substituted(line, {{"\\-", "-"}, {"\\(aq", "'"}, {"\\e", "\\"}});
    if (!command) command = line.compare(0, 8, "runuser ") == 0 || line.compare(0, 7, "printf ") == 0;
    if (command) script += line + "\n";
  }
  return script;
}

// The lines the README and vxhost(1) give a sysop to try by hand, run as
// they stand in a root shell (sudo is no more than root there): each is
// answered, and the logs they make are the service user's, so the
// service goes on logging.
TEST(BootedSocketUnits, TheLinesToTryByHandRunAsWritten) {
  SKIP_UNLESS_THE_CONTAINER_RUNS_THIS_BUILD();
  std::ifstream in(std::string(VX_SOURCE_DIR) + "/README.md");
  std::string line, readme;
  while (std::getline(in, line) && readme.empty())
    if (line.find("**Try a lookup by hand**") != std::string::npos && std::getline(in, line))
      readme = line.substr(line.find('`') + 1, line.rfind('`') - line.find('`') - 1);
  ASSERT_NE(readme.find("runuser -u vxqth --"), std::string::npos) << readme;
  std::string examples = manual_examples();
  ASSERT_NE(examples.find("--session"), std::string::npos) << examples;
  ASSERT_NE(examples.find("--trace"), std::string::npos) << examples;
  ScratchDir top(false);
  top.write("readme.sh", "sudo() { \"$@\"; }\n" + readme + "\n");
  top.write("examples.sh", "cd /tmp\n" + examples);
  BootedDebian system;
  ASSERT_NO_FATAL_FAILURE(boot_with_socket_units(system, top));
  std::string out;
  EXPECT_EQ(system.run("sh /vxqth-test/readme.sh", &out), 0) << out;
  EXPECT_NE(out.find("\nW1AW not found\n"), std::string::npos) << out;
  EXPECT_EQ(out.find('\r'), std::string::npos) << "the lines end in CR on a terminal: " << out;
  EXPECT_EQ(system.run("sh /vxqth-test/examples.sh", &out), 0) << out;
  EXPECT_NE(out.find("\nJOHN Q. PUBLIC JR - KZ1XYZ A (NE) 3/15/45\n"), std::string::npos) << out;
  EXPECT_NE(out.find("vxhost: transmit port 1 'K' (4Bh)"), std::string::npos) << out;
  EXPECT_EQ(out.find("not available"), std::string::npos) << out;
  system.run("tr '\\r' '\\n' </tmp/answer.txt", &out);
  EXPECT_NE(out.find("K4XK not found"), std::string::npos) << out;
  system.run("stat -c '%n %U' /var/log/vxqth/*", &out);
  EXPECT_EQ(out,
            "/var/log/vxqth/port1vx.log vxqth\n/var/log/vxqth/port2vx.log vxqth\n/var/log/vxqth/port3vx.log vxqth\n");
}

// Whatever a sysop writes into /etc/default/vxqth, the socket stays up and
// users are answered: a wrong value is logged and left out, and a line
// systemd cannot read is passed over. Each change holds from the next
// session on, with nothing reloaded or restarted.
TEST(BootedSocketUnits, NothingWrittenInTheSettingsStopsTheLookups) {
  SKIP_UNLESS_THE_CONTAINER_RUNS_THIS_BUILD();
  ScratchDir top(false);
  BootedDebian system;
  ASSERT_NO_FATAL_FAILURE(boot_with_socket_units(system, top));
  struct {
    const char *name;
    std::string command;  // run inside on the shipped file
    std::string eol;      // the line end the user then gets
    std::string logged;   // in vxhost's journal lines
  } cases[] = {
      {"a deadline with its unit", "sed -i 's/^VXQTH_IDLE=.*/VXQTH_IDLE=30 seconds/' /etc/default/vxqth", "\r\n",
       "VXQTH_IDLE=30 seconds is not whole seconds from 1 to 86400: left out"},
      {"a quote left open", "sed -i 's/^VXQTH_EOL=.*/VXQTH_EOL=\"crlf/' /etc/default/vxqth", "", ""},
      {"a line end continued onto the next line", "sed -i 's/^VXQTH_EOL=.*/VXQTH_EOL=lf\\\\/' /etc/default/vxqth", "",
       ""},
      {"no number of slots", "sed -i 's/^VXQTH_SLOTS=.*/VXQTH_SLOTS=lots/' /etc/default/vxqth", "\r\n",
       "VXQTH_SLOTS=lots is not a number from 1 to 10000: left out"},
      {"lines that are no settings", "printf 'not a setting\\n=\\n\\001\\377\\nVXQTH_IDLE\\n' >>/etc/default/vxqth",
       "\r\n", ""},
      {"an empty file", ": >/etc/default/vxqth", "\r", ""},
      {"no file", "rm /etc/default/vxqth", "\r", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    ASSERT_EQ(system.run("install -m 0644 /vxqth-test/vxqth.default /etc/default/vxqth && " + c.command, &out),
              0)
        << out;
    std::string seen, fault;
    {
      BootedDebian::Network inside(system);
      ASSERT_TRUE(inside.ok());
      TcpUser user(socket_unit_port());
      if (user.send_text("n0call\r\n") && user.wait_for("or time", 10) && user.send_text(REQUEST) &&
          user.wait_for("publisher", 10))
        user.wait_close(10);
      seen = user.seen();
      fault = user.fault();
    }
    EXPECT_EQ(fault, "");
    // Whatever line end the file left the session with, the answer is whole.
    std::string eol = c.eol.empty() ? (seen.find("\r\n") != std::string::npos ? "\r\n" : seen.find('\n') != std::string::npos ? "\n" : "\r") : c.eol;
    EXPECT_EQ(seen, substituted(PROMPT + ANSWER, {{"\r\n", eol}}));
    system.run("systemctl is-active vxqth.socket", &out);
    EXPECT_EQ(out, "active\n");
    system.run("journalctl -q -o cat -t vxhost", &out);
    if (!c.logged.empty()) {
      EXPECT_NE(out.find(c.logged), std::string::npos) << out;
    }
  }
}

// ------------------------------------------------------ slots held for nothing
// 100 connections held open, as many as vxhost's slots: every other one
// sends nothing, the others a blank line every half second. A real user,
// trying once a second, must be told that lookups are busy while the
// slots are held, never turned away without a word, and answered within
// the session's deadline (`idle` seconds) and 1 s of its first try.
// `sessions` counts the sessions running.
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
  int tries = 0, refused = 0, silent = 0;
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
      if (real.seen() != BUSY) silent++;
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
  EXPECT_EQ(silent, 0) << "of " << refused << " tries refused, " << silent << " were not told why";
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

// The deadline changed as the wiring notes say: VXQTH_IDLE in
// /etc/default/vxqth, for the next session, with nothing restarted.
TEST(BootedSocketUnitsHeld, SlotsHeldForNothingGiveWayByTheDeadline) {
  SKIP_UNLESS_THE_CONTAINER_RUNS_THIS_BUILD();
  ScratchDir top(false);
  BootedDebian system;
  ASSERT_NO_FATAL_FAILURE(boot_with_socket_units(system, top));
  std::string out;
  ASSERT_EQ(system.run("grep -x VXQTH_IDLE=30 /etc/default/vxqth && sed -i 's/^VXQTH_IDLE=.*/VXQTH_IDLE=" +
                           std::to_string(TEST_IDLE) + "/' /etc/default/vxqth",
                       &out),
            0)
      << out;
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
