// vxhost: runs vxqth for a host that speaks standard input and output.
// The program's port driver is a pipe at its fd 3; every character it
// transmits goes to our standard output, its carriage returns turned into
// the line end the host wants. Three ways in: the request on our command
// line (a node's external command), a session that reads the request from
// the user (inetd, xinetd, ax25d), and FBB's PG hook. Each builds the
// request its own way; running the program and the end are shared
// (program.h), and the user is handed back as soon as the answer is whole.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "request/function_name.h"
#include "tools/vxhost/output.h"
#include "tools/vxhost/program.h"
#include "tools/vxhost/session.h"
#include "tools/vxhost/session_line.h"

// The caller of a session whose first line was a request, with no call
// sign before it: no call sign has this form, and it reads as one word in
// the log.
#define UNKNOWN_CALLER "UNKNOWN"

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
          "                  always exits with status 0\n"
          "\n"
          "Every mode returns as soon as the answer is out, while VXQTH finishes its\n"
          "closing wait on its own.\n",
          SESSION_CALLS_MAX);
}

enum { MODE_REQUEST, MODE_SESSION, MODE_FBB };

// The settings of the command line.
static int mode = MODE_REQUEST;
static const char *dir;
static long idle_seconds = 120;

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

// ------------------------------------------------------- the command line

