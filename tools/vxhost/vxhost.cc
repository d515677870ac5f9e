// vxhost: runs vxqth for a host that speaks standard input and output.
// The program's port driver is a pipe at its fd 3; every character it
// transmits goes to our standard output, its carriage returns turned into
// the line end the host wants. Three ways in: the request on our command
// line (a node's external command), a session that reads the request from
// the user (inetd, xinetd, ax25d), and FBB's PG hook: one row of `modes`
// each, which builds the request its own way (request.h) and says what
// our status is; running the program is shared (program.h), and the user
// is handed back as soon as the answer is whole. A session may stay for
// more requests until the user leaves (--until-bye), and holds one of a
// number of slots (--slots) while it runs.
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
#include "tools/vxhost/request.h"
#include "tools/vxhost/session.h"
#include "tools/vxhost/slots.h"

struct run;

// How building a request ended.
enum { BUILT, NO_REQUEST, ANSWERED_HERE, NO_CALLER };

// How a run ended, for its mode's status rule.
struct outcome {
  int started;         // the program ran
  size_t transmitted;  // characters it sent the user
  int status;          // its status as program_outcome tells it
  int told;            // the user got its answer, or was told why there is none
};

// One way in: how the request comes, and what our status says.
struct mode {
  const char *option;   // null: the request on the command line
  const char *extra;    // the mode's own options, for the usage
  const char *operands;
  int min_operands, max_operands;  // after the options; 0: no most
  int (*build)(struct run *r, char **args, int count);
  int ends_session;     // the user's connection is ours to close
  int passes_console;   // the program's console may go on to our standard error
  int (*status)(const struct outcome *o, const struct output *out);
  int takes_trace, takes_session_options;
};

// The settings of the command line, and the run they make.
struct run {
  const struct mode *mode;
  const char *dir;
  long idle_seconds;
  int trace;
  int until_bye;      // stay for the next request until the user leaves
  long slots;         // sessions at a time, 0: no limit of ours
  const char *slot_folder;
  int slot;           // the slot's lock, -1: none held
  // The settings the command line gave, which the environment does not change.
  int idle_given, eol_given, slots_given;
  struct output out;  // where what we say goes
  struct request request;
  struct session session;
};

static int build_command_line_request(struct run *r, char **args, int count);
static int build_session_request(struct run *r, char **args, int count);
static int build_fbb_request(struct run *r, char **args, int count);
static int status_of_answer(const struct outcome *o, const struct output *out);
static int status_of_session(const struct outcome *o, const struct output *out);
static int status_always_zero(const struct outcome *o, const struct output *out);

static const struct mode modes[] = {
    {nullptr, "[--trace] ", "VXQTH PORT USERCALL FUNCTION [ARGS...]", 4, 0, build_command_line_request, 0, 1,
     status_of_answer, 1, 0},
    {"--session", "[--idle SECONDS] [--until-bye] [--slots N [--slot-dir DIR]] ", "VXQTH PORT [USERCALL]", 2, 3, build_session_request, 1, 1,
     status_of_session, 0, 1},
    // The console belongs to no one under FBB: it is only read, for why
    // nothing came.
    {"--fbb", "", "VXQTH PORT CALL-SSID LEVEL FLAGS RECORD [WORDS...]", 6, 0, build_fbb_request, 0, 0,
     status_always_zero, 0, 0},
};

