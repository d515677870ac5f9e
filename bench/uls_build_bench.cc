// Times `vxdir build-uls` on a synthetic database of 1.5 million licences,
// with its peak resident memory, and checks what it built: `vxdir check`,
// the record count the database implies, a digest of the records, and a
// few calls looked up with vxqth itself, under vxhost.
//
//   uls_build_bench [--licences N] [--vxdir PATH] [--against PATH] [--canada] [--white-pages] WORK_FOLDER
//
// --against runs another vxdir (an older build) on the same data in the
// same run, for its time and memory beside this one's; both must write the
// same records.
//
// --canada adds a synthetic list of ISED's of CANADA_ROWS certificates:
// the build with it (--canada) and without it take turns, CANADA_RUNS
// times each; the one with it may take at most CANADA_TIME_FACTOR times
// the other's time (medians), with the same budget; its records must be
// the same every run, its US records those of the build without it.
//
// --white-pages adds a synthetic WP.cfg of WP_ENTRIES entries, as LinBPQ
// writes it: the same turns, WP_TIME_FACTOR at most, the US records the
// same bytes, and a white pages call looked up.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/uls_synth.h"
#include "directory/record.h"

// A node computer with 512 MB for everything: the build may take at most
// PEAK_LIMIT_MIB, and should take PEAK_GOAL_MIB. Its time may grow to 1.5
// times that of the build that held every row in memory, which took
// REFERENCE_SECONDS on the machine the figures in bench/README.md come from
// (--against measures it again on this one).
enum { PEAK_LIMIT_MIB = 96, PEAK_GOAL_MIB = 64 };
// build-uls takes as much memory as the machine it runs on allows; this one
// is given what it would choose in a 64 MiB memory cgroup, a small board's
// refresh service (three quarters of the limit after 12 MiB).
static const char SMALL_BOARD_BUDGET[] = "39M";
static const double REFERENCE_SECONDS = 5.5;
static const double TIME_LIMIT_FACTOR = 1.5;
// The bytes a build may write, against those of the directory and its
// name index: where the memory holds the rows and records, and in a small
// board's memory.
static const double ROOMY_WRITTEN_GOAL = 1.1;
static const double SMALL_BOARD_WRITTEN_GOAL = 2.0;
enum { CANADA_ROWS = 92000, CANADA_RUNS = 3 };
static const double CANADA_TIME_FACTOR = 1.1;
enum { WP_ENTRIES = 50000 };
static const double WP_TIME_FACTOR = 1.05;

// The records of the 1.5 million licences, as every build since the credit
// trailer came in writes them.
enum { DIGEST_LICENCES = 1500000 };
static const unsigned long long EXPECTED_DIGEST = 0x628e2d67dbfa2124ull;

static double now_seconds() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

struct run_figures {
  int status;
  double seconds;
  long peak_kib;
  // What the command wrote: the bytes it handed to write(2) (wchar), and
  // those it sent to storage (write_bytes), from /proc/self/io, which
  // counts the children waited for.
  unsigned long long handed, stored;
};

// The two counts of /proc/self/io; 0 where the system keeps none.
static void io_counts(unsigned long long *handed, unsigned long long *stored) {
  *handed = *stored = 0;
  FILE *io = fopen("/proc/self/io", "r");
  if (!io) return;
  char line[128];
  while (fgets(line, sizeof line, io)) {
    sscanf(line, "wchar: %llu", handed);
    sscanf(line, "write_bytes: %llu", stored);
  }
  fclose(io);
}

