/*
 * Drives a directory build from licence lists and white pages through one uls_build: it is
 * started, filled source by source, written and ended. The reading steps put rows into shared
 * tables and candidate records, with counts in a shared summary; the writing step joins them and
 * adds a credit line made from the dates found. The output is committed last, after the records,
 * the credit and the report have all succeeded. The command at the end runs these steps in order
 * and carries the place data along in a temporary file, installed once the directory is in place.
 */
#include "tools/vxdir/uls_build.h"

#include <time.h>
#include <unistd.h>

#include "directory/credit_trailer.h"
#include "tools/vxdir/ised/ised_list.h"
#include "tools/vxdir/uls_join.h"
#include "tools/vxdir/wp/wp_list.h"

// A small file whole, through the build's disk, for the memory budget.
static int read_text(void *context, const char *path, char *text, size_t size) {
  // The context is the Disk that uls_start hands to find_budget along with this function.
  Disk *disk = (Disk *)context;
  if (size == 0) return 0;
  int fd = disk->open_read(path);
  if (fd < 0) return 0;
  // One read may bring less than was asked, so reading goes on until the end or a full buffer. One
  // byte is kept for the NUL, and a longer file is cut to fit.
  size_t held = 0;
  long got = 0;
  while (held + 1 < size && (got = disk->read_at(fd, text + held, size - 1 - held, held)) > 0) held += (size_t)got;
  disk->close(fd);
  text[held] = '\0';
  return got >= 0;
}

int uls_start(uls_build *build, Disk *disk, const char *output_path, const uls_options *options) {
  // An all-zero set stands in for null options, so that the code below need not test for null.
  uls_options none = {};
  if (!options) options = &none;
  build->disk = disk;
  build->output_path = output_path;
  if (options->sort_memory)
    build->budget = {options->sort_memory, BUDGET_FROM_OPTION, 0};
  else
    find_budget(read_text, disk, "/sys/fs/cgroup", "/proc/meminfo", &build->budget);
  build->sort_memory = (size_t)build->budget.bytes;
  build->summary = uls_summary();
  build->newest = 0;
  build->canada_written = 0;
  build->fcc_read = 0;
  build->white_pages_sequence = 0;
  build->progress = 0;
  // Marks the output as not open, so that uls_end can abandon it even when uls_write was never
  // reached.
  output_none(&build->output);
  tables_start(&build->tables, disk, build->output_path.c_str(), build->sort_memory);
  candidates_start(&build->candidates, &build->tables, disk, build->output_path.c_str());
  // The take gets the addresses of the report, tables and summary here, and uls_read later passes
  // only the take. A started build therefore has to stay where it is in memory.
  take_start(&build->take, disk, &build->report, &build->tables, &build->summary);
  replays_start(build->replays);
  // On failure the tables and candidates are closed here, because the caller does not call uls_end
  // for a build that did not start.
  if (!report_start(&build->report, &build->summary, options->strict, options->report_path)) {
    candidates_close(&build->candidates);
    tables_close(&build->tables);
    return 0;
  }
  return 1;
}

void uls_end(uls_build *build) {
  // This also runs after a successful uls_write, so abandoning and discarding must do nothing to a
  // committed output or a finished report.
  output_abandon(&build->output);
  report_discard(&build->report);
  candidates_close(&build->candidates);
  tables_close(&build->tables);
  replays_end(build->replays);
}

int uls_read(uls_build *build, const char *path, int weekly) {
  time_t written;
  // Copied at each read because the caller sets the build's progress only after uls_start, which
  // clears it.
  build->take.progress = build->progress;
  // The weekly's rows that come in order may be let go and read again.
  if (weekly) replays_arm(build->replays, &build->take, path);
  build->fcc_read = 1;
  if (!take_source(&build->take, path, weekly, &written)) return 0;
  // The latest date over all sources is kept, in whatever order they are read.
  if (written > build->newest) build->newest = written;
  return 1;
}