static void usage(FILE *out) {
  for (const struct mode &m : modes)
    fprintf(out, "%s vxhost [--dir DIR] [--eol cr|lf|crlf] %s%s%s%s\n", &m == modes ? "usage:" : "      ",
            m.extra, m.option != nullptr ? m.option : "", m.option != nullptr ? " " : "", m.operands);
  fprintf(out,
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
          "  --idle SECONDS  with --session: end a session that has not sent its request\n"
          "                  this long after it began, or after the prompt with\n"
          "                  --until-bye (default 30)\n"
          "  --until-bye     with --session: prompt again after each answer and take the\n"
          "                  next line as the next request until the user leaves (a node\n"
          "                  that keeps its user, as LinBPQ does)\n"
          "  --slots N       with --session: at most N sessions at a time, each holding a\n"
          "                  lock file in DIR (--slot-dir, default " SLOT_FOLDER "); past them a\n"
          "                  user is told that lookups are busy\n"
          "  --fbb           take FBB's PG arguments; the words are the calls of a qth;\n"
          "                  always exits with status 0\n"
          "\n"
          "At a session's prompt, HELP (or ?) lists what can be typed, and B, BYE, Q,\n"
          "QUIT or EXIT leaves. With --session, VXQTH_IDLE, VXQTH_EOL and VXQTH_SLOTS\n"
          "in the environment stand for the options the command line leaves out.\n"
          "\n"
          "Every mode returns as soon as the answer is out, while VXQTH finishes its\n"
          "closing wait on its own.\n",
          SESSION_CALLS_MAX);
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

// ------------------------------------------------------- the command line

static int parse_eol(const char *text, int *eol) {
  if (strcmp(text, "cr") == 0) return *eol = EOL_CR, 1;
  if (strcmp(text, "lf") == 0) return *eol = EOL_LF, 1;
  if (strcmp(text, "crlf") == 0) return *eol = EOL_CRLF, 1;
  return 0;
}

static int parse_number(const char *text, long most, long *out) {
  char *end;
  errno = 0;
  long value = strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 1 || value > most) return 0;
  *out = value;
  return 1;
}

#define SECONDS_RULE "whole seconds from 1 to 86400"
#define SLOTS_RULE "a number from 1 to 10000"
static_assert(SLOTS_MAX == 10000, "SLOTS_RULE names the most");

static int parse_seconds(const char *text, long *out) { return parse_number(text, 86400, out); }
static int parse_slots(const char *text, long *out) { return parse_number(text, SLOTS_MAX, out); }

// A wiring mistake: said to whoever wires the host, never to the user.
static int usage_error(const char *format, const char *what) {
  char text[MESSAGE_SIZE];
  snprintf(text, sizeof text, format, what);
  if (standard_error_is_users()) {
    struct output to_syslog;
    output_start(&to_syslog);
    to_syslog.to_syslog = 1;
    complain(&to_syslog, "%s (see vxhost --help)", text);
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

// The mode an option names, or null.
static const struct mode *mode_named(const char *arg) {
  for (const struct mode &m : modes)
    if (m.option != nullptr && strcmp(arg, m.option) == 0) return &m;
  return nullptr;
}

// The options; returns -1 with *first set to the first operand, or the
// status to exit with.
static int parse_options(int argc, char **argv, struct run *r, int *first) {
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; i++) {
    const char *arg = argv[i];
    const char *value;
    const struct mode *named;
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
      r->trace = 1;
    } else if ((named = mode_named(arg)) != nullptr) {
      if (r->mode != modes) return usage_error("%s: only one of --session and --fbb", arg);
      r->mode = named;
    } else if (is_option(arg, "--dir")) {
      if ((value = option_value(argc, argv, &i, "--dir")) == nullptr || *value == '\0')
        return usage_error("%s needs a folder", "--dir");
      r->dir = value;
    } else if (is_option(arg, "--eol")) {
      if ((value = option_value(argc, argv, &i, "--eol")) == nullptr || !parse_eol(value, &r->out.eol))
        return usage_error("%s takes cr, lf or crlf", "--eol");
      r->eol_given = 1;
    } else if (is_option(arg, "--idle")) {
      if ((value = option_value(argc, argv, &i, "--idle")) == nullptr || !parse_seconds(value, &r->idle_seconds))
        return usage_error("%s takes " SECONDS_RULE, "--idle");
      r->idle_given = 1;
    } else if (strcmp(arg, "--until-bye") == 0) {
      r->until_bye = 1;
    } else if (is_option(arg, "--slots")) {
      if ((value = option_value(argc, argv, &i, "--slots")) == nullptr || !parse_slots(value, &r->slots))
        return usage_error("%s takes " SLOTS_RULE, "--slots");
      r->slots_given = 1;
    } else if (is_option(arg, "--slot-dir")) {
      if ((value = option_value(argc, argv, &i, "--slot-dir")) == nullptr || *value == '\0')
        return usage_error("%s needs a folder", "--slot-dir");
      r->slot_folder = value;
    } else {
      return usage_error("unknown option %s", arg);
    }
  }
  const struct mode *m = r->mode;
  if (r->trace && !m->takes_trace) return usage_error("%s is for a request on the command line", "--trace");
  if (!m->takes_session_options) {
    const char *misplaced = r->idle_given ? "--idle"
                            : r->until_bye ? "--until-bye"
                            : r->slots_given ? "--slots"
                            : r->slot_folder != nullptr ? "--slot-dir"
                                                        : nullptr;
    if (misplaced != nullptr) return usage_error("%s is for --session", misplaced);
  }
  if (argc - i < m->min_operands) return usage_error("%s", "too few arguments");
  if (m->max_operands != 0 && argc - i > m->max_operands) {
    char text[MESSAGE_SIZE];
    snprintf(text, sizeof text, "%s takes %s", m->option, m->operands);
    return usage_error("%s", text);
  }
  *first = i;
  return -1;
}

