// vxhost with the request on its command line, as a node's external command
// runs it: its empty placeholders, its empty environment, its working
// directory / and the signal dispositions it leaves; its status, the calls
// it passes on, and the wiring mistakes it turns away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/e2e_checks.h"
#include "testing/run_program.h"
#include "testing/scratch_dir.h"
#include "tools/vxhost/vxhost_e2e.h"

namespace {

TEST(Vxhost, ExitsWithTheProgramsStatusOnlyWhenTheAnswerWasPassedOn) {
  ScratchDir dir(false);
  dir.write("vxcfg.bin", std::string(170, '\0'));
  // Both wait two seconds: side by side.
  started_program reading = start_vxhost({VXQTH_BINARY, "1", "N0CALL", "time"}, dir.path());
  started_program hung_up = start_vxhost({VXQTH_BINARY, "1", "N0CALL", "time"}, dir.path());
  close(hung_up.out);
  hung_up.out = open("/dev/null", O_RDONLY | O_CLOEXEC);
  program_result answer = collect_program(reading), nothing = collect_program(hung_up);
  EXPECT_EQ(answer.status, 0);
  EXPECT_EQ(answer.out.size(), 25u) << answer.out;  // the time text and a carriage return
  EXPECT_EQ(answer.out.back(), '\r');
  EXPECT_EQ(answer.err, "");
  EXPECT_EQ(nothing.status, 1);
  EXPECT_NE(nothing.err.find("standard output closed"), std::string::npos) << nothing.err;
}

// URONode's pipe mode ignores SIGCHLD before it starts the program; other
// hosts ignore or block SIGPIPE. None of it may turn an answer into a failure.
TEST(Vxhost, AnyInheritedSignalDispositionsAndMask) {
  ScratchDir dir(false);
  set_up(dir);
  struct {
    const char *name;
    program_options options;
  } cases[4];
  cases[0].name = "SIGCHLD ignored";
  cases[0].options.ignore_sigchld = true;
  cases[1].name = "SIGPIPE ignored";
  cases[1].options.ignore_sigpipe = true;
  cases[2].name = "SIGCHLD and SIGPIPE blocked";
  cases[2].options.block_signals = true;
  cases[3].name = "all of it, standard error the user's stream";
  cases[3].options.ignore_sigchld = cases[3].options.ignore_sigpipe = cases[3].options.block_signals = true;
  cases[3].options.err_on_out = true;
  std::vector<started_program> runs;
  for (const auto &c : cases) runs.push_back(start_vxhost({VXQTH_BINARY, "1", "N0CALL", "qth", "KZ1XYZ"}, dir.path(), c.options));
  for (size_t i = 0; i < runs.size(); i++) {
    SCOPED_TRACE(cases[i].name);
    program_result r = collect_program(runs[i]);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\r" + listing("KZ1XYZ") + credit);
    EXPECT_EQ(r.err, "");
  }
}

// A node's external command as URONode runs it: working directory /, an
// empty environment, the placeholders of words the user did not type as
// empty arguments, and what the user typed in lower case.
TEST(Vxhost, NodeCommandWithEmptyPlaceholders) {
  ScratchDir dir(false);
  set_up(dir);
  program_options node;
  node.empty_environment = true;
  node.ignore_sigchld = true;
  node.err_on_out = true;  // pipe mode hands the user standard error too
  program_result r = run_vxhost({"--dir", dir.path(), "--eol", "crlf", VXQTH_BINARY, "1", "n0call", "QTH", "kz1xyz",
                                 "", "w1xz", "", "", " ", "", "", ""},
                                "/", node);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, with_eol("\r" + listing("KZ1XYZ") + "\rW1XZ not found\r" + credit, "\r\n"));
  EXPECT_EQ(mask_times(dir.read("port1vx.log")),
            request_line("qth", "N0CALL", "1") + "KZ1XYZ qth found\nW1XZ qth not found\n");

  // The command alone: every placeholder empty. The program logs it as
  // always; the user learns what to type instead of getting nothing.
  r = run_vxhost({"--dir", dir.path(), "--eol", "crlf", VXQTH_BINARY, "2", "n0call", "QTH", "", "", "", "", "", "",
                  "", "", ""},
                 "/", node);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Usage: QTH CALL [CALL...]\r\n");
  EXPECT_EQ(mask_times(dir.read("port2vx.log")), request_line("qth", "N0CALL", "2") + "Too few parameters\n");