int uls_read_canada(uls_build *build, const char *path) {
  return read_ised_list(build->disk, path, &build->report, &build->summary.canada, &build->candidates,
                        build->progress, &build->canada_written);
}

// The sequence number belongs to the build, not to the call, so that it runs on from one WP file
// to the next.
int uls_read_white_pages(uls_build *build, const char *path) {
  return read_white_pages(build->disk, path, &build->report, &build->summary.white_pages, &build->candidates,
                          &build->white_pages_sequence);
}

// " of MM/DD/YYYY" (local time) into `text`, or "" when `when` says
// nothing: unknown, or the zip format's zero date, 01/01/1980, that a
// member written with no time holds.
static int data_date(time_t when, char *text, size_t size) {
  // Emptied first, so that after a return of 0 the text can still be put into a sentence and adds
  // nothing.
  text[0] = '\0';
  struct tm day;
  if (when <= 0 || !localtime_r(&when, &day)) return 0;
  // The whole of the first day of 1980 counts as no date, whatever its hour; tm_yday is 0 on 1
  // January.
  if (day.tm_year + 1900 < 1980 || (day.tm_year + 1900 == 1980 && day.tm_yday == 0)) return 0;
  snprintf(text, size, " of %02d/%02d/%04d", day.tm_mon + 1, day.tm_mday, day.tm_year + 1900);
  return 1;
}

int uls_credit_text(const uls_build *build, char *text, size_t size, int *flags) {
  *flags = 0;
  if (size > 0) text[0] = '\0';
  char fcc[32], ised[32];
  int fcc_dated = data_date(build->newest, fcc, sizeof fcc);
  // White pages are looked at first, since they can stand beside either licence list, both or
  // none. Each of those cases has its own wording, and a text is always made.
  if (build->summary.white_pages.path) {
    // The white pages carry their own dates, in each listing: the line
    // names them beside the licence lists' dates, within 79 characters.
    int canada = build->summary.canada.path != nullptr;
    // The result is not needed: a missing date is an empty string. With both dates the longest
    // wording is 47 characters plus twice 14, which makes 75.
    data_date(build->canada_written, ised, sizeof ised);
    if (build->fcc_read && canada)
      snprintf(text, size, "Listings from the FCC%s, ISED%s and the white pages", fcc, ised);
    else if (build->fcc_read)
      snprintf(text, size, "Listings from the FCC licence database%s and the white pages", fcc);
    else if (canada)
      snprintf(text, size, "Listings from ISED's amateur list%s and the white pages", ised);
    else
      snprintf(text, size, "Listings from the BBS white pages");
    *flags = TRAILER_COUNTRY_MARKS | TRAILER_WHITE_PAGES;
    return 1;
  }
  if (!build->summary.canada.path) {
    // With the FCC's data alone, the date is what the line is for: without one there is no text,
    // and write_directory leaves the trailer out.
    if (!fcc_dated) return 0;
    snprintf(text, size, "Listings from the FCC licence database%s", fcc);
    return 1;
  }
  data_date(build->canada_written, ised, sizeof ised);
  // The line a user gets after every answer: within 79 characters with
  // both dates, so that no terminal of 80 columns wraps it.
  snprintf(text, size, "Listings from the FCC%s and ISED's amateur list%s", fcc, ised);
  *flags = TRAILER_COUNTRY_MARKS;
  return 1;
}

// The records, and after them the credit trailer naming the data's date.
static int write_directory(uls_build *build) {
  // A null pointer tells the join that the source took no part; the path in its counts is the sign
  // that it did.
  canada_counts *canada = build->summary.canada.path ? &build->summary.canada : nullptr;
  white_pages_counts *white_pages = build->summary.white_pages.path ? &build->summary.white_pages : nullptr;
  if (!join_and_write(&build->tables, &build->candidates, &build->summary, &build->report, canada, white_pages,
                      &build->output))
    return 0;
  char credit[CREDIT_TEXT_MAX + 1];
  int flags;
  // Having no credit text is a success, not a failure: output_credit is called only when there is
  // a text to write.
  return !uls_credit_text(build, credit, sizeof credit, &flags) || output_credit(&build->output, credit, flags);
}