// Runs a command and waits for it, with its own peak resident set size;
// in `folder` with its standard output in `out` when they are given.
static run_figures run(const std::vector<std::string> &words, const char *folder = nullptr,
                       const char *out = nullptr) {
  run_figures f = {-1, 0, 0, 0, 0};
  unsigned long long handed_before, stored_before;
  io_counts(&handed_before, &stored_before);
  std::vector<char *> argv;
  for (const std::string &w : words) argv.push_back((char *)w.c_str());
  argv.push_back(nullptr);
  double start = now_seconds();
  fflush(stdout);  // or the child would print what is buffered again
  pid_t child = fork();
  if (child == 0) {
    if (folder && chdir(folder) != 0) _exit(127);
    if (out) {
      FILE *file = freopen(out, "w", stdout);
      if (!file) _exit(127);
    }
    execv(argv[0], argv.data());
    fprintf(stderr, "uls_build_bench: %s: %s\n", argv[0], strerror(errno));
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  memset(&usage, 0, sizeof usage);
  wait4(child, &status, 0, &usage);
  f.seconds = now_seconds() - start;
  f.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  f.peak_kib = usage.ru_maxrss;
  io_counts(&f.handed, &f.stored);
  f.handed -= handed_before;
  f.stored -= stored_before;
  return f;
}

static std::string read_text(const std::string &path) {
  std::string text;
  FILE *file = fopen(path.c_str(), "rb");
  if (!file) return text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, file)) > 0) text.append(buf, n);
  fclose(file);
  return text;
}

// One qth request for every probe call, as a host would run it; each
// answer is checked against what the database says of the call.
static int look_up_probes(const std::string &work, const std::string &output, const synth_totals &t) {
  run_figures config = run({VXCFG_BINARY, "write", work + "/vxcfg.bin", "--data", output,
                            "--log-prefix", work + "/"});
  if (config.status != 0) return 0;
  std::vector<std::string> words = {VXHOST_BINARY, VXQTH_BINARY, "1", "BENCH", "qth"};
  for (int i = 0; i < t.probe_count; i++) words.push_back(t.probes[i].call);
  std::string answers_path = work + "/answers.txt";
  run_figures lookup = run(words, work.c_str(), answers_path.c_str());
  printf("vxqth: status %d, %.2f s for %d calls (2 s of it the wait after the answers)\n",
         lookup.status, lookup.seconds, t.probe_count);
  if (lookup.status != 0) return 0;

  // Each answer starts with its own line end, a carriage return on the port.
  std::string answers = read_text(answers_path);
  int ok = 1;
  for (int i = 0; i < t.probe_count; i++) {
    const synth_probe &p = t.probes[i];
    std::string call = p.call;
    size_t listing = answers.find(" - " + call + " ");
    int found = listing != std::string::npos;
    std::string line;
    if (found) {
      size_t begin = answers.rfind('\r', listing);
      line = answers.substr(begin + 1, listing - begin - 1);
    }
    int right = p.last_name[0] ? found && line.find(p.last_name) != std::string::npos
                               : answers.find("\r" + call + " not found\r") != std::string::npos;
    printf("  %-7s %-38s %s%s%s\n", p.call, p.why, found ? "found: " : "not found", line.c_str(),
           right ? "" : "   <-- WRONG");
    ok &= right;
  }
  return ok;
}

static void usage() {
  fprintf(stderr,
          "usage: uls_build_bench [--licences N] [--vxdir PATH] [--against PATH] [--canada] [--white-pages] "
          "WORK_FOLDER\n");
  exit(2);
}

static std::vector<std::string> build_words(const std::string &vxdir, const std::string &weekly,
                                            const std::string &daily, const std::string &output, bool budget) {
  std::vector<std::string> words = {vxdir, "build-uls"};
  if (budget) words.insert(words.end(), {"--memory", SMALL_BOARD_BUDGET});
  words.insert(words.end(), {weekly, daily, "-o", output});
  return words;
}

// An older vxdir (--against) has no --memory and is run without one.
static run_figures build_with(const std::string &vxdir, const std::string &weekly, const std::string &daily,
                              const std::string &output, const char *label, bool budget) {
  // An index an earlier build left is not this one's (an older vxdir writes
  // none).
  unlink((output + ".names").c_str());
  run_figures build = run(build_words(vxdir, weekly, daily, output, budget), nullptr, "/dev/null");
  printf("%s: status %d, %.2f s, peak resident %.1f MiB\n", label, build.status, build.seconds,
         (double)build.peak_kib / 1024.0);
  fflush(stdout);
  return build;
}

