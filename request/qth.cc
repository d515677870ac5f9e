#include "request/qth.h"

#include <stdint.h>
#include <stdio.h>

#include "directory/call_key.h"
#include "directory/credit_trailer.h"
#include "directory/listing.h"
#include "directory/lookup.h"
#include "directory/record.h"
#include "directory/search.h"
#include "host/platform.h"
#include "host/port_output.h"
#include "request/config.h"
#include "request/messages.h"
#include "request/output_buffer.h"
#include "request/request_log.h"
#include "request/request_run.h"

int lookup_call(lookup *directory, const char *call, char *out, size_t out_size) {
  char key[CALL_KEY_LENGTH + 1];
  if (!make_call_key(call, key)) {
    format_quoted(out, out_size, NOT_VALID_FORMAT, call);
    return 0;
  }
  int32_t index;
  unsigned char record[RECORD_SIZE];
  if (find_call_record(directory, key, &index, record)) {
    // Before the first listing: the trailer says how records are read.
    read_trailer_once(directory);
    format_record_listing(directory, record, out, out_size);
    directory->found_any = 1;
    return 1;
  }
  format_quoted(out, out_size, NOT_FOUND_FORMAT, call);
  return 0;
}

// The 3 is the two line feeds of CREDIT_LINE_FORMAT and the ending NUL, so the text may take up to
// 252 of the 255 bytes.
static_assert(CREDIT_TEXT_MAX + 3 <= (int)OUTPUT_BUFFER_SIZE, "a credit line must fit output_buffer");

int format_credit_line(const lookup *directory, char *out, size_t out_size) {
  if (!directory->found_any) return 0;
  // The trailer was read before the first listing: nothing more is read.
  if (directory->trailer.version != 0)
    snprintf(out, out_size, CREDIT_LINE_FORMAT, directory->trailer.text);
  else
    snprintf(out, out_size, "%s", CREDIT_LINE);
  return 1;
}

// The guard of every directory read, as the configuration sets it.
static read_guard guard_of(Platform *platform, const Config *config) {
  read_guard guard;
  guard.platform = platform;
  guard.multitasker_flag = config->multitasker_flag;
  for (int port = 0; port < CONFIG_PORT_COUNT; port++) guard.port_flags[port] = config->port_flags[port];
  return guard;
}

int open_request_directory(request_run *run, lookup *directory) {
  Platform *platform = run->platform;
  const char *data_path = run->config.data_path;
  platform->change_drive_root();
  // A file whose length cannot be had counts no records and has no trailer.
  int64_t file_length = platform->file_size(data_path);
  int file = platform->file_open_read(data_path);
  if (file < 0) {
    platform->report_failure(REPORT_DATA_OPEN, data_path, nullptr);
    log_write_text(&run->log, DATA_OPEN_FAILED);
    return 0;
  }
  // Every request reads it at a few places far apart, a binary search's
  // probes: read-ahead would bring in pages no probe looks at.
  platform->file_advise_random(file);
  read_guard guard = guard_of(platform, &run->config);
  start_lookup(directory, &guard, file, file_length);
  return 1;
}

int run_qth(request_run *run, int argc, char **argv) {
  if (argc < 5) {
    log_write_text(&run->log, TOO_FEW_PARAMETERS);
    return 0;
  }
  lookup directory;
  if (!open_request_directory(run, &directory)) return 0;

  char *out = run->output_buffer;
  for (int i = 4; i < argc; i++) {
    const char *call = argv[i];
    int found = lookup_call(&directory, call, out, sizeof run->output_buffer);
    send_text(&run->port, "\n");
    send_text(&run->port, out);
    char call_buffer[LOG_ESCAPED_SIZE];
    const char *result[] = {log_user_text(call, call_buffer), LOG_QTH, found ? LOG_FOUND : LOG_NOT_FOUND};
    log_write(&run->log, result, 3);
  }
  if (format_credit_line(&directory, out, sizeof run->output_buffer)) send_text(&run->port, out);
  end_lookup(&directory);
  return 1;
}
