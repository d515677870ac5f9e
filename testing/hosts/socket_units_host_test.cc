// vxhost --session under the package's socket units: their service line
// as systemd-socket-activate runs it on this machine (see lookup_service.h
// for what the tests substitute), and the units themselves in a Debian 13
// booted with its systemd. Every user types in lower case with CR LF line
// ends and must see the whole answer and then a clean close, never a reset.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "testing/config_file.h"
#include "testing/e2e_checks.h"
#include "testing/hosts/booted_debian.h"
#include "testing/hosts/host_session.h"
#include "testing/hosts/lookup_service.h"
#include "testing/hosts/session_users.h"
#include "testing/records.h"
#include "testing/scratch_dir.h"

namespace {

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
  while (now_seconds() - start < 60) {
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
      // The units' own settings, as shipped, stand in for a file without them.
      {"an empty file", ": >/etc/default/vxqth", "\r\n", ""},
      {"no file", "rm /etc/default/vxqth", "\r\n", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    ASSERT_EQ(system.run("install -m 0644 /vxqth-test/vxqth.default /etc/default/vxqth && " + c.command, &out),
              0)
        << out;
    std::string seen, fault;
    // A connection the container's systemd resets before any session of
    // it has said a word (seen now and then on a machine loaded far past
    // its cores, with the same file and the next connection answered) is
    // tried once more, and what the journal said of it is shown: a file
    // that stopped the lookups fails every try.
    for (int tries = 0; tries < 2; tries++) {
      {
        BootedDebian::Network inside(system);
        ASSERT_TRUE(inside.ok());
        TcpUser user(socket_unit_port());
        if (user.send_text("n0call\r\n") && user.wait_for("or time", 60) && user.send_text(REQUEST) &&
            user.wait_for("publisher", 60))
          user.wait_close(60);
        seen = user.seen();
        fault = user.fault();
      }
      if (!seen.empty() || fault.find("reset") == std::string::npos) break;
      system.run("journalctl -q -o short-monotonic -n 30 --no-pager", &out);
      printf("%s: the connection was reset before a word was said; tried again. The journal's end:\n%s\n", c.name,
             out.c_str());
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

// Before the first refresh there is no directory: every user is told
// that lookups are not available, and a user who typed a word that names
// no function is told so. Neither is a failure of the service: no
// vxqth@ or vxqth-linbpq@ service is left among the failed units, which a
// sysop would otherwise find there, one for each connection, until
// "systemctl reset-failed".
TEST(BootedSocketUnits, ASessionThatAnsweredIsNoFailedUnit) {
  SKIP_UNLESS_THE_CONTAINER_RUNS_THIS_BUILD();
  ScratchDir top(false);
  BootedDebian system;
  ASSERT_NO_FATAL_FAILURE(boot_with_socket_units(system, top));
  std::string out;
  ASSERT_EQ(system.run("rm /var/lib/vxqth/calls.dat && systemctl enable --now vxqth-linbpq.socket", &out), 0) << out;
  std::string linbpq_listen = unit_setting("vxqth-linbpq.socket", "ListenStream");
  int linbpq_port = atoi(linbpq_listen.substr(linbpq_listen.rfind(':') + 1).c_str());
  ASSERT_GT(linbpq_port, 0);
  const std::string staying = "QTH lookup: qth CALL [CALL...], find CALL-PATTERN or NAME, time, or B to leave\r\n";
  const std::string not_available = "QTH lookups are not available now.\r\n";
  struct {
    const char *name;
    int port;
    std::string typed, seen;
  } cases[] = {
      {"a lookup without a directory", socket_unit_port(), "n0call\r\n" + REQUEST, PROMPT + not_available},
      {"a word that names no function", socket_unit_port(), "n0call\r\nports\r\n",
       PROMPT + "Unknown VX function - ports\r\n"},
      {"LinBPQ's port: a lookup without a directory, then B", linbpq_port, "n0call\r\n" + REQUEST,
       staying + not_available + staying},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    BootedDebian::Network inside(system);
    ASSERT_TRUE(inside.ok());
    TcpUser user(c.port);
    if (user.send_text(c.typed) && user.wait_for(c.seen, 10) && c.port == linbpq_port) user.send_text("b\r\n");
    user.wait_close(10);
    EXPECT_EQ(user.fault(), "");
    EXPECT_EQ(user.seen(), c.seen);
  }
  // Every session's service has ended by now, or ends within seconds.
  double start = now_seconds();
  while (now_seconds() - start < 15) {
    system.run("systemctl list-units --no-legend --state=active,activating,deactivating 'vxqth*@*.service' | wc -l",
               &out);
    if (atoi(out.c_str()) == 0) break;
    usleep(200000);
  }
  system.run("systemctl list-units --no-legend --state=failed 'vxqth*'", &out);
  EXPECT_EQ(out, "") << "failed units";
  system.run("journalctl -q -o cat -t vxhost", &out);
  EXPECT_NE(out.find("gave no answer (status 1)"), std::string::npos) << "the sysop is told why: " << out;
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
