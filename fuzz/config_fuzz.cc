// The configuration file with any bytes and any length, read in pieces of
// any size, and the log name built from whatever prefix it gives.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fuzz/memory_platform.h"
#include "request/config.h"
#include "request/request_log.h"

static void check_text(const char *field, const uint8_t *bytes, size_t available) {
  // The field's bytes up to its first zero, never more than its 80.
  std::string expected;
  for (size_t i = 0; i < CONFIG_TEXT_SIZE && i < available && bytes[i] != 0; i++) expected += (char)bytes[i];
  if (strnlen(field, CONFIG_TEXT_SIZE + 1) > CONFIG_TEXT_SIZE) abort();
  if (expected != field) abort();
}

static size_t left_from(size_t size, size_t offset) { return size > offset ? size - offset : 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  // The first three bytes steer: how the file's reads are cut, and the
  // port number for the log name. The rest is the file.
  size_t chunk = data[0];
  int port_number = (int8_t)data[1] * 256 + data[2];
  const uint8_t *file = data + 3;
  size_t length = size - 3;

  MemoryPlatform &m = memory_platform();
  m.reset();
  m.read_chunk = chunk;
  m.add_file(CONFIG_FILE_NAME, std::string((const char *)file, length));
  Config config;
  memset(&config, 0x5A, sizeof config);
  if (load_config(&m, &config) != 1) abort();
  if (m.open_handles != 0 || !m.stdout_text.empty()) abort();

  Config decoded;
  decode_config(file, (long)length, &decoded);
  if (memcmp(&decoded, &config, sizeof config) != 0) abort();

  if (config.multitasker_flag != (length > 0 ? file[0] : 0)) abort();
  if (config.echo_flag != (length > 1 ? file[1] : 0)) abort();
  for (size_t i = 0; i < CONFIG_PORT_COUNT; i++)
    if (config.port_flags[i] != (2 + i < length ? file[2 + i] : 0)) abort();
  check_text(config.data_path, file + (length > 10 ? 10 : length), left_from(length, 10));
  check_text(config.log_prefix, file + (length > 90 ? 90 : length), left_from(length, 90));

  // The log name: whole and within its buffer, or refused.
  char *name = (char *)malloc(LOG_NAME_MAX + 1);
  std::string wanted = std::string(config.log_prefix) + "port" + std::to_string(port_number) + "vx.log";
  int fits = make_log_name(config.log_prefix, port_number, name);
  if (fits != (wanted.size() <= LOG_NAME_MAX)) abort();
  if (fits && wanted != name) abort();
  free(name);

  // Without the file: refused, with the message, and nothing left open.
  m.reset();
  if (load_config(&m, &config) != 0) abort();
  if (m.stdout_text != CONFIG_OPEN_FAILED) abort();
  return 0;
}
