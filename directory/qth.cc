#include "directory/qth.h"

#include <stdint.h>
#include <stdio.h>

#include "directory/call_key.h"
#include "directory/credit_trailer.h"
#include "directory/listing.h"
#include "directory/record.h"
#include "directory/search.h"
#include "host/guarded_read.h"
#include "host/platform.h"
#include "host/port_output.h"
#include "request/config.h"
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

// The text of the trailer that follows the whole records, or 0. The tail
// lies where a partial last record would, so it is read as record
// record_count; a length the count does not reach (a count cut at its
// limit) or a tail no trailer could be is not read at all, and bytes that
// are not exactly the tail the length promised (the file changed since)
// are not taken.
static int read_credit_text(int64_t file_length, char *text) {
  text[0] = '\0';
  int64_t tail_length = file_length - (int64_t)record_count * RECORD_SIZE;
  if (tail_length < CREDIT_TRAILER_MIN || tail_length > CREDIT_TRAILER_MAX) return 0;
  unsigned char tail[RECORD_SIZE];
  long got = read_record(record_count, tail);
  if (got != tail_length) return 0;
  return decode_credit_trailer(tail, got, text);
}

static_assert(CREDIT_TEXT_MAX + 3 <= (int)OUTPUT_BUFFER_SIZE, "a credit line must fit output_buffer");

void format_credit_line(int64_t file_length, char *out) {
  char text[CREDIT_TEXT_MAX + 1];
  if (read_credit_text(file_length, text))
    snprintf(out, OUTPUT_BUFFER_SIZE, CREDIT_LINE_FORMAT, text);
  else
    snprintf(out, OUTPUT_BUFFER_SIZE, "%s", CREDIT_LINE);
}

int run_qth(int argc, char **argv) {
  if (argc < 5) {
    log_write_text(TOO_FEW_PARAMETERS);
    log_close();
    return 1;
  }
  found_any = 0;
  platform->change_drive_root();
  // A file whose length cannot be had counts no records and has no trailer.
  int64_t file_length = platform->file_size(config.data_path);
  record_count = records_in_length(file_length);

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
    format_credit_line(file_length, output_buffer);
    send_text(output_buffer);
  }

  platform->file_close(directory_file);
  directory_file = -1;
  log_close();
  platform->wait_ms(2000);
  return 0;
}
