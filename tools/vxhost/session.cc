#include "tools/vxhost/session.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "tools/vxhost/output.h"

enum {
  // How long the user may keep sending after the answer, for a clean close.
  LINGER_MS = 3000,
  // How long an interrupt waits for the timing mark that comes with it.
  MARK_WAIT_MS = 200,
  // Reads of what the user sent before the close, at most, for its marks.
  MARK_READS_MAX = 16,
};

static struct line_reader reader;
static long long idle_limit_ms;
// An interrupt came, and the timing mark telnet sends with it has not.
static int mark_owed;

// What came from the user and is not yet part of a line.
static unsigned char input[512];
static size_t input_used, input_next;

static long long now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

void session_begin(long long idle_ms) {
  line_reader_start(&reader);
  idle_limit_ms = idle_ms;
  mark_owed = 0;
  input_used = input_next = 0;
}

// telnet(1) throws away all it receives after a ^C until the mark is
// answered: the answer goes out at once, after everything sent before it.
static void answer_mark(void) {
  mark_owed = 0;
  if (user_stream_ok) user_stream_ok = write_all(STDOUT_FILENO, TELNET_MARK_ANSWER, TELNET_MARK_ANSWER_SIZE);
}

// Reads more of the user's input within `wait_ms`: 1 when some came, 0
// on silence, -1 on a hang-up.
static int read_input(long long wait_ms) {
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
    ssize_t n = read(STDIN_FILENO, input, sizeof input);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return -1;
    input_used = (size_t)n;
    input_next = 0;
    return 1;
  }
}

// Feeds the reader what is at hand: the outcome of the first stop, or
// LINE_TAKE_MORE when all of it went into the line. Marks are answered here.
static int take_input(void) {
  while (input_next < input_used) {
    int outcome;
    input_next += line_reader_take(&reader, input + input_next, input_used - input_next, &outcome);
    if (outcome == LINE_TAKE_MARK) {
      answer_mark();
      continue;
    }
    if (outcome != LINE_TAKE_MORE) return outcome;
  }
  return LINE_TAKE_MORE;
}

static int read_line(void) {
  line_reader_next(&reader);
  long long deadline = now_ms() + idle_limit_ms;
  for (;;) {
    int outcome = take_input();
    if (outcome == LINE_TAKE_WHOLE) return SESSION_LINE;
    if (outcome == LINE_TAKE_INTERRUPT) {
      mark_owed = 1;
      return SESSION_INTERRUPTED;
    }
    long long left = deadline - now_ms();
    if (left <= 0) return SESSION_SILENT;
    int got = read_input(left);
    if (got == 0) return SESSION_SILENT;
    if (got < 0) return SESSION_HUNG_UP;  // a line cut off by the hang-up is no request
  }
}

int session_next_line(char line[SESSION_LINE_MAX + 1]) {
  for (;;) {
    int got = read_line();
    if (got != SESSION_LINE) return got;
    if (is_empty_argument(reader.line)) continue;
    memcpy(line, reader.line, reader.used + 1);
    return SESSION_LINE;
  }
}

// The marks the user asked for before we stop sending, answered: those
// already sent, and after an interrupt the one that comes with it.
static void answer_last_marks(void) {
  long long deadline = now_ms() + MARK_WAIT_MS;
  for (int reads = 0;; reads++) {
    // Only the marks count now: lines and interrupts are passed over.
    while (take_input() != LINE_TAKE_MORE) line_reader_next(&reader);
    if (reads == MARK_READS_MAX) return;
    long long left = mark_owed ? deadline - now_ms() : 0;
    if (read_input(left < 0 ? 0 : left) <= 0) return;
  }
}

// A socket closed while input it was sent lies unread is reset by the
// kernel, and the user sees "Connection reset by peer" instead of the end
// of the answer: so our side is shut for writing first, and whatever the
// user still sends is read and dropped until they close theirs (or
// LINGER_MS passes). On a pipe, whatever is already there is read.
void end_session(void) {
  answer_last_marks();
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