static int use_folder(const struct output *out, const char *folder) {
  if (chdir(folder) != 0) {
    complain(out, "cannot use --dir %s: %s", folder, strerror(errno));
    return 0;
  }
  if (access(".", R_OK) != 0) {
    complain(out, "cannot read --dir %s: %s", folder, strerror(errno));
    return 0;
  }
  return 1;
}

// A setting of a session that the environment may give (the socket units
// hand vxhost /etc/default/vxqth's through EnvironmentFile=).
struct environment_setting {
  const char *variable;
  const char *rule;  // what a value must be, for the message
  int (*take)(struct run *r, const char *value);
  int (*given)(const struct run *r);  // the command line gave it, which wins
};

static int take_idle(struct run *r, const char *value) { return parse_seconds(value, &r->idle_seconds); }
static int take_eol(struct run *r, const char *value) { return parse_eol(value, &r->out.eol); }
static int take_slots(struct run *r, const char *value) { return parse_slots(value, &r->slots); }
static int idle_given(const struct run *r) { return r->idle_given; }
static int eol_given(const struct run *r) { return r->eol_given; }
static int slots_given(const struct run *r) { return r->slots_given; }

static const struct environment_setting environment_settings[] = {
    {"VXQTH_IDLE", SECONDS_RULE, take_idle, idle_given},
    {"VXQTH_EOL", "cr, lf or crlf", take_eol, eol_given},
    {"VXQTH_SLOTS", SLOTS_RULE, take_slots, slots_given},
};

// The session's settings the command line left out, from the environment.
// A value that is wrong there is said to whoever runs the host, and the
// default stays: whatever a sysop writes into that file, users are still
// answered. An empty value is no value.
static void take_environment(struct run *r) {
  for (const struct environment_setting &e : environment_settings) {
    const char *value = getenv(e.variable);
    if (value == nullptr || *value == '\0' || e.given(r)) continue;
    if (!e.take(r, value)) complain(&r->out, "%s=%s is not %s: left out", e.variable, value, e.rule);
  }
}

// ------------------------------------------------------------ the slots

// One of the slots, unless every one is taken: 1 to go on, 0 when the user
// was told that lookups are busy. A folder that cannot be used is said,
// and the session goes on without a slot: the host's own limit still holds.
static int take_session_slot(struct run *r) {
  if (r->slots == 0) return 1;
  const char *folder = r->slot_folder != nullptr ? r->slot_folder : SLOT_FOLDER;
  int got = take_slot(folder, r->slots, (long)getpid(), &r->slot);
  if (got == SLOT_TAKEN) return 1;
  if (got == SLOTS_UNUSABLE) {
    complain(&r->out, "cannot hold a session slot in %s: %s; no limit of %ld sessions", folder, strerror(errno),
             r->slots);
    return 1;
  }
  say(&r->out, BUSY);
  char peer[96];
  if (user_peer(peer, sizeof peer))
    complain(&r->out, "busy: turned away %s, all %ld session slots taken", peer, r->slots);
  else
    complain(&r->out, "busy: turned away a session, all %ld session slots taken", r->slots);
  return 0;
}

static void release_slot(struct run *r) {
  if (r->slot < 0) return;
  close(r->slot);
  r->slot = -1;
}