static int parse_eol(const char *text) {
  if (strcmp(text, "cr") == 0) return user_eol = EOL_CR, 1;
  if (strcmp(text, "lf") == 0) return user_eol = EOL_LF, 1;
  if (strcmp(text, "crlf") == 0) return user_eol = EOL_CRLF, 1;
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
  fprintf(stderr, "%s: %s\n", program_name, text);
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

// The options; returns -1 with *first set to the first operand, or the
// status to exit with.
static int parse_options(int argc, char **argv, int *first) {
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
      trace_driver = 1;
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
  if (trace_driver && mode != MODE_REQUEST) return usage_error("%s is for a request on the command line", "--trace");
  if (idle_given && mode != MODE_SESSION) return usage_error("%s is for --session", "--idle");
  int needed = mode == MODE_REQUEST ? 4 : mode == MODE_SESSION ? 2 : 6;
  if (argc - i < needed) return usage_error("%s", "too few arguments");
  if (mode == MODE_SESSION && argc - i > 3) return usage_error("%s", "--session takes VXQTH PORT [USERCALL]");
  *first = i;
  return -1;
}

static int use_folder(const char *folder) {
  if (chdir(folder) != 0) {
    complain("cannot use --dir %s: %s", folder, strerror(errno));
    return 0;
  }
  if (access(".", R_OK) != 0) {
    complain("cannot read --dir %s: %s", folder, strerror(errno));
    return 0;
  }
  return 1;
}

// ----------------------------------------------------------- the requests

// How building a request ended.
enum { BUILT, NO_REQUEST, ANSWERED_HERE, NO_CALLER };

// USERCALL FUNCTION [ARGS...] (or, for a session, [USERCALL]). Hosts fill
// placeholders the user left out with empty arguments.
static void take_arguments(struct request *q, char **args, int count) {
  for (int i = 0; i < count; i++) {
    if (is_empty_argument(args[i])) continue;
    if (q->user == nullptr)
      q->user = args[i];
    else if (q->function == nullptr && mode == MODE_REQUEST)
      q->function = args[i];
    else
      add_argument(q, args[i]);
  }
}

static int build_command_line_request(struct request *q, char **args, int count) {
  take_arguments(q, args, count);
  return BUILT;
}

// FUNCTION [CALL...] from a line the user typed, split in place. A line of
// more words than were split has at least one call more than the request
// takes, which shows in q->dropped.
static void take_request_line(struct request *q, char *line) {
  static char *words[SESSION_WORDS_MAX];
  int count = split_words(line, words, SESSION_WORDS_MAX);
  q->function = words[0];
  for (int i = 1; i < count; i++) add_argument(q, words[i]);
}

// The user's call sign, unless the host gave it, then the request line.
// A first line that names a function is the request itself (a node that
// sends no call sign): it is answered, for UNKNOWN_CALLER.
static int build_session_request(struct request *q, char **args, int count) {
  static char user_call[USER_CALL_MAX + 1];
  static char caller[] = UNKNOWN_CALLER;
  static char login[SESSION_LINE_MAX + 1], line[SESSION_LINE_MAX + 1];
  take_arguments(q, args, count);
  session_begin((long long)idle_seconds * 1000);
  while (q->user == nullptr) {
    if (session_next_line(login) != SESSION_LINE) return NO_REQUEST;
    char *first[1];
    memcpy(line, login, sizeof line);
    if (split_words(login, first, 1) != 1) continue;
    if (is_function_name(first[0])) {
      q->user = caller;
      take_request_line(q, line);
      return BUILT;
    }
    if (user_call_from_word(first[0], user_call)) q->user = user_call;
  }
  say(SESSION_PROMPT);
  if (session_next_line(line) != SESSION_LINE) return NO_REQUEST;
  take_request_line(q, line);
  return BUILT;
}

// CALL-SSID LEVEL FLAGS RECORD, then the words the user typed, each of
// which may hold several calls when the BBS passes the line whole.
static int build_fbb_request(struct request *q, char **args, int count) {
  static char user_call[USER_CALL_MAX + 1];
  static char qth[] = FUNCTION_QTH;
  static char *words[SESSION_WORDS_MAX];
  if (user_call_from_word(args[0], user_call)) q->user = user_call;
  q->function = qth;
  for (int i = 4; i < count; i++) {
    int found = split_words(args[i], words, SESSION_WORDS_MAX);
    for (int w = 0; w < found; w++) add_argument(q, words[w]);
  }
  if (q->user == nullptr) {
    complain("--fbb: no call sign in %s", args[0]);
    return NO_CALLER;
  }
  if (q->arg_count == 0) {
    say(QTH_USAGE);
    return ANSWERED_HERE;
  }
  return BUILT;
}

// ------------------------------------------------------------- the end

static void note_dropped(const struct request *q) {
  if (q->dropped == 0 || !is_qth(q)) return;
  char note[64];
  snprintf(note, sizeof note, CALLS_DROPPED_FORMAT, SESSION_CALLS_MAX);
  say(note);
}

// A program that transmitted nothing: a qth without calls is logged and
// answered with nothing, which leaves a user typing at a node with no idea
// why, so they are told how; a program that failed (no configuration, no
// directory) leaves them told that there is no lookup now, and whoever
// runs the host why.
static void explain_silence(const struct request *q, const struct program *p, const char *path, int status) {
  if (is_qth(q) && q->arg_count == 0) {
    say(QTH_USAGE);
    return;
  }
  // 127: the program could not be run, which was said as it happened.
  if (status == 0 || status == 127) return;
  say(NOT_AVAILABLE);
  const char *console = program_console_line();
  if (console[0] == '\0')
    complain("%s gave no answer (status %d); its log and the system log tell why", path, status);
  else if (p->pass_console)  // its console, just above, tells why
    complain("%s gave no answer (status %d)", path, status);
  else
    complain("%s gave no answer (status %d): %s", path, status, console);
}

// Runs the program on the request and ends: the answer and whatever the
// user must be told with it, the session closed, and our status.
static int finish(const char *path, struct request *q) {
  fold_request(q);
  struct program p;
  // The console belongs to no one under FBB, or when standard error is
  // the user's stream: it is then only read, for why nothing came.
  int pass_console = mode != MODE_FBB && !messages_to_syslog;
  if (!start_program(path, q, pass_console, &p)) {
    if (mode == MODE_SESSION) end_session();
    return mode == MODE_FBB ? 0 : 1;
  }
  size_t transmitted = relay(&p);
  int status = program_outcome(&p, path, transmitted, q->function);
  note_dropped(q);
  if (transmitted == 0) explain_silence(q, &p, path, status);
  if (mode == MODE_SESSION) end_session();
  // FBB reads any status but 0 as "run me again with the user's next line".
  if (mode == MODE_FBB) return 0;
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

int main(int argc, char **argv) {
  int first = 0;
  int parsed = parse_options(argc, argv, &first);
  if (parsed >= 0) return parsed;

  hold_standard_descriptors();
  messages_to_syslog = standard_error_is_users();
  reset_signals();
  // FBB reads a status of 1 as "run me again with the user's next line".
  int failed = mode == MODE_FBB ? 0 : 1;
  if (dir != nullptr && !use_folder(dir)) return failed;

  const char *path = argv[first];
  struct request q;
  memset(&q, 0, sizeof q);
  q.port = argv[first + 1];
  char **args = argv + first + 2;
  int count = argc - first - 2;
  int built = mode == MODE_REQUEST   ? build_command_line_request(&q, args, count)
              : mode == MODE_SESSION ? build_session_request(&q, args, count)
                                     : build_fbb_request(&q, args, count);
  if (built == BUILT) return finish(path, &q);
  // A session that ended without a request, and FBB's answers of our own.
  if (mode == MODE_SESSION) end_session();
  return 0;
}