static unsigned long long file_size(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? (unsigned long long)info.st_size : 0;
}

// The bytes a build wrote against what it made, the directory and the
// name and call indexes beside it, with the goal for that share. Returns 1 when it is
// met.
static int written_within(const run_figures &build, const std::string &output, const std::string &label,
                          double goal) {
  unsigned long long made = file_size(output) + file_size(output + ".names") + file_size(output + ".calls");
  double share = made ? (double)build.handed / (double)made : 0;
  printf("%s: wrote %llu bytes (%llu reached storage) for %llu of directory and indexes: %.2f of them, goal at "
         "most %.1f %s\n",
         label.c_str(), build.handed, build.stored, made, share, goal, share <= goal ? "met" : "NOT met");
  fflush(stdout);
  return share <= goal;
}

static double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The build with ISED's list against the one without, taking turns; then
// what the one with it wrote: the same records every run, its US records
// those of `us_digest`, the Canadian calls looked up.
static int with_canada(const std::string &vxdir, const std::string &work, const std::string &weekly,
                       const std::string &daily, const std::string &us_output, const synth_totals &us,
                       uint64_t us_digest, int *goals_met) {
  std::string list = work + "/amateur_delim.zip", output = work + "/uls-canada.dir";
  synth_totals canadian;
  memset(&canadian, 0, sizeof canadian);
  double start = now_seconds();
  if (!write_synthetic_ised_list(list.c_str(), CANADA_ROWS, &canadian)) return 0;
  printf("\nsynthetic list of ISED's: %ld certificates, written in %.1f s\n", canadian.calls, now_seconds() - start);
  std::vector<std::string> words = build_words(vxdir, weekly, daily, output, true);
  words.insert(words.end(), {"--canada", list});
  run_figures shown = run(words);
  if (shown.status != 0) return 0;
  std::vector<double> without, with;
  run_figures last_with = {-1, 0, 0, 0, 0};
  long peak_without = 0, peak_with = 0;
  uint64_t first_digest = 0;
  int stable = 1;
  for (int i = 0; i < CANADA_RUNS; i++) {
    run_figures a = run(build_words(vxdir, weekly, daily, us_output, true), nullptr, "/dev/null");
    run_figures b = run(words, nullptr, "/dev/null");
    if (a.status != 0 || b.status != 0) return 0;
    without.push_back(a.seconds);
    with.push_back(b.seconds);
    last_with = b;
    peak_without = std::max(peak_without, a.peak_kib);
    peak_with = std::max(peak_with, b.peak_kib);
    uint64_t d = 0;
    long n = 0;
    if (records_digest(output, &d, &n) != 0) return 0;
    if (i == 0) first_digest = d;
    stable &= d == first_digest;
    printf("  run %d: without the list %.2f s, %.1f MiB; with it %.2f s, %.1f MiB, records digest %016llx\n", i + 1,
           a.seconds, a.peak_kib / 1024.0, b.seconds, b.peak_kib / 1024.0, (unsigned long long)d);
    fflush(stdout);
  }
  double ratio = median(with) / median(without);
  *goals_met = ratio <= CANADA_TIME_FACTOR;
  *goals_met &= written_within(last_with, output, std::string("with ISED's list and --memory ") + SMALL_BOARD_BUDGET,
                               SMALL_BOARD_WRITTEN_GOAL);
  printf("with ISED's list: median %.2f s against %.2f s, %.3f x: limit %.1f x %s; peak %.1f MiB against %.1f MiB\n",
         median(with), median(without), ratio, CANADA_TIME_FACTOR, *goals_met ? "met" : "NOT met",
         peak_with / 1024.0, peak_without / 1024.0);
  uint64_t us_part = 0;
  long records = 0, us_records = 0;
  uint64_t all = 0;
  if (records_digest(output, &all, &records) != 0 || us_records_digest(output, &us_part, &us_records) != 0) return 0;
  run_figures check = run({vxdir, "check", output});
  printf("check: status %d\n", check.status);
  printf("records: %ld, expected %ld (%ld Canadian)\n", records, us.active_calls + canadian.active_calls,
         canadian.active_calls);
  printf("records digest: %016llx, the same every run: %s\n", (unsigned long long)all, stable ? "yes" : "NO");
  printf("US records digest: %016llx, without the list %016llx: %s\n", (unsigned long long)us_part,
         (unsigned long long)us_digest, us_part == us_digest ? "same" : "DIFFERENT");
  printf("lookups:\n");
  synth_totals probes = us;
  for (int i = 0; i < canadian.probe_count && probes.probe_count < SYNTH_PROBES_MAX; i++)
    probes.probes[probes.probe_count++] = canadian.probes[i];
  int probes_ok = look_up_probes(work, output, probes);
  unlink(output.c_str());
  unlink((output + ".names").c_str());
  return check.status == 0 && records == us.active_calls + canadian.active_calls && stable &&
         us_part == us_digest && us_records == us.active_calls && probes_ok;
}

