// vxhost: runs vxqth for a host that speaks standard input and output.
// The program's port driver is a pipe at its fd 3; every character it
// transmits goes to our standard output, its carriage returns turned into
// the line end the host wants. Three ways in: the request on our command
// line (a node's external command), a session that reads the request from
// the user (inetd, xinetd, ax25d), and FBB's PG hook.
//
// Our own failures go to standard error, or to syslog when standard error
// is the user's stream (a host that hands one socket or one pipe to all
// three standard descriptors), so that no message of ours ever lands in
// the middle of an answer.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include "tools/vxhost/session_line.h"

static const char *program = "vxhost";

static void usage(FILE *out) {
  fprintf(out,
          "usage: vxhost [--dir DIR] [--eol cr|lf|crlf] [--trace] VXQTH PORT USERCALL FUNCTION [ARGS...]\n"
          "       vxhost [--dir DIR] [--eol cr|lf|crlf] [--idle SECONDS] --session VXQTH PORT [USERCALL]\n"
          "       vxhost [--dir DIR] [--eol cr|lf|crlf] --fbb VXQTH PORT CALL-SSID LEVEL FLAGS RECORD [WORDS...]\n"
          "       vxhost --help | --version\n"
          "\n"
          "Runs VXQTH (the program's path) with its port driver on a pipe at fd 3 and\n"
          "writes what it transmits to standard output. Empty arguments are dropped,\n"
          "call signs go in upper case, the function in lower case, at most %d calls.\n"
          "\n"
          "  --dir DIR       run VXQTH in DIR, the folder that holds vxcfg.bin\n"
          "  --eol END       line end of everything sent to the user: cr (the default),\n"
          "                  lf or crlf\n"
          "  --trace         print every driver call, decoded, to standard error\n"
          "  --session       read the request from standard input: the user's call sign\n"
          "                  first when USERCALL is not given, then FUNCTION [CALL...]\n"
          "  --idle SECONDS  with --session: end a session without a line for this long\n"
          "                  (default 120)\n"
          "  --fbb           take FBB's PG arguments; the words are the calls of a qth;\n"
          "                  returns as soon as the answer is out, always with status 0\n",
          SESSION_CALLS_MAX);
}

enum { DRIVER_FD = 3, RECORD_SIZE = 4, MESSAGE_SIZE = 512 };
enum { MODE_REQUEST, MODE_SESSION, MODE_FBB };
enum { EOL_CR, EOL_LF, EOL_CRLF };

static int trace;
static int eol = EOL_CR;
static int messages_to_syslog;
// Where our messages go: standard error, or in the program's process a
// copy of it that its exec closes.
static int report_fd = STDERR_FILENO;

// What vxhost itself tells the user; '\r' is a line end, sent as --eol says.
static const char SESSION_PROMPT[] = "QTH lookup: qth CALL [CALL...] or time\r";
static const char QTH_USAGE[] = "Usage: QTH CALL [CALL...]\r";
static const char CALLS_DROPPED_FORMAT[] = "Only the first %d calls were looked up.\r";

// One message for whoever runs the host, as one line of one write.
static void complain(const char *format, ...) {
  char text[MESSAGE_SIZE];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (messages_to_syslog) {
    openlog(program, LOG_PID, LOG_DAEMON);
    syslog(LOG_ERR, "%s", text);
    closelog();
    return;
  }
  char line[MESSAGE_SIZE + 16];
  int n = snprintf(line, sizeof line, "%s: %s\n", program, text);
  if (n < 0) return;
  if ((size_t)n >= sizeof line) {
    n = (int)sizeof line - 1;
    line[n - 1] = '\n';
  }
  ssize_t ignored = write(report_fd, line, (size_t)n);
  (void)ignored;
}

static int same_file(int a, int b) {
  struct stat sa, sb;
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return 0;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Standard error is the user's stream when it is the very pipe or socket
// that standard output or input is; a terminal is whoever runs us by hand.
static int standard_error_is_users(void) {
  struct stat st;
  if (fstat(STDERR_FILENO, &st) != 0) return 1;
  if (isatty(STDERR_FILENO)) return 0;
  return same_file(STDERR_FILENO, STDOUT_FILENO) || same_file(STDERR_FILENO, STDIN_FILENO);
}

// A closed standard descriptor would be handed to the driver pipe and
// then closed again under it: hold them on /dev/null.
static void hold_standard_descriptors(void) {
  for (int fd = 0; fd < 3; fd++) {
    if (fcntl(fd, F_GETFD) >= 0) continue;
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0 && null_fd != fd) {
      dup2(null_fd, fd);
      close(null_fd);
    }
  }
}

