/*
 * Runs send_text on a FakePlatform and checks the bytes gathered for port and screen, or the call
 * log where order and argument width matter. The fixture starts with port index 1 and echo off,
 * and tests change the field they need.
 */
#include "host/port_output.h"

#include <gtest/gtest.h>

#include "host/fake_platform.h"

class SendText : public testing::Test {
 protected:
  FakePlatform fake;
  port_output port = {&fake, 1, 0};
};

TEST_F(SendText, LineEndsGoToThePortAsCarriageReturnsAndEchoAsCrLf) {
  port.echo_flag = 1;
  send_text(&port, "\nW1XZ not found\n");
  EXPECT_EQ(fake.port_bytes, "\rW1XZ not found\r");
  EXPECT_EQ(fake.console_bytes, "\r\nW1XZ not found\r\n");
  // The port gets each character before the screen does.
  ASSERT_GE(fake.calls.size(), 4u);
  EXPECT_EQ(fake.calls[0], "transmit 0001 0d");
  EXPECT_EQ(fake.calls[1], "console 0d");
  EXPECT_EQ(fake.calls[2], "console 0a");
  // 57 is 'W': the line end's three calls are complete before the next character starts.
  EXPECT_EQ(fake.calls[3], "transmit 0001 57");
}

TEST_F(SendText, EchoOnlyForByteValueOne) {
  // 0x31 is the digit '1' as a character, which must not count as the value 1.
  for (int flag : {0, 2, 0x31}) {
    FakePlatform quiet;
    port_output quiet_port = {&quiet, 1, (unsigned char)flag};
    send_text(&quiet_port, "AB\n");
    EXPECT_EQ(quiet.port_bytes, "AB\r");
    EXPECT_EQ(quiet.console_bytes, "") << (int)flag;
  }
}

TEST_F(SendText, CarriageReturnPassesOnceAndHighBytesUnchanged) {
  send_text(&port, "A\rB\xff");
  EXPECT_EQ(fake.port_bytes, "A\rB\xff");
  send_text(&port, "");
  // Still the four bytes of the first text: an empty one sends nothing.
  EXPECT_EQ(fake.port_bytes.size(), 4u);
}

TEST_F(SendText, NegativePortIsWidenedWithItsSign) {
  port.port_index = -1;
  send_text(&port, "X");
  EXPECT_EQ(fake.call_text(), "transmit ffff 58\n");
  port.port_index = -57;
  send_text(&port, "Y");
  // -57 is c7 as a byte (256 - 57 = 199), and widening to 16 bits fills the upper half with ff.
  EXPECT_EQ(fake.calls.back(), "transmit ffc7 59");
}
