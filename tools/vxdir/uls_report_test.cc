// Telling the rows not read or recovered: the counts by cause, the first few
// named, every one in the report file; --strict stops at the first; a
// report that cannot be written in full fails.
#include "tools/vxdir/uls_report.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/scratch_dir.h"
#include "testing/vxdir_test_files.h"

static row_place place_at(long line, const char *call) {
  row_place place = {"l_amat.zip", "EN.dat", KIND_EN, line, call};
  return place;
}

TEST(UlsReport, RowsNotReadAndMendedAreCountedNamedAndListed) {
  ScratchDir folder(false);
  std::string path = folder.file("rows.txt");
  for (int listed = 0; listed <= 1; listed++) {
    // Zeroed anew for each pass, as report_start does not clear the counts it is given.
    uls_summary summary = uls_summary();
    row_report report;
    ASSERT_EQ(report_start(&report, &summary, 0, listed ? path.c_str() : nullptr), 1);
    for (long line = 1; line <= NOTES_SHOWN + 2; line++) {
      report_row_begun(&report, KIND_EN, "EN.dat");
      row_place place = place_at(line, line == 1 ? "" : "W1AW");
      EXPECT_EQ(skip_row(&report, &place, line == 2 ? FAULT_USI : FAULT_FEW_FIELDS, "why"), 1);
    }
    row_place recovered = place_at(20, "K1AB");
    recover_row(&report, &recovered, RECOVER_DATE, "read as no date");
    // The recovered row was not begun through report_row_begun, so the tally stays at 7.
    EXPECT_EQ(report.tallies[KIND_EN].rows, NOTES_SHOWN + 2);
    EXPECT_EQ(report.tallies[KIND_EN].unreadable, NOTES_SHOWN + 2);
    EXPECT_STREQ(report.tallies[KIND_EN].first_fault, "line 1: why");
    EXPECT_EQ(report_finish(&report), 1);
    EXPECT_EQ(summary.unreadable_total, NOTES_SHOWN + 2);
    EXPECT_EQ(summary.unreadable[FAULT_USI], 1);
    EXPECT_EQ(summary.unreadable[FAULT_FEW_FIELDS], NOTES_SHOWN + 1);
    EXPECT_STREQ(summary.unreadable_notes[0], "l_amat.zip: EN.dat line 1: why");
    EXPECT_STREQ(summary.unreadable_notes[1], "l_amat.zip: EN.dat line 2 (W1AW): why");
    EXPECT_STREQ(summary.recovered_notes[0], "l_amat.zip: EN.dat line 20 (K1AB): read as no date");

    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    print_uls_summary(out, &summary);
    // open_memstream settles `text` and `size` when the stream is flushed or closed, so they are
    // read after this; the buffer is then the caller's to free.
    fclose(out);
    std::string printed(text, size);
    free(text);
    EXPECT_NE(printed.find("rows not read: 7\n  fields missing: 6\n  USI not a number: 1\n"), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("  l_amat.zip: EN.dat line 5 (W1AW): why\n"), std::string::npos);
    EXPECT_EQ(printed.find("line 6 (W1AW)"), std::string::npos);  // past the few named
    if (listed) {
      EXPECT_NE(printed.find("  ... and 2 more, every one in " + path + "\n"), std::string::npos) << printed;
      std::string lines = read_file(path);
      // Found at 0, so nothing stands in the file before the first row skipped.
      EXPECT_EQ(lines.find("skipped: l_amat.zip: EN.dat line 1: why\nskipped: l_amat.zip: EN.dat line 2 (W1AW): why\n"),
                0u)
          << lines;
      EXPECT_NE(lines.find("skipped: l_amat.zip: EN.dat line 7 (W1AW): why\n"
                           "recovered: l_amat.zip: EN.dat line 20 (K1AB): read as no date\n"),
                std::string::npos)
          << lines;
    } else {
      EXPECT_NE(printed.find("  ... and 2 more: --report FILE lists every one\n"), std::string::npos) << printed;
    }
  }
}

TEST(UlsReport, StrictStopsAtTheFirstRowNotRead) {
  uls_read_counts counts = uls_read_counts();
  row_report report;
  ASSERT_EQ(report_start(&report, &counts, 1, nullptr), 1);
  message_catcher messages;
  row_place place = place_at(3, "W1AW");
  EXPECT_EQ(skip_row(&report, &place, FAULT_USI, "USI 'x' is not a number"), 0);
  // The strict message leaves out the call sign that a note would carry.
  EXPECT_EQ(messages.text(), "vxdir: l_amat.zip: EN.dat line 3: USI 'x' is not a number\n");
  report_discard(&report);
}

TEST(UlsReport, AReportThatCannotBeWrittenFails) {
  uls_read_counts counts = uls_read_counts();
  row_report report;
  message_catcher messages;
  EXPECT_EQ(report_start(&report, &counts, 0, "/nonexistent/folder/rows.txt"), 0);
  EXPECT_EQ(messages.text(), "vxdir: /nonexistent/folder/rows.txt: No such file or directory\n");
  // /dev/full opens like a file but refuses writes for lack of space, so the start succeeds and
  // the loss shows later.
  ASSERT_EQ(report_start(&report, &counts, 0, "/dev/full"), 1);
  row_place place = place_at(3, "W1AW");
  // A hundred lines of 47 bytes make 4700 bytes. Whether stdio writes some of them on the way or
  // all at fclose, report_finish has to notice.
  for (int i = 0; i < 100; i++) skip_row(&report, &place, FAULT_USI, "why");
  EXPECT_EQ(report_finish(&report), 0);
  EXPECT_NE(messages.text().find("vxdir: /dev/full: writing the report failed\n"), std::string::npos)
      << messages.text();
}
