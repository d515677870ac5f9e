#include "request/request_log.h"

#include <stdio.h>
#include <string.h>

#include "host/platform.h"
#include "request/config.h"
#include "request/messages.h"

int make_log_name(const char *prefix, int port_number, char *name) {
  int n = snprintf(name, LOG_NAME_MAX + 1, "%sport%.1ivx.log", prefix, port_number);
  return n >= 0 && n <= LOG_NAME_MAX;
}

void log_none(request_log *log, Platform *platform) {
  log->platform = platform;
  log->file = -1;
  log->name = nullptr;
  log->append_failure_told = 0;
}

void log_open(request_log *log, Platform *platform, const char *name) {
  log_none(log, platform);
  log->file = platform->file_open_append(name);
  log->name = name;
  if (log->file < 0) platform->report_failure(REPORT_LOG_OPEN, name, nullptr);
}

int log_is_open(const request_log *log) { return log->file >= 0; }

int log_write(request_log *log, const char *const *texts, int count) {
  if (log->file < 0) return 0;
  if (log->platform->file_append(log->file, texts, count)) return 1;
  // A full disk or a log taken away fails every line after: say it once.
  if (!log->append_failure_told) log->platform->report_failure(REPORT_LOG_APPEND, log->name, nullptr);
  log->append_failure_told = 1;
  return 0;
}

int log_write_text(request_log *log, const char *text) { return log_write(log, &text, 1); }

// C0, DEL, and the C1 controls 80h-9Fh, which a terminal reading ISO 8859
// takes as controls too (9Bh starts a control sequence as ESC [ does).
static int is_control(unsigned char ch) { return ch < 0x20 || (ch >= 0x7F && ch <= 0x9F); }

const char *log_user_text(const char *text, char *buffer) {
  const unsigned char *p = (const unsigned char *)text;
  while (*p != '\0' && !is_control(*p)) p++;
  if (*p == '\0') return text;

  static const char hex[] = "0123456789ABCDEF";
  // Room for one more escape and the "..." that marks a cut.
  const size_t limit = LOG_ESCAPED_SIZE - 4 - 4;
  size_t used = 0;
  for (p = (const unsigned char *)text; *p != '\0'; p++) {
    if (used >= limit) {
      memcpy(buffer + used, "...", 3);
      used += 3;
      break;
    }
    if (is_control(*p)) {
      buffer[used++] = '\\';
      buffer[used++] = 'x';
      buffer[used++] = hex[*p >> 4];
      buffer[used++] = hex[*p & 0x0F];
    } else {
      buffer[used++] = (char)*p;
    }
  }
  buffer[used] = '\0';
  return buffer;
}

void log_close(request_log *log) {
  if (log->file >= 0) log->platform->file_close(log->file);
  log->file = -1;
  log->name = nullptr;
}
