#include "request/request_log.h"

#include <gtest/gtest.h>

#include <string>

TEST(LogUserText, ControlBytesAreWrittenOutAndCleanTextStaysWhole) {
  char buffer[LOG_ESCAPED_SIZE];
  const std::string clean = std::string(100000, 'W') + "\xb0\xff";
  EXPECT_EQ(log_user_text(clean.c_str(), buffer), clean.c_str());  // no copy, no cut

  EXPECT_STREQ(log_user_text("W1XZ\nK1ABC qth found", buffer), "W1XZ\\x0AK1ABC qth found");
  EXPECT_STREQ(log_user_text("\x1b[2J\r\x7f\x01", buffer), "\\x1B[2J\\x0D\\x7F\\x01");

  // A long hostile text is cut to the buffer, and says so.
  std::string hostile(5000, '\n');
  std::string shown = log_user_text(hostile.c_str(), buffer);
  EXPECT_LT(shown.size(), (size_t)LOG_ESCAPED_SIZE);
  EXPECT_EQ(shown.substr(0, 8), "\\x0A\\x0A");
  EXPECT_EQ(shown.substr(shown.size() - 3), "...");
  EXPECT_EQ(shown.find('\n'), std::string::npos);
}
