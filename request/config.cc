#include "request/config.h"

#include <string.h>

#include "host/platform.h"
#include "request/messages.h"

void decode_config(const unsigned char *bytes, long length, Config *out) {
  unsigned char file[CONFIG_FILE_SIZE];
  memset(file, 0, sizeof file);
  if (length > CONFIG_FILE_SIZE) length = CONFIG_FILE_SIZE;
  if (length > 0) memcpy(file, bytes, (size_t)length);

  memset(out, 0, sizeof *out);
  out->multitasker_flag = file[CONFIG_MULTITASKER_OFFSET];
  out->echo_flag = file[CONFIG_ECHO_OFFSET];
  memcpy(out->port_flags, file + CONFIG_PORT_FLAGS_OFFSET, CONFIG_PORT_COUNT);
  memcpy(out->data_path, file + CONFIG_DATA_PATH_OFFSET, CONFIG_TEXT_SIZE);
  memcpy(out->log_prefix, file + CONFIG_LOG_PREFIX_OFFSET, CONFIG_TEXT_SIZE);
}

// A text field: the text's bytes, at most the field's, then zero bytes.
static void encode_text(const char *text, unsigned char *field) {
  size_t length = strnlen(text, CONFIG_TEXT_SIZE);
  memcpy(field, text, length);
  memset(field + length, 0, CONFIG_TEXT_SIZE - length);
}

void encode_config(const Config *c, unsigned char *bytes) {
  bytes[CONFIG_MULTITASKER_OFFSET] = c->multitasker_flag;
  bytes[CONFIG_ECHO_OFFSET] = c->echo_flag;
  memcpy(bytes + CONFIG_PORT_FLAGS_OFFSET, c->port_flags, CONFIG_PORT_COUNT);
  encode_text(c->data_path, bytes + CONFIG_DATA_PATH_OFFSET);
  encode_text(c->log_prefix, bytes + CONFIG_LOG_PREFIX_OFFSET);
}

int load_config(Platform *platform, Config *config) {
  int file = platform->file_open_read(CONFIG_FILE_NAME);
  if (file < 0) {
    platform->report_failure(REPORT_CONFIG_OPEN, CONFIG_FILE_NAME, nullptr);
    platform->standard_output(CONFIG_OPEN_FAILED);
    return 0;
  }
  // The fields lie one after another, so one read of the whole file gives
  // the same bytes as a read per field; a short read is retried until the
  // end of the file or an error, and what never arrived stays zero.
  unsigned char bytes[CONFIG_FILE_SIZE];
  long have = 0;
  while (have < CONFIG_FILE_SIZE) {
    long n = platform->file_read(file, bytes + have, (size_t)(CONFIG_FILE_SIZE - have));
    if (n <= 0) break;
    have += n;
  }
  platform->file_close(file);
  decode_config(bytes, have, config);
  return 1;
}
