#include "request/config.h"

#include <gtest/gtest.h>

#include <string>

#include "host/fake_platform.h"
#include "testing/scratch_dir.h"

class LoadConfig : public testing::Test {
 protected:
  void SetUp() override { platform = &fake; }
  void TearDown() override { platform = nullptr; }
  FakePlatform fake;
  ScratchDir dir;
};

TEST_F(LoadConfig, FullFile) {
  dir.write("vxcfg.bin", config_bytes(1, 1, "1", "E:\\CALLS.DAT", "C:\\LOG\\"));
  ASSERT_EQ(load_config(), 1);
  EXPECT_EQ(config.multitasker_flag, 1);
  EXPECT_EQ(config.echo_flag, 1);
  const unsigned char ports[8] = {0, 1, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(config.port_flags, ports, 8), 0);
  EXPECT_STREQ(config.data_path, "E:\\CALLS.DAT");
  EXPECT_STREQ(config.log_prefix, "C:\\LOG\\");
  EXPECT_EQ(fake.open_handles, 0);  // closed once, here
  EXPECT_EQ(fake.stdout_text, "");
}

TEST_F(LoadConfig, MissingFileSaysSoOnStandardOutput) {
  EXPECT_EQ(load_config(), 0);
  EXPECT_EQ(fake.stdout_text, "VX QTH config file VXCFG.BIN open failed!\n");
}

TEST_F(LoadConfig, ShortFileLeavesTheRestZero) {
  config.port_flags[3] = 1;
  config.data_path[0] = 'x';
  dir.write("vxcfg.bin", std::string("\x01\x02", 2));
  ASSERT_EQ(load_config(), 1);
  EXPECT_EQ(config.multitasker_flag, 1);
  EXPECT_EQ(config.echo_flag, 2);
  EXPECT_EQ(config.port_flags[3], 0);
  EXPECT_STREQ(config.data_path, "");
  EXPECT_STREQ(config.log_prefix, "");

  dir.write("vxcfg.bin", "");
  ASSERT_EQ(load_config(), 1);
  EXPECT_EQ(config.multitasker_flag, 0);
}

TEST_F(LoadConfig, UnterminatedTextStaysInsideItsField) {
  std::string bytes = config_bytes(0, 0, "", "", "/var/log/vx/");
  for (int i = 10; i < 90; i++) bytes[i] = 'D';
  dir.write("vxcfg.bin", bytes);
  ASSERT_EQ(load_config(), 1);
  EXPECT_EQ(std::string(config.data_path), std::string(80, 'D'));
  EXPECT_STREQ(config.log_prefix, "/var/log/vx/");

  // A longer file is read no further than its 170 bytes.
  bytes = config_bytes(0, 0, "", "", "");
  for (int i = 90; i < 170; i++) bytes[i] = 'L';
  dir.write("vxcfg.bin", bytes + std::string(4000, 'Z'));
  ASSERT_EQ(load_config(), 1);
  EXPECT_EQ(std::string(config.log_prefix), std::string(80, 'L'));
}
