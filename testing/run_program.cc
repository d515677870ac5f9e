#include "testing/run_program.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <atomic>
#include <fstream>
#include <sstream>

std::vector<port_record> program_result::records() const {
  std::vector<port_record> found;
  for (size_t i = 0; i + 4 <= port_raw.size(); i += 4) {
    const unsigned char *r = (const unsigned char *)port_raw.data() + i;
    found.push_back({(unsigned)(r[0] | r[1] << 8), (unsigned)(r[2] | r[3] << 8)});
  }
  return found;
}

std::string program_result::transmitted() const {
  std::string text;
  for (const port_record &r : records())
    if ((r.ax >> 8) == 0x01) text += (char)(r.ax & 0xFF);
  return text;
}

std::string program_result::record_text() const {
  std::string text;
  char line[64];
  for (const port_record &r : records()) {
    if ((r.ax >> 8) == 0x01) snprintf(line, sizeof line, "tx %04x %02x\n", r.dx, r.ax & 0xFF);
    else if (r.ax == 0x0500) snprintf(line, sizeof line, "pre %04x\n", r.dx);
    else if (r.ax == 0x0600) snprintf(line, sizeof line, "post %04x\n", r.dx);
    else snprintf(line, sizeof line, "ax=%04x dx=%04x\n", r.ax, r.dx);
    text += line;
  }
  return text;
}

static std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Fills the pipe through its write end until it takes no more.
static size_t fill_pipe(int fd) {
  fcntl(fd, F_SETPIPE_SZ, 4096);
  int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  char filler[512];
  for (size_t i = 0; i < sizeof filler; i++) filler[i] = 'F';
  size_t total = 0;
  for (;;) {
    ssize_t n = write(fd, filler, sizeof filler);
    if (n > 0) total += (size_t)n;
    else if (n < 0 && errno == EINTR) continue;
    else break;
  }
  fcntl(fd, F_SETFL, flags);
  return total;
}

started_program start_program(const std::string &binary, const std::vector<std::string> &args,
                              const std::string &dir, const program_options &options) {
  // Names of their own, so runs in one directory do not share them.
  static std::atomic<int> runs{0};
  std::string tag = std::to_string(getpid()) + "-" + std::to_string(runs++);
  started_program run;
  run.out_path = dir + "/.stdout-" + tag;
  run.err_path = dir + "/.stderr-" + tag;
  run.in_path = dir + "/.stdin-" + tag;
  {
    std::ofstream in(run.in_path, std::ios::binary);
    in << options.input;
  }
  // Close-on-exec, so no other run inherits this run's pipe.
  int port[2] = {-1, -1};
  if (options.port_pipe && pipe2(port, O_CLOEXEC) != 0) return run;
  if (options.port_pipe && options.fill_port_pipe) run.filler = fill_pipe(port[1]);
  if (options.port_pipe && options.port_nonblocking) fcntl(port[1], F_SETFL, O_NONBLOCK);

  // Everything the child needs is made before the fork.
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(binary.c_str()));
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);

  pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int in = open(run.in_path.c_str(), O_RDONLY);
    int out = open(run.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(run.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (options.port_pipe) {
      if (port[1] == 3) fcntl(3, F_SETFD, 0);
      else dup2(port[1], 3);
    } else {
      close(3);
    }
    close_range(4, ~0u, 0);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  run.pid = child;
  if (options.port_pipe) {
    close(port[1]);
    if (options.close_port_early) {
      close(port[0]);
    } else {
      run.port = port[0];
    }
  }
  return run;
}

std::vector<program_result> collect_programs(std::vector<started_program> &runs) {
  std::vector<program_result> results(runs.size());
  for (;;) {
    std::vector<struct pollfd> fds;
    std::vector<size_t> which;
    for (size_t i = 0; i < runs.size(); i++) {
      if (runs[i].port < 0) continue;
      fds.push_back({runs[i].port, POLLIN, 0});
      which.push_back(i);
    }
    if (fds.empty()) break;
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (size_t k = 0; k < fds.size(); k++) {
      if (fds[k].revents == 0) continue;
      started_program &run = runs[which[k]];
      char buf[4096];
      ssize_t n = read(run.port, buf, sizeof buf);
      if (n > 0) {
        results[which[k]].port_raw.append(buf, (size_t)n);
      } else if (n == 0 || errno != EINTR) {
        close(run.port);
        run.port = -1;
      }
    }
  }
  for (size_t i = 0; i < runs.size(); i++) {
    started_program &run = runs[i];
    program_result &result = results[i];
    result.port_raw.erase(0, run.filler);
    if (run.pid > 0) {
      int status = 0;
      while (waitpid(run.pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    }
    result.out = slurp(run.out_path);
    result.err = slurp(run.err_path);
    unlink(run.out_path.c_str());
    unlink(run.err_path.c_str());
    unlink(run.in_path.c_str());
  }
  return results;
}

static std::string proc_text(pid_t pid, const char *what) {
  return slurp("/proc/" + std::to_string(pid) + "/" + what);
}

std::string wait_until_asleep(const started_program &run, const std::string &where) {
  // Bounded so that a run that never sleeps cannot hang the test: 30 s.
  for (int tries = 0; tries < 6000; tries++) {
    std::string stat = proc_text(run.pid, "stat");
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat.size()) return "";
    char state = stat[paren + 2];
    if (state == 'Z' || state == 'X') return "";
    if (state == 'S') {
      std::string wchan = proc_text(run.pid, "wchan");
      if (wchan.empty() || wchan == "0") return "";
      if (wchan.find(where) != std::string::npos) return wchan;
    }
    struct timespec pause = {0, 5000000};
    nanosleep(&pause, nullptr);
  }
  return "";
}

program_result run_program(const std::string &binary, const std::vector<std::string> &args,
                           const std::string &dir, const program_options &options) {
  std::vector<started_program> runs = {start_program(binary, args, dir, options)};
  return collect_programs(runs)[0];
}

std::vector<program_result> run_programs(const std::string &binary, const std::vector<program_call> &calls) {
  std::vector<started_program> runs;
  for (const program_call &call : calls) runs.push_back(start_program(binary, call.args, call.dir, call.options));
  return collect_programs(runs);
}
