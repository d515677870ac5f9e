/*
 * Lets a test play both sides of a BBS host: it takes command lines from the wiring document,
 * starts and stops daemons, and talks to them as a telnet user. An OwnNetwork made before
 * start_daemon() puts the daemon in the test's network, since a child inherits the namespaces of
 * the thread that starts it; listening() and TcpUser then look in that same network. In TcpUser,
 * received bytes go through read_some() to take(), which adds the visible text to seen_, and the
 * waiting methods search there. Failures are mostly handed back as a return value with the reason
 * kept in a fault text, so the test can clean up before it reports.
 */
#include "testing/hosts/host_session.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "testing/config_file.h"
#include "testing/processes.h"
#include "testing/records.h"
#include "testing/run_program.h"

// ----------------------------------------------------------- the document

std::vector<std::string> document_lines() {
  std::ifstream in(std::string(VX_SOURCE_DIR) + "/examples/vxhost-wiring.txt");
  std::vector<std::string> pasted;
  std::string line, joined;
  bool continued = false;
  while (std::getline(in, line)) {
    bool indented = line.compare(0, 4, "    ") == 0;
    // Commands are the lines indented by four spaces. A line that follows a backslash belongs to
    // its command whatever its indent.
    if (!indented && !continued) continue;
    size_t text = line.find_first_not_of(' ');
    std::string part = text == std::string::npos ? "" : line.substr(text);
    joined += part;
    // The backslash is dropped and the next line joined without its indent, so "    a \" and "
    // b" become "a b". The space before the backslash is what keeps the words apart.
    continued = !joined.empty() && joined.back() == '\\';
    if (continued) {
      joined.pop_back();
      continue;
    }
    pasted.push_back(joined);
    joined.clear();
  }
  return pasted;
}

std::string document_line(const std::string &start) {
  for (const std::string &line : document_lines())
    if (line.compare(0, start.size(), start) == 0) return line;
  return "";
}

std::string document_block(const std::string &first, const std::string &last) {
  std::string block;
  bool inside = false;
  for (const std::string &line : document_lines()) {
    // `first` needs to match only the start of a line, while `last` must equal a whole one.
    // Without a closing line the result is empty, not a partial block.
    if (!inside && line.compare(0, first.size(), first) != 0) continue;
    inside = true;
    block += line + "\n";
    if (line == last) return block;
  }
  return "";
}

std::string substituted(std::string text, const std::vector<std::pair<std::string, std::string>> &pairs) {
  for (const auto &pair : pairs) {
    size_t at = 0;
    while ((at = text.find(pair.first, at)) != std::string::npos) {
      text.replace(at, pair.first.size(), pair.second);
      // Stepping past the new text keeps a replacement that contains the searched text from being
      // replaced again: "/a" to "/t/a" ends after one step. Pairs apply in order, so a later pair
      // also sees what an earlier one put in. The searched text must not be empty, as it would
      // match without end.
      at += pair.second.size();
    }
  }
  return text;
}

// ------------------------------------------------------ the test's network

OwnNetwork::OwnNetwork() {
  // Kept open as the way back for the destructor. unshare moves only the calling thread, so the
  // object has to be made and destroyed on the same one.
  before_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (before_ < 0 || unshare(CLONE_NEWNET) != 0) {
    fault_ = std::string("no network namespace of the test's own: ") + strerror(errno);
    return;
  }
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  struct ifreq lo = {};
  snprintf(lo.ifr_name, sizeof lo.ifr_name, "%s", "lo");
  if (s < 0 || ioctl(s, SIOCGIFFLAGS, &lo) != 0) {
    fault_ = std::string("no loopback: ") + strerror(errno);
  } else {
    // A new network namespace starts with its loopback down, and nothing could connect to
    // 127.0.0.1. The flags are read first so that the others stay as they were.
    lo.ifr_flags |= IFF_UP;
    if (ioctl(s, SIOCSIFFLAGS, &lo) != 0)
      fault_ = std::string("cannot bring the loopback up: ") + strerror(errno);
    else
      ok_ = true;
  }
  if (s >= 0) close(s);
}

