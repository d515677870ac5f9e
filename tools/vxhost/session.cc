#include "tools/vxhost/session.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "tools/vxhost/output.h"
#include "tools/vxhost/request.h"

enum {
  // How long a held close waits after the last text sent (session_hold).
  HOLD_MS = 3000,
  // How long the user may keep sending after the answer, for a clean close.
  LINGER_MS = 3000,
  // How long an interrupt waits for the timing mark that comes with it.
  MARK_WAIT_MS = 200,
  // Reads of what the user sent before the close, at most, for its marks.
  MARK_READS_MAX = 16,
};

static long long now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

void session_begin(struct session *s, long long limit_ms) {
  line_reader_start(&s->reader);
  s->deadline_ms = now_ms() + limit_ms;
  s->mark_owed = 0;
  s->sent_ms = 0;
  s->typed_ahead = 0;
  s->input_used = s->input_next = 0;
}

void session_renew_deadline(struct session *s, long long limit_ms) { s->deadline_ms = now_ms() + limit_ms; }

// telnet(1) throws away all it receives after a ^C until the mark is
// answered: the answer goes out at once, after everything sent before it.
static void answer_mark(struct session *s, struct output *out) {
  s->mark_owed = 0;
  send_raw_to_user(out, TELNET_MARK_ANSWER, TELNET_MARK_ANSWER_SIZE);
}

// Reads more of the user's input within `wait_ms`: 1 when some came, 0
// on silence, -1 on a hang-up.
static int read_input(struct session *s, long long wait_ms) {
  long long deadline = now_ms() + wait_ms;
  for (;;) {
    long long left = deadline - now_ms();
    if (left < 0) left = 0;
    struct pollfd ready = {STDIN_FILENO, POLLIN, 0};
    int p = poll(&ready, 1, left > 1000000 ? 1000000 : (int)left);
    if (p < 0 && errno == EINTR) continue;
    if (p < 0) return -1;
    if (p == 0) {
      if (left == 0) return 0;
      continue;
    }
    ssize_t n = read(STDIN_FILENO, s->input, sizeof s->input);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return -1;
    s->input_used = (size_t)n;
    s->input_next = 0;
    return 1;
  }
}

// Feeds the reader what is at hand: the outcome of the first stop, or
// LINE_TAKE_MORE when all of it went into the line. Marks are answered here.
static int take_input(struct session *s, struct output *out) {
  while (s->input_next < s->input_used) {
    int outcome;
    s->input_next +=
        line_reader_take(&s->reader, s->input + s->input_next, s->input_used - s->input_next, &outcome);
    if (outcome == LINE_TAKE_MARK) {
      answer_mark(s, out);
      continue;
    }
    if (outcome != LINE_TAKE_MORE) return outcome;
  }
  return LINE_TAKE_MORE;
}

static int read_line(struct session *s, struct output *out) {
  line_reader_next(&s->reader);
  for (;;) {
    int outcome = take_input(s, out);
    if (outcome == LINE_TAKE_WHOLE) return SESSION_LINE;
    if (outcome == LINE_TAKE_INTERRUPT) {
      s->mark_owed = 1;
      return SESSION_INTERRUPTED;
    }
    long long left = s->deadline_ms - now_ms();
    if (left <= 0) return SESSION_SILENT;
    int got = read_input(s, left);
    if (got == 0) return SESSION_SILENT;
    if (got < 0) return SESSION_HUNG_UP;  // a line cut off by the hang-up is no request
  }
}

int session_next_line(struct session *s, struct output *out, char line[SESSION_LINE_MAX + 1]) {
  for (;;) {
    int got = read_line(s, out);
    if (got != SESSION_LINE) return got;
    if (is_empty_argument(s->reader.line)) continue;
    memcpy(line, s->reader.line, s->reader.used + 1);
    return SESSION_LINE;
  }
}

// The marks the user asked for before we stop sending, answered: those
// already sent, and after an interrupt the one that comes with it.
static void answer_last_marks(struct session *s, struct output *out) {
  long long deadline = now_ms() + MARK_WAIT_MS;
  for (int reads = 0;; reads++) {
    // Only the marks count now: lines and interrupts are passed over.
    while (take_input(s, out) != LINE_TAKE_MORE) line_reader_next(&s->reader);
    if (reads == MARK_READS_MAX) return;
    long long left = s->mark_owed ? deadline - now_ms() : 0;
    if (read_input(s, left < 0 ? 0 : left) <= 0) return;
  }
}

// Reads and drops what the user sends until they close their end, for at
// most `wait_ms`; with 0, only what is already there. 1 when they closed.
static int drop_input_until_closed(struct session *s, long long wait_ms) {
  long long deadline = now_ms() + wait_ms;
  for (;;) {
    long long left = wait_ms > 0 ? deadline - now_ms() : 0;
    if (left < 0) return 0;
    struct pollfd ready = {STDIN_FILENO, POLLIN, 0};
    int p = poll(&ready, 1, (int)left);
    if (p < 0 && errno == EINTR) continue;
    if (p <= 0) return 0;
    ssize_t n = read(STDIN_FILENO, s->input, sizeof s->input);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return 1;
  }
}

// Whether the user sent anything but line ends that is not yet read as a
// line: what is at hand, then what is waiting on the descriptor. Line ends
// left over are empty lines, which the reader would pass over anyway.
static int input_waiting(struct session *s) {
  for (;;) {
    for (size_t i = s->input_next; i < s->input_used; i++)
      if (s->input[i] != '\r' && s->input[i] != '\n') return 1;
    if (read_input(s, 0) <= 0) return 0;
  }
}

void session_note_sent(struct session *s) {
  s->sent_ms = now_ms();
  s->typed_ahead = input_waiting(s);
}

// LinBPQ (6.0.25) reports a program's close to its node the moment it
// reads it, and drops whatever of the program's text it has read but not
// yet handed on; it hands text on a packet a poll, and not at all while
// the user's queue is long, so on a busy node the text may wait seconds.
void session_hold(struct session *s, int always) {
  if (!always && !s->typed_ahead) return;
  long long left = s->sent_ms + HOLD_MS - now_ms();
  if (left > 0) drop_input_until_closed(s, left);
}

// A socket closed while input it was sent lies unread is reset by the
// kernel, and the user sees "Connection reset by peer" instead of the end
// of the answer: so our side is shut for writing first, and whatever the
// user still sends is read and dropped until they close theirs (or
// LINGER_MS passes). On a pipe, whatever is already there is read. The
// descriptors themselves close as we exit.
void end_session(struct session *s, struct output *out, int answered) {
  answer_last_marks(s, out);
  int socket_end = shutdown(STDOUT_FILENO, SHUT_WR) == 0;
  // A session past its deadline without an answer gives its slot back at once.
  int lingers = socket_end && (answered || now_ms() < s->deadline_ms);
  drop_input_until_closed(s, lingers ? LINGER_MS : 0);
}
