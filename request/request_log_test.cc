#include "request/request_log.h"

#include <gtest/gtest.h>

#include <string>

TEST(LogUserText, ControlBytesAreWrittenOutAndCleanTextStaysWhole) {
  char buffer[LOG_ESCAPED_SIZE];
  const std::string clean = std::string(100000, 'W') + "\xb0\xff";
  EXPECT_EQ(log_user_text(clean.c_str(), buffer), clean.c_str());  // no copy, no cut

  // C0 controls and DEL, and the C1 controls 80h-9Fh that a terminal
  // reading ISO 8859 obeys (CSI 9Bh is ESC [); from A0h on, text.
  const struct {
    const char *typed;
    const char *logged;
  } cases[] = {
      {"W1XZ\nK1ABC qth found", "W1XZ\\x0AK1ABC qth found"},
      {"\x1b[2J\r\x7f\x01", "\\x1B[2J\\x0D\\x7F\\x01"},
      {"W1\x9b" "2J", "W1\\x9B2J"},
      {"\x80W1XZ\x9f", "\\x80W1XZ\\x9F"},
      {"\x7e\x7f\x80\x9f\xa0", "\x7e\\x7F\\x80\\x9F\xa0"},
      {"\x9b\xa0\xb1\xc7\xff", "\\x9B\xa0\xb1\xc7\xff"},
  };
  for (const auto &c : cases) EXPECT_STREQ(log_user_text(c.typed, buffer), c.logged) << c.logged;
  // A0h and above alone need no copy.
  const char *high = "\xa0\xb1\xc7\xff";
  EXPECT_EQ(log_user_text(high, buffer), high);

  // A long hostile text is cut to the buffer, and says so.
  std::string hostile(5000, '\n');
  std::string shown = log_user_text(hostile.c_str(), buffer);
  EXPECT_LT(shown.size(), (size_t)LOG_ESCAPED_SIZE);
  EXPECT_EQ(shown.substr(0, 8), "\\x0A\\x0A");
  EXPECT_EQ(shown.substr(shown.size() - 3), "...");
  EXPECT_EQ(shown.find('\n'), std::string::npos);
}
