// What holds for vxhost in each of its modes (a node's command, a session,
// FBB's PG hook): the user handed back as soon as the answer is whole, the
// calls of a qth without their SSIDs, a folder that cannot be used, and a
// lookup that cannot be made.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/config_file.h"
#include "testing/e2e_checks.h"
#include "testing/processes.h"
#include "testing/run_program.h"
#include "testing/scratch_dir.h"
#include "tools/vxhost/vxhost_e2e.h"

namespace {

TEST(Vxhost, AFolderThatCannotBeUsedStopsEverythingBeforeItRuns) {
  ScratchDir dir(false);
  set_up(dir);
  std::string missing = dir.file("no-such-folder");
  struct {
    const char *name;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"request", {"--dir", missing, VXQTH_BINARY, "1", "N0CALL", "time"}, 1},
      {"session", {"--dir=" + missing, "--session", VXQTH_BINARY, "1", "N0CALL"}, 1},
      // FBB would run it again with the user's next line on any other status.
      {"fbb", {"--dir", missing, "--fbb", VXQTH_BINARY, "1", "N0CALL-1", "0", "0", "5", "W1XZ"}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    program_options o;
    o.input = "qth w1xz\r";
    program_result r = run_vxhost(c.args, dir.path(), o);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("vxhost: cannot use --dir " + missing + ": No such file or directory\n"), std::string::npos)
        << r.err;
  }
  EXPECT_FALSE(dir.exists("port1vx.log"));
}

