/*
 * Checks the configuration file in both directions: files on disk loaded through a FakePlatform,
 * and a Config encoded to bytes and decoded again. The expected bytes come from literal offsets
 * rather than the CONFIG_ constants, so an offset wrong in both encoder and decoder would still
 * show.
 */
#include "request/config.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "host/fake_platform.h"
#include "testing/config_file.h"
#include "testing/scratch_dir.h"

class LoadConfig : public testing::Test {
 protected:
  int load() { return load_config(&fake, &config); }
  FakePlatform fake;
  Config config = Config();
  ScratchDir dir;
};

TEST_F(LoadConfig, FullFile) {
  dir.write("vxcfg.bin", config_bytes(1, 1, "1", "E:\\CALLS.DAT", "C:\\LOG\\"));
  ASSERT_EQ(load(), 1);
  EXPECT_EQ(config.multitasker_flag, 1);
  EXPECT_EQ(config.echo_flag, 1);
  // The flag for "1" is expected at index 1, which is byte 3 of the file.
  const unsigned char ports[8] = {0, 1, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(config.port_flags, ports, 8), 0);
  EXPECT_STREQ(config.data_path, "E:\\CALLS.DAT");
  EXPECT_STREQ(config.log_prefix, "C:\\LOG\\");
  EXPECT_EQ(fake.open_handles, 0);  // closed once, here
  EXPECT_EQ(fake.stdout_text, "");
}

TEST_F(LoadConfig, MissingFileSaysSoOnStandardOutput) {
  EXPECT_EQ(load(), 0);
  EXPECT_EQ(fake.stdout_text, "VX QTH config file VXCFG.BIN open failed!\n");
}

TEST_F(LoadConfig, ShortFileLeavesTheRestZero) {
  // Stale values in fields the two-byte file does not reach; loading must replace them with zero.
  config.port_flags[3] = 1;
  config.data_path[0] = 'x';
  dir.write("vxcfg.bin", std::string("\x01\x02", 2));
  ASSERT_EQ(load(), 1);
  EXPECT_EQ(config.multitasker_flag, 1);
  // Flags keep the byte as read; 2 is not reduced to 0 or 1.
  EXPECT_EQ(config.echo_flag, 2);
  EXPECT_EQ(config.port_flags[3], 0);
  EXPECT_STREQ(config.data_path, "");
  EXPECT_STREQ(config.log_prefix, "");

  // An empty file still opens, so loading succeeds and the flag left at 1 by the load above
  // returns to 0.
  dir.write("vxcfg.bin", "");
  ASSERT_EQ(load(), 1);
  EXPECT_EQ(config.multitasker_flag, 0);
}

TEST_F(LoadConfig, UnterminatedTextStaysInsideItsField) {
  std::string bytes = config_bytes(0, 0, "", "", "/var/log/vx/");
  // Fills bytes 10-89, leaving no zero byte in the field. The text ends at 80 characters only
  // through the extra byte in Config.
  for (int i = 10; i < 90; i++) bytes[i] = 'D';
  dir.write("vxcfg.bin", bytes);
  ASSERT_EQ(load(), 1);
  EXPECT_EQ(std::string(config.data_path), std::string(80, 'D'));
  EXPECT_STREQ(config.log_prefix, "/var/log/vx/");

  // A longer file is read no further than its 170 bytes.
  bytes = config_bytes(0, 0, "", "", "");
  for (int i = 90; i < 170; i++) bytes[i] = 'L';
  dir.write("vxcfg.bin", bytes + std::string(4000, 'Z'));
  ASSERT_EQ(load(), 1);
  EXPECT_EQ(std::string(config.log_prefix), std::string(80, 'L'));
}

// The file as the loader reads it, written out by hand: flags at bytes 0
// and 1, the port flags at 2-9, the data path at 10-89 and the log prefix
// at 90-169, each text zero-padded to its field's end.
static std::string laid_out(unsigned char multitasker, unsigned char echo, const std::string &ports,
                            const std::string &data_path, const std::string &log_prefix) {
  // The zero fill supplies the padding. Each replace swaps equal lengths, so the total stays 170
  // as long as `ports` has 8 bytes and each text at most 80.
  std::string bytes(170, '\0');
  bytes[0] = (char)multitasker;
  bytes[1] = (char)echo;
  bytes.replace(2, 8, ports);
  bytes.replace(10, data_path.size(), data_path);
  bytes.replace(90, log_prefix.size(), log_prefix);
  return bytes;
}

TEST(EncodeConfig, EachFieldLandsOnItsBytesAndReadsBackTheSame) {
  // The length is given because the zero bytes inside would otherwise end the string after its
  // first byte.
  const std::string ports("\x01\x00\x00\x02\x00\x00\x00\x01", 8);
  const struct {
    const char *name;
    std::string data_path, log_prefix;
  } cases[] = {
      {"short texts", "/srv/vxqth/calls.dat", "/var/log/vxqth/"},
      {"empty texts", "", ""},
      {"texts that fill their fields", std::string(80, 'D'), std::string(80, 'L')},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Config in;
    memset(&in, 0x5A, sizeof in);  // stale bytes after each text's end must not be written
    in.multitasker_flag = 1;
    in.echo_flag = 0x31;
    memcpy(in.port_flags, ports.data(), 8);
    // An 80-character text just fits with its zero byte; the 0x5A bytes after a shorter one stay
    // in place.
    snprintf(in.data_path, sizeof in.data_path, "%s", c.data_path.c_str());
    snprintf(in.log_prefix, sizeof in.log_prefix, "%s", c.log_prefix.c_str());
    unsigned char bytes[CONFIG_FILE_SIZE];
    // A byte the encoder failed to write would keep 0xA5 and differ from the expected layout.
    memset(bytes, 0xA5, sizeof bytes);
    encode_config(&in, bytes);
    EXPECT_EQ(std::string((const char *)bytes, sizeof bytes), laid_out(1, 0x31, ports, c.data_path, c.log_prefix));

    Config out;
    decode_config(bytes, sizeof bytes, &out);
    EXPECT_EQ(out.multitasker_flag, 1);
    EXPECT_EQ(out.echo_flag, 0x31);
    EXPECT_EQ(memcmp(out.port_flags, ports.data(), 8), 0);
    EXPECT_EQ(std::string(out.data_path), c.data_path);
    EXPECT_EQ(std::string(out.log_prefix), c.log_prefix);
  }
}
