#include "testing/scratch_dir.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "request/config.h"

ScratchDir::ScratchDir(bool enter) {
  std::string pattern = testing::TempDir() + "vxqth-XXXXXX";
  char *made = mkdtemp(&pattern[0]);
  EXPECT_NE(made, nullptr);
  path_ = pattern;
  if (!enter) return;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) != nullptr) old_cwd_ = cwd;
  EXPECT_EQ(chdir(path_.c_str()), 0);
}

ScratchDir::~ScratchDir() {
  if (!old_cwd_.empty() && chdir(old_cwd_.c_str()) != 0) ADD_FAILURE() << "cannot go back";
  std::string command = "rm -rf '" + path_ + "'";
  if (system(command.c_str()) != 0) ADD_FAILURE() << "cannot remove " << path_;
}

void ScratchDir::write(const std::string &name, const std::string &bytes) const {
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << name;
}

std::string ScratchDir::read(const std::string &name) const {
  std::ifstream in(file(name), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool ScratchDir::exists(const std::string &name) const {
  struct stat st;
  return stat(file(name).c_str(), &st) == 0;
}

std::string config_bytes(int multitasker, int echo, const std::string &ports,
                         const std::string &data_path, const std::string &log_prefix) {
  Config c = Config();
  c.multitasker_flag = (unsigned char)multitasker;
  c.echo_flag = (unsigned char)echo;
  for (char p : ports) {
    if (p >= '0' && p < '0' + CONFIG_PORT_COUNT) c.port_flags[p - '0'] = 1;
    else ADD_FAILURE() << "no port index " << p;
  }
  snprintf(c.data_path, sizeof c.data_path, "%s", data_path.c_str());
  snprintf(c.log_prefix, sizeof c.log_prefix, "%s", log_prefix.c_str());
  unsigned char bytes[CONFIG_FILE_SIZE];
  encode_config(&c, bytes);
  return std::string((const char *)bytes, sizeof bytes);
}
