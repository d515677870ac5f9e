// vxhost: runs vxqth for a host that speaks standard input and output.
// The program's port driver is a pipe at its fd 3; every character it
// transmits goes to our standard output exactly as sent, and its local
// console (its standard output) goes to our standard error.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

static const char *program = "vxhost";
static int trace;

static void usage(FILE *out) {
  fprintf(out,
          "usage: vxhost [--trace] VXQTH PORT USERCALL FUNCTION [ARGS...]\n"
          "       vxhost --help | --version\n"
          "\n"
          "Runs VXQTH (the program's path) with its port driver on a pipe at fd 3.\n"
          "What it transmits goes to standard output as sent (line ends are carriage\n"
          "returns); its local console goes to standard error. Exits with its status,\n"
          "or 1 when standard output failed before the answer was passed on.\n"
          "\n"
          "  --trace   print every driver call, decoded, to standard error\n");
}

enum { DRIVER_FD = 3, RECORD_SIZE = 4 };

static int write_all(int fd, const unsigned char *data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    data += n;
    size -= (size_t)n;
  }
  return 1;
}

static void trace_record(const unsigned char *r) {
  unsigned ax = (unsigned)(r[0] | r[1] << 8);
  unsigned dx = (unsigned)(r[2] | r[3] << 8);
  int port = dx >= 0x8000 ? (int)dx - 0x10000 : (int)dx;
  if ((ax >> 8) == 0x01) {
    unsigned ch = ax & 0xFF;
    if (ch >= 0x20 && ch < 0x7F)
      fprintf(stderr, "vxhost: transmit port %d '%c' (%02Xh)\n", port, (int)ch, ch);
    else
      fprintf(stderr, "vxhost: transmit port %d %02Xh\n", port, ch);
  } else if (ax == 0x0500) {
    fprintf(stderr, "vxhost: before read, port %d\n", port);
  } else if (ax == 0x0600) {
    fprintf(stderr, "vxhost: after read, port %d\n", port);
  } else {
    fprintf(stderr, "vxhost: unknown call AX=%04Xh DX=%04Xh\n", ax, dx);
  }
}

// Reads the driver's records until the program closes its end, passing on
// the transmitted characters. Returns 0 when our standard output failed.
static int relay(int driver) {
  unsigned char buf[4096 + RECORD_SIZE];
  size_t kept = 0;
  int out_ok = 1;
  for (;;) {
    ssize_t n = read(driver, buf + kept, sizeof buf - kept - RECORD_SIZE);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size_t have = kept + (size_t)n;
    unsigned char text[4096 / RECORD_SIZE];
    size_t text_used = 0;
    size_t i = 0;
    for (; i + RECORD_SIZE <= have; i += RECORD_SIZE) {
      if (trace) trace_record(buf + i);
      if (buf[i + 1] == 0x01) text[text_used++] = buf[i];
    }
    // A user who hung up still lets the program finish: keep draining.
    if (out_ok && text_used > 0) out_ok = write_all(STDOUT_FILENO, text, text_used);
    kept = have - i;
    memmove(buf, buf + i, kept);
  }
  if (kept > 0) fprintf(stderr, "%s: the driver got %zu stray bytes at the end\n", program, kept);
  return out_ok;
}

int main(int argc, char **argv) {
  int first = 1;
  if (argc >= 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    usage(stdout);
    return 0;
  }
  if (argc >= 2 && strcmp(argv[1], "--version") == 0) {
    printf("vxhost %s\n", VX_VERSION);
    return 0;
  }
  if (argc >= 2 && strcmp(argv[1], "--trace") == 0) {
    trace = 1;
    first = 2;
  }
  if (argc - first < 1) {
    usage(stderr);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);

  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) {
    fprintf(stderr, "%s: pipe: %s\n", program, strerror(errno));
    return 1;
  }
  fflush(stdout);
  pid_t child = fork();
  if (child < 0) {
    fprintf(stderr, "%s: fork: %s\n", program, strerror(errno));
    return 1;
  }
  if (child == 0) {
    signal(SIGPIPE, SIG_DFL);
    close(pipe_fds[0]);
    if (pipe_fds[1] != DRIVER_FD) {
      dup2(pipe_fds[1], DRIVER_FD);
      close(pipe_fds[1]);
    }
    dup2(STDERR_FILENO, STDOUT_FILENO);
    execvp(argv[first], argv + first);
    fprintf(stderr, "%s: cannot run %s: %s\n", program, argv[first], strerror(errno));
    _exit(127);
  }
  close(pipe_fds[1]);
  int out_ok = relay(pipe_fds[0]);
  close(pipe_fds[0]);

  int status;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      fprintf(stderr, "%s: waitpid: %s\n", program, strerror(errno));
      return 1;
    }
  }
  if (!out_ok) fprintf(stderr, "%s: standard output closed before the answer was passed on\n", program);
  if (WIFSIGNALED(status)) {
    fprintf(stderr, "%s: %s ended by signal %d\n", program, argv[first], WTERMSIG(status));
    return 128 + WTERMSIG(status);
  }
  // The user never got the answer: not a success, whatever the program said.
  if (!out_ok) return 1;
  return WEXITSTATUS(status);
}