OwnNetwork::~OwnNetwork() {
  if (before_ < 0) return;
  if (setns(before_, CLONE_NEWNET) != 0) ADD_FAILURE() << "cannot go back to the machine's network";
  close(before_);
}

bool listening(int port) {
  for (const char *table : {"/proc/thread-self/net/tcp", "/proc/thread-self/net/tcp6"}) {
    std::ifstream tcp(table);
    std::string line;
    char wanted[16];
    // The kernel's table writes ports as four upper-case hex digits, so 6310 is looked for as
    // ":18A6"; state 0A is a listening socket. The heading line has no colon in its second field
    // and never matches. A server on an IPv6 socket is listed only in tcp6.
    snprintf(wanted, sizeof wanted, ":%04X", port);
    while (std::getline(tcp, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      size_t colon = local.rfind(':');
      if (colon != std::string::npos && local.substr(colon) == wanted && state == "0A") return true;
    }
  }
  return false;
}

std::vector<pid_t> running(const std::string &path) { return processes_running(path); }

// ------------------------------------------------------------- the daemons

// In the child: a private copy of the mounts with the folders bound; no
// mount reaches the machine's namespace.
static int bind_folders(const std::vector<bound_folder> &binds) {
  // With nothing to bind no namespace is made, so such a daemon needs no privilege for this step.
  if (binds.empty()) return 1;
  if (unshare(CLONE_NEWNS) != 0) return 0;
  // Has to come before the binds: a new mount namespace keeps the sharing of the old one, and a
  // bind under a shared mount would spread back to the machine.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 0;
  for (const bound_folder &b : binds)
    if (mount(b.scratch.c_str(), b.over.c_str(), nullptr, MS_BIND, nullptr) != 0) return 0;
  return 1;
}

pid_t start_daemon(const std::vector<std::string> &argv, const std::string &log,
                   const std::vector<bound_folder> &binds, const std::string &input, const std::string &dir) {
  program_options daemon;
  daemon.port_pipe = false;
  daemon.output_file = log;
  daemon.input_file = input;
  daemon.new_session = true;
  // Holds `binds` by reference, so it may run only while start_daemon() is still on the stack. It
  // leaves with _exit so that the child runs none of the test's exit handlers and flushes none of
  // its copied output buffers.
  daemon.before_exec = [&binds] {
    if (bind_folders(binds)) return;
    dprintf(2, "cannot bind the test's folders: %s\n", strerror(errno));
    _exit(126);
  };
  // argv[0] is the program's path and is passed apart from the rest; argv must not be empty.
  std::vector<std::string> args(argv.begin() + 1, argv.end());
  return start_program(argv[0], args, dir, daemon).pid;
}

// True means that the daemon had to be killed after 60 s. It is false for one that ended on
// SIGTERM, and also for a PID that never was one.
bool stop_daemon(pid_t pid) {
  if (pid <= 0) return false;
  kill(pid, SIGTERM);
  double start = now_seconds();
  int status;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (now_seconds() - start > 60) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return true;
    }
    usleep(20000);
  }
  return false;
}

// The paths are looked at once even when `seconds` is 0.
bool wait_gone(const std::vector<std::string> &paths, double seconds) {
  double start = now_seconds();
  for (;;) {
    bool any = false;
    for (const std::string &path : paths) any = any || !running(path).empty();
    if (!any) return true;
    if (now_seconds() - start > seconds) return false;
    usleep(50000);
  }
}

