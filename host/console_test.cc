#include "host/console.h"

#include <gtest/gtest.h>

#include <string>

static std::string render(console_cursor *cursor, const std::string &bytes) {
  std::string shown;
  for (unsigned char ch : bytes) {
    char out[CONSOLE_RENDER_MAX];
    int n = console_render(cursor, ch, out);
    shown.append(out, (size_t)n);
  }
  return shown;
}

TEST(Console, ControlAndHighBytesShowAsGlyphs) {
  console_cursor c;
  console_reset(&c);
  EXPECT_EQ(render(&c, "A\x1b[2J"), "A\xe2\x86\x90[2J");   // ESC is an arrow, not a sequence
  EXPECT_EQ(render(&c, "\x01\t\x7f"), "\xe2\x98\xba\xe2\x97\x8b\xe2\x8c\x82");
  EXPECT_EQ(render(&c, "\x80\xb0\xe1\xff"), "\xc3\x87\xe2\x96\x91\xc3\x9f\xc2\xa0");
  EXPECT_EQ(render(&c, "\a"), "\a");
}

TEST(Console, CursorRules) {
  console_cursor c;
  console_reset(&c);
  EXPECT_EQ(render(&c, "AB\r"), "AB\r");
  EXPECT_EQ(c.column, 0);
  EXPECT_EQ(render(&c, "\b"), "");  // not past the left edge
  EXPECT_EQ(render(&c, "XY\b"), "XY\b");
  EXPECT_EQ(c.column, 1);
  render(&c, "\r\n");
  EXPECT_EQ(c.row, 1);
  EXPECT_EQ(c.column, 0);

  // The 80th character moves the cursor to the start of the next line.
  std::string shown = render(&c, std::string(80, '=') + "x");
  EXPECT_EQ(shown, std::string(80, '=') + "\r\nx");
  EXPECT_EQ(c.row, 2);
  EXPECT_EQ(c.column, 1);

  // At the bottom the window scrolls: the cursor stays on the last row.
  for (int i = 0; i < 40; i++) render(&c, "\n");
  EXPECT_EQ(c.row, CONSOLE_ROWS - 1);
}
