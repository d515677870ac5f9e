// vxcfg on the real binary: what it writes is what the program reads.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/fake_platform.h"
#include "request/config.h"
#include "testing/config_file.h"
#include "testing/records.h"
#include "testing/run_program.h"
#include "testing/scratch_dir.h"

static program_result vxcfg(const ScratchDir &dir, const std::vector<std::string> &args) {
  program_options options;
  options.port_pipe = false;
  return run_program(VXCFG_BINARY, args, dir.path(), options);
}

TEST(Vxcfg, WritesWhatTheProgramReadsAndShowsIt) {
  ScratchDir dir;
  program_result w = vxcfg(dir, {"write", "--multitasker", "on", "--echo", "on", "--ports", "2,8",
                                 "--data", "/srv/vxqth/calls.dat", "--log-prefix", "/var/log/vxqth/"});
  ASSERT_EQ(w.status, 0) << w.err;
  std::string bytes = dir.read("vxcfg.bin");
  EXPECT_EQ(bytes, config_bytes(1, 1, "17", "/srv/vxqth/calls.dat", "/var/log/vxqth/"));

  FakePlatform fake;
  Config config;
  ASSERT_EQ(load_config(&fake, &config), 1);
  EXPECT_EQ(config.port_flags[1], 1);
  EXPECT_STREQ(config.log_prefix, "/var/log/vxqth/");

  program_result s = vxcfg(dir, {"show"});
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.out,
            "multitasker  on\n"
            "echo         on\n"
            "port calls   2 8\n"
            "data path    /srv/vxqth/calls.dat\n"
            "log prefix   /var/log/vxqth/\n");
}

TEST(Vxcfg, ShowsOddFilesHonestly) {
  ScratchDir dir;
  std::string odd = config_bytes(2, '1', "", std::string(80, 'D'), "a\x1b[2Jb");
  dir.write("odd.bin", odd.substr(0, 100));
  program_result s = vxcfg(dir, {"show", "odd.bin"});
  EXPECT_EQ(s.status, 0);
  EXPECT_NE(s.out.find("multitasker  off (byte 02h"), std::string::npos) << s.out;
  EXPECT_NE(s.out.find("echo         off (byte 31h"), std::string::npos);
  EXPECT_NE(s.out.find("(fills its field: no terminator)"), std::string::npos);
  EXPECT_NE(s.err.find("only 100 of 170 bytes"), std::string::npos);
  EXPECT_EQ(s.out.find('\x1b'), std::string::npos);  // escaped, never sent to the terminal

  EXPECT_EQ(vxcfg(dir, {"show", "missing.bin"}).status, 1);
}

TEST(Vxcfg, RefusesWhatCannotWork) {
  ScratchDir dir;
  const std::vector<std::vector<std::string>> refused = {
      {"write", "--data", std::string(80, 'd')},
      {"write", "--log-prefix", std::string(76, 'p')},  // port -127's log name would not fit
      {"write", "--data", "calls\r.dat"},
      {"write", "--log-prefix", "logs\x1a/"},
      {"write", "--ports", "9"},
      {"write", "--ports", "1,,2"},
      {"write", "--echo", "yes"},
      {"write", "--colour", "on"},
      {"write", "--echo"},
  };
  for (const auto &args : refused) {
    program_result r = vxcfg(dir, args);
    EXPECT_NE(r.status, 0) << args.back();
    EXPECT_NE(r.err, "") << args.back();
    EXPECT_FALSE(dir.exists("vxcfg.bin")) << args.back();
  }
  // The longest that works for every port number is taken.
  EXPECT_EQ(vxcfg(dir, {"write", "--data", std::string(79, 'd'), "--log-prefix", std::string(75, 'p')}).status, 0);
  EXPECT_EQ(dir.read("vxcfg.bin").size(), 170u);
}

TEST(Vxcfg, HelpFitsOneScreen) {
  ScratchDir dir;
  program_result h = vxcfg(dir, {"--help"});
  EXPECT_EQ(h.status, 0);
  int lines = 0;
  for (char c : h.out) lines += c == '\n';
  EXPECT_LE(lines, 24);
  EXPECT_EQ(vxcfg(dir, {"--version"}).out.substr(0, 6), "vxcfg ");
}

