// The real vxdir killed outright in the middle of a build, as the kernel
// ends it when the memory runs out: nothing is left in the folder, and the
// old directory is as it was.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/licence_rows.h"
#include "testing/run_program.h"
#include "testing/scratch_dir.h"
#include "testing/vxdir_test_files.h"

// The size of the build's output while it is open: a descriptor of the
// process on a file in `folder` that is neither the archive it reads nor a
// sorting run. -1 while there is none.
static long long output_size(pid_t pid, const std::string &folder) {
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR *listing = opendir(fds.c_str());
  if (!listing) return -1;
  long long size = -1;
  while (struct dirent *item = readdir(listing)) {
    std::string fd = fds + "/" + item->d_name;
    char target[4096];
    ssize_t n = readlink(fd.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    std::string name(target, (size_t)n);
    if (name.compare(0, folder.size() + 1, folder + "/") != 0) continue;
    if (name.find(".sort") != std::string::npos || name.find(".zip") != std::string::npos) continue;
    struct stat info;
    if (stat(fd.c_str(), &info) == 0) size = (long long)info.st_size;
  }
  closedir(listing);
  return size;
}

TEST(KilledBuild, LeavesNothingInTheFolder) {
  ScratchDir folder(false);
  // 100 000 licences: the build runs long enough to be caught writing.
  std::string h, e, a;
  const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int i = 0; i < 100000; i++) {
    std::string call = std::string("W") + (char)('0' + i % 10) + letters[i / 10 % 26] + letters[i / 260 % 26] +
                       letters[i / 6760 % 26];
    licence(&h, &e, &a, std::to_string(i + 1), call);
  }
  write_zip(folder.file("l_amat.zip"), {{"HD.dat", h}, {"EN.dat", e}, {"AM.dat", a}});
  const std::string old_directory = "old directory";
  write_file(folder.file("calls.dat"), old_directory);

  program_options options;
  options.port_pipe = false;
  // A small memory: the build sorts in many runs, and writes the records
  // as it merges them.
  started_program run = start_program(
      VXDIR_BINARY, {"build-uls", "--memory", "256K", folder.file("l_amat.zip"), "-o", folder.file("calls.dat")},
      "", options);
  long long seen = -1;
  for (int waited = 0; waited < 60 * 5000 && program_running(run); waited++) {
    seen = output_size(run.pid, folder.path());
    if (seen > 0) break;
    usleep(200);
  }
  ASSERT_GT(seen, 0) << "the build ended before it was seen writing its output";
  kill(run.pid, SIGKILL);
  program_result result = collect_program(run);
  EXPECT_EQ(result.signal, SIGKILL) << result.err;
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"calls.dat", "l_amat.zip"}))
      << "killed with " << seen << " bytes of its output written";
  EXPECT_EQ(read_file(folder.file("calls.dat")), old_directory);
}