// ----------------------------------------------------------- the requests

// A qth of one word HELP (or ?), which no call sign is: the user of a
// node's QTH command asking what it takes, as at a session's prompt.
static int asks_for_help(const struct request *q) {
  return is_qth(q) && q->arg_count == 1 &&
         (function_name_is(q->args[0], "help") || strcmp(q->args[0], "?") == 0);
}

// USERCALL FUNCTION [ARGS...]. Hosts fill placeholders the user left out
// with empty arguments.
static int build_command_line_request(struct run *r, char **args, int count) {
  take_arguments(&r->request, args, count, 1);
  if (asks_for_help(&r->request)) {
    say(&r->out, COMMAND_HELP);
    return ANSWERED_HERE;
  }
  // A node's QTH command runs "qth" with the words typed after it:
  // "QTH find W1AB?" is a find.
  if (is_qth(&r->request)) take_find_if_named(&r->request);
  return BUILT;
}

// A session whose request did not come in time is told to whoever runs
// the host, once: a crowd of them is what keeps real users out.
static void note_deadline(const struct run *r) {
  char peer[96];
  if (user_peer(peer, sizeof peer))
    complain(&r->out, "session from %s closed: no request within %ld s", peer, r->idle_seconds);
  else
    complain(&r->out, "session closed: no request within %ld s", r->idle_seconds);
}

// LinBPQ (6.0.25) writes its notices of a session's end ("*** Disconnected
// from Stream 4", "Disconnected from Node - Telnet Session kept") to the
// descriptor that session had, which by then may be another user's
// connection to us. No user types them, and no request begins so.
static int is_node_notice(const char *line) {
  return strncmp(line, "*** ", 4) == 0 || strncmp(line, "Disconnected from Node", 22) == 0;
}

// The next line of the session that holds anything, or 0 when it ended.
// A session that stays (--until-bye) passes over the notices of a node.
static int next_line(struct run *r, char line[SESSION_LINE_MAX + 1]) {
  int got;
  do got = session_next_line(&r->session, &r->out, line);
  while (got == SESSION_LINE && r->until_bye && is_node_notice(line));
  if (got == SESSION_SILENT) note_deadline(r);
  return got == SESSION_LINE;
}

// Whether the line is one of `words`, alone, in any case.
static int is_one_of(const char line[SESSION_LINE_MAX + 1], const char *const *words) {
  char copy[SESSION_LINE_MAX + 1], *found[2];
  memcpy(copy, line, sizeof copy);
  if (split_words(copy, found, 2) != 1) return 0;
  to_lower_case(found[0]);
  for (; *words != nullptr; words++)
    if (strcmp(found[0], *words) == 0) return 1;
  return 0;
}

// The user leaving: what a node's users type to leave a node or an
// application (B, BYE, Q), and what a shell's or a BBS's type (QUIT, EXIT).
static int is_leaving(const char line[SESSION_LINE_MAX + 1]) {
  static const char *const leaving[] = {"b", "bye", "q", "quit", "exit", nullptr};
  return is_one_of(line, leaving);
}

// The user asking what may be typed, as at a node's own prompt.
static int is_help(const char line[SESSION_LINE_MAX + 1]) {
  static const char *const help[] = {"help", "?", nullptr};
  return is_one_of(line, help);
}

// The prompt, then the user's request line, into `line`: a HELP is
// answered with what may be typed and the prompt again, and a word that
// leaves ends the session. 0 when it ended without a request. A session
// that stays counts its deadline from each prompt but its first
// (`renew` 0), which the login shares.
static int prompted_request(struct run *r, char line[SESSION_LINE_MAX + 1], int renew) {
  for (;;) {
    say(&r->out, r->until_bye ? STAYING_PROMPT : SESSION_PROMPT);
    if (r->until_bye) {
      session_note_sent(&r->session);
      if (renew) session_renew_deadline(&r->session, (long long)r->idle_seconds * 1000);
    }
    if (!next_line(r, line)) return 0;
    if (is_leaving(line)) {
      if (r->until_bye) session_hold(&r->session, 0);
      return 0;
    }
    if (!is_help(line)) return 1;
    say(&r->out, SESSION_HELP);
    renew = 1;
  }
}

