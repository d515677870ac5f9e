// The test support itself, where a fault would hide others: a scratch
// tree removed without following its links, and a run's descriptors and
// end reported as the program left them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testing/run_program.h"
#include "testing/scratch_dir.h"

TEST(ScratchTree, RemovedWholeWithoutFollowingItsLinks) {
  ScratchDir outside(false);
  outside.write("kept", "kept");
  std::string tree;
  {
    ScratchDir dir(false);
    tree = dir.path();
    ASSERT_EQ(mkdir(dir.file("a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("a/b").c_str(), 0755), 0);
    dir.write("a/b/file", "x");
    ASSERT_EQ(mkdir(dir.file("a/shut").c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir.file("a/b").c_str(), 0555), 0);  // read-only, not empty
    ASSERT_EQ(chmod(dir.file("a/shut").c_str(), 0), 0);
    ASSERT_EQ(symlink("nothing-here", dir.file("dangling").c_str()), 0);
    ASSERT_EQ(symlink(outside.path().c_str(), dir.file("a/to-outside").c_str()), 0);
    ASSERT_EQ(symlink(outside.file("kept").c_str(), dir.file("to-file").c_str()), 0);
  }
  struct stat st;
  EXPECT_NE(lstat(tree.c_str(), &st), 0) << tree << " is still there";
  EXPECT_EQ(outside.read("kept"), "kept");
  EXPECT_EQ(outside.names(), std::vector<std::string>{"kept"});
  EXPECT_EQ(remove_tree(tree), 1);  // nothing there is nothing left
}

TEST(RunProgram, EndReportedOneWay) {
  const struct {
    const char *script;
    int status, signal;
  } cases[] = {
      {"exit 0", 0, 0},
      {"exit 3", 3, 0},
      {"kill -KILL $$", -1, SIGKILL},
      {"kill -SEGV $$", -1, SIGSEGV},
  };
  for (const auto &c : cases) {
    program_options o;
    o.port_pipe = false;
    program_result r = run_program("/bin/sh", {"-c", c.script}, "", o);
    EXPECT_EQ(r.status, c.status) << c.script;
    EXPECT_EQ(r.signal, c.signal) << c.script;
  }
}

// Each stream in its place: standard input, output and error, the driver
// at fd 3, the host's descriptor at 9, and nothing else of the test's.
TEST(RunProgram, DescriptorsInTheirPlaces) {
  ScratchDir dir(false);
  int host[2];
  ASSERT_EQ(pipe2(host, O_CLOEXEC), 0);
  int stray = open("/dev/null", O_RDONLY);  // not close-on-exec: must not reach the program
  ASSERT_GE(stray, 0);
  program_options o;
  o.input = "typed\n";
  o.host_fd = host[1];
  // The shell lists its own descriptors from a subshell, with no pipeline:
  // while a pipeline is being set up the shell holds its pipe's ends too.
  const char *script = "cat; pwd; echo err >&2; printf port >&3; printf host >&9; (cd /proc/$$/fd && echo * >&2)";
  program_result r = run_program("/bin/sh", {"-c", script}, dir.path(), o);
  close(host[1]);
  close(stray);
  char got[16] = {};
  EXPECT_EQ(read(host[0], got, sizeof got), 4);
  close(host[0]);
  EXPECT_STREQ(got, "host");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "typed\n" + dir.path() + "\n");
  EXPECT_EQ(r.port_raw, "port");
  EXPECT_EQ(r.err, "err\n0 1 2 3 9\n");

  o.err_on_out = true;
  o.host_fd = -1;
  o.port_pipe = false;
  r = run_program("/bin/sh", {"-c", "cat; echo err >&2; (cd /proc/$$/fd && echo *)"}, dir.path(), o);
  EXPECT_EQ(r.out, "typed\nerr\n0 1 2\n");
  EXPECT_EQ(r.err, "");
}

// A program silent for longer than the runner waits on a pipe nobody holds
// (a debootstrap before its last line) is read to its end, not cut off
// by SIGPIPE; and one that ends without reading what it was given (a host
// turning a user away) is no fault of the test's, and kills no test.
TEST(RunProgram, SilenceAndUnreadInputAreTheProgramsOwn) {
  program_options o;
  o.port_pipe = false;
  program_result r = run_program("/bin/sh", {"-c", "sleep 31; echo done"}, "", o);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "done\n");

  // More than the pipe holds, so that the program is surely gone before
  // the last of it is written.
  o.input = std::string(256 * 1024, 'x');
  r = run_program("/bin/true", {}, "", o);
  EXPECT_EQ(r.status, 0);
}