// Whatever the host left us: SIGCHLD ignored would make the kernel reap the
// program itself, and waitpid fail; a blocked signal would stay blocked in
// the program. Start from the defaults, SIGPIPE aside: a user who hung up
// must not end us while the program runs.
static void reset_signals(void) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGCHLD, SIG_DFL);
  signal(SIGPIPE, SIG_IGN);
}

static int write_all(int fd, const void *data, size_t size) {
  const char *p = (const char *)data;
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      struct pollfd ready = {fd, POLLOUT, 0};
      if (poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
      return 0;
    }
    if (n <= 0) return 0;
    p += n;
    size -= (size_t)n;
  }
  return 1;
}

// Our standard output stays usable until the first write to it fails.
static int user_stream_ok = 1;

// Text for the user, each carriage return sent as the chosen line end.
static void send_to_user(const unsigned char *text, size_t size) {
  unsigned char out[2048];
  size_t used = 0;
  for (size_t i = 0; i < size && user_stream_ok; i++) {
    if (used + 2 > sizeof out) {
      user_stream_ok = write_all(STDOUT_FILENO, out, used);
      used = 0;
    }
    if (text[i] != '\r') {
      out[used++] = text[i];
    } else {
      if (eol != EOL_LF) out[used++] = '\r';
      if (eol != EOL_CR) out[used++] = '\n';
    }
  }
  if (used > 0 && user_stream_ok) user_stream_ok = write_all(STDOUT_FILENO, out, used);
}

static void say(const char *text) { send_to_user((const unsigned char *)text, strlen(text)); }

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

// Reads the driver's records until the program closes its end (when its
// answer is whole, before its closing wait, or when it exits), passing on
// the transmitted characters. Returns how many there were.
static size_t relay(int driver) {
  unsigned char buf[4096 + RECORD_SIZE];
  size_t kept = 0, transmitted = 0;
  for (;;) {
    ssize_t n = read(driver, buf + kept, sizeof buf - kept - RECORD_SIZE);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size_t have = kept + (size_t)n;
    unsigned char text[4096 / RECORD_SIZE + 1];
    size_t text_used = 0;
    size_t i = 0;
    for (; i + RECORD_SIZE <= have; i += RECORD_SIZE) {
      if (trace) trace_record(buf + i);
      if (buf[i + 1] == 0x01) text[text_used++] = buf[i];
    }
    // A user who hung up still lets the program finish: keep draining.
    send_to_user(text, text_used);
    transmitted += text_used;
    kept = have - i;
    memmove(buf, buf + i, kept);
  }
  if (kept > 0) complain("the driver got %zu stray bytes at the end", kept);
  return transmitted;
}

// The request as vxqth gets it.
struct request {
  const char *port;
  char *user;
  char *function;  // null: none given
  char *args[SESSION_CALLS_MAX];
  int arg_count;
  int dropped;  // arguments beyond SESSION_CALLS_MAX, left out
};

static void add_argument(struct request *q, char *arg) {
  if (q->arg_count < SESSION_CALLS_MAX)
    q->args[q->arg_count++] = arg;
  else
    q->dropped++;
}

// The function in lower case; for a qth, the calls in upper case.
static void fold_request(struct request *q) {
  if (q->user != nullptr) to_upper_case(q->user);
  if (q->function == nullptr) return;
  to_lower_case(q->function);
  if (strcmp(q->function, "qth") != 0) return;
  for (int i = 0; i < q->arg_count; i++) to_upper_case(q->args[i]);
}

struct child {
  pid_t pid;
  int driver;  // our end of its port driver
};

static int open_null(void) { return open("/dev/null", O_RDWR | O_CLOEXEC); }

