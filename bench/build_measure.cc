// What one build-uls costs a small machine's disk and memory, for
// bench/uls_spill_bench.sh:
//
//   build_measure write WEEKLY DAILY LICENCES
//       the synthetic archives (bench/uls_synth.h)
//   build_measure digest FILE
//       FNV-1a, 64 bits, of the file's whole records, and their count
//   build_measure run [--memory BYTES] --beside FOLDER -- COMMAND...
//       runs COMMAND, in a memory cgroup (v1) of BYTES of its own when
//       asked, and prints one line: status, seconds, peak resident KiB
//       (ru_maxrss, the kernel's VmHWM), bytes written to storage
//       (write_bytes of /proc/PID/io), and the peak of the disk taken in
//       FOLDER's file system by files not in FOLDER's listing: the
//       temporary runs, unlinked as soon as they are made, which only the
//       file system's free space shows; the CPU seconds it took; and
//       the bytes handed to write(2) (wchar), as the program wrote
//       them, in whole pages or not.
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/uls_synth.h"

enum { SAMPLE_MICROSECONDS = 10000 };

static double now_seconds() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int usage() {
  fprintf(stderr,
          "usage: build_measure write WEEKLY DAILY LICENCES\n"
          "       build_measure digest FILE\n"
          "       build_measure run [--memory BYTES] --beside FOLDER -- COMMAND...\n");
  return 2;
}

static int write_archives(const char *weekly, const char *daily, const char *count) {
  synth_totals totals;
  if (!write_synthetic_database(weekly, daily, atol(count), &totals)) return 1;
  printf("%ld licences, %ld calls, %ld active, %ld daily rows\n", totals.licences, totals.calls,
         totals.active_calls, totals.daily_rows);
  return 0;
}

static int digest(const char *path) {
  uint64_t h = 0;
  long count = 0;
  if (records_digest(path, &h, &count) != 0) {
    fprintf(stderr, "build_measure: %s: %s\n", path, strerror(errno));
    return 1;
  }
  printf("%016llx %ld\n", (unsigned long long)h, count);
  return 0;
}

// write_bytes of this process, which holds those of the children it has
// waited for.
// A figure of /proc/self/io ("write_bytes: ", those that reached storage;
// "wchar: ", those handed to write(2)), which counts the children waited
// for.
static uint64_t io_of_self(const char *field) {
  FILE *io = fopen("/proc/self/io", "r");
  if (!io) return 0;
  char line[128];
  unsigned long long bytes = 0;
  size_t n = strlen(field);
  while (fgets(line, sizeof line, io))
    if (strncmp(line, field, n) == 0 && sscanf(line + n, "%llu", &bytes) == 1) break;
  fclose(io);
  return bytes;
}

// Bytes the file system of `folder` has in use, less those of the files
// listed in it.
static int64_t hidden_bytes(const char *folder) {
  struct statvfs fs;
  if (statvfs(folder, &fs) != 0) return 0;
  int64_t used = (int64_t)(fs.f_blocks - fs.f_bfree) * (int64_t)fs.f_frsize;
  DIR *d = opendir(folder);
  if (!d) return used;
  struct dirent *item;
  while ((item = readdir(d)) != nullptr) {
    std::string path = std::string(folder) + "/" + item->d_name;
    struct stat info;
    if (item->d_name[0] != '.' && lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
      used -= (int64_t)info.st_blocks * 512;
  }
  closedir(d);
  return used;
}

static int write_text(const std::string &path, const std::string &text) {
  FILE *file = fopen(path.c_str(), "w");
  if (!file) return 0;
  int ok = fputs(text.c_str(), file) >= 0;
  return fclose(file) == 0 && ok;
}

static int run_measured(int argc, char **argv) {
  const char *memory = nullptr, *beside = nullptr;
  int i = 0;
  for (; i < argc && strcmp(argv[i], "--") != 0; i++) {
    if (strcmp(argv[i], "--memory") == 0 && i + 1 < argc)
      memory = argv[++i];
    else if (strcmp(argv[i], "--beside") == 0 && i + 1 < argc)
      beside = argv[++i];
    else
      return usage();
  }
  if (!beside || i + 1 >= argc) return usage();
  char **command = argv + i + 1;
  std::string group;
  if (memory) {
    group = "/sys/fs/cgroup/memory/vxqth-bench-" + std::to_string(getpid());
    if (mkdir(group.c_str(), 0755) != 0 || !write_text(group + "/memory.limit_in_bytes", memory)) {
      fprintf(stderr, "build_measure: cannot make the memory cgroup %s: %s\n", group.c_str(), strerror(errno));
      rmdir(group.c_str());
      return 1;
    }
    write_text(group + "/memory.memsw.limit_in_bytes", memory);  // no swap either, where it is counted
  }
  int64_t hidden_before = hidden_bytes(beside), hidden_peak = 0;
  uint64_t written_before = io_of_self("write_bytes: "), handed_before = io_of_self("wchar: ");
  fflush(stdout);
  double start = now_seconds();
  pid_t child = fork();
  if (child == 0) {
    if (!group.empty() && !write_text(group + "/tasks", std::to_string(getpid()))) _exit(126);
    if (!freopen("/dev/null", "w", stdout)) _exit(126);
    execv(command[0], command);
    _exit(127);
  }
  int status = 0;
  struct rusage usage_of;
  memset(&usage_of, 0, sizeof usage_of);
  for (;;) {
    int64_t hidden = hidden_bytes(beside) - hidden_before;
    if (hidden > hidden_peak) hidden_peak = hidden;
    pid_t done = wait4(child, &status, WNOHANG, &usage_of);
    if (done == child) break;
    if (done < 0 && errno != EINTR) break;
    usleep(SAMPLE_MICROSECONDS);
  }
  double seconds = now_seconds() - start;
  uint64_t written = io_of_self("write_bytes: ") - written_before;
  uint64_t handed = io_of_self("wchar: ") - handed_before;
  if (!group.empty()) rmdir(group.c_str());
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  double cpu = (double)usage_of.ru_utime.tv_sec + (double)usage_of.ru_utime.tv_usec / 1e6 +
               (double)usage_of.ru_stime.tv_sec + (double)usage_of.ru_stime.tv_usec / 1e6;
  printf("status %d seconds %.2f peak_kib %ld written %llu temporary %lld cpu %.2f handed %llu\n", code,
         seconds, usage_of.ru_maxrss, (unsigned long long)written, (long long)hidden_peak, cpu,
         (unsigned long long)handed);
  return 0;
}

int main(int argc, char **argv) {
  if (argc >= 5 && strcmp(argv[1], "write") == 0) return write_archives(argv[2], argv[3], argv[4]);
  if (argc == 3 && strcmp(argv[1], "digest") == 0) return digest(argv[2]);
  if (argc >= 2 && strcmp(argv[1], "run") == 0) return run_measured(argc - 2, argv + 2);
  return usage();
}
