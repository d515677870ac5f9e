// vxhost --fbb under a real FBB (Debian's xfbbd), on its telnet port, wired
// with the PG program the package ships and the link line of the wiring
// document. xfbbd runs in network and mount namespaces of its own: it binds
// every address, and reads its configuration in /etc/ax25/fbb and its PG
// programs in its pg folder, so the test's folders are bound over those
// two, where only xfbbd sees them. What cannot be the same in a test is
// substituted:
//   in the link line:   /usr/share/vxqth/fbb/qth  the PG program's copy
//   in the PG program:  user=vxqth, group=vxqth   nobody, nogroup
//                       folder=/var/lib/vxqth     a scratch working folder
//                       PATH=/usr/bin...          the build's binaries first
// A user logs in over telnet, as a new user of the BBS, asks with PG, and
// must see the answers and then the BBS's prompt.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "testing/hosts/host_session.h"
#include "testing/scratch_dir.h"

namespace {

const char XFBBD[] = "/usr/sbin/xfbbd";
const char FBB_CONFIG[] = "/etc/ax25/fbb";
const char FBB_DATA[] = "/var/lib/ax25/fbb";  // the empty folders the package ships

// Its telnet port: interface 9 (Linux), address 18A6 (6310), four channels,
// mode T (telnet), U (users), R (a call not yet registered comes in).
const char PORT_SYS[] =
    "# Ports TNCs\n"
    " 1 1\n"
    "#Com Interface Adress Baud\n"
    " 1 9 18A6 0\n"
    "#TNC NbCh Com MultCh Pacln Maxfr NbFwd MxBloc M/P-Fwd Mode Freq\n"
    " 0 0 0 0 0 0 0 0 00/01 ---- File-fwd.\n"
    " 1 4 1 0 250 2 1 10 00/60 TUR Telnet\n";
const int TELNET_PORT = 0x18A6;

// The value of `key` in FBB's own option file.
std::string fbb_option(const std::string &options, const std::string &key) {
  std::istringstream in(options);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name, equals, value;
    if (words >> name >> equals >> value && name == key && equals == "=") return value;
  }
  return "";
}