// Starts the program. Its standard input is /dev/null, so that it never
// holds the user's connection open; its local console goes to our standard
// error, or nowhere when that is the user's stream or (`detach`) must not be
// held through the program's closing wait. A detached program gets a
// session of its own, so that what the host does to our process group
// once we are gone does not cut its wait and log short.
static int start_program(const char *path, const struct request *q, int detach, struct child *c) {
  char *argv[4 + SESSION_CALLS_MAX + 1];
  int n = 0;
  argv[n++] = (char *)path;
  argv[n++] = (char *)q->port;
  if (q->user != nullptr) argv[n++] = q->user;
  if (q->function != nullptr) argv[n++] = q->function;
  for (int i = 0; i < q->arg_count; i++) argv[n++] = q->args[i];
  argv[n] = nullptr;

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    complain("pipe: %s", strerror(errno));
    return 0;
  }
  pid_t pid = fork();
  if (pid < 0) {
    complain("fork: %s", strerror(errno));
    close(fds[0]);
    close(fds[1]);
    return 0;
  }
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    if (detach) setsid();
    report_fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 10);
    if (report_fd < 0) report_fd = STDERR_FILENO;
    int null_fd = open_null();
    int quiet = detach || messages_to_syslog;
    if (fds[1] == DRIVER_FD)
      fcntl(DRIVER_FD, F_SETFD, 0);
    else
      dup2(fds[1], DRIVER_FD);
    if (null_fd >= 0) {
      dup2(null_fd, STDIN_FILENO);
      if (quiet) dup2(null_fd, STDERR_FILENO);
    }
    dup2(STDERR_FILENO, STDOUT_FILENO);
    execvp(path, argv);
    complain("cannot run %s: %s", path, strerror(errno));
    _exit(127);
  }
  close(fds[1]);
  c->pid = pid;
  c->driver = fds[0];
  return 1;
}

// The program's exit status as ours: 128 + N for a signal; -1 when it
// cannot be had.
static int wait_for(const struct child *c, const char *path) {
  int status;
  while (waitpid(c->pid, &status, 0) < 0) {
    if (errno == EINTR) continue;
    complain("waitpid: %s", strerror(errno));
    return -1;
  }
  if (WIFSIGNALED(status)) {
    complain("%s ended by signal %d", path, WTERMSIG(status));
    return 128 + WTERMSIG(status);
  }
  return WEXITSTATUS(status);
}

static int is_bare_qth(const struct request *q) {
  return q->function != nullptr && strcmp(q->function, "qth") == 0 && q->arg_count == 0;
}

static void note_dropped(const struct request *q) {
  if (q->dropped == 0 || q->function == nullptr || strcmp(q->function, "qth") != 0) return;
  char note[64];
  snprintf(note, sizeof note, CALLS_DROPPED_FORMAT, SESSION_CALLS_MAX);
  say(note);
}

// ------------------------------------------------------------ the session

// What came from the user and is not yet part of a line.
static unsigned char input[512];
static size_t input_used, input_next;

static long long now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

enum { LINE_READ, LINE_SILENT, LINE_HUNG_UP };

static int read_line(struct line_reader *r, long long idle_ms) {
  line_reader_next(r);
  long long deadline = now_ms() + idle_ms;
  for (;;) {
    if (input_next < input_used) {
      int complete;
      input_next += line_reader_take(r, input + input_next, input_used - input_next, &complete);
      if (complete) return LINE_READ;
      continue;
    }
    long long left = deadline - now_ms();
    if (left <= 0) return LINE_SILENT;
    struct pollfd ready = {STDIN_FILENO, POLLIN, 0};
    int p = poll(&ready, 1, left > 1000000 ? 1000000 : (int)left);
    if (p < 0 && errno == EINTR) continue;
    if (p < 0) return LINE_HUNG_UP;
    if (p == 0) continue;
    ssize_t n = read(STDIN_FILENO, input, sizeof input);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return LINE_HUNG_UP;  // a line cut off by the hang-up is no request
    input_used = (size_t)n;
    input_next = 0;
  }
}

// The next line that holds anything, or why there is none.
static int read_nonempty_line(struct line_reader *r, long long idle_ms) {
  for (;;) {
    int got = read_line(r, idle_ms);
    if (got != LINE_READ || !is_empty_argument(r->line)) return got;
  }
}

enum { LINGER_MS = 3000 };

// Ends the user's connection with a clean close. A socket closed while
// input it was sent lies unread is reset by the kernel, and the user sees
// "Connection reset by peer" instead of the end of the answer: so our side
// is shut for writing first, and whatever the user still sends is read and
// dropped until they close theirs (or LINGER_MS passes). On a pipe,
// whatever is already there is read.
static void end_session(void) {
  int socket_end = shutdown(STDOUT_FILENO, SHUT_WR) == 0;
  long long deadline = now_ms() + LINGER_MS;
  for (;;) {
    long long left = socket_end ? deadline - now_ms() : 0;
    if (left < 0) break;
    struct pollfd ready = {STDIN_FILENO, POLLIN, 0};
    int p = poll(&ready, 1, (int)left);
    if (p < 0 && errno == EINTR) continue;
    if (p <= 0) break;
    ssize_t n = read(STDIN_FILENO, input, sizeof input);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
  }
}