// The user's call sign, unless the host gave it, then the request line.
// A first line that names a function is the request itself (a node that
// sends no call sign): it is answered, for UNKNOWN_CALLER.
static int build_session_request(struct run *r, char **args, int count) {
  struct request *q = &r->request;
  char login[SESSION_LINE_MAX + 1], line[SESSION_LINE_MAX + 1];
  take_arguments(q, args, count, 0);
  session_begin(&r->session, (long long)r->idle_seconds * 1000);
  while (q->user == nullptr) {
    if (!next_line(r, login)) return NO_REQUEST;
    char *first[1];
    memcpy(line, login, sizeof line);
    if (split_words(login, first, 1) != 1) continue;
    if (is_function_name(first[0])) {
      take_unknown_caller(q);
      take_request_line(q, line);
      return BUILT;
    }
    take_user_call(q, first[0]);
  }
  if (!prompted_request(r, line, 0)) return NO_REQUEST;
  take_request_line(q, line);
  return BUILT;
}

// CALL-SSID LEVEL FLAGS RECORD, then the words the user typed, each of
// which may hold several calls when the BBS passes the line whole.
static int build_fbb_request(struct run *r, char **args, int count) {
  struct request *q = &r->request;
  take_user_call(q, args[0]);
  take_qth(q);
  for (int i = 4; i < count; i++) take_fbb_word(q, args[i]);
  take_find_if_named(q);
  if (q->user == nullptr) {
    complain(&r->out, "--fbb: no call sign in %s", args[0]);
    return NO_CALLER;
  }
  if (is_qth(q) && q->arg_count == 0) {
    say(&r->out, QTH_USAGE);
    return ANSWERED_HERE;
  }
  if (asks_for_help(q)) {
    say(&r->out, COMMAND_HELP);
    return ANSWERED_HERE;
  }
  return BUILT;
}

// ------------------------------------------------------------- the end

static void note_dropped(struct output *out, const struct request *q) {
  if (q->dropped == 0 || !takes_calls(q)) return;
  char note[64];
  snprintf(note, sizeof note, CALLS_DROPPED_FORMAT, SESSION_CALLS_MAX);
  say(out, note);
}

// A program that transmitted nothing: a qth without calls is logged and
// answered with nothing, which leaves a user typing at a node with no idea
// why, so they are told how; a program that failed (no configuration, no
// directory) leaves them told that there is no lookup now, and whoever
// runs the host why.
// Returns 1 when the user was told something.
static int explain_silence(struct output *out, const struct request *q, const struct program *p, const char *path,
                           int status) {
  if (is_qth(q) && q->arg_count == 0) {
    say(out, QTH_USAGE);
    return 1;
  }
  // 127: the program could not be run, which was said as it happened.
  if (status == 0 || status == 127) return 0;
  say(out, NOT_AVAILABLE);
  const char *console = program_console_line(p);
  if (console[0] == '\0')
    complain(out, "%s gave no answer (status %d); its log and the system log tell why", path, status);
  else if (p->pass_console)  // its console, just above, tells why
    complain(out, "%s gave no answer (status %d)", path, status);
  else
    complain(out, "%s gave no answer (status %d): %s", path, status, console);
  return 1;
}

// The status of a host that reads ours as the answer's.
static int status_of_answer(const struct outcome *o, const struct output *out) {
  if (!o->started) return 1;
  // The user never got the answer: not a success, whatever the program said.
  if (!out->user_stream_ok) {
    complain(out, "standard output closed before the answer was passed on");
    return 1;
  }
  // The status was lost (a host that reaps children behind our back):
  // the answer went out, which is what counts.
  if (o->status < 0) return o->transmitted > 0 ? 0 : 1;
  return o->status;
}

// A session's host reads nothing of our status but whether the run
// failed, and a systemd socket unit keeps a failed session's service among
// the failed units until reset: a user who was answered, or told why there
// is no answer (no directory before the first refresh, a word that names
// no function), is no failure. A user who got nothing, or a program that
// crashed, still is.
static int status_of_session(const struct outcome *o, const struct output *out) {
  int status = status_of_answer(o, out);
  return status == 1 && o->told && out->user_stream_ok ? 0 : status;
}

