// How soon each of vxhost's modes hands the user back: from the start of
// a request to the moment the host has its user again (standard output at
// its end and vxhost gone), with vxqth's two-second closing wait still to
// run. The goal is under 0.2 s in every mode.
//
//   build/bench/handback_bench [RUNS]
//
// Each mode runs RUNS times (default 20) on a small directory made in a
// temporary folder (removed at the end): a node's command (request mode,
// qth and time), a session on a pipe, a session on a socket (the
// connection's clean close included), and FBB's PG hook. Prints the
// median and the slowest run of each, and exits 1 when a slowest run
// misses the goal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/scratch_dir.h"

namespace {

const double GOAL_SECONDS = 0.2;

double now_seconds() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

struct mode {
  const char *name;
  std::vector<std::string> args;  // after vxhost --dir DIR
  std::string input;
  bool socket;  // the user's stream is a socket, as under inetd
};

// One run: seconds from the start to the user's stream at its end and
// vxhost gone, or -1 when it failed.
double one_run(const std::string &dir, const mode &m, std::string *answer) {
  int user[2];
  if (m.socket ? socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, user) != 0 : pipe2(user, O_CLOEXEC) != 0)
    return -1;
  int in[2];
  if (!m.socket && pipe2(in, O_CLOEXEC) != 0) return -1;
  std::vector<std::string> strings = {"vxhost", "--dir", dir};
  strings.insert(strings.end(), m.args.begin(), m.args.end());
  std::vector<char *> argv;
  for (std::string &s : strings) argv.push_back(&s[0]);
  argv.push_back(nullptr);
  double start = now_seconds();
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(m.socket ? user[1] : in[0], 0);
    dup2(user[1], 1);
    dup2(null_fd, 2);
    execv(VXHOST_BINARY, argv.data());
    _exit(127);
  }
  close(user[1]);
  int to_user = m.socket ? user[0] : in[1];
  if (!m.input.empty() && write(to_user, m.input.data(), m.input.size()) != (ssize_t)m.input.size()) return -1;
  if (!m.socket) {
    close(in[0]);
    close(in[1]);
  }
  char buf[4096];
  ssize_t n;
  answer->clear();
  while ((n = read(user[0], buf, sizeof buf)) > 0) answer->append(buf, (size_t)n);
  // A user closes once the connection has ended, as telnet does.
  close(user[0]);
  int status;
  waitpid(pid, &status, 0);
  double took = now_seconds() - start;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took : -1;
}

}  // namespace

int main(int argc, char **argv) {
  int runs = argc > 1 ? atoi(argv[1]) : 20;
  if (runs < 1) runs = 1;
  char folder[] = "/tmp/handback_bench.XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  std::string dir = folder;
  std::string make = std::string(MAKE_DIRECTORY_BINARY) + " " + dir + " 100000 10 >/dev/null";
  std::string configure = "cd " + dir + " && " + VXCFG_BINARY + " write --echo off --data calls.dat --log-prefix " +
                          dir + "/ >/dev/null";
  if (system(make.c_str()) != 0 || system(configure.c_str()) != 0) {
    fprintf(stderr, "handback_bench: cannot make the directory in %s\n", folder);
    return 1;
  }
  // A call the directory holds.
  std::string call = "W1XZ";
  FILE *queries = fopen((dir + "/queries.txt").c_str(), "r");
  char line[64];
  if (queries != nullptr && fgets(line, sizeof line, queries) != nullptr) call = std::string(line, strcspn(line, "\r\n"));
  if (queries != nullptr) fclose(queries);

  const mode modes[] = {
      {"request, qth", {VXQTH_BINARY, "1", "N0CALL", "qth", call}, "", false},
      {"request, time", {VXQTH_BINARY, "1", "N0CALL", "time"}, "", false},
      {"session on a pipe", {"--session", VXQTH_BINARY, "2"}, "n0call\rqth " + call + "\r", false},
      {"session on a socket", {"--eol", "crlf", "--session", VXQTH_BINARY, "3"}, "n0call\r\nqth " + call + "\r\n", true},
      {"fbb", {"--eol", "lf", "--fbb", VXQTH_BINARY, "4", "N0CALL-1", "0", "0", "1", call}, "", false},
  };
  int missed = 0;
  printf("%-22s %10s %10s   (%d runs each, goal under %.1f s)\n", "mode", "median s", "slowest s", runs, GOAL_SECONDS);
  for (const mode &m : modes) {
    std::vector<double> times;
    std::string answer;
    for (int i = 0; i < runs; i++) {
      double t = one_run(dir, m, &answer);
      if (t < 0 || answer.empty()) {
        fprintf(stderr, "handback_bench: %s failed\n", m.name);
        missed = 1;
        break;
      }
      times.push_back(t);
    }
    if (times.empty()) continue;
    std::sort(times.begin(), times.end());
    double slowest = times.back();
    printf("%-22s %10.4f %10.4f%s\n", m.name, times[times.size() / 2], slowest, slowest < GOAL_SECONDS ? "" : "  MISSED");
    if (slowest >= GOAL_SECONDS) missed = 1;
  }
  // The waits still running end within two seconds; then the folder goes.
  sleep(3);
  if (!remove_tree(folder)) {
    fprintf(stderr, "handback_bench: cannot remove %s\n", folder);
    return 1;
  }
  return missed;
}
