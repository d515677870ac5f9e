// vxhost under a real URONode (Debian's uronode), as the external command
// of the wiring document, for a user who logs in over telnet. URONode will
// not start without an AX.25 port, and the kernel's AX.25 is not needed to
// give it one: a tap device given the AX.25 link type (TUNSETLINK) is the
// port "radio" of axports. xinetd starts uronode for every connection on a
// loopback port, as a node's telnet login is often wired. Everything runs
// in network and mount namespaces of the test's own: the tap device lives
// and dies with the test's descriptor, and the test's /etc/ax25 is bound
// over the machine's where only these daemons see it. What cannot be the
// same in a test is substituted in the document's ExtCmd line:
//   /usr/bin/vxhost, /usr/bin/vxqth   the binaries of this build, copied
//                                     where the command's user may run them
//   /var/lib/vxqth                    a scratch working folder
//   the uid column vxqth              nobody
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "testing/hosts/host_session.h"
#include "testing/scratch_dir.h"

namespace {

const char URONODE[] = "/usr/sbin/uronode";
const char XINETD[] = "/usr/sbin/xinetd";
const int LOGIN_PORT = 3694;

// The AX.25 port: a tap device "ax0" of link type AX.25 (its hardware
// address all zero, the call sign "-0" to libax25), up, with no IPv6
// address made for it. It goes when the descriptor is closed.
class Ax25Tap {
 public:
  Ax25Tap() {
    fd_ = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
      fault_ = std::string("/dev/net/tun: ") + strerror(errno);
      return;
    }
    struct ifreq tap = {};
    tap.ifr_flags = IFF_TAP | IFF_NO_PI;
    snprintf(tap.ifr_name, sizeof tap.ifr_name, "%s", "ax0");
    if (ioctl(fd_, TUNSETIFF, &tap) != 0 || ioctl(fd_, TUNSETLINK, (unsigned long)ARPHRD_AX25) != 0) {
      fault_ = std::string("cannot make the tap device an AX.25 port: ") + strerror(errno);
      return;
    }
    if (system("ip link set ax0 addrgenmode none && ip link set ax0 up") != 0) {
      fault_ = "ip link set ax0 failed (Debian package iproute2)";
      return;
    }
    ok_ = true;
  }
  ~Ax25Tap() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return ok_; }
  const std::string &fault() const { return fault_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
  std::string fault_;
};

// One log line per looked-up call.
int calls_logged(const std::string &log) {
  int lines = 0;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line))
    if (line.find(" qth ") != std::string::npos && line.find(" request by ") == std::string::npos) lines++;
  return lines;
}