bool copy_binaries(const ScratchDir &top) {
  // Opens the folder to other users, so that a process that gave up root can still reach the
  // binaries.
  if (chmod(top.path().c_str(), 0755) != 0) return false;
  for (const char *from : {VXHOST_BINARY, VXQTH_BINARY}) {
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A binary that cannot be read comes out empty and ends the copy here.
    if (bytes.empty()) return false;
    std::string name = strrchr(from, '/') + 1;
    top.write(name, bytes);
    if (chmod(top.file(name).c_str(), 0755) != 0) return false;
  }
  return true;
}

void make_lookup_folder(const ScratchDir &top, const std::string &name) {
  ASSERT_EQ(mkdir(top.file(name).c_str(), 0755), 0);
  ASSERT_EQ(mkdir(top.file(name + "/logs").c_str(), 0755), 0);
  // mkdir's mode is cut by the umask, so the full mode is set apart: whichever user the lookup
  // runs as must be able to make its log.
  ASSERT_EQ(chmod(top.file(name + "/logs").c_str(), 0777), 0);
  std::string calls;
  for (const char *call : {"K1ABC", "KZ1XYZ", "N2QZ"}) calls += record_for_call(call);
  top.write(name + "/calls.dat", calls);
  // The closing slash makes the log prefix a folder, which gives names such as logs/port4vx.log.
  top.write(name + "/vxcfg.bin",
            config_bytes(0, 1, "", top.file(name + "/calls.dat"), top.file(name + "/logs") + "/"));
}

bool host_installed(const char *program, const char *package) {
  if (access(program, X_OK) == 0) return true;
  ADD_FAILURE() << program << " is missing: run-tests.sh installs it (scripts/need-packages --no-start " << package
                << ")";
  return false;
}

// -------------------------------------------------------------- the user

