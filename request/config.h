// The configuration file "vxcfg.bin": 170 bytes, five fields one after
// another, no header. Only the byte value 1 switches a flag on.
#ifndef VX_REQUEST_CONFIG_H
#define VX_REQUEST_CONFIG_H

#include "host/guarded_read.h"

#define CONFIG_FILE_NAME "vxcfg.bin"
#define CONFIG_OPEN_FAILED "VX QTH config file VXCFG.BIN open failed!\n"

// The longest log file name, in characters. Written once, as a bare
// number, so that the messages stating it are made from it
// (LOG_NAME_MAX_TEXT, by string-literal concatenation).
#define LOG_NAME_MAX_NUMBER 89
#define CONFIG_TEXT_OF(x) #x
#define CONFIG_NUMBER_TEXT(x) CONFIG_TEXT_OF(x)
#define LOG_NAME_MAX_TEXT CONFIG_NUMBER_TEXT(LOG_NAME_MAX_NUMBER)

enum {
  CONFIG_FLAG_SIZE = 1,  // each flag, one byte
  CONFIG_MULTITASKER_OFFSET = 0,
  CONFIG_ECHO_OFFSET = 1,
  CONFIG_PORT_FLAGS_OFFSET = 2,
  CONFIG_PORT_COUNT = GUARD_PORT_COUNT,
  CONFIG_DATA_PATH_OFFSET = 10,
  CONFIG_LOG_PREFIX_OFFSET = 90,
  CONFIG_TEXT_SIZE = 80,  // each text field, its zero byte included
  CONFIG_FILE_SIZE = 170,
  // The log file name buffer: at most this many characters.
  LOG_NAME_MAX = LOG_NAME_MAX_NUMBER,
};

// The fields lie one after another and fill the file, no byte between
// them and none after the last.
static_assert(CONFIG_MULTITASKER_OFFSET == 0, "the file begins with the multitasker flag");
static_assert(CONFIG_MULTITASKER_OFFSET + CONFIG_FLAG_SIZE == CONFIG_ECHO_OFFSET, "the echo flag follows");
static_assert(CONFIG_ECHO_OFFSET + CONFIG_FLAG_SIZE == CONFIG_PORT_FLAGS_OFFSET, "the port flags follow");
static_assert(CONFIG_PORT_FLAGS_OFFSET + CONFIG_PORT_COUNT * CONFIG_FLAG_SIZE == CONFIG_DATA_PATH_OFFSET,
              "the data path follows");
static_assert(CONFIG_DATA_PATH_OFFSET + CONFIG_TEXT_SIZE == CONFIG_LOG_PREFIX_OFFSET, "the log prefix follows");
static_assert(CONFIG_LOG_PREFIX_OFFSET + CONFIG_TEXT_SIZE == CONFIG_FILE_SIZE, "the log prefix ends the file");

// The value of a text of decimal digits, or -1 for any other text.
constexpr long decimal_text_value(const char *text) {
  long value = 0;
  if (*text == '\0') return -1;
  for (; *text != '\0'; text++) {
    if (*text < '0' || *text > '9') return -1;
    value = value * 10 + (*text - '0');
  }
  return value;
}
static_assert(decimal_text_value(LOG_NAME_MAX_TEXT) == LOG_NAME_MAX,
              "the limit's text, which messages state, is its number in digits");

struct Config {
  unsigned char multitasker_flag;
  unsigned char echo_flag;
  unsigned char port_flags[CONFIG_PORT_COUNT];
  // A field that fills all 80 bytes has no terminator in the file; the
  // extra byte keeps it an 80-character text that ends here.
  char data_path[CONFIG_TEXT_SIZE + 1];
  char log_prefix[CONFIG_TEXT_SIZE + 1];
};

class Platform;

// Reads "vxcfg.bin" from the working directory into `config`. Returns 0
// (after writing its message to standard output) only when the file cannot
// be opened; a short file leaves the rest zero.
int load_config(Platform *platform, Config *config);

// Decodes up to 170 bytes of a configuration file into `out`.
void decode_config(const unsigned char *bytes, long length, Config *out);

// Encodes `c` as the 170 bytes of a configuration file into `bytes`: each
// text up to its zero byte or its field's end, the rest of the field zero.
void encode_config(const Config *c, unsigned char *bytes);

#endif
