// The directory file written through the disk: made without a name until
// it is complete where the file system can, else under a name removed on
// every end the process sees; either way renamed over the old one last.
#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "directory/record.h"
#include "testing/scratch_dir.h"
#include "testing/vxdir_test_files.h"
#include "tools/vxdir/directory_output.h"
#include "tools/vxdir/fake_disk.h"

// The calls' kinds in order ("write" for "write /x 129 -> 129").
static std::vector<std::string> kinds(const FakeDisk &disk) {
  std::vector<std::string> found;
  for (const std::string &line : disk.calls) found.push_back(line.substr(0, line.find(' ')));
  return found;
}

static std::string some_record(char fill) { return std::string(RECORD_SIZE, fill); }

static int write_records(directory_output *out, const std::string &bytes) {
  for (size_t at = 0; at < bytes.size(); at += RECORD_SIZE)
    if (!output_record(out, (const unsigned char *)bytes.data() + at)) return 0;
  return 1;
}

TEST(DirectoryOutput, HasNoNameUntilItIsCompleteThenTakesTheOldOnesPlace) {
  ScratchDir folder(false);
  const std::string path = folder.file("calls.dat");
  write_file(path, "old directory");
  mode_t mask = umask(027);
  FakeDisk disk;
  directory_output out;
  ASSERT_EQ(output_open(&out, &disk, path.c_str()), 1);
  const std::string records = some_record('A') + some_record('B');
  ASSERT_EQ(write_records(&out, records), 1);
  // Written so far, and nothing new in the folder.
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"calls.dat"}));
  EXPECT_EQ(read_file(path), "old directory");
  ASSERT_EQ(output_commit(&out), 1);
  umask(mask);
  // The directory on disk, then its name index and its call index; all
  // named, the indexes renamed into place first, the call index first of all.
  EXPECT_EQ(kinds(disk), (std::vector<std::string>{"create_unnamed", "write", "sync", "create_unnamed", "write", "sync",
                                                   "create_unnamed", "write", "sync", "link_temp", "link_temp",
                                                   "link_temp", "close", "close", "close", "rename", "rename",
                                                   "rename"}));
  EXPECT_EQ(disk.calls[0].rfind("create_unnamed " + path + ".tmpXXXXXX -> ", 0), 0u) << disk.calls[0];
  EXPECT_EQ(disk.calls[3].rfind("create_unnamed " + path + ".names.tmpXXXXXX -> ", 0), 0u) << disk.calls[3];
  EXPECT_EQ(disk.calls[6].rfind("create_unnamed " + path + ".calls.tmpXXXXXX -> ", 0), 0u) << disk.calls[6];
  std::vector<std::string> renames = disk.calls_of("rename");
  ASSERT_EQ(renames.size(), 3u);
  EXPECT_NE(renames[0].find(" " + path + ".calls -> 0"), std::string::npos) << renames[0];
  EXPECT_NE(renames[1].find(" " + path + ".names -> 0"), std::string::npos) << renames[1];
  EXPECT_NE(renames[2].find(" " + path + " -> 0"), std::string::npos) << renames[2];
  EXPECT_EQ(read_file(path), records);
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"calls.dat", "calls.dat.calls", "calls.dat.names"}));
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u) << "the mode a new file gets: other users read the directory";
  EXPECT_EQ(disk.open_count(), 0);
}

