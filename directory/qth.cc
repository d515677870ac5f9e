#include "directory/qth.h"

#include <stdint.h>
#include <stdio.h>

#include "directory/call_key.h"
#include "directory/listing.h"
#include "directory/record.h"
#include "directory/search.h"
#include "host/guarded_read.h"
#include "host/platform.h"
#include "host/port_output.h"
#include "request/config.h"
#include "request/function_name.h"
#include "request/messages.h"
#include "request/output_buffer.h"
#include "request/request_log.h"

// Set when a call sign of this request was found: the credit line follows.
static int found_any;

int lookup_call(const char *call, char *out) {
  char key[CALL_KEY_LENGTH + 1];
  if (!make_call_key(call, key)) {
    format_quoted(out, NOT_VALID_FORMAT, call);
    return 0;
  }
  if (find_call(key)) {
    format_listing(match_index, out);
    found_any = 1;
    return 1;
  }
  format_quoted(out, NOT_FOUND_FORMAT, call);
  return 0;
}

int run_qth(int argc, char **argv) {
  if (argc < 5) {
    log_write_text(TOO_FEW_PARAMETERS);
    log_close();
    return 1;
  }
  found_any = 0;
  platform->change_drive_root();
  // A file whose length cannot be had counts no records.
  record_count = records_in_length(platform->file_size(config.data_path));

  directory_file = platform->file_open_read(config.data_path);
  if (directory_file < 0) {
    platform->report_failure(REPORT_DATA_OPEN, config.data_path, nullptr);
    log_write_text(DATA_OPEN_FAILED);
    log_close();
    return 1;
  }

  for (int i = 4; i < argc; i++) {
    const char *call = argv[i];
    int found = lookup_call(call, output_buffer);
    send_text("\n");
    send_text(output_buffer);
    char call_buffer[LOG_ESCAPED_SIZE];
    const char *result[] = {log_user_text(call, call_buffer), LOG_QTH, found ? LOG_FOUND : LOG_NOT_FOUND};
    log_write(result, 3);
  }

  if (found_any) {
    snprintf(output_buffer, OUTPUT_BUFFER_SIZE, "%s", CREDIT_LINE);
    send_text(output_buffer);
  }

  platform->file_close(directory_file);
  directory_file = -1;
  log_close();
  platform->wait_ms(2000);
  return answered_status(FUNCTION_QTH);
}
