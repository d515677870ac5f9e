// vxcfg on the real binary: what it writes is what the program reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/fake_platform.h"
#include "request/config.h"
#include "testing/run_program.h"
#include "testing/scratch_dir.h"

// Runs the real binary on the scratch folder, which is where the tests then look for relative
// names such as vxcfg.bin and odd.bin.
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
  // Ports 2 and 8 appear here as "17" because they are given by zero-based index; port_flags[1]
  // below is port 2 for the same reason.
  EXPECT_EQ(bytes, config_bytes(1, 1, "17", "/srv/vxqth/calls.dat", "/var/log/vxqth/"));

  FakePlatform fake;
  // load_config takes no arguments: it reaches the host through platform and leaves its result in
  // config. After a successful load the pointer is cleared, since fake lives only as long as this
  // test.
  platform = &fake;
  ASSERT_EQ(load_config(), 1);
  platform = nullptr;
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
  // Flags of 2 and '1' (31h) must both show as off, and eighty D's leave the data path no
  // terminator. Cut to 100 of 170 bytes, the file is still shown with status 0.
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
  // The two lengths are one past the longest accepted at the end of the test: 80 against 79, and
  // 76 against 75.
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
    // The cases share one folder, so a refusal that left a file behind would fail the later cases
    // too.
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
  // Just the first six characters are compared, so the version itself can change.
  EXPECT_EQ(vxcfg(dir, {"--version"}).out.substr(0, 6), "vxcfg ");
}
