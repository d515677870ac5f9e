// vxhost --session under a real xinetd (Debian's package), as a node's
// command port: the test writes xinetd's configuration into a scratch
// folder, starts it on a free loopback port, lets twenty TCP clients log
// in at once, and stops it by its PID. Each client types in lower case with
// CR LF line ends, some keep typing while the answer comes, and every one
// must see the connection end with a clean close, never a reset.
#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/e2e_checks.h"
#include "testing/records.h"
#include "testing/scratch_dir.h"

namespace {

const char XINETD[] = "/usr/sbin/xinetd";

// A port on 127.0.0.1 that nothing listens on at the moment.
int free_port() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  int port = -1;
  if (bind(s, (struct sockaddr *)&a, sizeof a) == 0 && getsockname(s, (struct sockaddr *)&a, &size) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

// Whether the kernel shows a listening socket on 127.0.0.1:port (without
// connecting, which would start a session).
bool listening(int port) {
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  char wanted[32];
  snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (local == wanted && state == "0A") return true;
  }
  return false;
}

// The PIDs of processes running the program at `path`.
std::vector<pid_t> running(const std::string &path) {
  std::vector<pid_t> pids;
  DIR *proc = opendir("/proc");
  if (proc == nullptr) return pids;
  while (struct dirent *e = readdir(proc)) {
    char *end;
    long pid = strtol(e->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/%ld/exe", pid);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (path == target) pids.push_back((pid_t)pid);
  }
  closedir(proc);
  return pids;
}

double now_seconds() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

struct client_result {
  std::string received;
  bool clean_close = false;  // the answer ended with EOF
  std::string fault;         // what went wrong instead
};

bool send_all(int s, const std::string &text) {
  return send(s, text.data(), text.size(), MSG_NOSIGNAL) == (ssize_t)text.size();
}

// Reads until `wanted` has arrived (or, when empty, until the end); false
// on a reset, an error or ten seconds of silence.
bool receive(int s, client_result *r, const std::string &wanted) {
  while (wanted.empty() || r->received.find(wanted) == std::string::npos) {
    struct pollfd p = {s, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) {
      r->fault = "no answer within ten seconds";
      return false;
    }
    char buf[4096];
    ssize_t n = recv(s, buf, sizeof buf, 0);
    if (n > 0) {
      r->received.append(buf, (size_t)n);
      continue;
    }
    if (n == 0) {
      if (!wanted.empty()) r->fault = "the connection ended early";
      r->clean_close = wanted.empty();
      return wanted.empty();
    }
    r->fault = std::string("recv: ") + strerror(errno);
    return false;
  }
  return true;
}

// One user: logs in, asks in lower case with CR LF, and, when `chatty`,
// types on while the answer arrives, which vxhost must read and drop.
// Every third one connects as PuTTY does, offering its telnet options
// before the user types.
client_result one_client(int port, int number, bool chatty) {
  client_result r;
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons((uint16_t)port);
  if (connect(s, (struct sockaddr *)&a, sizeof a) != 0) {
    r.fault = std::string("connect: ") + strerror(errno);
    close(s);
    return r;
  }
  const std::string offers = number % 3 == 0 ? "\xff\xfb\x1f\xff\xfb\x20\xff\xfb\x18\xff\xfd\x01\xff\xfd\x03" : "";
  const std::string login = offers + "n0call-" + std::to_string(number % 16) + "\r\n";
  const std::string request = "qth kz1xyz w1xz\r\n";
  if (chatty) {
    if (send_all(s, login) && receive(s, &r, "or time\r\n") && send_all(s, request) && receive(s, &r, "JOHN"))
      send_all(s, "bye\r\nstill here\r\n");
  } else {
    send_all(s, login + request);
  }
  if (r.fault.empty()) receive(s, &r, "");
  close(s);
  return r;
}

TEST(VxhostXinetd, TwentyUsersAtOnceOverTcp) {
  if (access(XINETD, X_OK) != 0) {
    // The test's own setup, should it run outside run-tests.sh.
    std::string install = std::string(VX_SOURCE_DIR) + "/scripts/need-packages --no-start xinetd";
    ASSERT_EQ(system(install.c_str()), 0) << install;
  }
  ASSERT_EQ(access(XINETD, X_OK), 0) << "xinetd is missing (Debian package xinetd)";

  ScratchDir top(false);
  // The service runs as nobody: the binaries are copied where it may run
  // them, beside its configuration, and its log folder is open to it.
  ASSERT_EQ(chmod(top.path().c_str(), 0755), 0);
  for (const char *from : {VXHOST_BINARY, VXQTH_BINARY}) {
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string name = strrchr(from, '/') + 1;
    top.write(name, bytes);
    ASSERT_EQ(chmod(top.file(name).c_str(), 0755), 0);
  }
  ASSERT_EQ(mkdir(top.file("lookup").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(top.file("lookup/logs").c_str(), 0755), 0);
  ASSERT_EQ(chmod(top.file("lookup/logs").c_str(), 0777), 0);
  std::string calls;
  for (const char *call : {"K1ABC", "KZ1XYZ", "N2QZ"}) calls += record_for_call(call);
  top.write("lookup/calls.dat", calls);
  top.write("lookup/vxcfg.bin",
            config_bytes(0, 1, "", top.file("lookup/calls.dat"), top.file("lookup/logs") + "/"));

  int port = free_port();
  ASSERT_GT(port, 0);
  std::string service_user = geteuid() == 0 ? "        user            = nobody\n" : "";
  top.write("xinetd.conf",
            "defaults\n{\n        log_type        = FILE " + top.file("xinetd.log") + "\n}\n"
            "service vxqth-test\n{\n"
            "        type            = UNLISTED\n"
            "        socket_type     = stream\n"
            "        protocol        = tcp\n"
            "        port            = " + std::to_string(port) + "\n"
            "        bind            = 127.0.0.1\n"
            "        wait            = no\n" + service_user +
            "        server          = " + top.file("vxhost") + "\n"
            "        server_args     = --dir " + top.file("lookup") + " --eol crlf --session " + top.file("vxqth") + " 3\n"
            "        instances       = 40\n"
            "        cps             = 200 1\n"
            "        disable         = no\n"
            "}\n");

  pid_t xinetd = fork();
  if (xinetd == 0) {
    int log = open(top.file("xinetd.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(log, 1);
    dup2(log, 2);
    execl(XINETD, XINETD, "-dontfork", "-f", top.file("xinetd.conf").c_str(), "-pidfile",
          top.file("xinetd.pid").c_str(), (char *)nullptr);
    _exit(127);
  }
  ASSERT_GT(xinetd, 0);
  double start = now_seconds();
  while (!listening(port) && now_seconds() - start < 15) usleep(20000);
  bool up = listening(port);

  std::vector<client_result> results(20);
  if (up) {
    std::vector<std::thread> clients;
    for (int i = 0; i < 20; i++)
      clients.emplace_back([&results, port, i] { results[i] = one_client(port, i, i % 2 == 0); });
    for (std::thread &t : clients) t.join();
    // The sessions end with their answers; each vxqth some two seconds
    // later, when its wait is over.
    start = now_seconds();
    while ((!running(top.file("vxhost")).empty() || !running(top.file("vxqth")).empty()) && now_seconds() - start < 15)
      usleep(50000);
  }
  EXPECT_TRUE(running(top.file("vxhost")).empty());
  EXPECT_TRUE(running(top.file("vxqth")).empty());
  kill(xinetd, SIGTERM);
  int status;
  ASSERT_EQ(waitpid(xinetd, &status, 0), xinetd);
  ASSERT_TRUE(up) << "xinetd never listened on port " << port << ":\n"
                  << top.read("xinetd.out") << top.read("xinetd.log");

  const std::string credit = "\r\nListings from the CD-ROM Directory, (C) 1989 by its publisher\r\n";
  const std::string expected = "QTH lookup: qth CALL [CALL...] or time\r\n"
                               "\r\nJOHN Q. PUBLIC JR - KZ1XYZ A (NE) 3/15/45\r\n12 ELM ST\r\nSPRINGFIELD, MA 01101\r\n"
                               "\r\nW1XZ not found\r\n" + credit;
  for (int i = 0; i < 20; i++) {
    SCOPED_TRACE("client " + std::to_string(i));
    EXPECT_EQ(results[i].fault, "");
    EXPECT_TRUE(results[i].clean_close);
    // The console is on (echo) but belongs to no one here: none of it, and
    // none of vxhost's own messages, reaches the user.
    EXPECT_EQ(results[i].received, expected);
  }

  // One request line and two result lines for each client, each line whole.
  std::string log = mask_times(top.read("lookup/logs/port3vx.log"));
  int requests = 0, found = 0, not_found = 0, other = 0;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, 31, "qth request by N0CALL on port 3") == 0)
      requests++;
    else if (line == "KZ1XYZ qth found")
      found++;
    else if (line == "W1XZ qth not found")
      not_found++;
    else
      other++;
  }
  EXPECT_EQ(requests, 20) << log;
  EXPECT_EQ(found, 20);
  EXPECT_EQ(not_found, 20);
  EXPECT_EQ(other, 0) << log;
  if (geteuid() == 0) {
    struct stat st;
    ASSERT_EQ(stat(top.file("lookup/logs/port3vx.log").c_str(), &st), 0);
    EXPECT_NE(st.st_uid, 0u) << "the service did not run as its own user";
  }
}

}  // namespace
