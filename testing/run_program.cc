/*
 * Starts programs in forked children with descriptors, signals and environment set as asked, and
 * gathers what they write and how they end. start_program makes the pipes, forks, feeds standard
 * input and hands back the parent's ends in a started_program. collect_programs polls the ends of
 * all its runs together until each is closed, and only then reaps the children. In between,
 * program_running and wait_until_asleep look at a child without reaping it. run_program and
 * run_programs do both steps in one call, and the program_result methods decode the bytes from the
 * driver pipe.
 */
#include "testing/run_program.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "testing/scratch_dir.h"

std::vector<port_record> program_result::records() const {
  std::vector<port_record> found;
  // Four bytes a record, AX then DX, low byte first: 41 01 03 00 gives ax 0141h and dx 3. One to
  // three bytes left over at the end are ignored.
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
    // AX 0141h with DX 1 gives 'tx 0001 41', both in hex. The two forms below match the whole of
    // AX, so 0501h falls through to the last.
    if ((r.ax >> 8) == 0x01) snprintf(line, sizeof line, "tx %04x %02x\n", r.dx, r.ax & 0xFF);
    else if (r.ax == 0x0500) snprintf(line, sizeof line, "pre %04x\n", r.dx);
    else if (r.ax == 0x0600) snprintf(line, sizeof line, "post %04x\n", r.dx);
    else snprintf(line, sizeof line, "ax=%04x dx=%04x\n", r.ax, r.dx);
    text += line;
  }
  return text;
}