// check, run from another folder: the paths of the file are taken from the
// file's folder, as vxqth, started there, would take them.
TEST(VxcfgCheck, AllWellAndEveryProblemNamed) {
  ScratchDir dir;
  ASSERT_EQ(mkdir(dir.file("work").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("work/logs").c_str(), 0755), 0);
  dir.write("work/vxcfg.bin", config_bytes(1, 0, "", "calls.dat", "logs/"));
  dir.write("work/calls.dat", record_for_call("K1ABC") + record_for_call("KZ1XYZ"));
  dir.write("work/calls.dat.names", name_index_for(dir.read("work/calls.dat")));
  dir.write("work/logs/port1vx.log", "time request by N0CALL on port 1 on Tue Mar 05 14:07:09 1991\n");
  program_result good = vxcfg(dir, {"check", "work/vxcfg.bin"});
  EXPECT_EQ(good.status, 0) << good.out << good.err;
  EXPECT_NE(good.out.find("data path    calls.dat\n"), std::string::npos) << good.out;
  EXPECT_NE(good.out.find("directory    ok   work/calls.dat: 2 records\n"), std::string::npos) << good.out;
  EXPECT_NE(good.out.find("name index   ok   work/calls.dat.names: 2 names of this directory\n"), std::string::npos)
      << good.out;
  EXPECT_NE(good.out.find("log port 1   ok   work/logs/port1vx.log: can be appended to\n"), std::string::npos);
  EXPECT_NE(good.out.find("log port 8   ok   work/logs/port8vx.log: missing; the first request makes it\n"),
            std::string::npos);
  EXPECT_NE(good.out.find("lock         ok   work/vxqth.lock: missing; the first run makes it\n"), std::string::npos);
  EXPECT_EQ(good.out.substr(good.out.size() - 12), "all is well\n");
  EXPECT_EQ(dir.read("work/logs/port1vx.log").size(), 61u);  // nothing written
  EXPECT_FALSE(dir.exists("work/logs/port2vx.log"));          // nothing made

  // No directory file, a log folder that is not there, a log that is a
  // folder, a lock others could hold.
  dir.write("work/vxcfg.bin", config_bytes(1, 0, "", "gone.dat", "nologs/"));
  program_result bad = vxcfg(dir, {"check", "work/vxcfg.bin"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("directory    FAIL work/gone.dat: No such file or directory\n"), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find("log port 3   FAIL work/nologs/port3vx.log: missing, and cannot be made in work/nologs"),
            std::string::npos);
  EXPECT_NE(bad.out.find("9 problems\n"), std::string::npos) << bad.out;

  dir.write("work/vxcfg.bin", config_bytes(1, 0, "", "calls.dat", "logs/"));
  ASSERT_EQ(mkdir(dir.file("work/logs/port4vx.log").c_str(), 0755), 0);
  dir.write("work/vxqth.lock", "");
  ASSERT_EQ(chmod(dir.file("work/vxqth.lock").c_str(), 0644), 0);
  program_result odd = vxcfg(dir, {"check", "work/vxcfg.bin"});
  EXPECT_EQ(odd.status, 1);
  EXPECT_NE(odd.out.find("log port 4   FAIL work/logs/port4vx.log: Is a directory\n"), std::string::npos) << odd.out;
  EXPECT_NE(odd.out.find("lock         FAIL work/vxqth.lock: others can open it"), std::string::npos) << odd.out;
  EXPECT_NE(odd.out.find("2 problems\n"), std::string::npos);

  // The bytes after the last record: a credit trailer is named as one, a
  // cut record by its length.
  const std::string two = record_for_call("K1ABC") + record_for_call("KZ1XYZ");
  dir.write("work/vxcfg.bin", config_bytes(0, 0, "", "calls.dat", "logs/"));
  dir.write("work/calls.dat", two + credit_trailer_for("Listings of the club's own table"));
  program_result credit = vxcfg(dir, {"check", "work/vxcfg.bin"});
  EXPECT_NE(credit.out.find("directory    ok   work/calls.dat: 2 records and a credit trailer\n"), std::string::npos)
      << credit.out;
  dir.write("work/calls.dat", two + record_for_call("K1XYZ").substr(0, 40));
  program_result cut = vxcfg(dir, {"check", "work/vxcfg.bin"});
  EXPECT_NE(cut.out.find("directory    ok   work/calls.dat: 2 records and 40 bytes over\n"), std::string::npos)
      << cut.out;

  EXPECT_EQ(vxcfg(dir, {"check", "missing.bin"}).status, 1);
  dir.write("work/calls.dat", "");
  dir.write("work/vxcfg.bin", config_bytes(0, 0, "", "calls.dat", "logs/"));
  program_result empty = vxcfg(dir, {"check", "work/vxcfg.bin"});
  EXPECT_NE(empty.out.find("directory    FAIL work/calls.dat: holds no records\n"), std::string::npos) << empty.out;
}

// The name index as find meets it: where find by name would tell its user
// to ask the sysop (no index, one of another directory, one that is no
// index at all), check says so, and all is not well.
TEST(VxcfgCheck, TheNameIndexAsFindMeetsIt) {
  ScratchDir dir;
  dir.write("vxcfg.bin", config_bytes(0, 0, "", "calls.dat", "./"));
  const std::string directory = record_for_call("K1ABC") + record_for_call("KZ1XYZ");
  const std::string off = ": find by name is off until the directory is built again\n";
  struct {
    const char *name;
    std::string index;  // empty: none
    std::string line;
  } cases[] = {
      {"built with the directory", name_index_for(directory), "ok   ./calls.dat.names: 2 names of this directory\n"},
      {"none", "", "FAIL ./calls.dat.names: No such file or directory" + off},
      // What a build killed between its two renames leaves: the new index
      // beside the old directory.
      {"of another directory", name_index_for(directory + record_for_call("N2QZ")),
       "FAIL ./calls.dat.names: out of date, built from another directory" + off},
      {"no index at all", std::string(64, 'x'), "FAIL ./calls.dat.names: not a name index that can be read" + off},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("calls.dat", directory);
    unlink(dir.file("calls.dat.names").c_str());
    if (!c.index.empty()) dir.write("calls.dat.names", c.index);
    program_result r = vxcfg(dir, {"check"});
    EXPECT_NE(r.out.find("\nname index   " + c.line), std::string::npos) << r.out;
    bool ok = c.line.compare(0, 2, "ok") == 0;
    EXPECT_EQ(r.status, ok ? 0 : 1) << r.out;
    EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1), ok ? "all is well\n" : "1 problem\n");
  }
}