// FBB reads any status but 0 as "run me again with the user's next line".
static int status_always_zero(const struct outcome *, const struct output *) { return 0; }

// The user's connection closed, where it is ours to close; `answered`
// when the user was sent an answer (or why there is none). The slot is
// free as soon as nothing more goes to the user.
static void end_of_run(struct run *r, int answered) {
  release_slot(r);
  if (r->mode->ends_session) end_session(&r->session, &r->out, answered);
}

// Runs the program on the request: the answer and whatever the user must
// be told with it; our status.
static int answer(const char *path, struct run *r) {
  struct request *q = &r->request;
  fold_request(q);
  struct program p;
  // The console is only read when standard error is the user's stream.
  int pass_console = r->mode->passes_console && !r->out.to_syslog;
  struct outcome o = {0, 0, -1, 0};
  if (!start_program(path, q, pass_console, r->trace, &r->out, &p)) return r->mode->status(&o, &r->out);
  o.started = 1;
  o.transmitted = relay(&p);
  // FBB takes no status from us, and gets its channel back at once; so
  // does a session's host (xinetd, the socket units, LinBPQ), which reads
  // nothing of our status, while its user waits to be handed back. Only a
  // node's command waits for a find's status (1 when nothing matched), and
  // not where the user's stream is our standard error too: a host that
  // hands the user all we write (URONode's pipe mode) shows its prompt
  // when we end, the same whatever our status.
  int status_wanted = r->mode->status != status_always_zero && !r->mode->ends_session && !r->out.to_syslog;
  o.status = program_outcome(&p, path, o.transmitted, q->function, status_wanted);
  note_dropped(&r->out, q);
  o.told = o.transmitted > 0;
  if (o.transmitted == 0) o.told = explain_silence(&r->out, q, &p, path, o.status);
  return r->mode->status(&o, &r->out);
}

// A node that keeps its user until they leave (LinBPQ): after each answer
// the prompt again, and the next line is the next request, with the
// deadline counted from the prompt, until the user leaves, the deadline
// passes or they hang up. Every line the user types is answered, and the
// close comes when they have read the answers. Our status is the last
// answer's.
static int answer_until_bye(const char *path, struct run *r) {
  struct request *q = &r->request;
  int status = answer(path, r);
  for (;;) {
    char line[SESSION_LINE_MAX + 1];
    if (!prompted_request(r, line, 1)) break;
    request_next(q);
    take_request_line(q, line);
    status = answer(path, r);
  }
  end_of_run(r, 1);
  return status;
}

// Runs the program on the request and ends: the answer, the session
// closed, and our status.
static int finish(const char *path, struct run *r) {
  if (r->until_bye) return answer_until_bye(path, r);
  int status = answer(path, r);
  end_of_run(r, 1);
  return status;
}

int main(int argc, char **argv) {
  struct run r;
  memset(&r, 0, sizeof r);
  r.mode = modes;
  r.idle_seconds = 30;
  r.slot = -1;
  output_start(&r.out);
  int first = 0;
  int parsed = parse_options(argc, argv, &r, &first);
  if (parsed >= 0) return parsed;

  hold_standard_descriptors();
  r.out.to_syslog = standard_error_is_users();
  reset_signals();
  struct outcome not_started = {0, 0, -1, 0};
  if (r.mode->takes_session_options) take_environment(&r);
  if (r.dir != nullptr && !use_folder(&r.out, r.dir)) return r.mode->status(&not_started, &r.out);
  if (r.mode->takes_session_options && !take_session_slot(&r)) {
    session_begin(&r.session, 0);
    // Held, as the line is all the user gets: a node that keeps its user
    // would drop it with the close.
    if (r.until_bye) {
      session_note_sent(&r.session);
      session_hold(&r.session, 1);
    }
    end_of_run(&r, 1);
    return 0;
  }

  const char *path = argv[first];
  request_start(&r.request, argv[first + 1]);
  int built = r.mode->build(&r, argv + first + 2, argc - first - 2);
  if (built == BUILT) return finish(path, &r);
  // A session that ended without a request, and FBB's answers of our own.
  end_of_run(&r, 0);
  return 0;
}
