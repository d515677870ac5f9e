#include "tools/vxdir/uls_build.h"

#include <time.h>
#include <unistd.h>

#include <string>

#include "directory/credit_trailer.h"
#include "tools/vxdir/directory_output.h"
#include "tools/vxdir/uls_input.h"
#include "tools/vxdir/uls_join.h"
#include "tools/vxdir/uls_tables.h"

// The run-wide state of one build, handed to each step as it needs it.
struct uls_build_state {
  uls_summary summary;
  row_report report;
  row_tables tables;
  take_state take;
  std::string beside;  // where temporary files go; empty: the temporary folder
  size_t sort_memory;
  time_t newest;       // the newest member of the sources read; 0: none says
  int progress;        // standard error is a terminal
};

static uls_build_state build;

static void start_tables() {
  tables_close(&build.tables);
  tables_start(&build.tables, build.beside.empty() ? nullptr : build.beside.c_str(), build.sort_memory);
  take_start(&build.take, &build.report, &build.tables, &build.summary);
}

void uls_reset() {
  report_discard(&build.report);
  build.summary = uls_summary();
  report_start(&build.report, &build.summary, 0, nullptr);
  build.beside.clear();
  build.sort_memory = ULS_SORT_MEMORY;
  build.newest = 0;
  start_tables();
}

int uls_set_options(const uls_options *options) {
  report_discard(&build.report);
  return report_start(&build.report, &build.summary, options->strict, options->report_path);
}

void uls_set_output(const char *output_path) {
  build.beside = output_path ? output_path : "";
  start_tables();
}

void uls_set_sort_memory(size_t bytes) {
  build.sort_memory = bytes;
  start_tables();
}

const uls_summary *uls_counts() { return &build.summary; }

int uls_read(const char *path, int weekly) {
  time_t written;
  if (!take_source(&build.take, path, weekly, &written)) return 0;
  if (written > build.newest) build.newest = written;
  return 1;
}

int uls_credit_text(char *text, size_t size) {
  if (size > 0) text[0] = '\0';
  struct tm day;
  if (build.newest <= 0 || !localtime_r(&build.newest, &day)) return 0;
  // A zip member written with no time holds the format's zero date,
  // 01/01/1980: that says nothing of the data.
  if (day.tm_year + 1900 < 1980 || (day.tm_year + 1900 == 1980 && day.tm_yday == 0)) return 0;
  snprintf(text, size, "Listings from the FCC licence database of %02d/%02d/%04d", day.tm_mon + 1, day.tm_mday,
           day.tm_year + 1900);
  return 1;
}

// The records, and after them the credit trailer naming the data's date.
static int write_directory(const char *output_path) {
  if (!join_and_write(&build.tables, &build.summary, output_path, build.sort_memory)) return 0;
  char credit[CREDIT_TEXT_MAX + 1];
  return !uls_credit_text(credit, sizeof credit) || output_credit(credit);
}

int uls_write(const char *output_path) {
  // The read counts stay; everything counted from here on starts again.
  static_cast<uls_join_counts &>(build.summary) = uls_join_counts();
  if (build.progress) fprintf(stderr, "joining, sorting and writing %s\n", output_path);
  if (!output_open(output_path)) {
    report_discard(&build.report);
    tables_close(&build.tables);
    return 0;
  }
  if (!write_directory(output_path)) {
    output_abandon();
    report_discard(&build.report);
    return 0;
  }
  if (!report_finish(&build.report)) {
    output_abandon();
    return 0;
  }
  return output_commit();
}

int build_from_uls(const char *weekly, const char *const *daily, int daily_count, const char *output_path,
                   const uls_options *options) {
  uls_reset();
  build.progress = isatty(STDERR_FILENO);
  set_input_progress(build.progress);
  uls_set_output(output_path);
  uls_options none = {0, nullptr};
  if (!uls_set_options(options ? options : &none)) return 0;
  int ok = uls_read(weekly, 1);
  for (int i = 0; ok && i < daily_count; i++) ok = uls_read(daily[i], 0);
  if (ok) ok = uls_write(output_path);
  report_discard(&build.report);
  tables_close(&build.tables);
  if (ok) print_uls_summary(stdout, &build.summary);
  return ok;
}