// A WP.cfg of `entries` entries as LinBPQ's mail server writes it
// (libconfig's layout): R0 of zeros, then calls of the UK, Germany,
// Australia ... (no US prefix), each with every field. Returns the first
// call in `first`.
static int write_synthetic_wp(const std::string &path, int entries, std::string *first) {
  static const char *const prefixes[] = {"G", "M", "GM", "GW", "DL", "F", "ON", "PA", "VK", "ZL", "EA", "OH"};
  FILE *f = fopen(path.c_str(), "w");
  if (!f) return 0;
  const char *group = "%s :\n{\n  c = \"%s\";\n  n = \"%s\";\n  T = %d;\n  ch = 0;\n  s = 0;\n  h = \"%s\";\n"
                      "  sh = \"\";\n  z = \"%s\";\n  sz = \"\";\n  q = \"%s\";\n  sq = \"\";\n  m = %lldL;\n"
                      "  ls = %lldL;\n};\n";
  fprintf(f, group, "R0", "", "", 0, "", "", "", 0LL, 0LL);
  for (int i = 0; i < entries; i++) {
    char call[16], key[16], name[16], qth[40], zip[16], home[48];
    int n = i;
    snprintf(call, sizeof call, "%s%d%c%c%c", prefixes[n % 12], n / 12 % 10, 'A' + n / 120 % 26, 'A' + n / 3120 % 26,
             'A' + n / 81120 % 26);
    snprintf(key, sizeof key, "R%d", i + 1);
    snprintf(name, sizeof name, "Name%d", i);
    snprintf(qth, sizeof qth, "Town %d, County %d", i % 977, i % 89);
    snprintf(zip, sizeof zip, "AB%d CD", i % 97);
    snprintf(home, sizeof home, "GB7X%02d.#%02d.GBR.EURO", i % 100, i % 31);
    fprintf(f, group, key, call, name, 'U', home, zip, qth, 1797768000LL + i, 1797768000LL + i);
    if (i == 0) *first = call;
  }
  return fclose(f) == 0;
}

