// Test support for vxhost under the real packet hosts (Debian's xinetd,
// xfbbd and uronode): a network of the test's own, the hosts started in it
// and stopped by their PIDs, a user on a TCP connection as telnet(1) would
// be, and the lines of the wiring document that the tests run.
#ifndef VX_TESTING_HOSTS_HOST_SESSION_H
#define VX_TESTING_HOSTS_HOST_SESSION_H

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "testing/run_program.h"
#include "testing/scratch_dir.h"

// ----------------------------------------------------------- the document
// The lines a sysop pastes from examples/vxhost-wiring.txt: every line
// indented by four or more spaces, with a line broken by a "\" at its end
// joined to the next one ("paste them as one line, without the \").
std::vector<std::string> document_lines();

// The first pasted line that begins with `start`; empty when none does.
std::string document_line(const std::string &start);

// The pasted lines from the one that begins with `first` to the next one
// that is `last`, each ended by a line feed; empty when there is none.
std::string document_block(const std::string &first, const std::string &last);

// Every `from` in `text` replaced by `to`, the pairs in order.
std::string substituted(std::string text, const std::vector<std::pair<std::string, std::string>> &pairs);

// ------------------------------------------------------ the test's network
// While it lives, the calling thread (and every thread and process it
// starts) is in a network namespace of its own, with its loopback up:
// hosts that bind every address, or the document's own port numbers, touch
// nothing of the machine's. The namespace goes when its last user does.
class OwnNetwork {
 public:
  OwnNetwork();
  ~OwnNetwork();
  bool ok() const { return ok_; }
  const std::string &fault() const { return fault_; }

 private:
  int before_ = -1;
  bool ok_ = false;
  std::string fault_;
};

// Whether a socket listens on TCP `port` (any address) in the caller's
// network, seen without connecting, which would start a session.
bool listening(int port);

// The PIDs of processes running the program at `path`.
std::vector<pid_t> running(const std::string &path);

// ------------------------------------------------------------- the daemons
// A folder bound over another in the daemon's own mount namespace, so it
// reads and writes the test's files where it looks for its own.
struct bound_folder {
  std::string scratch;
  std::string over;
};

// Starts `argv` with standard output and error going to `log` and
// standard input from `input`, in a mount namespace of its own when
// `binds` are given, in the folder `dir` (the test's when empty). -1 when
// it could not be started.
pid_t start_daemon(const std::vector<std::string> &argv, const std::string &log,
                   const std::vector<bound_folder> &binds = {}, const std::string &input = "/dev/null",
                   const std::string &dir = "");

// Stops a daemon the test started: SIGTERM, then SIGKILL after a minute,
// far past the moment a daemon takes, for a busy machine. True when it had
// to be killed.
bool stop_daemon(pid_t pid);

// Waits up to `seconds` for no process to run any of `paths`.
bool wait_gone(const std::vector<std::string> &paths, double seconds);

// Copies the binaries vxhost and vxqth into `top` where an unprivileged
// service user may run them; false when one is missing.
bool copy_binaries(const ScratchDir &top);

// The ELF machine of the program at `path` (e_machine), or -1 when it is
// not an ELF file.
int elf_machine(const char *path);

// Whether this test runs on the machine's own processor: not a cross
// build's, run under qemu-user.
bool native_test();

// A working folder `name` under `top` holding a directory of the three calls
// K1ABC, KZ1XYZ, N2QZ and a configuration (echo on, logs in name/logs/ that
// any user may write).
void make_lookup_folder(const ScratchDir &top, const std::string &name);

// Fails the test when `program` is not there, naming the Debian package
// that run-tests.sh installs it from.
bool host_installed(const char *program, const char *package);

// -------------------------------------------------------------- the user
// A user on a TCP connection to 127.0.0.1, as telnet(1) would be: the
// host's telnet option offers are refused (WONT, DONT), and what is left is
// what the user sees.
class TcpUser {
 public:
  explicit TcpUser(int port);
  ~TcpUser();
  bool send_text(const std::string &text);
  // Reads until `text` is seen after position `from` of what was seen;
  // false, with the reason in fault(), on a close, an error or `seconds`
  // of waiting.
  bool wait_for(const std::string &text, double seconds, size_t from = 0);
  // Answers the host's questions until `until` is seen: whenever the text
  // of one of `replies` (question, answer) comes, its answer is sent. False
  // when `until` has not come within `seconds`.
  bool converse(const std::string &until, const std::vector<std::pair<std::string, std::string>> &replies,
                double seconds);
  // Reads until the host closes the connection; false on a reset or when
  // it is still open after `seconds`.
  bool wait_close(double seconds);
  const std::string &seen() const { return seen_; }
  const std::string &fault() const { return fault_; }

 private:
  int read_some(double seconds);
  void take(const char *bytes, size_t n);
  int fd_ = -1;
  std::string seen_;
  std::string pending_;  // an unfinished telnet command
  std::string fault_;
};

#endif