  // QTH HELP, which no call sign is: what the command takes, as a
  // session's prompt answers HELP; vxqth is not run.
  for (const char *word : {"help", "HELP", "?"}) {
    SCOPED_TRACE(word);
    r = run_vxhost({"--dir", dir.path(), "--eol", "crlf", VXQTH_BINARY, "3", "n0call", "QTH", word, "", ""}, "/", node);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, with_eol(command_help, "\r\n"));
    EXPECT_FALSE(dir.exists("port3vx.log"));
  }
}

TEST(Vxhost, AtMostTwentyCallsAndTheUserIsTold) {
  ScratchDir dir(false);
  set_up(dir);
  std::vector<std::string> args = {"--dir", dir.path(), VXQTH_BINARY, "2", "N0CALL", "qth"};
  for (int i = 0; i < 23; i++) args.push_back(i == 20 ? "kz1xyz" : "w1xz");
  program_result r = run_vxhost(args, dir.path());
  EXPECT_EQ(r.status, 0);
  std::string answers;
  std::string log = request_line("qth", "N0CALL", "2");
  for (int i = 0; i < 20; i++) {
    answers += "\rW1XZ not found\r";
    log += "W1XZ qth not found\n";
  }
  EXPECT_EQ(r.out, answers + "Only the first 20 calls were looked up.\r");
  EXPECT_EQ(mask_times(dir.read("port2vx.log")), log);
}

// A host that gives standard error to the user as well: what vxhost has to
// say about its own failures goes to syslog, never into the user's stream.
TEST(Vxhost, OwnFailuresStayOutOfTheUsersStream) {
  ScratchDir dir(false);
  set_up(dir);
  program_options shared;
  shared.err_on_out = true;
  program_result r = run_vxhost({dir.file("no-such-program"), "1", "N0CALL", "time"}, dir.path(), shared);
  EXPECT_EQ(r.status, 127);
  EXPECT_EQ(r.out, "");
  // With standard error of its own, the same failure is said there.
  r = run_vxhost({dir.file("no-such-program"), "1", "N0CALL", "time"}, dir.path());
  EXPECT_EQ(r.status, 127);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("vxhost: cannot run " + dir.file("no-such-program")), std::string::npos) << r.err;
}

TEST(Vxhost, UsageErrors) {
  ScratchDir dir(false);
  for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
           {},
           {VXQTH_BINARY, "1", "N0CALL"},
           {"--eol", "crcr", VXQTH_BINARY, "1", "N0CALL", "time"},
           {"--idle", "5", VXQTH_BINARY, "1", "N0CALL", "time"},
           {"--session", "--idle", "0", VXQTH_BINARY, "1"},
           {"--until-bye", VXQTH_BINARY, "1", "N0CALL", "time"},
           {"--slots", "2", VXQTH_BINARY, "1", "N0CALL", "time"},
           {"--session", "--slots", "0", VXQTH_BINARY, "1"},
           {"--session", "--slots", "10001", VXQTH_BINARY, "1"},
           {"--session", "--slot-dir", "", VXQTH_BINARY, "1"},
           {"--session", "--trace", VXQTH_BINARY, "1"},
           {"--session", "--fbb", VXQTH_BINARY, "1", "N0CALL", "0", "0", "1"},
           {"--session", VXQTH_BINARY, "1", "N0CALL", "qth"},
           {"--fbb", VXQTH_BINARY, "1", "N0CALL", "0", "0"},
           {"--dir", VXQTH_BINARY},
           {"--bogus", VXQTH_BINARY, "1", "N0CALL", "time"},
       }) {
    std::string shown;
    for (const std::string &a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    program_result r = run_vxhost(args, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: vxhost"), std::string::npos) << r.err;
  }
  // A host that gives the user standard error too: the mistake goes to
  // syslog, and the user gets nothing of it.
  program_options shared;
  shared.err_on_out = true;
  program_result r = run_vxhost({"--eol", "cr-lf", "--session", VXQTH_BINARY, "1"}, dir.path(), shared);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
}

}  // namespace
