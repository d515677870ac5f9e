#include "tools/vxdir/fcc/uls_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct seen_rows {
  std::vector<std::string> rows;
  std::vector<long> lines;
  int stop_at = -1;  // row index at which the handler stops the reading
};

static int record_row(void *context, const char *row, size_t n, long line) {
  seen_rows *seen = (seen_rows *)context;
  seen->rows.push_back(std::string(row, n));
  seen->lines.push_back(line);
  return (int)seen->rows.size() - 1 != seen->stop_at;
}

// Feeds text as physical lines to a gatherer of four-field "EN" rows.
static seen_rows gather(const std::string &text, int stop_at = -1) {
  seen_rows seen;
  seen.stop_at = stop_at;
  line_gatherer gatherer;
  gather_start(&gatherer, "EN", record_row, &seen);
  size_t start = 0;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '\n') continue;
    if (!gather_line(&gatherer, text.data() + start, i - start)) return seen;
    start = i + 1;
  }
  if (start < text.size() && !gather_line(&gatherer, text.data() + start, text.size() - start)) return seen;
  gather_finish(&gatherer);
  return seen;
}

TEST(GatherLines, WholeRowsPassWithCrLfDroppedAndBlankLinesSkipped) {
  seen_rows seen = gather("EN|1|a|b\r\n\r\nEN|2|c|d|extra\nEN|3|e|f");
  EXPECT_EQ(seen.rows, (std::vector<std::string>{"EN|1|a|b", "EN|2|c|d|extra", "EN|3|e|f"}));
  EXPECT_EQ(seen.lines, (std::vector<long>{1, 3, 4}));
}

TEST(GatherLines, FieldBrokenOverLinesIsJoinedWithSpaces) {
  seen_rows seen = gather("EN|1|12 ELM\r\n\r\nST APT 4|b\r\nEN|2|c|d\r\n");
  EXPECT_EQ(seen.rows, (std::vector<std::string>{"EN|1|12 ELM  ST APT 4|b", "EN|2|c|d"}));
  EXPECT_EQ(seen.lines, (std::vector<long>{1, 4}));
}

TEST(GatherLines, ShortRowEndsWhenTheNextRowBegins) {
  // An older format with fewer fields: each row waits for the next to begin.
  seen_rows seen = gather("EN|1|a\nEN|2|b\nEN|3|c");
  EXPECT_EQ(seen.rows, (std::vector<std::string>{"EN|1|a", "EN|2|b", "EN|3|c"}));
}

TEST(GatherLines, RowWithItsFieldsCountedStillTakesTheLinesAfterIt) {
  // A bar typed into a field makes up for a field the break moved to the
  // next line: the count alone would hand over the row moved and cut.
  seen_rows seen = gather("EN|1|A | B\nC|d\n\nEN|2|c|d\nEN|3|e|f\ng\n\n");
  EXPECT_EQ(seen.rows, (std::vector<std::string>{"EN|1|A | B C|d", "EN|2|c|d", "EN|3|e|f g"}));
  EXPECT_EQ(seen.lines, (std::vector<long>{1, 4, 5}));
}

TEST(GatherLines, LinesBeforeAnyRowGoToTheHandlerAndLinesOfAnotherTypeGoOnTheRowBefore) {
  seen_rows seen = gather("stray text\nXX|1|a|b\nEN|2|c\nAM|3|e|f\nEN|4|g|h\n");
  EXPECT_EQ(seen.rows, (std::vector<std::string>{"stray text", "XX|1|a|b", "EN|2|c AM|3|e|f", "EN|4|g|h"}));
  EXPECT_EQ(seen.lines, (std::vector<long>{1, 2, 3, 5}));
}

// Only "EN|", digits and '|' begin a row of EN.dat: a field broken before
// a short word goes on whatever that word is.
TEST(GatherLines, OnlyTheMembersTypeAndAUsiBeginARow) {
  const struct {
    const char *text;
    std::vector<std::string> rows;
  } cases[] = {
      {"EN|1|1200 OLD MILL\r\nRD|FAIRBANKS|AK\r\nEN|2|x", {"EN|1|1200 OLD MILL RD|FAIRBANKS|AK", "EN|2|x"}},
      {"EN|1|DENVER\r\nCO|CO|80202|\r\nEN|2|x", {"EN|1|DENVER CO|CO|80202|", "EN|2|x"}},
      {"EN|1|ROE|\r\nJR|555|\r\nEN|2|x", {"EN|1|ROE| JR|555|", "EN|2|x"}},
      {"EN|1|a\nEN|5O|b\nEN|2|c", {"EN|1|a EN|5O|b", "EN|2|c"}},  // no USI
      {"EN|1|a\nEN|12\nEN||b\nEN|2|c", {"EN|1|a EN|12 EN||b", "EN|2|c"}},
      {"EN|1|a\nen|3|b\nEN|22|c|\nEN|333||", {"EN|1|a en|3|b", "EN|22|c|", "EN|333||"}},
  };
  for (const auto &c : cases) EXPECT_EQ(gather(c.text).rows, c.rows) << c.text;
}

TEST(GatherLines, RowSpansAtMostSoManyLines) {
  std::string text = "EN|1|a";
  for (int i = 0; i < ROW_PARTS_MAX; i++) text += "\nmore";
  seen_rows seen = gather(text);
  ASSERT_EQ(seen.rows.size(), 2u);
  EXPECT_EQ(seen.lines, (std::vector<long>{1, ROW_PARTS_MAX + 1}));
}

TEST(GatherLines, HandlerCanStopTheReading) {
  seen_rows seen = gather("EN|1|a|b\nEN|2|c|d\nEN|3|e|f\n", 1);
  EXPECT_EQ(seen.rows.size(), 2u);
}
