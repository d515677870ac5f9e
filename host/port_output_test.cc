#include "host/port_output.h"

#include <gtest/gtest.h>

#include "host/fake_platform.h"
#include "request/config.h"

class SendText : public testing::Test {
 protected:
  void SetUp() override {
    platform = &fake;
    config = Config();
    port_index = 1;
  }
  void TearDown() override { platform = nullptr; }
  FakePlatform fake;
};

TEST_F(SendText, LineEndsGoToThePortAsCarriageReturnsAndEchoAsCrLf) {
  config.echo_flag = 1;
  send_text("\nW1XZ not found\n");
  EXPECT_EQ(fake.port_bytes, "\rW1XZ not found\r");
  EXPECT_EQ(fake.console_bytes, "\r\nW1XZ not found\r\n");
  // The port gets each character before the screen does.
  ASSERT_GE(fake.calls.size(), 4u);
  EXPECT_EQ(fake.calls[0], "transmit 0001 0d");
  EXPECT_EQ(fake.calls[1], "console 0d");
  EXPECT_EQ(fake.calls[2], "console 0a");
  EXPECT_EQ(fake.calls[3], "transmit 0001 57");
}

TEST_F(SendText, EchoOnlyForByteValueOne) {
  for (int flag : {0, 2, 0x31}) {
    FakePlatform quiet;
    platform = &quiet;
    config.echo_flag = (unsigned char)flag;
    send_text("AB\n");
    EXPECT_EQ(quiet.port_bytes, "AB\r");
    EXPECT_EQ(quiet.console_bytes, "") << (int)flag;
  }
}

TEST_F(SendText, CarriageReturnPassesOnceAndHighBytesUnchanged) {
  send_text("A\rB\xff");
  EXPECT_EQ(fake.port_bytes, "A\rB\xff");
  send_text("");
  EXPECT_EQ(fake.port_bytes.size(), 4u);
}

TEST_F(SendText, NegativePortIsWidenedWithItsSign) {
  port_index = -1;
  send_text("X");
  EXPECT_EQ(fake.call_text(), "transmit ffff 58\n");
  port_index = -57;
  send_text("Y");
  EXPECT_EQ(fake.calls.back(), "transmit ffc7 59");
}
