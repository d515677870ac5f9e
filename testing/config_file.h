// Test support: configuration files made for a test.
#ifndef VX_TESTING_CONFIG_FILE_H
#define VX_TESTING_CONFIG_FILE_H

#include <string>

// The bytes of a configuration file: both flags, the port indexes (0-7)
// that get the read calls, and the two paths, zero-padded to 80 bytes.
std::string config_bytes(int multitasker, int echo, const std::string &ports,
                         const std::string &data_path, const std::string &log_prefix);

#endif
