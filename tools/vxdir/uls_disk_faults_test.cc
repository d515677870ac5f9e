// build-uls on a disk that fails: every message of a failed write, each
// once, with the old directory left in place and no temporary file behind.
#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>

#include <string>
#include <vector>

#include "testing/licence_rows.h"
#include "testing/scratch_dir.h"
#include "testing/vxdir_test_files.h"
#include "tools/vxdir/fake_disk.h"
#include "tools/vxdir/uls_build.h"

struct disk_fault_case {
  const char *what;
  const char *call;
  const char *on;     // a part of the path the failing call is on
  int nth;            // which such call fails, from 1
  int error;
  int no_tmpfile;     // on a file system that cannot make a file without a name
  const char *file;   // the message names the output ("out") or its index ("names")...
  const char *said;   // ...and says this after it
  int new_index;      // the index was renamed into place before the fault
};

TEST(UlsDiskFaults, FailedWritesSayWhichFileAndWhyAndLeaveTheOldDirectory) {
  ScratchDir folder(false);
  std::string h, e, a;
  for (int i = 1; i <= 4; i++) licence(&h, &e, &a, std::to_string(i), "W1A" + std::string(1, (char)('A' + i)));
  write_zip(folder.file("l_amat.zip"), {{"HD.dat", h}, {"EN.dat", e}, {"AM.dat", a}});
  const std::string output = folder.file("out.dir"), names = folder.file("out.dir.names"),
                    calls = folder.file("out.dir.calls");
  // The output's temporary file is "out.dir.tmpXXXXXX" until it is given
  // its name, its index's "out.dir.names.tmpXXXXXX"; on a file system
  // without O_TMPFILE they have those names at once.
  const char *full = ": writing a temporary file beside it failed: No space left on device";
  const char *no_room = ": cannot create a temporary file beside it: No space left on device";
  const disk_fault_case cases[] = {
      {"a full disk at a temporary run", "write", ".sort", 1, ENOSPC, 0, "out", full, 0},
      {"no room for a temporary run", "create_temp", ".sort", 1, ENOSPC, 0, "out", no_room, 0},
      {"a run that cannot be read back", "read_at", ".sort", 1, EIO, 0, "out",
       ": reading a temporary file beside it failed: Input/output error", 0},
      {"no room for the output", "create_unnamed", ".dir.tmp", 1, ENOSPC, 0, "out", no_room, 0},
      {"a full disk at the output", "write", ".dir.tmp", 1, ENOSPC, 0, "out", full, 0},
      {"a full disk at the sync", "sync", ".dir.tmp", 1, ENOSPC, 0, "out", full, 0},
      {"no name for the output", "link_temp", ".dir.tmp", 1, ENOSPC, 0, "out",
       ": cannot give its temporary file a name beside it: No space left on device", 0},
      {"a full disk at the close", "close", ".dir.tmp", 1, ENOSPC, 0, "out", full, 0},
      {"no room for the output, named", "create_temp", ".dir.tmp", 1, ENOSPC, 1, "out", no_room, 0},
      {"a full disk at the output, named", "write", ".dir.tmp", 1, ENOSPC, 1, "out", full, 0},
      {"a full disk at the close, named", "close", ".dir.tmp", 1, ENOSPC, 1, "out", full, 0},
      {"no room for the index", "create_unnamed", ".names.tmp", 1, ENOSPC, 0, "names", no_room, 0},
      {"a full disk at the index", "write", ".names.tmp", 1, ENOSPC, 0, "names", full, 0},
      {"a full disk at the index's sync", "sync", ".names.tmp", 1, ENOSPC, 0, "names", full, 0},
      {"no name for the index", "link_temp", ".names.tmp", 1, ENOSPC, 0, "names",
       ": cannot give its temporary file a name beside it: No space left on device", 0},
      {"a full disk at the index's close", "close", ".names.tmp", 1, ENOSPC, 0, "names", full, 0},
      {"the index cannot be renamed", "rename", ".names.tmp", 1, ENOSPC, 0, "names", ": cannot rename ", 0},
      {"a full disk at the index, named", "write", ".names.tmp", 1, ENOSPC, 1, "names", full, 0},
      {"the index cannot be renamed, named", "rename", ".names.tmp", 1, ENOSPC, 1, "names", ": cannot rename ", 0},
      // The call index after it, the same way.
      {"no room for the call index", "create_unnamed", ".calls.tmp", 1, ENOSPC, 0, "calls", no_room, 0},
      {"a full disk at the call index", "write", ".calls.tmp", 1, ENOSPC, 0, "calls", full, 0},
      {"a full disk at the call index's close", "close", ".calls.tmp", 1, ENOSPC, 0, "calls", full, 0},
      {"the call index cannot be renamed, named", "rename", ".calls.tmp", 1, ENOSPC, 1, "calls", ": cannot rename ",
       0},
      // The index is in place by then: the old directory beside it is
      // told from its own by the index's header.
      {"a full disk at the rename", "rename", ".dir.tmp", 1, ENOSPC, 0, "out", ": cannot rename ", 1},
      {"a full disk at the rename, named", "rename", ".dir.tmp", 1, ENOSPC, 1, "out", ": cannot rename ", 1},
  };
  for (const disk_fault_case &c : cases) {
    write_file(output, "old directory");
    write_file(names, "old index");
    write_file(calls, "old call index");
    FakeDisk disk;
    if (c.no_tmpfile) disk.fail("create_unnamed", "", 0, EOPNOTSUPP);
    disk.fail(c.call, c.on, c.nth, c.error);
    uls_options options = {0, nullptr, 1, nullptr};  // one entry a run: every stage spills
    message_catcher messages;
    EXPECT_EQ(build_from_uls(&disk, folder.file("l_amat.zip").c_str(), nullptr, 0, output.c_str(), &options), 0)
        << c.what;
    std::string said = messages.text();
    std::string temp;  // the temporary file the call was on, as it was named
    for (const char *naming : {"create_temp", "link_temp"})
      for (const std::string &call : disk.calls_of(naming))
        if (call.find(c.on) != std::string::npos && call.find(" -> -1") == std::string::npos)
          temp = call.substr(strlen(naming) + 1, call.find(" -> ") - strlen(naming) - 1);
    std::string expected = (std::string(c.file) == "out" ? output : std::string(c.file) == "names" ? names : calls) + c.said;
    if (std::string(c.call) == "rename") expected += temp + " to it: No space left on device";
    EXPECT_NE(said.find(expected), std::string::npos) << c.what << ": " << said;
    EXPECT_EQ(read_file(output), "old directory") << c.what;
    if (c.new_index)
      EXPECT_NE(said.find(output + ": its name index is the new one; build the directory again"), std::string::npos)
          << said;
    else
      EXPECT_EQ(read_file(names), "old index") << c.what;
    // The call index goes into place first: it is the new one once any
    // rename after it failed.
    int calls_new = c.new_index || (std::string(c.call) == "rename" && std::string(c.file) == "names");
    if (!calls_new) EXPECT_EQ(read_file(calls), "old call index") << c.what;
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"l_amat.zip", "out.dir", "out.dir.calls", "out.dir.names"})) << c.what;
    EXPECT_EQ(disk.open_count(), 0) << c.what;
  }
}

