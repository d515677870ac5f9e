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

// The directory's length, for the credit trailer after its records, and
// whether a call sign of this request was found: the credit line follows.
static int64_t directory_length;
static int found_any;

void prepare_lookup(const Config *settings, int file, int64_t file_length) {
  if (settings != &config) config = *settings;
  directory_file = file;
  directory_length = file_length;
  record_count = records_in_length(file_length);
  found_any = 0;
}

void end_lookup() {
  platform->file_close(directory_file);
  directory_file = -1;
}

int lookup_call(const char *call) {
  char key[CALL_KEY_LENGTH + 1];
  if (!make_call_key(call, key)) {
    format_quoted(output_buffer, NOT_VALID_FORMAT, call);
    return 0;
  }
  int32_t index;
  if (find_call(key, &index)) {
    format_listing(index, output_buffer);
    found_any = 1;
    return 1;
  }
  format_quoted(output_buffer, NOT_FOUND_FORMAT, call);
  return 0;
}

// The text of the trailer that follows the whole records, or 0. The tail
// lies where a partial last record would, so it is read as record
// record_count; a length the count does not reach (a count cut at its
// limit) or a tail no trailer could be is not read at all, and bytes that
// are not exactly the tail the length promised (the file changed since)
// are not taken.
static int read_credit_text(char *text) {
  text[0] = '\0';
  int64_t tail_length = directory_length - (int64_t)record_count * RECORD_SIZE;
  if (tail_length < CREDIT_TRAILER_MIN || tail_length > CREDIT_TRAILER_MAX) return 0;
  unsigned char tail[RECORD_SIZE];
  long got = read_record(record_count, tail);
  if (got != tail_length) return 0;
  return decode_credit_trailer(tail, got, text);
}

static_assert(CREDIT_TEXT_MAX + 3 <= (int)OUTPUT_BUFFER_SIZE, "a credit line must fit output_buffer");

int format_credit_line() {
  if (!found_any) return 0;
  char text[CREDIT_TEXT_MAX + 1];
  if (read_credit_text(text))
    snprintf(output_buffer, OUTPUT_BUFFER_SIZE, CREDIT_LINE_FORMAT, text);
  else
    snprintf(output_buffer, OUTPUT_BUFFER_SIZE, "%s", CREDIT_LINE);
  return 1;
}

int run_qth(int argc, char **argv) {
  if (argc < 5) {
    log_write_text(TOO_FEW_PARAMETERS);
    return 0;
  }
  platform->change_drive_root();
  // A file whose length cannot be had counts no records and has no trailer.
  int64_t file_length = platform->file_size(config.data_path);
  int file = platform->file_open_read(config.data_path);
  if (file < 0) {
    platform->report_failure(REPORT_DATA_OPEN, config.data_path, nullptr);
    log_write_text(DATA_OPEN_FAILED);
    return 0;
  }
  prepare_lookup(&config, file, file_length);

  for (int i = 4; i < argc; i++) {
    const char *call = argv[i];
    int found = lookup_call(call);
    send_text("\n");
    send_text(output_buffer);
    char call_buffer[LOG_ESCAPED_SIZE];
    const char *result[] = {log_user_text(call, call_buffer), LOG_QTH, found ? LOG_FOUND : LOG_NOT_FOUND};
    log_write(result, 3);
  }
  if (format_credit_line()) send_text(output_buffer);
  end_lookup();
  return 1;
}
