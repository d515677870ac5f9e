/*
 * Carries one request from its command-line arguments to its exit status. The configuration is
 * loaded first, because the port's echo flag and the log's prefix come from it; the log is then
 * opened and given the request line before any function runs. The function named in the arguments
 * is run with the shared request_run, or the time or an unknown-function message is sent from
 * here. Once the configuration is loaded, every path ends in end_request.
 */
#include "request/run.h"

#include <stdio.h>
#include <string.h>

#include "host/platform.h"
#include "host/port_output.h"
#include "request/config.h"
#include "request/messages.h"
#include "request/find.h"
#include "request/grid.h"
#include "request/output_buffer.h"
#include "request/qth.h"
#include "request/request_log.h"
#include "request/request_run.h"

static const char *const weekday_names[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

static int is_space(unsigned char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }

// Turns the 1-based port argument into a signed 8-bit index: "1" gives 0, "257" wraps to 0 as
// well, "129" gives -128, and a text without digits counts as 0 and gives -1.
int8_t port_index_from_argument(const char *text) {
  const unsigned char *p = (const unsigned char *)text;
  while (is_space(*p)) p++;
  int negative = 0;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // Only the low 8 bits survive, so the number is kept modulo 2^32 in
  // unsigned arithmetic: however many digits, nothing overflows.
  unsigned value = 0;
  while (*p >= '0' && *p <= '9') value = value * 10u + (unsigned)(*p++ - '0');
  if (negative) value = 0u - value;
  unsigned byte = (value - 1u) & 0xFFu;
  return (int8_t)(byte >= 0x80u ? (int)byte - 0x100 : (int)byte);
}

void format_time_text(Platform *platform, int64_t seconds, char *out) {
  struct local_time t;
  // A time that cannot be converted still yields a text, with month 1 and zero in every other
  // field.
  if (!platform->to_local_time(seconds, &t)) memset(&t, 0, sizeof t), t.month = 1;
  int weekday = (t.weekday >= 0 && t.weekday < 7) ? t.weekday : 0;
  int month = (t.month >= 1 && t.month <= 12) ? t.month : 1;
  snprintf(out, TIME_TEXT_SIZE, TIME_TEXT_FORMAT, weekday_names[weekday], month_names[month - 1],
           t.day, t.hour, t.minute, t.second, t.year);
}

// An unanswered request returns 1 whatever `status` holds, and skips the wait. The log is closed
// first, so it is not held open during the two seconds.
int end_request(request_run *run, int answered, int status) {
  log_close(&run->log);
  if (!answered) return 1;
  run->platform->wait_ms(2000);
  return status;
}

int run_request(Platform *platform, int argc, char **argv) {
  if (argc < 3) return 1;
  request_run run;
  run.platform = platform;
  if (!load_config(platform, &run.config)) return 1;

  run.port = port_output{platform, port_index_from_argument(argv[1]), run.config.echo_flag};
  // Taken from the wrapped index, not the argument, so "257" is logged as port 1.
  int port_number = run.port.port_index + 1;

  // A log name that does not fit its buffer is treated like a log that
  // cannot be opened: the request is still answered, without a log.
  char log_name[LOG_NAME_MAX + 1];
  if (make_log_name(run.config.log_prefix, port_number, log_name)) {
    log_open(&run.log, platform, log_name);
  } else {
    log_none(&run.log, platform);
    platform->report_failure(REPORT_LOG_OPEN, run.config.log_prefix, REPORT_LOG_NAME_TOO_LONG);
  }

  char time_text[TIME_TEXT_SIZE];
  format_time_text(platform, platform->clock_seconds(), time_text);

  const char *name = argc > 3 ? argv[3] : nullptr;
  char port_text[8];
  snprintf(port_text, sizeof port_text, "%.1i", port_number);
  // Two buffers, since both escaped texts must stay intact until the single log_write below.
  char name_buffer[LOG_ESCAPED_SIZE], user_buffer[LOG_ESCAPED_SIZE];
  const char *request_line[] = {log_user_text(name != nullptr ? name : MISSING_NAME, name_buffer),
                                " request by ", log_user_text(argv[2], user_buffer),
                                " on port ", port_text, " on ", time_text};
  log_write(&run.log, request_line, 7);

  int answered = 1;
  // run_find and run_grid may replace this status through the pointer; the other branches keep it.
  int status = answered_status(name);
  if (function_name_is(name, FUNCTION_QTH)) {
    answered = run_qth(&run, argc, argv);
  } else if (function_name_is(name, FUNCTION_FIND)) {
    answered = run_find(&run, argc, argv, &status);
  } else if (function_name_is(name, FUNCTION_GRID)) {
    answered = run_grid(&run, argc, argv, &status);
  } else {
    if (function_name_is(name, FUNCTION_TIME))
      snprintf(run.output_buffer, sizeof run.output_buffer, "%s", time_text);
    else
      format_quoted(run.output_buffer, sizeof run.output_buffer, UNKNOWN_FUNCTION_FORMAT,
                    name != nullptr ? name : MISSING_NAME);
    send_text(&run.port, run.output_buffer);
  }
  return end_request(&run, answered, status);
}