// The build with a BBS's white pages against the one without, taking
// turns; its US records those of `us_digest`; a white pages call found.
static int with_white_pages(const std::string &vxdir, const std::string &work, const std::string &weekly,
                            const std::string &daily, const std::string &us_output, uint64_t us_digest,
                            int *goals_met) {
  std::string wp = work + "/WP.cfg", output = work + "/uls-wp.dir", first;
  if (!write_synthetic_wp(wp, WP_ENTRIES, &first)) return 0;
  printf("\nsynthetic WP.cfg: %d entries, %llu bytes\n", (int)WP_ENTRIES, (unsigned long long)file_size(wp));
  std::vector<std::string> words = build_words(vxdir, weekly, daily, output, true);
  words.insert(words.end(), {"--white-pages", wp});
  std::vector<double> without, with;
  long peak_without = 0, peak_with = 0;
  for (int i = 0; i < CANADA_RUNS; i++) {
    run_figures a = run(build_words(vxdir, weekly, daily, us_output, true), nullptr, "/dev/null");
    run_figures b = run(words, nullptr, "/dev/null");
    if (a.status != 0 || b.status != 0) return 0;
    without.push_back(a.seconds);
    with.push_back(b.seconds);
    peak_without = std::max(peak_without, a.peak_kib);
    peak_with = std::max(peak_with, b.peak_kib);
    printf("  run %d: without the white pages %.2f s, %.1f MiB; with them %.2f s, %.1f MiB\n", i + 1, a.seconds,
           a.peak_kib / 1024.0, b.seconds, b.peak_kib / 1024.0);
    fflush(stdout);
  }
  double ratio = median(with) / median(without);
  *goals_met = ratio <= WP_TIME_FACTOR;
  printf("with the white pages: median %.2f s against %.2f s, %.3f x: limit %.2f x %s; peak %.1f MiB against %.1f "
         "MiB\n",
         median(with), median(without), ratio, WP_TIME_FACTOR, *goals_met ? "met" : "NOT met", peak_with / 1024.0,
         peak_without / 1024.0);
  uint64_t us_part = 0;
  long records = 0, us_records = 0;
  uint64_t all = 0;
  if (records_digest(output, &all, &records) != 0 || us_records_digest(output, &us_part, &us_records) != 0) return 0;
  run_figures check = run({vxdir, "check", output});
  run_figures shown = run({vxdir, "show", output, first}, nullptr, "/dev/null");
  printf("check: status %d; %s found: %s\n", check.status, first.c_str(), shown.status == 0 ? "yes" : "NO");
  printf("US records digest: %016llx, without the white pages %016llx: %s\n", (unsigned long long)us_part,
         (unsigned long long)us_digest, us_part == us_digest ? "same" : "DIFFERENT");
  unlink(output.c_str());
  unlink((output + ".names").c_str());
  unlink(wp.c_str());
  return check.status == 0 && shown.status == 0 && us_part == us_digest;
}

