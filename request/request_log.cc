#include "request/request_log.h"

#include <stdio.h>

#include "host/platform.h"
#include "request/config.h"

static int log_file = -1;

int make_log_name(const char *prefix, int port_number, char *name) {
  int n = snprintf(name, LOG_NAME_MAX + 1, "%sport%.1ivx.log", prefix, port_number);
  return n >= 0 && n <= LOG_NAME_MAX;
}

void log_open(const char *name) { log_file = platform->file_open_append(name); }

int log_is_open() { return log_file >= 0; }

int log_write(const char *const *texts, int count) {
  if (log_file < 0) return 0;
  return platform->file_append(log_file, texts, count);
}

int log_write_text(const char *text) { return log_write(&text, 1); }

void log_close() {
  if (log_file >= 0) platform->file_close(log_file);
  log_file = -1;
}