// A file system without O_TMPFILE says so with EOPNOTSUPP, a kernel
// without it with EISDIR: the file is then made with its name. Any other
// failure is the folder's, and is reported.
TEST(DirectoryOutput, WhereNoFileCanBeMadeWithoutANameItIsMadeNamed) {
  struct fallback_case {
    int error;
    int named;  // made with a name, and the build goes on
  };
  const fallback_case cases[] = {{EOPNOTSUPP, 1}, {EISDIR, 1}, {EACCES, 0}, {ENOSPC, 0}};
  for (const fallback_case &c : cases) {
    ScratchDir folder(false);
    const std::string path = folder.file("calls.dat");
    write_file(path, "old directory");
    FakeDisk disk;
    disk.fail("create_unnamed", "", 0, c.error);
    directory_output out;
    message_catcher messages;
    ASSERT_EQ(output_open(&out, &disk, path.c_str()), c.named) << strerror(c.error);
    if (!c.named) {
      EXPECT_EQ(messages.text(),
                "vxdir: " + path + ": cannot create a temporary file beside it: " + strerror(c.error) + "\n");
      EXPECT_TRUE(disk.calls_of("create_temp").empty());
      EXPECT_EQ(folder.names(), (std::vector<std::string>{"calls.dat"}));
      continue;
    }
    ASSERT_EQ(write_records(&out, some_record('E')), 1);
    ASSERT_EQ(output_commit(&out), 1);
    EXPECT_EQ(kinds(disk), (std::vector<std::string>{"create_unnamed", "create_temp", "write", "sync", "create_unnamed",
                                                     "create_temp", "write", "sync", "create_unnamed", "create_temp",
                                                     "write", "sync", "close", "close", "close", "rename", "rename",
                                                     "rename"}))
        << strerror(c.error);
    EXPECT_EQ(read_file(path), some_record('E'));
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"calls.dat", "calls.dat.calls", "calls.dat.names"}));
    EXPECT_EQ(messages.text(), "");
  }
}

// A disk that ends the process with a signal at the first write of the
// name index, once the directory is written and synced.
class EndAtTheIndex : public FakeDisk {
 public:
  explicit EndAtTheIndex(int signal_number) : signal_number(signal_number) {}
  long write(int fd, const void *data, size_t size) override {
    for (const std::string &call : calls)
      if (call.rfind("create_", 0) == 0 && call.find(".names.tmp") != std::string::npos && call.find(" -> -1") ==
                                                                                             std::string::npos)
        raise(signal_number);
    return FakeDisk::write(fd, data, size);
  }

 private:
  int signal_number;
};

// What a build's end leaves, in a process of its own that writes a record
// and is then ended by `signal_number`: with O_TMPFILE or without it, and
// as it writes the records or, at the commit, the index.
static void end_mid_way(const std::string &path, int no_tmpfile, int signal_number, int at_index) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    EndAtTheIndex disk(signal_number);
    if (no_tmpfile) disk.fail("create_unnamed", "", 0, EOPNOTSUPP);
    directory_output out;
    if (!output_open(&out, &disk, path.c_str())) _exit(3);
    if (!write_records(&out, some_record('D'))) _exit(4);
    // On a file system without O_TMPFILE the name is there by now.
    if (no_tmpfile && disk.calls_of("create_temp").empty()) _exit(5);
    if (at_index) output_commit(&out);
    raise(signal_number);
    _exit(6);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), signal_number);
}

TEST(DirectoryOutput, AnEndedBuildLeavesOnlyTheOldDirectory) {
  struct ending {
    int no_tmpfile;
    int signal_number;
    int at_index;
  };
  // Without O_TMPFILE a SIGKILL leaves the named file (the refresh removes
  // it); the signals the process sees remove it, and at the index both.
  const ending cases[] = {{0, SIGKILL, 0}, {0, SIGTERM, 0}, {1, SIGTERM, 0}, {1, SIGINT, 0}, {1, SIGHUP, 0},
                          {0, SIGKILL, 1}, {0, SIGTERM, 1}, {1, SIGTERM, 1}, {1, SIGHUP, 1}};
  for (const ending &c : cases) {
    ScratchDir folder(false);
    const std::string path = folder.file("calls.dat");
    write_file(path, "old directory");
    write_file(path + ".names", "old index");
    end_mid_way(path, c.no_tmpfile, c.signal_number, c.at_index);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"calls.dat", "calls.dat.names"}))
        << c.no_tmpfile << " " << c.signal_number << " " << c.at_index;
    EXPECT_EQ(read_file(path), "old directory");
    EXPECT_EQ(read_file(path + ".names"), "old index");
  }
}
