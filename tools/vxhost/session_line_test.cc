// The session's line reader.
#include "tools/vxhost/session_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string MARK = "<mark>", INTERRUPT = "<interrupt>";

// Every whole line the reader makes of `chunks`, fed one read at a time,
// with MARK where it stopped for a timing mark and INTERRUPT where the user
// interrupted; a line still open at the end is not one.
std::vector<std::string> lines_of(const std::vector<std::string> &chunks) {
  line_reader r;
  line_reader_start(&r);
  std::vector<std::string> lines;
  for (const std::string &chunk : chunks) {
    const unsigned char *p = (const unsigned char *)chunk.data();
    size_t left = chunk.size();
    while (left > 0) {
      int outcome = -1;
      size_t took = line_reader_take(&r, p, left, &outcome);
      EXPECT_GT(took, 0u);
      EXPECT_LE(took, left);
      EXPECT_LE(r.used, (size_t)SESSION_LINE_MAX);
      EXPECT_EQ(r.line[r.used], '\0');
      p += took;
      left -= took;
      if (outcome == LINE_TAKE_WHOLE) {
        lines.push_back(r.line);
        line_reader_next(&r);
      } else if (outcome == LINE_TAKE_MARK) {
        lines.push_back(MARK);
      } else if (outcome == LINE_TAKE_INTERRUPT) {
        EXPECT_EQ(r.used, 0u) << "an interrupt drops the line so far";
        lines.push_back(INTERRUPT);
      } else {
        EXPECT_EQ(outcome, LINE_TAKE_MORE);
        EXPECT_EQ(left, 0u) << "an incomplete line must take every byte";
      }
    }
  }
  return lines;
}

TEST(SessionLine, LineEnds) {
  struct {
    const char *name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR alone (AX.25)", {"n0call\rqth w1xz\r"}, {"n0call", "qth w1xz"}},
      {"LF alone", {"n0call\nqth w1xz\n"}, {"n0call", "qth w1xz"}},
      {"CR LF (telnet)", {"n0call\r\nqth w1xz\r\n"}, {"n0call", "qth w1xz"}},
      {"CR LF split across reads", {"n0call\r", "\nqth w1xz\r", "\n"}, {"n0call", "qth w1xz"}},
      {"every byte its own read", {"a", "b", "\r", "\n", "c", "\n"}, {"ab", "c"}},
      {"LF CR is two line ends", {"a\n\rb\n"}, {"a", "", "b"}},
      {"CR CR is two line ends", {"a\r\rb\r"}, {"a", "", "b"}},
      {"CR LF LF leaves an empty line", {"a\r\n\nb\r"}, {"a", "", "b"}},
      {"a line without its end is not whole", {"qth w1xz"}, {}},
      {"nothing", {""}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lines_of(c.chunks), c.lines);
  }
}

TEST(SessionLine, ControlBytesAndErasing) {
  struct {
    const char *name;
    std::string bytes;
    std::string line;
  } cases[] = {
      {"backspace erases", "qth w1xy\bz\r", "qth w1xz"},
      {"DEL erases", "qth w1xy\x7fz\r", "qth w1xz"},
      {"erasing past the start does nothing", "\b\b\x7fqth\r", "qth"},
      {"tab becomes a space", "qth\tw1xz\r", "qth w1xz"},
      {"NUL, ESC and bell dropped", std::string("q\0t\x1b[2Jh\a\r", 10), "qt[2Jh"},
      {"telnet's CR NUL ends the line at the CR", std::string("qth\r\0", 5), "qth"},
      {"bytes above 7Fh kept", "qth \xc3\xa9\r", "qth \xc3\xa9"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = lines_of({c.bytes});
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], c.line);
  }
}