TcpUser::TcpUser(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons((uint16_t)port);
  if (fd_ < 0 || connect(fd_, (struct sockaddr *)&a, sizeof a) != 0) {
    // The reason is noted before close, which could change errno. With fd_ at -1 the later calls
    // fail at once, and this fault stays.
    fault_ = std::string("connect: ") + strerror(errno);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
}

TcpUser::~TcpUser() {
  if (fd_ >= 0) close(fd_);
}

bool TcpUser::send_text(const std::string &text) {
  if (fd_ < 0) return false;
  // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
  // would end the test. A partial send counts as failed.
  if (send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == (ssize_t)text.size()) return true;
  fault_ = std::string("send: ") + strerror(errno);
  return false;
}

// What telnet(1) does with a host's option offers when it wants none of
// them, and what is left for the screen.
void TcpUser::take(const char *bytes, size_t n) {
  // A telnet command may be split between two reads, so its start waits in pending_: ff fd at the
  // end of one read and 01 in the next are answered together with ff fc 01.
  pending_.append(bytes, n);
  size_t i = 0;
  while (i < pending_.size()) {
    unsigned char c = (unsigned char)pending_[i];
    if (c != 255) {
      seen_ += pending_[i++];
      continue;
    }
    if (i + 1 >= pending_.size()) break;
    unsigned char command = (unsigned char)pending_[i + 1];
    // A doubled 255 stands for one data byte of that value.
    if (command == 255) {
      seen_ += pending_[i];
      i += 2;
      continue;
    }
    if (command < 251) {  // a command without an option
      i += 2;
      continue;
    }
    if (i + 2 >= pending_.size()) break;
    char option = pending_[i + 2];
    // Only DO and WILL are answered. WONT and DONT already say that the option is off, and need no
    // reply.
    if (command == 253) send_text(std::string("\xff\xfc") + option);  // DO: WONT
    if (command == 251) send_text(std::string("\xff\xfe") + option);  // WILL: DONT
    i += 3;
  }
  pending_.erase(0, i);
}

// 1: bytes came; 0: the host closed; -1: a fault (in fault_).
int TcpUser::read_some(double seconds) {
  if (fd_ < 0) {
    if (fault_.empty()) fault_ = "not connected";
    return -1;
  }
  struct pollfd p = {fd_, POLLIN, 0};
  int ready = poll(&p, 1, (int)(seconds * 1000));
  if (ready <= 0) {
    fault_ = "nothing came for " + std::to_string(seconds) + " s";
    return -1;
  }
  char buf[4096];
  ssize_t n = recv(fd_, buf, sizeof buf, 0);
  if (n > 0) {
    take(buf, (size_t)n);
    return 1;
  }
  // fault_ is left alone here, because for wait_close() this is the result hoped for; the other
  // callers word their own fault.
  if (n == 0) return 0;
  fault_ = std::string("recv: ") + strerror(errno);
  return -1;
}

bool TcpUser::wait_for(const std::string &text, double seconds, size_t from) {
  double end = now_seconds() + seconds;
  // Text that has already come counts if it lies at or after `from`. To wait for a second copy of
  // the same prompt, pass the size of seen() noted before asking.
  while (seen_.size() < from || seen_.find(text, from) == std::string::npos) {
    double left = end - now_seconds();
    if (left <= 0) {
      fault_ = "\"" + text + "\" did not come within " + std::to_string(seconds) + " s";
      return false;
    }
    int got = read_some(left);
    if (got == 0) fault_ = "the connection ended before \"" + text + "\"";
    if (got <= 0) return false;
  }
  return true;
}

bool TcpUser::converse(const std::string &until,
                       const std::vector<std::pair<std::string, std::string>> &replies, double seconds) {
  double end = now_seconds() + seconds;
  size_t answered = seen_.size();  // what came before was asked and answered already
  for (;;) {
    // Looked for before the questions, so the closing text wins even when a question stands
    // unanswered before it.
    if (seen_.find(until, answered) != std::string::npos) return true;
    size_t first = std::string::npos;
    const std::pair<std::string, std::string> *reply = nullptr;
    for (const auto &r : replies) {
      size_t at = seen_.find(r.first, answered);
      // The earliest question is answered first, whatever its place in the list. One not found is
      // npos, which is never smaller, so it cannot be chosen.
      if (at < first) {
        first = at;
        reply = &r;
      }
    }
    if (reply != nullptr) {
      // Moves past the answered question, so it gets one reply, while the same question asked
      // again later gets another.
      answered = first + reply->first.size();
      if (!send_text(reply->second)) return false;
      continue;
    }
    double left = end - now_seconds();
    if (left <= 0) {
      fault_ = "\"" + until + "\" did not come within " + std::to_string(seconds) + " s";
      return false;
    }
    int got = read_some(left);
    if (got == 0) fault_ = "the connection ended before \"" + until + "\"";
    if (got <= 0) return false;
  }
}

bool TcpUser::wait_close(double seconds) {
  double end = now_seconds() + seconds;
  for (;;) {
    double left = end - now_seconds();
    if (left <= 0) {
      fault_ = "still open after " + std::to_string(seconds) + " s";
      return false;
    }
    // Text that comes before the close is still added to seen_. A connection reset is a fault, not
    // a close.
    int got = read_some(left);
    if (got == 0) return true;
    if (got < 0) return false;
  }
}

int elf_machine(const char *path) {
  unsigned char head[20] = {0};
  std::ifstream in(path, std::ios::binary);
  in.read((char *)head, sizeof head);
  // The 20 bytes reach just to the end of e_machine, at 18 and 19. A missing, shorter or non-ELF
  // file gives -1.
  if (in.gcount() != (std::streamsize)sizeof head || memcmp(head, "\177ELF", 4) != 0) return -1;
  // Byte 5 is 2 for a big-endian file. A little-endian x86-64 program has 3e 00 here, which gives
  // 62.
  return head[5] == 2 ? head[18] << 8 | head[19] : head[18] | head[19] << 8;  // e_machine, in the file's byte order
}

// qemu-user shows the emulated program as /proc/self/exe.
bool native_test() { return elf_machine("/proc/self/exe") == elf_machine("/bin/sh"); }