std::string file_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(FbbHost, PgQthOverTelnet) {
  ASSERT_TRUE(host_installed(XFBBD, "fbb"));
  ASSERT_EQ(geteuid(), 0u) << "FBB runs its PG programs as root, and the test binds folders: run it as root";
  OwnNetwork network;
  ASSERT_TRUE(network.ok()) << network.fault();
  ScratchDir top(false);
  ASSERT_TRUE(copy_binaries(top));
  make_lookup_folder(top, "lookup");

  // FBB's configuration: the package's files, its options with the data
  // kept in the scratch folder, a call sign, and the telnet port.
  ASSERT_EQ(system(("cp -a /etc/ax25 '" + top.file("etc-ax25") + "' && cp -a " + FBB_DATA + " '" +
                    top.file("fbb-data") + "'")
                       .c_str()),
            0);
  std::string options = file_text(std::string(FBB_CONFIG) + "/fbbopt.conf");
  ASSERT_NE(options, "") << "no fbbopt.conf in " << FBB_CONFIG;
  const std::string pg = fbb_option(options, "pg");
  ASSERT_NE(pg, "") << "fbbopt.conf names no pg folder";
  const std::string data = fbb_option(options, "data");
  top.write("etc-ax25/fbb/fbb.conf", "version = FBB7.0.11\ncallsign = N0BBS.TEST.USA.NOAM\nssid = 1\n"
                                     "qraloc = FN42AA\ncity = Testing\nname = Sysop\nsysop = N0BBS\n" +
                                         substituted(options, {{data, top.file("fbb-data")}}));
  top.write("etc-ax25/fbb/port.sys", PORT_SYS);
  // Its first start asks before it makes each of its files: yes to all.
  std::string yes;
  for (int i = 0; i < 50000; i++) yes += "Y\n";
  top.write("answers", yes);
  ASSERT_EQ(mkdir(top.file("pg").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(top.file("bbs").c_str(), 0755), 0);

  // The PG program, as shipped, with its settings and PATH changed.
  std::string program = file_text(std::string(VX_SOURCE_DIR) + "/examples/hosts/fbb-pg-qth");
  ASSERT_NE(program.find("\nuser=vxqth\n"), std::string::npos);
  program = substituted(program, {{"\nuser=vxqth\n", "\nuser=nobody\n"},
                                  {"\ngroup=vxqth\n", "\ngroup=nogroup\n"},
                                  {"\nfolder=/var/lib/vxqth\n", "\nfolder=" + top.file("lookup") + "\n"},
                                  {"\nPATH=/usr/bin", "\nPATH=" + top.path() + ":/usr/bin"}});
  top.write("qth", program);
  ASSERT_EQ(chmod(top.file("qth").c_str(), 0755), 0);

  // The document's link line, run in xfbbd's namespace, then xfbbd.
  std::string link = document_line("ln -s /usr/share/vxqth/fbb/qth ");
  ASSERT_NE(link, "") << "no FBB link line in vxhost-wiring.txt";
  link = substituted(link, {{"/usr/share/vxqth/fbb/qth", top.file("qth")}});
  pid_t xfbbd = start_daemon({"/bin/sh", "-c", "cd '" + top.file("bbs") + "' && " + link + " && exec " + XFBBD},
                             top.file("xfbbd.out"),
                             {{top.file("etc-ax25"), "/etc/ax25"}, {top.file("pg"), pg}}, top.file("answers"));
  ASSERT_GT(xfbbd, 0);
  double start = now_seconds();
  while (!listening(TELNET_PORT) && now_seconds() - start < 20) usleep(50000);
  bool up = listening(TELNET_PORT);

  std::string login_fault;
  bool handed_back_early = false;  // the prompt came while vxqth still waited
  size_t asked_at = 0, bare_at = 0;
  std::string seen;
  const std::string prompt = "(1) N0BBS BBS (H for help) >\r\n";
  if (up) {
    TcpUser user(TELNET_PORT);
    // A new user: read-only access, then the questions of a first contact.
    if (user.wait_for("Callsign : ", 10) && user.send_text("N0CALL\r\n") &&
        user.converse(prompt, {{"(Y/N) ?", "Y\r\n"}, {"first name :", "John\r\n"}, {"City (without ZIP code !)", "Springfield\r\n"},
                               {"HomeBBS", "N0BBS\r\n"}, {"ZIP code", "01101\r\n"}},
                      20)) {
      asked_at = user.seen().size();
      double asked = now_seconds();
      if (user.send_text("PG QTH kz1xyz w1xz\r\n") && user.wait_for(prompt, 10, asked_at)) {
        printf("FBB's prompt came back %.3f s after the request line\n", now_seconds() - asked);
        handed_back_early = !running(top.file("vxqth")).empty();
        bare_at = user.seen().size();
        if (user.send_text("PG QTH\r\n") && user.wait_for(prompt, 10, bare_at) && user.send_text("B\r\n"))
          user.wait_close(10);
      }
    }
    login_fault = user.fault();
    seen = user.seen();
  }
  EXPECT_TRUE(wait_gone({top.file("vxhost"), top.file("vxqth")}, 60));
  EXPECT_FALSE(stop_daemon(xfbbd)) << "xfbbd had to be killed";
  ASSERT_TRUE(up) << "xfbbd never listened on its telnet port " << TELNET_PORT << ":\n"
                  << top.read("xfbbd.out").substr(0, 4000);

  std::string said = top.read("xfbbd.out");
  EXPECT_EQ(login_fault, "") << seen << "\nxfbbd said, at its end:\n" << said.substr(said.size() > 3000 ? said.size() - 3000 : 0);
  ASSERT_GT(bare_at, asked_at) << seen;
  // The answers, with FBB's line ends, then the prompt at once: the status
  // 0 sent the user back to the BBS.
  EXPECT_EQ(seen.substr(asked_at, bare_at - asked_at),
            "\r\nJOHN Q. PUBLIC JR - KZ1XYZ A (NE) 3/15/45\r\n12 ELM ST\r\nSPRINGFIELD, MA 01101\r\n"
            "\r\nW1XZ not found\r\n"
            "\r\nListings from the CD-ROM Directory, (C) 1989 by its publisher\r\n" +
                prompt);
  EXPECT_TRUE(handed_back_early) << "FBB gave its prompt back only once vxqth had ended its closing wait";
  EXPECT_EQ(seen.substr(bare_at, seen.find(prompt, bare_at) + prompt.size() - bare_at),
            "Usage: QTH CALL [CALL...]\r\n" + prompt);
  EXPECT_NE(seen.find("Bye, John"), std::string::npos) << seen;

  // Logged on the PG program's port by the unprivileged user, FBB's call
  // sign without its SSID.
  std::string log = top.read("lookup/logs/port4vx.log");
  EXPECT_EQ(log.compare(0, 31, "qth request by N0CALL on port 4"), 0) << log;
  EXPECT_NE(log.find("\nKZ1XYZ qth found\nW1XZ qth not found\n"), std::string::npos) << log;
  struct stat st;
  ASSERT_EQ(stat(top.file("lookup/logs/port4vx.log").c_str(), &st), 0);
  EXPECT_NE(st.st_uid, 0u) << "the PG program did not drop root's privileges";
  // The link was made where FBB looks, by the document's line.
  char target[4096];
  ssize_t n = readlink(top.file("pg/qth").c_str(), target, sizeof target - 1);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(target, (size_t)n), top.file("qth"));
}

