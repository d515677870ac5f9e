/*
 * Carries a run's answer to standard output and its diagnostics to syslog or a descriptor, both
 * steered by one struct output that output_start must fill first. The first failed write to the
 * user clears user_stream_ok, and later sends then do nothing, while complain still works. The
 * remaining functions inspect the standard descriptors to tell who is at the other end.
 */
#include "tools/vxhost/output.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

const char *const program_name = "vxhost";

void output_start(struct output *o) {
  o->eol = EOL_CR;
  o->to_syslog = 0;
  o->user_stream_ok = 1;
  // A forked child replaces this with a duplicate before its standard error becomes the console
  // pipe.
  o->report_fd = STDERR_FILENO;
}

void send_to_user(struct output *o, const unsigned char *text, size_t size) {
  unsigned char out[2048];
  size_t used = 0;
  for (size_t i = 0; i < size && o->user_stream_ok; i++) {
    // One carriage return may become two bytes, so the buffer is flushed once fewer than two are
    // free, at 2047 used.
    if (used + 2 > sizeof out) {
      o->user_stream_ok = write_all(STDOUT_FILENO, out, used);
      used = 0;
    }
    if (text[i] != '\r') {
      out[used++] = text[i];
    } else {
      // EOL_CRLF passes both tests, giving '\r' then '\n'; the other two pass one each.
      if (o->eol != EOL_LF) out[used++] = '\r';
      if (o->eol != EOL_CR) out[used++] = '\n';
    }
  }
  if (used > 0 && o->user_stream_ok) o->user_stream_ok = write_all(STDOUT_FILENO, out, used);
}

void say(struct output *o, const char *text) { send_to_user(o, (const unsigned char *)text, strlen(text)); }

void send_raw_to_user(struct output *o, const void *bytes, size_t size) {
  if (o->user_stream_ok) o->user_stream_ok = write_all(STDOUT_FILENO, bytes, size);
}

void complain(const struct output *o, const char *format, ...) {
  char text[MESSAGE_SIZE];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (o->to_syslog) {
    openlog(program_name, LOG_PID, LOG_DAEMON);
    syslog(LOG_ERR, "%s", text);
    closelog();
    return;
  }
  char line[MESSAGE_SIZE + 16];
  int n = snprintf(line, sizeof line, "%s: %s\n", program_name, text);
  if (n < 0) return;
  // snprintf returns the length it wanted, so a cut line is clamped and its last character becomes
  // the newline.
  if ((size_t)n >= sizeof line) {
    n = (int)sizeof line - 1;
    line[n - 1] = '\n';
  }
  ssize_t ignored = write(o->report_fd, line, (size_t)n);
  (void)ignored;
}

int same_file(int a, int b) {
  struct stat sa, sb;
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return 0;
  // An inode number is unique only within its device, so both must match.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int standard_error_is_users(void) {
  struct stat st;
  // When standard error can't be examined, it counts as the user's.
  if (fstat(STDERR_FILENO, &st) != 0) return 1;
  if (isatty(STDERR_FILENO)) return 0;
  return same_file(STDERR_FILENO, STDOUT_FILENO) || same_file(STDERR_FILENO, STDIN_FILENO);
}

int user_peer(char *out, size_t size) {
  struct sockaddr_storage peer;
  socklen_t length = sizeof peer;
  if (getpeername(STDIN_FILENO, (struct sockaddr *)&peer, &length) != 0) return 0;
  char address[INET6_ADDRSTRLEN];
  unsigned port;
  if (peer.ss_family == AF_INET && length >= sizeof(struct sockaddr_in)) {
    const struct sockaddr_in *v4 = (const struct sockaddr_in *)&peer;
    if (inet_ntop(AF_INET, &v4->sin_addr, address, sizeof address) == nullptr) return 0;
    port = ntohs(v4->sin_port);
  } else if (peer.ss_family == AF_INET6 && length >= sizeof(struct sockaddr_in6)) {
    const struct sockaddr_in6 *v6 = (const struct sockaddr_in6 *)&peer;
    if (inet_ntop(AF_INET6, &v6->sin6_addr, address, sizeof address) == nullptr) return 0;
    port = ntohs(v6->sin6_port);
  } else {
    return 0;
  }
  int n = snprintf(out, size, "%s port %u", address, port);
  // An address cut to fit the buffer counts as none.
  return n > 0 && (size_t)n < size;
}