// The user's call sign and the request line, read from the user. Returns 1
// with the request filled, 0 when the session ends without one.
static int read_session_request(struct request *q, long long idle_ms) {
  static struct line_reader reader;
  static char user_call[USER_CALL_MAX + 1];
  static char *words[SESSION_WORDS_MAX];
  line_reader_start(&reader);
  while (q->user == nullptr) {
    if (read_nonempty_line(&reader, idle_ms) != LINE_READ) return 0;
    char *first[1];
    if (split_words(reader.line, first, 1) == 1 && user_call_from_word(first[0], user_call)) q->user = user_call;
  }
  say(SESSION_PROMPT);
  if (read_nonempty_line(&reader, idle_ms) != LINE_READ) return 0;
  int count = split_words(reader.line, words, SESSION_WORDS_MAX);
  q->function = words[0];
  // A line of more words than were split has at least one call more than
  // the request takes, which shows in q->dropped.
  for (int i = 1; i < count; i++) add_argument(q, words[i]);
  return 1;
}

// ------------------------------------------------------------------ main

static int parse_eol(const char *text) {
  if (strcmp(text, "cr") == 0) return eol = EOL_CR, 1;
  if (strcmp(text, "lf") == 0) return eol = EOL_LF, 1;
  if (strcmp(text, "crlf") == 0) return eol = EOL_CRLF, 1;
  return 0;
}

static int parse_seconds(const char *text, long *out) {
  char *end;
  errno = 0;
  long value = strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 1 || value > 86400) return 0;
  *out = value;
  return 1;
}

// A wiring mistake: said to whoever wires the host, never to the user.
static int usage_error(const char *format, const char *what) {
  char text[MESSAGE_SIZE];
  snprintf(text, sizeof text, format, what);
  if (standard_error_is_users()) {
    messages_to_syslog = 1;
    complain("%s (see vxhost --help)", text);
    return 2;
  }
  fprintf(stderr, "%s: %s\n", program, text);
  usage(stderr);
  return 2;
}

// The value of an option given as "--name VALUE" or "--name=VALUE".
static const char *option_value(int argc, char **argv, int *i, const char *name) {
  size_t length = strlen(name);
  if (strncmp(argv[*i], name, length) != 0) return nullptr;
  if (argv[*i][length] == '=') return argv[*i] + length + 1;
  if (argv[*i][length] != '\0' || *i + 1 >= argc) return nullptr;
  return argv[++*i];
}

static int is_option(const char *arg, const char *name) {
  size_t length = strlen(name);
  return strncmp(arg, name, length) == 0 && (arg[length] == '\0' || arg[length] == '=');
}

static int use_folder(const char *dir) {
  if (chdir(dir) != 0) {
    complain("cannot use --dir %s: %s", dir, strerror(errno));
    return 0;
  }
  if (access(".", R_OK) != 0) {
    complain("cannot read --dir %s: %s", dir, strerror(errno));
    return 0;
  }
  return 1;
}