// The cast limits the reset to the join counts that the summary inherits, so the counts made while
// reading are kept. From there on a failure at any step returns before output_commit, which leaves
// the old directory standing.
int uls_write(uls_build *build) {
  // The read counts stay; everything counted from here on starts again.
  static_cast<uls_join_counts &>(build->summary) = uls_join_counts();
  const char *output_path = build->output_path.c_str();
  if (build->progress) fprintf(stderr, "joining, sorting and writing %s\n", output_path);
  // The name index's entries share the pool the records leave.
  if (!output_open_in(&build->output, build->disk, output_path, &build->tables.pool, &build->tables.tally)) {
    report_discard(&build->report);
    candidates_close(&build->candidates);
    tables_close(&build->tables);
    return 0;
  }
  if (!write_directory(build)) {
    output_abandon(&build->output);
    report_discard(&build->report);
    return 0;
  }
  // The report is finished before the commit, so that a report that cannot be completed fails the
  // build while the old directory is still in place.
  if (!report_finish(&build->report)) {
    output_abandon(&build->output);
    return 0;
  }
  return output_commit(&build->output);
}

int build_from_uls(Disk *disk, const char *weekly, const char *const *daily, int daily_count,
                   const char *output_path, const uls_options *options) {
  int refused;
  return build_from_uls_told(disk, weekly, daily, daily_count, output_path, options, &refused);
}

int build_from_uls_told(Disk *disk, const char *weekly, const char *const *daily, int daily_count,
                        const char *output_path, const uls_options *options, int *canada_refused) {
  *canada_refused = 0;
  place_build places;
  // Empty when there is no temporary place data file; otherwise each way out that fails has to
  // unlink it.
  char places_temp[OUTPUT_PATH_MAX + 32];
  if (!places_prepare(&places, disk, options ? options->places_paths : nullptr, options ? options->places_count : 0,
                      output_path, places_temp, sizeof places_temp))
    return 0;
  uls_build build;
  if (!uls_start(&build, disk, output_path, options)) {
    if (places_temp[0] != '\0') disk->unlink(places_temp);
    return 0;
  }
  // Set after uls_start, which clears it. Progress lines appear only when standard error is a
  // terminal.
  build.progress = isatty(STDERR_FILENO);
  build.summary.fcc_left_out = !weekly;
  // A null weekly counts as read. From here on `ok` stops every later source after the first
  // failure.
  int ok = !weekly || uls_read(&build, weekly, 1);
  for (int i = 0; ok && i < daily_count; i++) ok = uls_read(&build, daily[i], 0);
  if (ok && options && options->canada_path) ok = uls_read_canada(&build, options->canada_path);
  for (int i = 0; ok && options && i < options->white_pages_count; i++)
    ok = uls_read_white_pages(&build, options->white_pages_paths[i]);
  *canada_refused = !ok && (build.summary.canada.refused || build.summary.white_pages.refused);
  // The refusal flag is settled before this step, so a build that fails in writing leaves it at 0.
  if (ok) ok = uls_write(&build);
  // The build's files are let go before the place data is installed; the summary, budget and tally
  // printed below are plain values that outlast this call.
  uls_end(&build);
  if (ok) {
    ok = places_install(disk, output_path, places_temp);
  } else if (places_temp[0] != '\0') {
    disk->unlink(places_temp);
  }
  if (ok) {
    print_uls_summary(stdout, &build.summary);
    char line[256];
    describe_budget(&build.budget, line, sizeof line);
    printf("%s\n", line);
    // uls_write hands this same tally to the output, so the figures cover its temporary files as
    // well as those of the tables.
    const disk_tally &t = build.tables.tally;
    printf("temporary disk at the most: %llu bytes (%llu bytes written to it)\n", (unsigned long long)t.peak,
           (unsigned long long)t.written);
    print_place_summary(stdout, &places);
  }
  return ok;
}
