/*
 * Builds a configuration file in memory by filling a Config and passing it through the program's
 * own encode_config, so the bytes follow the layout that encoder writes.
 */
#include "testing/config_file.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include "request/config.h"

std::string config_bytes(int multitasker, int echo, const std::string &ports,
                         const std::string &data_path, const std::string &log_prefix) {
  Config c = Config();
  c.multitasker_flag = (unsigned char)multitasker;
  c.echo_flag = (unsigned char)echo;
  for (char p : ports) {
    if (p >= '0' && p < '0' + CONFIG_PORT_COUNT) c.port_flags[p - '0'] = 1;
    else ADD_FAILURE() << "no port index " << p;
  }
  // A path longer than its field is cut to fit, with a closing zero.
  snprintf(c.data_path, sizeof c.data_path, "%s", data_path.c_str());
  snprintf(c.log_prefix, sizeof c.log_prefix, "%s", log_prefix.c_str());
  unsigned char bytes[CONFIG_FILE_SIZE];
  encode_config(&c, bytes);
  return std::string((const char *)bytes, sizeof bytes);
}