int main(int argc, char **argv) {
  int mode = MODE_REQUEST;
  const char *dir = nullptr;
  long idle_seconds = 120;
  int idle_given = 0;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; i++) {
    const char *arg = argv[i];
    const char *value;
    if (strcmp(arg, "--") == 0) {
      i++;
      break;
    } else if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
      usage(stdout);
      return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
    } else if (strcmp(arg, "--version") == 0) {
      printf("vxhost %s\n", VX_VERSION);
      return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
    } else if (strcmp(arg, "--trace") == 0) {
      trace = 1;
    } else if (strcmp(arg, "--session") == 0 || strcmp(arg, "--fbb") == 0) {
      if (mode != MODE_REQUEST) return usage_error("%s: only one of --session and --fbb", arg);
      mode = arg[2] == 's' ? MODE_SESSION : MODE_FBB;
    } else if (is_option(arg, "--dir")) {
      if ((value = option_value(argc, argv, &i, "--dir")) == nullptr || *value == '\0')
        return usage_error("%s needs a folder", "--dir");
      dir = value;
    } else if (is_option(arg, "--eol")) {
      if ((value = option_value(argc, argv, &i, "--eol")) == nullptr || !parse_eol(value))
        return usage_error("%s takes cr, lf or crlf", "--eol");
    } else if (is_option(arg, "--idle")) {
      if ((value = option_value(argc, argv, &i, "--idle")) == nullptr || !parse_seconds(value, &idle_seconds))
        return usage_error("%s takes whole seconds from 1 to 86400", "--idle");
      idle_given = 1;
    } else {
      return usage_error("unknown option %s", arg);
    }
  }
  if (trace && mode != MODE_REQUEST) return usage_error("%s is for a request on the command line", "--trace");
  if (idle_given && mode != MODE_SESSION) return usage_error("%s is for --session", "--idle");
  int needed = mode == MODE_REQUEST ? 4 : mode == MODE_SESSION ? 2 : 6;
  if (argc - i < needed) return usage_error("%s", "too few arguments");
  if (mode == MODE_SESSION && argc - i > 3) return usage_error("%s", "--session takes VXQTH PORT [USERCALL]");

  hold_standard_descriptors();
  messages_to_syslog = standard_error_is_users();
  reset_signals();
  // FBB reads a status of 1 as "run me again with the user's next line".
  int failed = mode == MODE_FBB ? 0 : 1;
  if (dir != nullptr && !use_folder(dir)) return failed;

  const char *path = argv[i];
  struct request q;
  memset(&q, 0, sizeof q);
  q.port = argv[i + 1];
  int next = i + 2;
  if (mode == MODE_REQUEST || mode == MODE_SESSION) {
    // Hosts fill placeholders the user left out with empty arguments.
    for (; next < argc; next++) {
      if (is_empty_argument(argv[next])) continue;
      if (q.user == nullptr)
        q.user = argv[next];
      else if (q.function == nullptr && mode == MODE_REQUEST)
        q.function = argv[next];
      else
        add_argument(&q, argv[next]);
    }
  } else {
    // CALL-SSID LEVEL FLAGS RECORD, then the words the user typed.
    static char user_call[USER_CALL_MAX + 1];
    if (user_call_from_word(argv[next], user_call)) q.user = user_call;
    static char qth[] = "qth";
    q.function = qth;
    static char *words[SESSION_WORDS_MAX];
    for (next += 4; next < argc; next++) {
      // A word may hold several calls when the BBS passes the line whole.
      int count = split_words(argv[next], words, SESSION_WORDS_MAX);
      for (int w = 0; w < count; w++) add_argument(&q, words[w]);
    }
    if (q.user == nullptr) {
      complain("--fbb: no call sign in %s", argv[i + 2]);
      return 0;
    }
    if (q.arg_count == 0) {
      say(QTH_USAGE);
      return 0;
    }
  }

  if (mode == MODE_SESSION) {
    long long idle_ms = (long long)idle_seconds * 1000;
    int got = read_session_request(&q, idle_ms);
    if (!got) {
      end_session();
      return 0;
    }
  }
  fold_request(&q);

  struct child c;
  fflush(stdout);
  if (!start_program(path, &q, mode == MODE_FBB, &c)) {
    if (mode == MODE_SESSION) end_session();
    return failed;
  }
  size_t transmitted = relay(c.driver);
  close(c.driver);
  note_dropped(&q);
  // A qth without calls: the program logs it and answers nothing, which
  // leaves a user typing at a node with no idea why.
  if (transmitted == 0 && is_bare_qth(&q)) say(QTH_USAGE);

  if (mode == MODE_FBB) {
    // The answer is out: back to the BBS, while the program finishes its
    // wait on its own. Without an answer it failed at once: say so.
    if (transmitted == 0) {
      int status = wait_for(&c, path);
      if (status != 0) complain("%s gave no answer (status %d); its console and log tell why", path, status);
    }
    return 0;
  }
  if (mode == MODE_SESSION) end_session();
  int status = wait_for(&c, path);
  // The user never got the answer: not a success, whatever the program said.
  if (!user_stream_ok) {
    complain("standard output closed before the answer was passed on");
    return 1;
  }
  // The status was lost (a host that reaps children behind our back):
  // the answer went out, which is what counts.
  if (status < 0) return transmitted > 0 ? 0 : 1;
  return status;
}
