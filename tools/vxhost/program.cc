// The program runs in a session of its own with its standard input on
// /dev/null and its console on a pipe of ours, so that it holds none of
// the user's descriptors and nothing the host does to our process group,
// session or terminal once we are gone cuts its closing wait and its log
// short. Its driver closes when its answer is whole, before that wait: we
// hand the user back then, in every mode.
#include "tools/vxhost/program.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/port_driver_record.h"
#include "request/function_name.h"
#include "tools/vxhost/output.h"

enum { RELAY_BUFFER = 4096 };

static int open_null(void) { return open("/dev/null", O_RDWR | O_CLOEXEC); }

// Every descriptor above the driver's closes when the program starts. A
// host may hand us its own files and pipes without close-on-exec (URONode
// does): held on in the program through its closing wait, a pipe the host
// reads to its end would keep the user from the prompt until the program
// exits. close_range is the one call for it; where the kernel or an
// emulator lacks it, each open descriptor is marked by itself.
static void close_others_on_exec(void) {
  if (close_range(PORT_DRIVER_FD + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  DIR *fds = opendir("/proc/self/fd");
  if (fds != nullptr) {
    int own = dirfd(fds);
    struct dirent *e;
    while ((e = readdir(fds)) != nullptr) {
      int fd = atoi(e->d_name);
      if (fd > PORT_DRIVER_FD && fd != own) fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    closedir(fds);
    return;
  }
  struct rlimit limit;
  int top = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536 ? (int)limit.rlim_cur : 65536;
  for (int fd = PORT_DRIVER_FD + 1; fd < top; fd++) fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// In the new process: its descriptors, its session, then the program.
static void become_program(struct output *out, const char *path, char **argv, int driver, int console) {
  signal(SIGPIPE, SIG_DFL);
  // A terminal's hang-up reaches a session's members only through its
  // controlling terminal, which the new session has none of; the signal is
  // ignored as well for a host that sends it by other means.
  signal(SIGHUP, SIG_IGN);
  setsid();
  int report = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 10);
  if (report >= 0) out->report_fd = report;
  if (driver == PORT_DRIVER_FD)
    fcntl(PORT_DRIVER_FD, F_SETFD, 0);
  else
    dup2(driver, PORT_DRIVER_FD);
  int null_fd = open_null();
  if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
  dup2(console, STDOUT_FILENO);
  dup2(console, STDERR_FILENO);
  close_others_on_exec();
  execvp(path, argv);
  complain(out, "cannot run %s: %s", path, strerror(errno));
  _exit(127);
}

int start_program(const char *path, const struct request *q, int pass_console, int trace, struct output *out,
                  struct program *p) {
  char *argv[4 + SESSION_CALLS_MAX + 1];
  int n = 0;
  argv[n++] = (char *)path;
  argv[n++] = (char *)q->port;
  if (q->user != nullptr) argv[n++] = q->user;
  if (q->function != nullptr) argv[n++] = q->function;
  for (int i = 0; i < q->arg_count; i++) argv[n++] = q->args[i];
  argv[n] = nullptr;

  int driver[2], console[2];
  if (pipe2(driver, O_CLOEXEC) != 0) {
    complain(out, "pipe: %s", strerror(errno));
    return 0;
  }
  if (pipe2(console, O_CLOEXEC) != 0) {
    complain(out, "pipe: %s", strerror(errno));
    close(driver[0]);
    close(driver[1]);
    return 0;
  }
  fflush(stdout);
  pid_t pid = fork();
  if (pid < 0) complain(out, "fork: %s", strerror(errno));
  if (pid == 0) become_program(out, path, argv, driver[1], console[1]);
  close(driver[1]);
  close(console[1]);
  if (pid < 0) {
    close(driver[0]);
    close(console[0]);
    return 0;
  }
  // What the program writes on its console after we have gone is lost,
  // never waited for: our end does not block.
  fcntl(console[0], F_SETFL, O_NONBLOCK);
  p->out = out;
  p->pid = pid;
  p->driver = driver[0];
  p->console = console[0];
  p->pass_console = pass_console;
  p->trace = trace;
  p->console_line_used = 0;
  p->console_line[0] = '\0';
  p->console_line_done = 0;
  return 1;
}

static void trace_record(const unsigned char *r) {
  unsigned ax = port_record_ax(r);
  unsigned dx = port_record_dx(r);
  int port = dx >= 0x8000 ? (int)dx - 0x10000 : (int)dx;
  if (port_record_is_transmit(r)) {
    unsigned ch = ax & 0xFF;
    if (ch >= 0x20 && ch < 0x7F)
      fprintf(stderr, "vxhost: transmit port %d '%c' (%02Xh)\n", port, (int)ch, ch);
    else
      fprintf(stderr, "vxhost: transmit port %d %02Xh\n", port, ch);
  } else if (ax == PORT_AX_PRE_READ) {
    fprintf(stderr, "vxhost: before read, port %d\n", port);
  } else if (ax == PORT_AX_POST_READ) {
    fprintf(stderr, "vxhost: after read, port %d\n", port);
  } else {
    fprintf(stderr, "vxhost: unknown call AX=%04Xh DX=%04Xh\n", ax, dx);
  }
}

// Keeps the first line of the console, control bytes shown as '?'.
static void keep_console_line(struct program *p, const unsigned char *text, size_t size) {
  for (size_t i = 0; i < size && !p->console_line_done; i++) {
    unsigned char ch = text[i];
    if (ch == '\n' || ch == '\r') {
      p->console_line_done = p->console_line_used > 0;
      continue;
    }
    if (p->console_line_used >= CONSOLE_LINE_MAX) {
      p->console_line_done = 1;
      break;
    }
    p->console_line[p->console_line_used++] = ch < 0x20 || ch == 0x7F ? '?' : (char)ch;
    p->console_line[p->console_line_used] = '\0';
  }
}

const char *program_console_line(const struct program *p) { return p->console_line; }

// Takes what the console holds; returns 0 once it has ended (and is closed).
static int read_console(struct program *p) {
  if (p->console < 0) return 0;
  for (;;) {
    unsigned char buf[RELAY_BUFFER];
    ssize_t n = read(p->console, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return 1;
    if (n <= 0) break;
    keep_console_line(p, buf, (size_t)n);
    if (p->pass_console) write_all(STDERR_FILENO, buf, (size_t)n);
  }
  close(p->console);
  p->console = -1;
  return 0;
}

// Passes on the characters of the whole records in `buf`; returns how
// many bytes of it they took.
static size_t pass_records(const struct program *p, const unsigned char *buf, size_t have, size_t *transmitted) {
  unsigned char text[RELAY_BUFFER / PORT_RECORD_SIZE + 1];
  size_t text_used = 0;
  size_t i = 0;
  for (; i + PORT_RECORD_SIZE <= have; i += PORT_RECORD_SIZE) {
    if (p->trace) trace_record(buf + i);
    if (port_record_is_transmit(buf + i)) text[text_used++] = (unsigned char)(port_record_ax(buf + i) & 0xFF);
  }
  // A user who hung up still lets the program finish: keep draining.
  send_to_user(p->out, text, text_used);
  *transmitted += text_used;
  return i;
}

size_t relay(struct program *p) {
  unsigned char buf[RELAY_BUFFER + PORT_RECORD_SIZE];
  size_t kept = 0, transmitted = 0;
  for (;;) {
    struct pollfd ready[2] = {{p->driver, POLLIN, 0}, {p->console, POLLIN, 0}};
    int waiting = p->console >= 0 ? 2 : 1;
    if (poll(ready, (nfds_t)waiting, -1) < 0) {
      if (errno == EINTR) continue;
      complain(p->out, "poll: %s", strerror(errno));
      break;
    }
    if (waiting == 2 && ready[1].revents != 0) read_console(p);
    if (ready[0].revents == 0) continue;
    ssize_t n = read(p->driver, buf + kept, RELAY_BUFFER);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size_t have = kept + (size_t)n;
    size_t used = pass_records(p, buf, have, &transmitted);
    kept = have - used;
    memmove(buf, buf + used, kept);
  }
  if (kept > 0) complain(p->out, "the driver got %zu stray bytes at the end", kept);
  close(p->driver);
  p->driver = -1;
  return transmitted;
}

static int status_of(const struct program *p, int status, const char *path) {
  if (WIFSIGNALED(status)) {
    complain(p->out, "%s ended by signal %d", path, WTERMSIG(status));
    return 128 + WTERMSIG(status);
  }
  return WEXITSTATUS(status);
}

// The program's end, waited for.
static int wait_for(const struct program *p, const char *path) {
  int status;
  while (waitpid(p->pid, &status, 0) < 0) {
    if (errno == EINTR) continue;
    complain(p->out, "waitpid: %s", strerror(errno));
    return -1;
  }
  return status_of(p, status, path);
}

int program_outcome(struct program *p, const char *path, size_t transmitted, const char *function,
                    int status_wanted) {
  // A find's status is its answer's (1 when nothing matched), which only
  // its end tells: it is waited for through its closing wait.
  if (transmitted > 0 && status_wanted && answer_decides_status(function)) {
    if (read_console(p)) {
      close(p->console);
      p->console = -1;
    }
    return wait_for(p, path);
  }
  if (transmitted == 0) {
    // Nothing said: the program is ending, and what its console says of
    // why is read to its end.
    while (read_console(p)) {
      struct pollfd ready = {p->console, POLLIN, 0};
      if (poll(&ready, 1, -1) < 0 && errno != EINTR) break;
    }
    return wait_for(p, path);
  }
  // Its console is whole before its driver closes.
  if (read_console(p)) {
    close(p->console);
    p->console = -1;
  }
  int status;
  pid_t done;
  do done = waitpid(p->pid, &status, WNOHANG);
  while (done < 0 && errno == EINTR);
  if (done == p->pid) return status_of(p, status, path);
  // In its closing wait: the status the answer decided.
  return answered_status(function);
}
