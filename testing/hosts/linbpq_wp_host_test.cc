// LinBPQ's white pages as its mail server writes them: a node of its own
// (built from the source tarball, build-linbpq.sh) started with its mail
// server, in a network of the test's own; a user logs in over telnet,
// enters the BBS and sets a name, QTH, ZIP and home BBS with the BBS's
// own commands. vxdir builds a directory from the WP.cfg the BBS wrote,
// and the lookup answers with what the user typed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "testing/e2e_checks.h"
#include "testing/hosts/host_session.h"
#include "testing/run_program.h"
#include "testing/scratch_dir.h"

namespace {

const int TELNET_PORT = 8012;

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

// What `vxdir ARGS` printed, and its status.
program_result vxdir(const std::vector<std::string> &args) {
  program_options plain;
  plain.port_pipe = false;
  return run_program(VXDIR_BINARY, args, "", plain);
}

// The day of `when` in UTC, as the listing shows it.
std::string utc_day(time_t when) {
  struct tm day;
  gmtime_r(&when, &day);
  char text[32];
  snprintf(text, sizeof text, "%02d/%02d/%04d", day.tm_mon + 1, day.tm_mday, day.tm_year + 1900);
  return text;
}

TEST(LinbpqWhitePages, WhatAUserSetsAtTheBbsIsWhatTheLookupAnswers) {
  OwnNetwork network;
  ASSERT_TRUE(network.ok()) << network.fault();
  std::string binary = linbpq_binary();
  ASSERT_NE(binary, "");
  ScratchDir top(false);
  std::string map_servers;
  for (const char *setting : {"NODEMAPSERVER=", "CHATMAPSERVER="}) map_servers += document_line(setting) + "\n";
  // The BBS is application 1, as the mail server's default linmail.cfg,
  // which it writes at its first start, expects it.
  std::string config = "SIMPLE\nNODECALL=N0NODE\nNODEALIAS=TSTND\nLOCATOR=NONE\n" + map_servers +
                       "PORT\n ID=Telnet\n DRIVER=TELNET\n CONFIG\n  LOGGING=1\n  TCPPORT=" +
                       std::to_string(TELNET_PORT) + "\n  HTTPPORT=0\n  MAXSESSIONS=4\n" +
                       "  USER=fred,secret,G4ABC,,\nENDPORT\nAPPLICATION 1,BBS,,N0NODE-1,TSTBBS,0\n";
  ASSERT_EQ(mkdir(top.file("node").c_str(), 0755), 0);
  top.write("node/bpq32.cfg", config);
  pid_t node = start_daemon({binary, "mail"}, top.file("node/linbpq.out"), {}, "/dev/null", top.file("node"));
  ASSERT_GT(node, 0);
  double start = now_seconds();
  while (!listening(TELNET_PORT) && now_seconds() - start < 15) usleep(20000);
  ASSERT_TRUE(listening(TELNET_PORT)) << "LinBPQ never listened:\n" << top.read("node/linbpq.out");

  time_t typed = time(nullptr);
  {
    TcpUser user(TELNET_PORT);
    ASSERT_TRUE(user.converse("Telnet Server\r\n", {{"user:", "fred\r\n"}, {"password:", "secret\r\n"}}, 20))
        << user.fault() << user.seen();
    size_t at = user.seen().size();
    ASSERT_TRUE(user.send_text("BBS\r\n") && user.wait_for("Please enter your Name", 20, at))
        << user.fault() << user.seen();
    const struct {
      const char *typed, *answer;
    } steps[] = {
        {"Fred\r\n", "Home BBS"},
        {"QTH Greater London\r\n", "QTH is Greater London"},
        {"ZIP sw1a1aa\r\n", "ZIP is SW1A1AA"},
        {"HOMEBBS gb7xyz.#23.gbr.euro\r\n", "HomeBBS is GB7XYZ.#23.GBR.EURO"},
    };
    for (const auto &s : steps) {
      at = user.seen().size();
      ASSERT_TRUE(user.send_text(s.typed) && user.wait_for(s.answer, 20, at))
          << s.typed << user.fault() << user.seen().substr(at);
    }
    user.send_text("B\r\n");
  }
  // The BBS writes WP.cfg at each change: the last one is there once it
  // names the home BBS.
  std::string wp = top.file("node/WP.cfg");
  start = now_seconds();
  while (top.read("node/WP.cfg").find("GB7XYZ.#23.GBR.EURO") == std::string::npos && now_seconds() - start < 15)
    usleep(50000);
  stop_daemon(node);
  std::string written = top.read("node/WP.cfg");
  ASSERT_NE(written.find("GB7XYZ.#23.GBR.EURO"), std::string::npos) << written;

  std::string directory = top.file("calls.dat");
  program_result built = vxdir({"build-uls", "--white-pages", wp, "-o", directory});
  ASSERT_EQ(built.status, 0) << built.out << built.err;
  EXPECT_NE(built.out.find("  entries written: 1\n"), std::string::npos) << built.out;
  program_result shown = vxdir({"show", directory, "g4abc"});
  EXPECT_EQ(shown.status, 0);
  // The day the BBS stamped, in UTC: the day it was typed, or the next
  // when the test ran across midnight.
  std::string answer = shown.out;
  std::string expected = "Fred - G4ABC white pages " + utc_day(typed) +
                         "\nGreater London\nSW1A1AA  @ GB7XYZ.#23.GBR.EURO\n\nListings from the BBS white pages\n";
  if (answer != expected) {
    expected = "Fred - G4ABC white pages " + utc_day(time(nullptr)) +
               "\nGreater London\nSW1A1AA  @ GB7XYZ.#23.GBR.EURO\n\nListings from the BBS white pages\n";
  }
  EXPECT_EQ(answer, expected) << written;
}

}  // namespace