TEST(UronodeHost, ExtCmdQthOverTelnetLogin) {
  ASSERT_TRUE(host_installed(URONODE, "uronode"));
  ASSERT_TRUE(host_installed(XINETD, "xinetd"));
  ASSERT_EQ(geteuid(), 0u) << "the test makes a tap device and binds folders: run it as root";
  OwnNetwork network;
  ASSERT_TRUE(network.ok()) << network.fault();
  Ax25Tap tap;
  ASSERT_TRUE(tap.ok()) << tap.fault();
  ScratchDir top(false);
  ASSERT_TRUE(copy_binaries(top));
  make_lookup_folder(top, "lookup");

  std::string command = document_line("ExtCmd QTH ");
  ASSERT_NE(command, "") << "no ExtCmd line in vxhost-wiring.txt";
  command = substituted(command, {{"ExtCmd QTH 1 vxqth ", "ExtCmd QTH 1 nobody "},
                                  {"/usr/bin/vxhost", top.file("vxhost")},
                                  {"/usr/bin/vxqth", top.file("vxqth")},
                                  {"/var/lib/vxqth", top.file("lookup")}});
  ASSERT_EQ(mkdir(top.file("etc-ax25").c_str(), 0755), 0);
  top.write("etc-ax25/axports", "radio\t-0\t9600\t255\t2\tThe test's tap device\n");
  // Users from this machine are "local" and may log in without a password.
  top.write("etc-ax25/uronode.conf",
            "HostName\tnode.example.org\nLocalNet\t127.0.0.0/8\nNodeId\t\tTEST:N0NOD-1\nLogLevel\t3\n" + command + "\n");
  top.write("etc-ax25/uronode.perms", "*\tlocal\t*\t*\t1\n");
  top.write("xinetd.conf", "defaults\n{\n        log_type        = FILE " + top.file("xinetd.log") +
                               "\n}\n"
                               "service uronode\n{\n"
                               "        type            = UNLISTED\n"
                               "        socket_type     = stream\n"
                               "        protocol        = tcp\n"
                               "        port            = " +
                               std::to_string(LOGIN_PORT) +
                               "\n"
                               "        bind            = 127.0.0.1\n"
                               "        wait            = no\n"
                               "        user            = root\n"
                               "        server          = " +
                               URONODE +
                               "\n"
                               "        disable         = no\n"
                               "}\n");
  pid_t xinetd = start_daemon({XINETD, "-dontfork", "-f", top.file("xinetd.conf"), "-pidfile", top.file("xinetd.pid")},
                              top.file("xinetd.out"), {{top.file("etc-ax25"), "/etc/ax25"}});
  ASSERT_GT(xinetd, 0);
  double start = now_seconds();
  while (!listening(LOGIN_PORT) && now_seconds() - start < 15) usleep(20000);
  bool up = listening(LOGIN_PORT);

  const std::string prompt = "n0call@node.example.org:/uronode$ ";
  std::string seen, fault;
  bool handed_back_early = false;  // the prompt came while vxqth still waited
  bool find_handed_back_early = false;
  size_t asked_at = 0, bare_at = 0, many_at = 0, find_at = 0, bye_at = 0;
  if (up) {
    TcpUser user(LOGIN_PORT);
    if (user.wait_for("login: ", 10) && user.send_text("n0call\r\n") && user.wait_for(prompt, 10)) {
      asked_at = user.seen().size();
      double asked = now_seconds();
      if (user.send_text("QTH kz1xyz w1xz\r\n") && user.wait_for(prompt, 10, asked_at)) {
        printf("URONode's prompt came back %.3f s after the request line\n", now_seconds() - asked);
        handed_back_early = !running(top.file("vxqth")).empty();
        bare_at = user.seen().size();
        if (user.send_text("QTH\r\n") && user.wait_for(prompt, 10, bare_at)) {
          many_at = user.seen().size();
          // Eleven calls: URONode passes nine words (%1 to %9).
          if (user.send_text("QTH k1abc n2qz w1aa w1ab w1ac w1ad w1ae w1af w1ag w1ah w1ai\r\n") &&
              user.wait_for(prompt, 10, many_at)) {
            // A find's status is known only when vxqth ends, and URONode
            // shows its prompt the same whatever the status: the prompt
            // comes back as after a qth, with vxqth still in its wait.
            find_at = user.seen().size();
            double found = now_seconds();
            if (user.send_text("QTH find n2q?\r\n") && user.wait_for(prompt, 10, find_at)) {
              printf("URONode's prompt came back %.3f s after the find\n", now_seconds() - found);
              find_handed_back_early = !running(top.file("vxqth")).empty();
              bye_at = user.seen().size();
              if (user.send_text("bye\r\n")) user.wait_close(10);
            }
          }
        }
      }
    }
    seen = user.seen();
    fault = user.fault();
  }
  EXPECT_TRUE(wait_gone({top.file("vxhost"), top.file("vxqth")}, 60));
  EXPECT_FALSE(stop_daemon(xinetd)) << "xinetd had to be killed";
  ASSERT_TRUE(up) << "xinetd never listened on port " << LOGIN_PORT << ":\n"
                  << top.read("xinetd.out") << top.read("xinetd.log");

  EXPECT_EQ(fault, "") << seen;
  ASSERT_TRUE(asked_at < bare_at && bare_at < many_at && many_at < find_at && find_at < bye_at) << seen;
  // The answers, between URONode's own lines, then its prompt.
  const std::string answer = "\r\nJOHN Q. PUBLIC JR - KZ1XYZ A (NE) 3/15/45\r\n12 ELM ST\r\nSPRINGFIELD, MA 01101\r\n"
                             "\r\nW1XZ not found\r\n"
                             "\r\nListings from the CD-ROM Directory, (C) 1989 by its publisher\r\n";
  std::string asked = seen.substr(asked_at, bare_at - asked_at);
  size_t at = asked.find(answer);
  ASSERT_NE(at, std::string::npos) << asked;
  EXPECT_NE(asked.rfind("Executing command.", at), std::string::npos) << asked;
  EXPECT_EQ(asked.compare(at + answer.size(), 15, "End of command."), 0) << asked;
  // URONode reads the command's output to its end: the prompt comes back
  // at once only when vxqth, still in its closing wait, holds none of
  // URONode's descriptors.
  EXPECT_TRUE(handed_back_early) << "URONode gave its prompt back only once vxqth had ended its closing wait";
  std::string bare = seen.substr(bare_at, many_at - bare_at);
  EXPECT_NE(bare.find("\r\nUsage: QTH CALL [CALL...]\r\nEnd of command."), std::string::npos) << bare;
  std::string find = seen.substr(find_at, bye_at - find_at);
  EXPECT_NE(find.find("\r\nJOHN Q. PUBLIC JR - N2QZ A (NE) 3/15/45\r\n"), std::string::npos) << find;
  EXPECT_TRUE(find_handed_back_early) << "URONode gave its prompt back after a find only once vxqth had ended";
  EXPECT_NE(seen.find("Thank you n0call", bye_at), std::string::npos) << seen.substr(bye_at);

  // %U is the login call in upper case; the tenth and eleventh calls never
  // reach vxhost, as the document says.
  std::string log = top.read("lookup/logs/port1vx.log");
  EXPECT_EQ(log.compare(0, 31, "qth request by N0CALL on port 1"), 0) << log;
  EXPECT_EQ(calls_logged(log), 2 + 9) << log;
  EXPECT_NE(log.find("\nfind request by N0CALL on port 1 on "), std::string::npos) << log;
  EXPECT_NE(log.find("\nn2q? find 1 matched\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\nW1AG qth not found\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("W1AH"), std::string::npos) << log;
  struct stat st;
  ASSERT_EQ(stat(top.file("lookup/logs/port1vx.log").c_str(), &st), 0);
  EXPECT_NE(st.st_uid, 0u) << "the command did not run as its uid column's user";
}

}  // namespace