double now_seconds() {
  struct timespec t;
  // The monotonic clock does not jump when the system time is set; its readings mean something
  // only as differences.
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

// Fills the pipe through its write end until it takes no more.
static size_t fill_pipe(int fd) {
  // A small pipe fills quickly. Should this fail, the loop below still fills whatever size the
  // pipe has.
  fcntl(fd, F_SETPIPE_SZ, 4096);
  int flags = fcntl(fd, F_GETFL);
  // Nobody reads yet, so a blocking write to the full pipe would never return; this way it fails
  // and ends the loop.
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
  // The flag belongs to the open pipe, not to this descriptor, so the child would inherit it and
  // its first write would fail instead of blocking.
  fcntl(fd, F_SETFL, flags);
  return total;
}

static void close_pair(int pair[2]) {
  for (int i = 0; i < 2; i++)
    if (pair[i] >= 0) close(pair[i]);
}

// In the child: everything it is handed, then the program. Only calls that
// are safe after a fork, but for the test's own before_exec.
static void start_child(const char *binary, char *const argv[], const std::string &dir, const program_options &o,
                        int in[2], int out[2], int err[2], int port[2]) {
  // Set-up failures end with 126 and a failed execve with 127, as in a shell. _exit keeps the
  // child from running the test's exit handlers or flushing its copied buffers.
  if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
  int stdin_fd = in[0], stdout_fd = out[1], stderr_fd = o.err_on_out ? out[1] : err[1];
  if (!o.output_file.empty()) {
    // One append-mode file serves both streams, so neither overwrites the other or what an earlier
    // run left.
    stdout_fd = stderr_fd = open(o.output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    stdin_fd = open(o.input_file.empty() ? "/dev/null" : o.input_file.c_str(), O_RDONLY);
    if (stdout_fd < 0 || stdin_fd < 0) _exit(126);
  }
  // Above 9, so that none of them is in the way of another's place.
  int moved[5] = {fcntl(stdin_fd, F_DUPFD, 10), fcntl(stdout_fd, F_DUPFD, 10), fcntl(stderr_fd, F_DUPFD, 10),
                  port[1] >= 0 ? fcntl(port[1], F_DUPFD, 10) : -1, o.host_fd >= 0 ? fcntl(o.host_fd, F_DUPFD, 10) : -1};
  // The final number for each entry of `moved`. Placing them directly could overwrite a source
  // still needed, say if the output pipe's end were already 0. The copies made by dup2 are not
  // close-on-exec, so they survive execve.
  const int place[5] = {0, 1, 2, 3, 9};
  for (int i = 0; i < 5; i++)
    if (moved[i] >= 0 && dup2(moved[i], place[i]) < 0) _exit(126);
  if (port[1] < 0) close(3);
  close_range(4, 8, 0);
  // The copies made above sit at 10 and up, so this must follow the dup2 loop. Without a host
  // descriptor, 9 is closed as well.
  close_range(o.host_fd >= 0 ? 10 : 9, ~0u, 0);
  if (o.new_session) setsid();
  // Ignored signals and the blocked mask both survive execve, which is how the program comes to
  // start with them.
  if (o.ignore_sigchld) signal(SIGCHLD, SIG_IGN);
  if (o.ignore_sigpipe) signal(SIGPIPE, SIG_IGN);
  if (o.block_signals) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    sigaddset(&set, SIGPIPE);
    sigprocmask(SIG_BLOCK, &set, nullptr);
  }
  if (o.before_exec) o.before_exec();
  char *no_environment[] = {nullptr};
  execve(binary, argv, o.empty_environment ? no_environment : environ);
  // Descriptor 2 is the output file here. A run on pipes shows a failed execve by its status of
  // 127 alone.
  if (!o.output_file.empty()) dprintf(2, "cannot run %s: %s\n", binary, strerror(errno));
  _exit(127);
}

// Writes what the user typed into the program's standard input. A program
// may end without reading it (vxhost telling a user that lookups are busy):
// on a busy machine it can be gone before the test has written, so the
// write's SIGPIPE is held off and taken back, and a closed pipe is no fault.
static void write_input(int fd, const std::string &input, const std::string &binary) {
  sigset_t pipe_signal, before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  bool was_pending = false;
  sigset_t pending;
  // Remembers a SIGPIPE that was waiting before the write, so that it is not swallowed below as if
  // this write had caused it.
  if (sigpending(&pending) == 0) was_pending = sigismember(&pending, SIGPIPE);
  size_t done = 0;
  int error = 0;
  while (done < input.size()) {
    // A write may take only part of the input; `done` moves on by what was taken, and an
    // interrupted write is tried again.
    ssize_t n = write(fd, input.data() + done, input.size() - done);
    if (n > 0) {
      done += (size_t)n;
    } else if (n < 0 && errno != EINTR) {
      error = errno;
      break;
    }
  }
  if (error == EPIPE && !was_pending) {
    struct timespec none = {0, 0};
    // Takes the pending signal without waiting. Left there, it would be delivered, and by default
    // kill the test, as soon as the mask is restored.
    sigtimedwait(&pipe_signal, nullptr, &none);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (error != 0 && error != EPIPE)
    ADD_FAILURE() << "standard input of " << binary << ": " << strerror(error);
}

started_program start_program(const std::string &binary, const std::vector<std::string> &args,
                              const std::string &dir, const program_options &options) {
  started_program run;
  // Close-on-exec, so no other run inherits this run's pipes.
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1}, port[2] = {-1, -1};
  bool piped = options.output_file.empty();
  if ((piped && (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)) ||
      (options.port_pipe && pipe2(port, O_CLOEXEC) != 0)) {
    ADD_FAILURE() << "no pipes for " << binary << ": " << strerror(errno);
    close_pair(in), close_pair(out), close_pair(err), close_pair(port);
    // This run has pid -1 and no descriptors, which collect_programs passes over, leaving the
    // result at its defaults.
    return run;
  }
  if (options.port_pipe && options.fill_port_pipe) run.filler = fill_pipe(port[1]);
  // Comes after fill_pipe, which puts the old flags back and would undo it.
  if (options.port_pipe && options.port_nonblocking) fcntl(port[1], F_SETFL, O_NONBLOCK);

  // Everything the child needs is made before the fork.
  std::string name = options.program_name.empty() ? binary : options.program_name;
  // The pointers lead into `name` and `args`, which must stay unchanged until the fork.
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(name.c_str()));
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);

  run.start = now_seconds();
  pid_t child = fork();
  if (child == 0) start_child(binary.c_str(), argv.data(), dir, options, in, out, err, port);
  if (child < 0) ADD_FAILURE() << "cannot start " << binary << ": " << strerror(errno);
  run.pid = child;
  if (piped) {
    // The parent must drop the child's ends: while it held a write end itself, its reads would
    // never reach end of file. With the read end of input gone, writing to a program that has
    // ended fails instead of blocking on a full pipe.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (!options.input.empty()) write_input(in[1], options.input, binary);
    if (options.keep_input_open) {
      run.in = in[1];
    } else {
      // Closing gives the program its end of input.
      close(in[1]);
    }
    run.out = out[0];
    run.err = err[0];
  }
  if (options.port_pipe) {
    close(port[1]);
    if (options.close_port_early) {
      // With no reader left, the program's writes to the driver get SIGPIPE, or EPIPE where that
      // is ignored.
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
    // Built anew each round from the descriptors still open; the five vectors run in parallel, one
    // index for each pipe.
    std::vector<struct pollfd> fds;
    std::vector<int *> held;             // the run's descriptor, set to -1 when closed
    std::vector<std::string *> text;
    std::vector<double *> closed;        // when it closed, for output and error
    std::vector<const started_program *> owner;
    for (size_t i = 0; i < runs.size(); i++) {
      started_program &run = runs[i];
      program_result &result = results[i];
      int *ends[3] = {&run.port, &run.out, &run.err};
      std::string *into[3] = {&result.port_raw, &result.out, &result.err};
      double *when[3] = {nullptr, &result.out_closed, &result.err_closed};
      for (int k = 0; k < 3; k++) {
        if (*ends[k] < 0) continue;
        fds.push_back({*ends[k], POLLIN, 0});
        held.push_back(ends[k]);
        text.push_back(into[k]);
        closed.push_back(when[k]);
        owner.push_back(&run);
      }
    }
    if (fds.empty()) break;
    int ready = poll(fds.data(), fds.size(), 30000);
    if (ready < 0 && errno == EINTR) continue;
    for (size_t k = 0; k < fds.size(); k++) {
      if (ready > 0 && fds[k].revents == 0) continue;
      // Silence alone closes no pipe while its run goes on: a program may
      // work for minutes before its last line (debootstrap does), and
      // closing our end would kill it of SIGPIPE when it writes. Only a
      // pipe its ended run left to another process is given up on.
      if (ready == 0 && owner[k]->pid > 0 && program_running(*owner[k])) continue;
      // Stays -1 when poll timed out, so a pipe being given up on falls through to the closing
      // below without a read that could block.
      ssize_t n = -1;
      char buf[4096];
      if (ready > 0) n = read(fds[k].fd, buf, sizeof buf);
      if (n > 0) {
        text[k]->append(buf, (size_t)n);
        continue;
      }
      if (n < 0 && ready > 0 && errno == EINTR) continue;
      // Reached at end of file, on an error, or when a silent pipe is given up on. The driver pipe
      // has no time to record.
      if (closed[k] != nullptr) *closed[k] = now_seconds() - owner[k]->start;
      close(fds[k].fd);
      *held[k] = -1;
    }
  }
  // Waiting only after the pipes are closed avoids a deadlock with a child blocked on a full pipe.
  for (size_t i = 0; i < runs.size(); i++) {
    started_program &run = runs[i];
    program_result &result = results[i];
    // The host's filler was read first, so it is cut from the front; if less than that was read,
    // erase removes what there is.
    result.port_raw.erase(0, run.filler);
    if (run.pid > 0) {
      int status = 0;
      pid_t waited;
      while ((waited = waitpid(run.pid, &status, 0)) < 0 && errno == EINTR) {
      }
      result.exited = now_seconds() - run.start;
      // If the wait itself fails, status stays -1 and signal 0.
      if (waited == run.pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
      if (waited == run.pid && WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    }
    // Closed only after the wait, so a run with its input kept open must be one that ends without
    // seeing end of input.
    if (run.in >= 0) close(run.in);
    run.in = -1;
  }
  return results;
}

program_result collect_program(started_program &run) {
  std::vector<started_program> runs = {run};
  program_result result = collect_programs(runs)[0];
  // The work was done on a copy; copying back gives the caller the descriptors now marked -1.
  run = runs[0];
  return result;
}

bool program_running(const started_program &run) {
  siginfo_t info = {};
  // WNOWAIT leaves an ended child to be reaped later by collect_programs. With WNOHANG a child
  // still running gives success and a zero si_pid; one already reaped gives an error, and so
  // false.
  if (waitid(P_PID, (id_t)run.pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  return info.si_pid == 0;
}

static std::string proc_text(pid_t pid, const char *what) {
  return read_file("/proc/" + std::to_string(pid) + "/" + what);
}

std::string wait_until_asleep(const started_program &run, const std::string &where) {
  // Bounded so that a run that never sleeps cannot hang the test: 30 s.
  for (int tries = 0; tries < 6000; tries++) {
    std::string stat = proc_text(run.pid, "stat");
    // The program's name stands in parentheses and may itself hold spaces or a ')', so the last
    // one is sought; the state letter is two places on: 'S' in '12 (a) b) S 1'.
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat.size()) return "";
    char state = stat[paren + 2];
    if (state == 'Z' || state == 'X') return "";
    if (state == 'S') {
      std::string wchan = proc_text(run.pid, "wchan");
      if (wchan.empty() || wchan == "0") return "";
      // An empty `where` is found in any name. A run asleep somewhere else is looked at again
      // after the pause.
      if (wchan.find(where) != std::string::npos) return wchan;
    }
    struct timespec pause = {0, 5000000};
    nanosleep(&pause, nullptr);
  }
  return "";
}

program_result run_program(const std::string &binary, const std::vector<std::string> &args,
                           const std::string &dir, const program_options &options) {
  started_program run = start_program(binary, args, dir, options);
  return collect_program(run);
}

std::vector<program_result> run_programs(const std::string &binary, const std::vector<program_call> &calls) {
  std::vector<started_program> runs;
  // Every run is started before any is collected, so they overlap. Input is written during the
  // start, so a program slow to read a large one holds up those after it.
  for (const program_call &call : calls) runs.push_back(start_program(binary, call.args, call.dir, call.options));
  return collect_programs(runs);
}