// The document's link line on a fresh install of Debian's fbb, before any
// fbb.conf exists, where fbbgetconf has no folder to print: the link must
// still land in the pg folder the package made, and nowhere else.
TEST(FbbHost, LinkLineOnAFreshInstall) {
  ASSERT_TRUE(host_installed(XFBBD, "fbb"));
  ASSERT_EQ(geteuid(), 0u) << "the test binds folders over FBB's: run it as root";
  ScratchDir top(false);
  ASSERT_EQ(system(("cp -a /etc/ax25 '" + top.file("etc-ax25") + "' && rm -f '" + top.file("etc-ax25/fbb/fbb.conf") +
                    "'")
                       .c_str()),
            0);
  const std::string pg = fbb_option(file_text(std::string(FBB_CONFIG) + "/fbbopt.conf"), "pg");
  ASSERT_NE(pg, "") << "fbbopt.conf names no pg folder";
  ASSERT_EQ(mkdir(top.file("pg").c_str(), 0755), 0);

  std::string link = document_line("ln -s /usr/share/vxqth/fbb/qth ");
  ASSERT_NE(link, "") << "no FBB link line in vxhost-wiring.txt";
  link = substituted(link, {{"/usr/share/vxqth/fbb/qth", top.file("qth")}});
  // A line that found no folder would link "/qth": taken away again.
  struct stat root_qth;
  const bool qth_was_there = lstat("/qth", &root_qth) == 0;
  pid_t shell = start_daemon({"/bin/sh", "-c", "fbbgetconf pg; echo \"status $?\"; " + link},
                             top.file("link.out"),
                             {{top.file("etc-ax25"), "/etc/ax25"}, {top.file("pg"), pg}});
  ASSERT_GT(shell, 0);
  int status = -1;
  ASSERT_EQ(waitpid(shell, &status, 0), shell);
  if (!qth_was_there && lstat("/qth", &root_qth) == 0) {
    unlink("/qth");
    ADD_FAILURE() << "the link line made /qth";
  }
  const std::string said = top.read("link.out");
  EXPECT_NE(said.find("status 1"), std::string::npos) << "fbbgetconf found a folder without fbb.conf: " << said;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
  char target[4096];
  ssize_t n = readlink(top.file("pg/qth").c_str(), target, sizeof target - 1);
  ASSERT_GT(n, 0) << "no link in the package's pg folder: " << said;
  EXPECT_EQ(std::string(target, (size_t)n), top.file("qth"));
}

}  // namespace
