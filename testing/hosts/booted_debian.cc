/*
 * Boots a container as a child process, finds the PID of its systemd in /proc, and uses that PID
 * for every later way in: nsenter for commands, /proc/PID/root for files, setns for the network.
 * boot() has to succeed first, because it sets the PID that the other calls build their paths and
 * arguments from. The destructor works on the other PID, that of systemd-nspawn, and does nothing
 * when none was started.
 */
#include "testing/hosts/booted_debian.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "testing/hosts/host_session.h"
#include "testing/run_program.h"

namespace {

const char NSPAWN[] = "/usr/bin/systemd-nspawn";
const char NSENTER[] = "/usr/bin/nsenter";

// The processes whose parent is `parent`.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> found;
  DIR *d = opendir("/proc");
  if (d == nullptr) return found;
  while (struct dirent *e = readdir(d)) {
    // Entries that are not processes, such as "self" or "..", give 0 here and are skipped.
    pid_t pid = atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name stands in parentheses and may hold spaces or ')' itself, so the fields are
    // read after the last one: "42 (a) b) S 7" gives state S and parent 7. A process that ended
    // since readdir leaves no line and is passed over.
    size_t end = line.rfind(')');
    if (end == std::string::npos) continue;
    std::istringstream rest(line.substr(end + 1));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) found.push_back(pid);
  }
  closedir(d);
  return found;
}

std::string comm_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// systemd-nspawn starts the container's init as its child's child.
pid_t container_init(pid_t nspawn) {
  // A direct child named systemd is taken as well. The result is -1 until one shows up, and boot()
  // keeps asking.
  for (pid_t child : children_of(nspawn)) {
    if (comm_of(child) == "systemd") return child;
    for (pid_t grandchild : children_of(child))
      if (comm_of(grandchild) == "systemd") return grandchild;
  }
  return -1;
}

}  // namespace

// A failed ASSERT leaves only this function, so the caller has to check for a fatal failure before
// it uses run() or path().
void BootedDebian::boot(const ScratchDir &top) {
  ASSERT_TRUE(host_installed(NSPAWN, "systemd-container"));
  program_options plain;
  plain.port_pipe = false;
  program_result chroot =
      run_program("/bin/bash", {std::string(VX_SOURCE_DIR) + "/testing/hosts/booted-chroot.sh"}, "", plain);
  // The script's first line of output is the chroot's path; the rest is shown only when the script
  // fails.
  std::string root = chroot.out.substr(0, chroot.out.find('\n'));
  ASSERT_EQ(chroot.status, 0) << "no Debian 13 chroot with systemd:\n" << chroot.out << chroot.err;
  log_ = top.file("nspawn.out");
  nspawn_ = start_daemon({NSPAWN, "--boot", "--quiet", "--keep-unit", "--register=no", "--private-network",
                          "--volatile=overlay", "--machine=vxqth-hosts-" + std::to_string(getpid()), "--directory=" + root,
                          "--bind-ro=" + top.path() + ":/vxqth-test"},
                         log_);
  ASSERT_GT(nspawn_, 0);
  double start = now_seconds();
  // Far past the second or two a boot takes alone on the machine.
  while (leader_ <= 0 && now_seconds() - start < 60) {
    leader_ = container_init(nspawn_);
    if (leader_ <= 0) usleep(50000);
  }
  ASSERT_GT(leader_, 0) << "the container's systemd never started:\n" << top.read("nspawn.out");
  std::string state;
  // The 300 s count from the same start as the 60 s above. The text decides, not the status,
  // because systemctl also exits non-zero for "degraded", where the boot has finished but some
  // unit failed. Only the start is compared, as the output ends with a newline.
  while (now_seconds() - start < 300) {
    run("systemctl is-system-running", &state);
    if (state.compare(0, 7, "running") == 0 || state.compare(0, 8, "degraded") == 0) return;
    usleep(200000);
  }
  FAIL() << "the container's systemd did not come up: " << state << top.read("nspawn.out");
}

int BootedDebian::run(const std::string &command, std::string *out) {
  program_options o;
  o.port_pipe = false;
  o.err_on_out = true;
  // The command goes as one argument to sh -c, so nothing on the way splits or expands it.
  program_result r = run_program(NSENTER,
                                 {"--target=" + std::to_string(leader_), "--mount", "--uts", "--ipc", "--net",
                                  "--pid", "--cgroup", "--", "/bin/sh", "-c", command},
                                 "", o);
  *out = r.out;
  return r.status;
}

// `inside` must start with '/': with leader_ 42, "/etc/hosts" gives /proc/42/root/etc/hosts.
std::string BootedDebian::path(const std::string &inside) const {
  return "/proc/" + std::to_string(leader_) + "/root" + inside;
}

BootedDebian::~BootedDebian() {
  if (nspawn_ <= 0) return;
  // SIGTERM asks systemd-nspawn to power the container off. Far past the
  // second or two that takes alone: after a crowd's sessions, on a machine
  // loaded past its cores, it was seen to take over 30 s.
  kill(nspawn_, SIGTERM);
  double start = now_seconds();
  int status;
  // waitpid gives 0 while the child still runs; once it has ended, the same call reaps it.
  while (waitpid(nspawn_, &status, WNOHANG) == 0) {
    if (now_seconds() - start > 300) {
      ADD_FAILURE() << "the container did not power off; killed";
      kill(nspawn_, SIGKILL);
      waitpid(nspawn_, &status, 0);
      return;
    }
    usleep(50000);
  }
}

BootedDebian::Network::Network(const BootedDebian &system) {
  // setns moves just the calling thread, so the way back is taken from thread-self; /proc/self
  // would name the main thread's network. The object must therefore go on the thread that made it.
  before_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  int inside = open(("/proc/" + std::to_string(system.leader_) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
  ok_ = before_ >= 0 && inside >= 0 && setns(inside, CLONE_NEWNET) == 0;
  if (inside >= 0) close(inside);
}

BootedDebian::Network::~Network() {
  if (before_ < 0) return;
  if (ok_ && setns(before_, CLONE_NEWNET) != 0) ADD_FAILURE() << "cannot go back to the test's network";
  close(before_);
}
