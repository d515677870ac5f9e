// vxhost on the real binaries: the answer it passes on, and an exit status
// that does not claim success when its standard output failed and the user
// never got the answer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "testing/scratch_dir.h"

namespace {

struct hosted {
  pid_t pid = -1;
  int out = -1;  // our end of vxhost's standard output, or -1
};

// Starts vxhost for a "time" request in `dir`; its standard output is a
// pipe, whose reading end is closed at once when `hang_up`.
hosted start_vxhost(const ScratchDir &dir, bool hang_up) {
  hosted h;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return h;
  std::string err = dir.file(hang_up ? "hung_up.err" : "read.err");
  h.pid = fork();
  if (h.pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out[1], 1);
    dup2(e, 2);
    execl(VXHOST_BINARY, VXHOST_BINARY, VXQTH_BINARY, "1", "N0CALL", "time", (char *)nullptr);
    _exit(127);
  }
  close(out[1]);
  if (hang_up) {
    close(out[0]);
  } else {
    h.out = out[0];
  }
  return h;
}

int finish(hosted &h, std::string *text) {
  char buf[256];
  ssize_t n;
  while (h.out >= 0 && (n = read(h.out, buf, sizeof buf)) > 0) text->append(buf, (size_t)n);
  if (h.out >= 0) close(h.out);
  int status = 0;
  waitpid(h.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Vxhost, ExitsWithTheProgramsStatusOnlyWhenTheAnswerWasPassedOn) {
  ScratchDir dir(false);
  dir.write("vxcfg.bin", std::string(170, '\0'));
  // Both wait two seconds: side by side.
  hosted reading = start_vxhost(dir, false);
  hosted hung_up = start_vxhost(dir, true);
  std::string answer, nothing;
  EXPECT_EQ(finish(reading, &answer), 0);
  EXPECT_EQ(answer.size(), 25u) << answer;  // the time text and a carriage return
  EXPECT_EQ(answer.back(), '\r');
  EXPECT_EQ(finish(hung_up, &nothing), 1);
  EXPECT_NE(dir.read("hung_up.err").find("standard output closed"), std::string::npos) << dir.read("hung_up.err");
  EXPECT_EQ(dir.read("read.err"), "");
}

}  // namespace
