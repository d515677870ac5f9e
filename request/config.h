// The configuration file "vxcfg.bin": 170 bytes, five fields one after
// another, no header. Only the byte value 1 switches a flag on.
#ifndef VX_REQUEST_CONFIG_H
#define VX_REQUEST_CONFIG_H

#define CONFIG_FILE_NAME "vxcfg.bin"
#define CONFIG_OPEN_FAILED "VX QTH config file VXCFG.BIN open failed!\n"

enum {
  CONFIG_MULTITASKER_OFFSET = 0,
  CONFIG_ECHO_OFFSET = 1,
  CONFIG_PORT_FLAGS_OFFSET = 2,
  CONFIG_PORT_COUNT = 8,
  CONFIG_DATA_PATH_OFFSET = 10,
  CONFIG_LOG_PREFIX_OFFSET = 90,
  CONFIG_TEXT_SIZE = 80,  // each text field, its zero byte included
  CONFIG_FILE_SIZE = 170,
  // The log file name buffer: at most this many characters.
  LOG_NAME_MAX = 89,
};

struct Config {
  unsigned char multitasker_flag;
  unsigned char echo_flag;
  unsigned char port_flags[CONFIG_PORT_COUNT];
  // A field that fills all 80 bytes has no terminator in the file; the
  // extra byte keeps it an 80-character text that ends here.
  char data_path[CONFIG_TEXT_SIZE + 1];
  char log_prefix[CONFIG_TEXT_SIZE + 1];
};

extern Config config;

// Reads "vxcfg.bin" from the working directory into `config`. Returns 0
// (after writing its message to standard output) only when the file cannot
// be opened; a short file leaves the rest zero.
int load_config();

// Decodes up to 170 bytes of a configuration file into `out`.
void decode_config(const unsigned char *bytes, long length, Config *out);

#endif
