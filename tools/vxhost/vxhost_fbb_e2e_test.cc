// vxhost --fbb, FBB's PG hook, which must get its channel back while vxqth
// is still in its closing wait; and the PG program the package installs.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "testing/config_file.h"
#include "testing/e2e_checks.h"
#include "testing/processes.h"
#include "testing/records.h"
#include "testing/run_program.h"
#include "testing/scratch_dir.h"
#include "tools/vxhost/vxhost_e2e.h"

namespace {

// FBB's PG hook: CALL-SSID LEVEL FLAGS RECORD, then the words. The BBS
// gets its pipes back, and vxhost's status, as soon as the answer is out,
// while vxqth finishes its two-second wait on its own.
TEST(VxhostFbb, AnswersFromTheWordsAndReturnsAtOnce) {
  ScratchDir dir(false);
  set_up(dir);
  program_options bbs;
  bbs.ignore_sigchld = true;
  program_result r = run_vxhost(
      {"--dir", dir.path(), "--eol", "lf", "--fbb", VXQTH_BINARY, "4", "n0call-7", "0", "0", "1234", "kz1xyz w1xz", "", "n2qz"},
      "/", bbs);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, with_eol("\r" + listing("KZ1XYZ") + "\rW1XZ not found\r\r" + listing("N2QZ") + credit, "\n"));
  EXPECT_EQ(r.err, "");
  // The BBS has everything back while vxqth still waits, whatever the
  // machine's load; how soon is handback_bench's to measure.
  EXPECT_EQ(processes_running(VXQTH_BINARY, dir.path()).size(), 1u)
      << "standard output or error was held through vxqth's closing wait";
  // The log is whole by the time the BBS has its channel back.
  EXPECT_EQ(mask_times(dir.read("port4vx.log")),
            request_line("qth", "N0CALL", "4") + "KZ1XYZ qth found\nW1XZ qth not found\nN2QZ qth found\n");
}

TEST(VxhostFbb, WithoutCallsOrWithoutAnswerBackToTheBbs) {
  ScratchDir dir(false);
  set_up(dir);
  // No word after the command: a usage line, and vxqth is not run.
  program_result r =
      run_vxhost({"--eol", "crlf", "--fbb", VXQTH_BINARY, "4", "N0CALL", "0", "0", "12", "", " "}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Usage: QTH CALL [CALL...]\r\n");
  EXPECT_FALSE(dir.exists("port4vx.log"));
  // PG QTH HELP: what it takes, and vxqth is not run.
  r = run_vxhost({"--eol", "crlf", "--fbb", VXQTH_BINARY, "4", "N0CALL", "0", "0", "12", "help"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, with_eol(command_help, "\r\n"));
  EXPECT_FALSE(dir.exists("port4vx.log"));
  // vxqth fails at once (no vxcfg.bin): the user is told there is no
  // lookup now, the BBS gets status 0 all the same.
  ScratchDir empty(false);
  r = run_vxhost({"--fbb", VXQTH_BINARY, "4", "N0CALL-2", "0", "0", "12", "W1XZ"}, empty.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "QTH lookups are not available now.\r");
  EXPECT_NE(r.err.find("gave no answer (status 1)"), std::string::npos) << r.err;
}

// The PG program the package installs for FBB, run as FBB runs it (as
// root, in its pg folder), with its settings pointed at a scratch folder:
// it must drop root's privileges, pass FBB's arguments on intact, and still
// give the BBS its channel back at once.
TEST(VxhostFbb, TheInstalledPgProgram) {
  if (geteuid() != 0) GTEST_SKIP() << "the PG program drops root's privileges: it needs root to run";
  ScratchDir top(false);
  ASSERT_EQ(chmod(top.path().c_str(), 0755), 0);
  ASSERT_EQ(mkdir(top.file("bin").c_str(), 0755), 0);
  for (const char *from : {VXHOST_BINARY, VXQTH_BINARY}) {
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string name = std::string("bin/") + (strrchr(from, '/') + 1);
    top.write(name, bytes);
    ASSERT_EQ(chmod(top.file(name).c_str(), 0755), 0);
  }
  ASSERT_EQ(mkdir(top.file("lookup").c_str(), 0755), 0);
  ASSERT_EQ(chmod(top.file("lookup").c_str(), 0777), 0);
  std::string calls;
  for (const char *call : {"K1ABC", "KZ1XYZ", "N2QZ"}) calls += record_for_call(call);
  top.write("lookup/calls.dat", calls);
  top.write("lookup/vxcfg.bin", config_bytes(0, 0, "", top.file("lookup/calls.dat"), top.file("lookup") + "/"));

  std::ifstream shipped(std::string(VX_SOURCE_DIR) + "/examples/hosts/fbb-pg-qth");
  std::string script((std::istreambuf_iterator<char>(shipped)), std::istreambuf_iterator<char>());
  struct {
    const char *from, *to;
  } settings[] = {{"user=vxqth\n", "user=nobody\n"},
                  {"group=vxqth\n", "group=nogroup\n"},
                  {"folder=/var/lib/vxqth\n", nullptr},
                  {"PATH=/usr/bin:", nullptr}};
  std::string folder = "folder=" + top.file("lookup") + "\n", path = "PATH=" + top.file("bin") + ":/usr/bin:";
  settings[2].to = folder.c_str();
  settings[3].to = path.c_str();
  for (const auto &s : settings) {
    size_t at = script.find(s.from);
    ASSERT_NE(at, std::string::npos) << s.from;
    script.replace(at, strlen(s.from), s.to);
  }
  ASSERT_EQ(mkdir(top.file("pg").c_str(), 0755), 0);
  top.write("pg/qth", script);
  ASSERT_EQ(chmod(top.file("pg/qth").c_str(), 0755), 0);

  // As FBB runs it: its pg folder current, no environment, standard output
  // and error on one pipe.
  program_options bbs;
  bbs.port_pipe = false;
  bbs.program_name = "qth";
  bbs.empty_environment = true;
  bbs.err_on_out = true;
  program_result r = run_program("./qth", {"N0CALL-3", "0", "0", "77", "kz1xyz", "w1xz"}, top.file("pg"), bbs);
  EXPECT_TRUE(r.signal == 0 && r.status == 0) << r.status << " " << r.signal;
  EXPECT_EQ(processes_running(top.file("bin/vxqth"), top.file("lookup")).size(), 1u)
      << "the BBS got its channel back only after vxqth's closing wait";
  EXPECT_EQ(r.out, with_eol("\r" + listing("KZ1XYZ") + "\rW1XZ not found\r" + credit, "\n"));
  EXPECT_EQ(mask_times(top.read("lookup/port4vx.log")),
            request_line("qth", "N0CALL", "4") + "KZ1XYZ qth found\nW1XZ qth not found\n");
  struct stat st;
  ASSERT_EQ(stat(top.file("lookup/port4vx.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u) << "the lookup ran as root";
}

}  // namespace