TEST(SessionLine, TelnetCommandsAreDropped) {
  struct {
    const char *name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
  } cases[] = {
      // What PuTTY offers as it connects, before the user types anything.
      {"options offered and asked for",
       {"\xff\xfb\x1f\xff\xfb\x20\xff\xfb\x18\xff\xfb\x27\xff\xfd\x01\xff\xfb\x03\xff\xfd\x03n0call\r\n"},
       {"n0call"}},
      {"a window size with a FFh and a CR in it",
       {std::string("\xff\xfa\x1f\x00\xff\xff\x0d\x18\xff\xf0qth w1xz\r", 19)},
       {"qth w1xz"}},
      {"split across reads", {"q\xff", "\xfb", "\x18th\xff\xfa", std::string("\x18\x00xterm\xff", 8), "\xf0 w1xz\r"}, {"qth w1xz"}},
      {"no-operation and abort output", {"q\xff\xf1th\xff\xf5\r"}, {"qth"}},
      {"a timing mark offered or refused by the client", {"q\xff\xfb\x06t\xff\xfc\x06h\xff\xfe\x06\r"}, {"qth"}},
      {"between the CR and the LF of one line end", {"a\r\xff\xf1\nb\n"}, {"a", "b"}},
      {"FFh FFh is the data byte FFh", {"qth \xff\xff\r"}, {"qth \xff"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lines_of(c.chunks), c.lines);
  }
}

// telnet(1) sends IAC IP IAC DO TIMING-MARK for a ^C and shows nothing
// until the mark is answered: the reader stops at each mark, where the
// answer belongs, and at each interrupt, dropping the line so far.
TEST(SessionLine, TimingMarksAndInterrupts) {
  struct {
    const char *name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
  } cases[] = {
      {"telnet's ^C: interrupt, then the mark", {"qth w1\xff\xf4\xff\xfd\x06"}, {INTERRUPT, MARK}},
      {"a break", {"qth\xff\xf3qth k1abc\r"}, {INTERRUPT, "qth k1abc"}},
      {"a bare ^C, as netcat sends it", {"n0call\r\nqth\x03"}, {"n0call", INTERRUPT}},
      {"a mark in the middle of a line keeps the line", {"qth \xff\xfd\x06w1xz\r"}, {MARK, "qth w1xz"}},
      {"after a line, before the next", {"n0call\r\xff\xfd\x06\nqth\r"}, {"n0call", MARK, "qth"}},
      {"split across reads", {"\xff", "\xfd", "\x06", "\xff", "\xf4", "a\r"}, {MARK, INTERRUPT, "a"}},
      {"two marks", {"\xff\xfd\x06\xff\xfd\x06"}, {MARK, MARK}},
      {"FFh F4h as data is no interrupt", {"a\xff\xff\xf4\r"}, {"a\xff\xf4"}},
      {"a mark inside a subnegotiation is its data", {"\xff\xfa\x18\xff\xfd\x06\xff\xf0x\r"}, {"x"}},
      {"other options asked for stay unanswered", {"\xff\xfd\x01\xff\xfd\x03\xff\xfd\x05x\r"}, {"x"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lines_of(c.chunks), c.lines);
  }
  EXPECT_EQ(std::string(TELNET_MARK_ANSWER, TELNET_MARK_ANSWER_SIZE), "\xff\xfb\x06");
}

TEST(SessionLine, LongLinesAreCutAndTheirRestDropped) {
  std::string head(SESSION_LINE_MAX, 'A');
  // The rest of an overlong line goes, up to its end; the next line is whole.
  EXPECT_EQ(lines_of({head + "BBBB\rnext\r"}), (std::vector<std::string>{head, "next"}));
  // Fed in pieces that straddle the bound, and a megabyte of it.
  EXPECT_EQ(lines_of({head.substr(0, 100), head.substr(100) + "CC", "DD\r\n"}),
            (std::vector<std::string>{head}));
  EXPECT_EQ(lines_of({std::string(1 << 20, 'x'), "\n"}),
            (std::vector<std::string>{std::string(SESSION_LINE_MAX, 'x')}));
  // An erase at the bound takes the last kept byte, not a dropped one.
  EXPECT_EQ(lines_of({head + "Z\b\r"}), (std::vector<std::string>{head.substr(0, SESSION_LINE_MAX - 1)}));
}

}  // namespace
