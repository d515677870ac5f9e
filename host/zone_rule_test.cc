/*
 * Runs the rule parser over a table of accepted and refused texts, then once on a text cut short
 * by its size. For an accepted row it compares both offsets and writes the start date back as
 * text, so one string compare covers its kind, numbers and time. The end date only has to parse.
 */
#include "host/zone_rule.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

TEST(ZoneRule, ParsesTheFormsAndRefusesTheRest) {
  // Offsets are seconds east of UTC, the reverse of the text's sign: "-10:30" is 10 * 3600 + 30 *
  // 60 = 37800.
  struct {
    const char *text;
    int valid;
    int32_t standard, daylight;
    const char *start;  // kind, then the numbers, and the time
  } cases[] = {
      {"EST5EDT,M3.2.0,M11.1.0", 1, -18000, -14400, "M 3.2.0 7200"},
      {"EST5EDT", 1, -18000, -14400, "M 3.2.0 7200"},          // US dates when none are given
      {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", 1, 37800, 39600, "M 10.1.0 7200"},
      {"IST-5:30", 1, 19800, 19800, ""},
      {"AAA+25:70:99", 1, -(24 * 3600 + 59 * 60 + 59), -(24 * 3600 + 59 * 60 + 59), ""},
      {"XXX3YYY,J60/2,J300/2", 1, -10800, -7200, "J 60 7200"},
      {"XXX3YYY,59/1:30,299/-1", 1, -10800, -7200, "D 59 5400"},
      {"XXX3YYY,M3.5.6/-167,M10.5.0/167", 1, -10800, -7200, "M 3.5.6 -601200"},
      {"XXX3YYY2M3.2.0,M11.1.0", 1, -10800, -7200, "M 3.2.0 7200"},  // the first comma may be left out
      {"EST", 0, 0, 0, ""},                  // no offset
      {"ES5", 0, 0, 0, ""},                  // a name of two letters
      {"<AB>5", 0, 0, 0, ""},
      {"<ABC5", 0, 0, 0, ""},
      {"EST5ED", 0, 0, 0, ""},
      {"EST5EDT,J0,J100", 0, 0, 0, ""},      // J counts from 1
      {"EST5EDT,366,1", 0, 0, 0, ""},
      {"EST5EDT,M13.1.0,M11.1.0", 0, 0, 0, ""},
      {"EST5EDT,M3.6.0,M11.1.0", 0, 0, 0, ""},
      {"EST5EDT,M3.2.7,M11.1.0", 0, 0, 0, ""},
      {"EST5EDT,M3.2,M11.1.0", 0, 0, 0, ""},
      {"EST5EDT,Q", 0, 0, 0, ""},
      {"America/New_York", 0, 0, 0, ""},
      {"", 0, 0, 0, ""},
  };
  for (const auto &c : cases) {
    struct zone_rule rule;
    ASSERT_EQ(parse_zone_rule(c.text, strlen(c.text), &rule), c.valid) << c.text;
    // A refused text can leave `rule` partly filled, so its fields mean nothing.
    if (!c.valid) continue;
    EXPECT_EQ(rule.standard_offset, c.standard) << c.text;
    EXPECT_EQ(rule.daylight_offset, c.daylight) << c.text;
    // Stays empty for a rule without daylight time, matching the "" in such rows.
    char start[64] = "";
    if (rule.has_daylight) {
      if (rule.start.kind == 'M')
        snprintf(start, sizeof start, "M %d.%d.%d %d", rule.start.month, rule.start.week,
                 rule.start.day, rule.start.time);
      else
        snprintf(start, sizeof start, "%c %d %d", rule.start.kind, rule.start.day, rule.start.time);
    }
    EXPECT_STREQ(start, c.start) << c.text;
  }
  // Only `size` bytes are read: the footer of a file is not zero-terminated.
  struct zone_rule rule;
  // Four bytes end the text after "EST5", so the daylight name is never reached and the rule is
  // standard time only.
  EXPECT_EQ(parse_zone_rule("EST5EDT,M3.2.0,M11.1.0\nrest", 4, &rule), 1);
  EXPECT_EQ(rule.has_daylight, 0);
  EXPECT_EQ(rule.standard_offset, -18000);
}