// Packet users type the SSIDs they see in node listings: every mode looks
// up and logs the base call; a word that only looks like an SSID is passed
// on as typed, and vxqth judges it.
TEST(Vxhost, TheCallsOfAQthAreLookedUpWithoutTheirSsids) {
  const std::string answers = "\r" + listing("KZ1XYZ") + "\r" + listing("N2QZ") + "\rW1XZ-16 is not a valid call format\r" +
                              "\rW1XZ not found\r" + credit;
  const std::string looked_up =
      "KZ1XYZ qth found\nN2QZ qth found\nW1XZ-16 qth not found\nW1XZ qth not found\n";
  struct {
    const char *name;
    std::vector<std::string> args;  // after --dir DIR
    std::string input;
    std::string out;
    std::string user;
  } cases[] = {
      {"a node's command", {VXQTH_BINARY, "1", "n0call", "qth", "kz1xyz-7", "N2QZ-15", "w1xz-16", "w1xz-0"}, "",
       answers, "N0CALL"},
      {"a session", {"--session", VXQTH_BINARY, "1"}, "n0call-7\rqth kz1xyz-7 N2QZ-15 w1xz-16 w1xz-0\r",
       prompt + answers, "N0CALL"},
      {"FBB's words", {"--fbb", VXQTH_BINARY, "1", "G4ABC-3", "0", "0", "0", "kz1xyz-7 N2QZ-15", "w1xz-16", "w1xz-0"},
       "", answers, "G4ABC"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir(false);
    set_up(dir);
    std::vector<std::string> args = {"--dir", dir.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    program_options o;
    o.input = c.input;
    program_result r = run_vxhost(args, dir.path(), o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(mask_times(dir.read("port1vx.log")), request_line("qth", c.user, "1") + looked_up);
  }
}

// The programs running in `folder` (their working directory), by PID.
std::vector<pid_t> programs_in(const std::string &folder) { return processes_running(VXQTH_BINARY, folder); }

// What /proc shows for each of a process's descriptors ("pipe:[123]", ...).
std::vector<std::string> descriptors_of(pid_t pid) {
  std::vector<std::string> targets;
  std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR *fds = opendir(folder.c_str());
  if (fds == nullptr) return targets;
  while (struct dirent *e = readdir(fds)) {
    if (e->d_name[0] == '.') continue;
    char target[4096];
    ssize_t n = readlink((folder + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n > 0) targets.push_back(std::string(target, (size_t)n));
  }
  closedir(fds);
  return targets;
}

std::string pipe_name(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return "?";
  return "pipe:[" + std::to_string((unsigned long)st.st_ino) + "]";
}

// Every mode hands the user back when the answer is whole, while vxqth is
// still in its two-second closing wait: standard output and error closed,
// vxhost gone, with the status vxqth ends with (a session's host reads none
// but whether it failed: a session that answered is 0), and the log whole.
TEST(Vxhost, EveryModeHandsTheUserBackWhenTheAnswerIsWhole) {
  struct {
    const char *name;
    std::vector<std::string> args;  // after --dir DIR
    std::string input;
    int status;
    std::string out;
    std::string log;  // of port 5
    bool one_stream;  // standard error is the user's stream too, as URONode's pipe mode makes it
  } cases[] = {
      {"request, qth", {VXQTH_BINARY, "5", "N0CALL", "qth", "kz1xyz"}, "", 0, "\r" + listing("KZ1XYZ") + credit,
       request_line("qth", "N0CALL", "5") + "KZ1XYZ qth found\n", false},
      {"request, time", {VXQTH_BINARY, "5", "N0CALL", "TIME"}, "", 0, "@TIME@\r", request_line("time", "N0CALL", "5"), false},
      {"request, an unknown function", {VXQTH_BINARY, "5", "N0CALL", "qht", "w1xz"}, "", 1,
       "Unknown VX function - qht\r", request_line("qht", "N0CALL", "5"), false},
      {"session", {"--session", VXQTH_BINARY, "5"}, "n0call\rqth n2qz\r", 0, prompt + "\r" + listing("N2QZ") + credit,
       request_line("qth", "N0CALL", "5") + "N2QZ qth found\n", false},
      {"session, find", {"--session", VXQTH_BINARY, "5"}, "n0call\rfind k1ab?\r", 0,
       prompt + "\r" + listing("K1ABC") + credit, request_line("find", "N0CALL", "5") + "k1ab? find 1 matched\n", false},
      {"session, an unknown function", {"--session", VXQTH_BINARY, "5", "n0call"}, "qht\r", 0,
       prompt + "Unknown VX function - qht\r", request_line("qht", "N0CALL", "5"), false},
      {"fbb", {"--fbb", VXQTH_BINARY, "5", "N0CALL-1", "0", "0", "9", "k1abc"}, "", 0, "\r" + listing("K1ABC") + credit,
       request_line("qth", "N0CALL", "5") + "K1ABC qth found\n", false},
      // A find's status is its answer's, known only when vxqth ends; a host
      // that hands the user all of our output reads none of it.
      {"request, find, under URONode", {VXQTH_BINARY, "5", "N0CALL", "find", "k1ab?"}, "", 0,
       "\r" + listing("K1ABC") + credit, request_line("find", "N0CALL", "5") + "k1ab? find 1 matched\n", true},
      {"request, find matching nothing, under URONode", {VXQTH_BINARY, "5", "N0CALL", "find", "N9ZZ?"}, "", 0,
       "\rno call matches N9ZZ?\r", request_line("find", "N0CALL", "5") + "N9ZZ? find 0 matched\n", true},
  };
  std::vector<std::unique_ptr<ScratchDir>> dirs;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    dirs.emplace_back(new ScratchDir(false));
    const ScratchDir &dir = *dirs.back();
    set_up(dir);
    std::vector<std::string> args = {"--dir", dir.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    program_options o;
    o.input = c.input;
    o.err_on_out = c.one_stream;
    int host_pipe[2];
    ASSERT_EQ(pipe2(host_pipe, O_CLOEXEC), 0);
    o.host_fd = host_pipe[1];
    started_program h = start_vxhost(args, dir.path(), o);
    close(host_pipe[1]);
    std::string out_pipe = pipe_name(h.out), err_pipe = pipe_name(h.err), host_pipe_name = pipe_name(host_pipe[0]);
    program_result r = collect_program(h);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(mask_times(r.out), c.out);
    EXPECT_EQ(r.err, "");
    // The host has its pipes back, and vxhost's status, while vxqth still
    // waits (below); how soon is handback_bench's to measure.
    EXPECT_EQ(mask_times(dir.read("port5vx.log")), c.log);
    // The program goes on in a session of its own, holding nothing of the
    // host's: a hang-up of the host's process group or terminal misses it.
    std::vector<pid_t> waiting = programs_in(dir.path());
    ASSERT_EQ(waiting.size(), 1u) << "vxqth is not in its closing wait";
    EXPECT_EQ(getsid(waiting[0]), waiting[0]);
    EXPECT_NE(getpgid(waiting[0]), getpgid(0));
    for (const std::string &fd : descriptors_of(waiting[0])) {
      EXPECT_NE(fd, out_pipe);
      EXPECT_NE(fd, err_pipe);
      EXPECT_NE(fd, host_pipe_name) << "a descriptor of the host's was held through the wait";
    }
    close(host_pipe[0]);
  }
  // Each is gone once its wait is over.
  double start = now_seconds();
  for (const auto &dir : dirs) {
    while (!programs_in(dir->path()).empty() && now_seconds() - start < 10) usleep(20000);
    EXPECT_TRUE(programs_in(dir->path()).empty());
  }
}

// With nothing to answer from (no configuration, no directory file) the
// user hears so in every mode; whoever runs the host hears why, where
// vxhost's own messages go. A node's command gets vxqth's status; a session
// whose user was told is no failure (a socket unit's service would be
// kept among the failed units, as every one was before the first refresh).
TEST(Vxhost, ALookupThatCannotBeMadeIsSaid) {
  ScratchDir no_config(false), no_directory(false);
  no_directory.write("vxcfg.bin", config_bytes(0, 0, "", no_directory.file("missing.dat"), no_directory.path() + "/"));
  const std::string not_available = "QTH lookups are not available now.\r\n";
  // The program's console says why, and then vxhost that nothing came.
  const std::string config_reason = "gave no answer (status 1)\n";
  const std::string directory_reason = "gave no answer (status 1); its log and the system log tell why\n";
  struct {
    const char *name;
    const ScratchDir *dir;
    std::vector<std::string> args;  // after --eol crlf --dir DIR
    std::string input;
    int status;
    std::string out, reason;
  } cases[] = {
      {"request, no configuration", &no_config, {VXQTH_BINARY, "1", "N0CALL", "qth", "w1xz"}, "", 1, not_available,
       config_reason},
      {"request, no directory", &no_directory, {VXQTH_BINARY, "1", "N0CALL", "qth", "w1xz"}, "", 1, not_available,
       directory_reason},
      {"session, no configuration", &no_config, {"--session", VXQTH_BINARY, "1"}, "n0call\r\nqth w1xz\r\n", 0,
       with_eol(prompt, "\r\n") + not_available, config_reason},
      {"session, no directory", &no_directory, {"--session", VXQTH_BINARY, "1", "N0CALL"}, "qth w1xz\r\n", 0,
       with_eol(prompt, "\r\n") + not_available, directory_reason},
      // FBB's console is no one's: its first line is the reason.
      {"fbb, no configuration", &no_config, {"--fbb", VXQTH_BINARY, "1", "N0CALL-1", "0", "0", "9", "w1xz"}, "", 0,
       not_available, "gave no answer (status 1): VX QTH config file VXCFG.BIN open failed!\n"},
      {"fbb, no directory", &no_directory, {"--fbb", VXQTH_BINARY, "1", "N0CALL-1", "0", "0", "9", "w1xz"}, "", 0,
       not_available, directory_reason},
      // time needs no directory: answered.
      {"request, time without a directory", &no_directory, {VXQTH_BINARY, "1", "N0CALL", "time"}, "", 0,
       "@TIME@\r\n", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--eol", "crlf", "--dir", c.dir->path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    program_options o;
    o.input = c.input;
    program_result r = run_vxhost(args, c.dir->path(), o);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(mask_times(r.out), c.out);
    if (c.reason.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      bool passed = c.dir == &no_config && c.args[0] != "--fbb";
      std::string console = passed ? "VX QTH config file VXCFG.BIN open failed!\n" : "";
      EXPECT_EQ(r.err, console + "vxhost: " + std::string(VXQTH_BINARY) + " " + c.reason);
    }
    // Standard error the user's stream too: the user's text alone reaches it.
    o.err_on_out = true;
    r = run_vxhost(args, c.dir->path(), o);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(mask_times(r.out), c.out);
  }
  EXPECT_NE(no_directory.read("port1vx.log").find("CD Rom data file open failed!\n"), std::string::npos);
}

}  // namespace
