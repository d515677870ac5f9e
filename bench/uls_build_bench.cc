// Times `vxdir build-uls` on a synthetic database of 1.5 million licences
// and checks what it built: `vxdir check`, the record count the database
// implies, and a few calls looked up with vxqth itself, under vxhost.
//
//   uls_build_bench [--licences N] [--vxdir PATH] WORK_FOLDER
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/uls_synth.h"
#include "directory/record.h"

enum { GOAL_SECONDS = 20, GOAL_MIB = 1024 };

static double now_seconds() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

struct run_figures {
  int status;
  double seconds;
  long peak_kib;
};

// Runs a command and waits for it, with its own peak resident set size;
// in `folder` with its standard output in `out` when they are given.
static run_figures run(const std::vector<std::string> &words, const char *folder = nullptr,
                       const char *out = nullptr) {
  run_figures f = {-1, 0, 0};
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
  fprintf(stderr, "usage: uls_build_bench [--licences N] [--vxdir PATH] WORK_FOLDER\n");
  exit(2);
}

int main(int argc, char **argv) {
  long licences = 1500000;
  std::string vxdir = VXDIR_BINARY;
  const char *work = nullptr;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--licences") == 0 && i + 1 < argc)
      licences = atol(argv[++i]);
    else if (strcmp(argv[i], "--vxdir") == 0 && i + 1 < argc)
      vxdir = argv[++i];
    else if (argv[i][0] != '-' && !work)
      work = argv[i];
    else
      usage();
  }
  if (!work || licences <= 0) usage();
  mkdir(work, 0777);
  std::string weekly = std::string(work) + "/l_amat.zip", daily = std::string(work) + "/l_am_daily.zip",
              output = std::string(work) + "/uls.dir";

  synth_totals totals;
  double start = now_seconds();
  if (!write_synthetic_database(weekly.c_str(), daily.c_str(), licences, &totals)) return 1;
  struct stat zip_info;
  stat(weekly.c_str(), &zip_info);
  printf("synthetic database: %ld licences of %ld calls, %.0f MiB zipped, written in %.1f s\n", totals.licences,
         totals.calls, (double)zip_info.st_size / 1048576.0, now_seconds() - start);
  printf("daily archive: %ld rows\n\n", totals.daily_rows);
  fflush(stdout);

  run_figures build = run({vxdir, "build-uls", weekly, daily, "-o", output});
  double mib = (double)build.peak_kib / 1024.0;
  printf("\nbuild-uls: status %d, %.2f s, peak resident %.0f MiB (goals: under %d s, under %d MiB: %s)\n",
         build.status, build.seconds, mib, GOAL_SECONDS, GOAL_MIB,
         build.seconds < GOAL_SECONDS && mib < GOAL_MIB ? "met" : "NOT met");
  fflush(stdout);
  if (build.status != 0) return 1;

  run_figures check = run({vxdir, "check", output});
  struct stat info;
  stat(output.c_str(), &info);
  long records = (long)(info.st_size / RECORD_SIZE);
  printf("check: status %d, %.2f s\n", check.status, check.seconds);
  printf("records: %ld, expected %ld\n", records, totals.active_calls);
  printf("lookups:\n");
  int probes_ok = look_up_probes(work, output, totals);
  int ok = check.status == 0 && records == totals.active_calls && probes_ok;
  printf("%s\n", ok ? "result: good" : "result: WRONG");
  return ok ? 0 : 1;
}