// A small tmpfs of the test's own on the log folder, taken away again when
// the test ends, whatever happened.
struct TestMount {
  std::string where;
  bool mounted = false;
  TestMount(const std::string &folder, const char *options) : where(folder) {
    mounted = mount("vxcfg-test", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options) == 0;
  }
  ~TestMount() {
    if (mounted) umount2(where.c_str(), MNT_DETACH);
  }
};

// Writes files into `folder` until its file system refuses: with `one_byte`
// set, many one-byte files until no inode is left, else one file until no
// block is left.
static void fill(const std::string &folder, bool one_byte) {
  static const char block[4096] = {0};
  for (int i = 0;; i++) {
    std::string name = folder + "/filler" + std::to_string(one_byte ? i : 0);
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
      ASSERT_EQ(errno, ENOSPC);
      return;
    }
    if (one_byte) {
      EXPECT_EQ(write(fd, block, 1), 1);
      close(fd);
      continue;
    }
    while (write(fd, block, sizeof block) > 0) {
    }
    int error = errno;
    close(fd);
    ASSERT_EQ(error, ENOSPC);
    return;
  }
}

// A log folder on a file system that takes no more lines is a problem, for
// the log that is there (port 1) and for the logs still to be made. Out of
// inodes, the log that is there still takes lines.
TEST(VxcfgCheck, LogFolderThatTakesNoMoreLines) {
  if (geteuid() != 0) GTEST_SKIP() << "mounts a tmpfs for the log folder: run as root";
  enum how { FULL, NO_INODE, READ_ONLY };
  struct room_case {
    const char *name;
    const char *options;
    how made;
    const char *existing;  // port 1's line, whose log is there
    const char *missing;   // the reason on port 2's, whose log is not
    const char *summary;
  };
  const room_case cases[] = {
      {"no block left", "size=64k,mode=0755", FULL, "FAIL work/logs/port1vx.log: its file system is full",
       "its file system is full", "8 problems\n"},
      {"no inode left", "size=1m,nr_inodes=16,mode=0755", NO_INODE, "ok   work/logs/port1vx.log: can be appended to",
       "its file system has no free inode", "7 problems\n"},
      {"mounted read-only", "size=64k,mode=0755", READ_ONLY, "FAIL work/logs/port1vx.log: Read-only file system",
       "Read-only file system", "8 problems\n"},
  };
  for (const room_case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ASSERT_EQ(mkdir(dir.file("work").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("work/logs").c_str(), 0755), 0);
    dir.write("work/vxcfg.bin", config_bytes(0, 0, "", "calls.dat", "logs/"));
    dir.write("work/calls.dat", record_for_call("K1ABC"));
    dir.write("work/calls.dat.names", name_index_for(record_for_call("K1ABC")));
    TestMount logs(dir.file("work/logs"), c.options);
    ASSERT_TRUE(logs.mounted) << strerror(errno);
    dir.write("work/logs/port1vx.log", "time request by N0CALL on port 1 on Tue Mar 05 14:07:09 1991\n");
    if (c.made == READ_ONLY)
      ASSERT_EQ(mount("vxcfg-test", logs.where.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, c.options), 0)
          << strerror(errno);
    else
      fill(dir.file("work/logs"), c.made == NO_INODE);

    program_result r = vxcfg(dir, {"check", "work/vxcfg.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(std::string("log port 1   ") + c.existing + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("log port 2   FAIL work/logs/port2vx.log: missing, and cannot be made in "
                                     "work/logs: ") + c.missing + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 11), c.summary);
  }
}