// The weekly's rows in order are read a second time when the memory did
// not hold them: a weekly gone by then fails the build, naming it, and the
// old directory stays.
TEST(UlsDiskFaults, AWeeklyGoneWhenReadAgainFailsTheBuild) {
  ScratchDir folder(false);
  std::string h, e, a;
  for (int i = 1; i <= 40; i++)
    licence(&h, &e, &a, std::to_string(i), "W1A" + std::string(1, (char)('A' + i % 26)) + (char)('A' + i / 26));
  const std::string weekly = folder.file("l_amat.zip"), output = folder.file("out.dir");
  write_zip(weekly, {{"HD.dat", h}, {"EN.dat", e}, {"AM.dat", a}});
  write_file(output, "old directory");
  FakeDisk disk;
  disk.fail("open_read", "l_amat.zip", 2, ENOENT);  // the first reading goes well
  uls_options memory = {0, nullptr, 1, nullptr};
  message_catcher messages;
  EXPECT_EQ(build_from_uls(&disk, weekly.c_str(), nullptr, 0, output.c_str(), &memory), 0);
  EXPECT_NE(messages.text().find(weekly + ": cannot read the archive: Failed to open '" + weekly + "'"),
            std::string::npos)
      << messages.text();
  EXPECT_EQ(read_file(output), "old directory");
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"l_amat.zip", "out.dir"}));
  EXPECT_EQ(disk.open_count(), 0);
}
