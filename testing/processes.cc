#include "testing/processes.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "testing/scratch_dir.h"

static std::string link_of(long pid, const char *name) {
  char link[64], target[4096];
  snprintf(link, sizeof link, "/proc/%ld/%s", pid, name);
  ssize_t n = readlink(link, target, sizeof target - 1);
  return n > 0 ? std::string(target, (size_t)n) : std::string();
}

// The program a process runs: its executable, or under an emulator the
// first argument the kernel handed the emulator.
static std::string program_of(long pid) {
  std::string exe = link_of(pid, "exe");
  size_t slash = exe.rfind('/');
  if (exe.compare(slash == std::string::npos ? 0 : slash + 1, 5, "qemu-") != 0) return exe;
  // A process may end while it is read; what was read by then is all
  // there is (read_file stops at an error, where a stream would throw).
  std::string args = read_file("/proc/" + std::to_string(pid) + "/cmdline");
  size_t first = args.find('\0');
  if (first == std::string::npos) return exe;
  size_t second = args.find('\0', first + 1);
  return args.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

std::vector<pid_t> processes_running(const std::string &path, const std::string &cwd) {
  std::vector<pid_t> pids;
  DIR *proc = opendir("/proc");
  if (proc == nullptr) return pids;
  while (struct dirent *e = readdir(proc)) {
    char *end;
    long pid = strtol(e->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    if (program_of(pid) != path) continue;
    if (!cwd.empty() && link_of(pid, "cwd") != cwd) continue;
    pids.push_back((pid_t)pid);
  }
  closedir(proc);
  return pids;
}