int main(int argc, char **argv) {
  long licences = 1500000;
  std::string vxdir = VXDIR_BINARY;
  const char *against = nullptr;
  const char *work_arg = nullptr;
  int canada = 0, white_pages = 0;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--licences") == 0 && i + 1 < argc)
      licences = atol(argv[++i]);
    else if (strcmp(argv[i], "--vxdir") == 0 && i + 1 < argc)
      vxdir = argv[++i];
    else if (strcmp(argv[i], "--against") == 0 && i + 1 < argc)
      against = argv[++i];
    else if (strcmp(argv[i], "--canada") == 0)
      canada = 1;
    else if (strcmp(argv[i], "--white-pages") == 0)
      white_pages = 1;
    else if (argv[i][0] != '-' && !work_arg)
      work_arg = argv[i];
    else
      usage();
  }
  if (!work_arg || licences <= 0) usage();
  mkdir(work_arg, 0777);
  // The lookups run inside the folder: every path must hold from there.
  char *absolute = realpath(work_arg, nullptr);
  if (!absolute) {
    fprintf(stderr, "uls_build_bench: %s: %s\n", work_arg, strerror(errno));
    return 1;
  }
  std::string work = absolute;
  free(absolute);
  std::string weekly = work + "/l_amat.zip", daily = work + "/l_am_daily.zip", output = work + "/uls.dir",
              reference_output = work + "/uls-reference.dir";

  synth_totals totals;
  double start = now_seconds();
  if (!write_synthetic_database(weekly.c_str(), daily.c_str(), licences, &totals)) return 1;
  struct stat zip_info;
  stat(weekly.c_str(), &zip_info);
  printf("synthetic database: %ld licences of %ld calls, %.0f MiB zipped, written in %.1f s\n", totals.licences,
         totals.calls, (double)zip_info.st_size / 1048576.0, now_seconds() - start);
  printf("daily archive: %ld rows\n\n", totals.daily_rows);
  fflush(stdout);

  // The summary once, as a sysop sees it; the timed runs send it away.
  run_figures shown = run(build_words(vxdir, weekly, daily, output, true));
  if (shown.status != 0) return 1;
  printf("\n");
  // Where memory allows, nothing is written but the directory and its
  // index.
  run_figures roomy = build_with(vxdir, weekly, daily, output, "build-uls as the machine allows", false);
  if (roomy.status != 0) return 1;
  int written_ok = written_within(roomy, output, "as the machine allows", ROOMY_WRITTEN_GOAL);
  run_figures build = build_with(vxdir, weekly, daily, output, "build-uls", true);
  if (build.status != 0) return 1;
  written_ok &= written_within(build, output, std::string("with --memory ") + SMALL_BOARD_BUDGET,
                               SMALL_BOARD_WRITTEN_GOAL);
  double reference_seconds = REFERENCE_SECONDS;
  int same_as_reference = 1;
  if (against) {
    run_figures reference = build_with(against, weekly, daily, reference_output, "reference build-uls", false);
    if (reference.status != 0) return 1;
    reference_seconds = reference.seconds;
    uint64_t a = 0, b = 0;
    long ra = 0, rb = 0;
    same_as_reference = records_digest(output, &a, &ra) == 0 && records_digest(reference_output, &b, &rb) == 0 &&
                        a == b && ra == rb;
    printf("records the same as the reference build's: %s\n", same_as_reference ? "yes" : "NO");
    unlink(reference_output.c_str());
  }
  double mib = (double)build.peak_kib / 1024.0;
  double time_limit = reference_seconds * TIME_LIMIT_FACTOR;
  int memory_ok = mib <= PEAK_LIMIT_MIB;
  int time_ok = build.seconds <= time_limit;
  printf("peak resident %.1f MiB: limit %d MiB %s, goal %d MiB %s\n", mib, PEAK_LIMIT_MIB,
         memory_ok ? "met" : "NOT met", PEAK_GOAL_MIB, mib <= PEAK_GOAL_MIB ? "met" : "not met");
  printf("time %.2f s: limit %.2f s (%.1f x %.2f s, the %s) %s\n", build.seconds, time_limit, TIME_LIMIT_FACTOR,
         reference_seconds, against ? "reference build measured now" : "in-memory build on the reference machine",
         time_ok ? "met" : "NOT met");
  fflush(stdout);

  run_figures check = run({vxdir, "check", output});
  uint64_t digest = 0;
  long records = 0;
  if (records_digest(output, &digest, &records) != 0) {
    printf("records digest: cannot read %s\n", output.c_str());
    return 1;
  }
  printf("check: status %d, %.2f s\n", check.status, check.seconds);
  printf("records: %ld, expected %ld\n", records, totals.active_calls);
  int digest_ok = 1;
  if (licences == DIGEST_LICENCES) {
    digest_ok = digest == EXPECTED_DIGEST;
    printf("records digest: %016llx, expected %016llx: %s\n", (unsigned long long)digest, EXPECTED_DIGEST,
           digest_ok ? "same" : "DIFFERENT");
  } else {
    printf("records digest: %016llx (known only for %d licences)\n", (unsigned long long)digest, DIGEST_LICENCES);
  }
  printf("lookups:\n");
  int probes_ok = look_up_probes(work, output, totals);
  int ok = check.status == 0 && records == totals.active_calls && digest_ok && same_as_reference && probes_ok;
  int canada_goals = 1;
  if (canada) ok &= with_canada(vxdir, work, weekly, daily, output, totals, digest, &canada_goals);
  int wp_goals = 1;
  if (white_pages) ok &= with_white_pages(vxdir, work, weekly, daily, output, digest, &wp_goals);
  canada_goals &= wp_goals;
  printf("%s\n", ok ? "result: good" : "result: WRONG");
  printf("goals: %s\n", memory_ok && time_ok && written_ok && canada_goals ? "met" : "NOT met");
  return ok && memory_ok && time_ok && written_ok && canada_goals ? 0 : 1;
}
