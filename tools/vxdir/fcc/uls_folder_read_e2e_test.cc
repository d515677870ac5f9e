// A folder of extracted licence files that cannot be read whole: the
// command tells the system's reason, and never takes a member it could not
// see for a missing one.
#include <errno.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/run_program.h"
#include "testing/scratch_dir.h"
#include "testing/vxdir_test_files.h"

namespace {

enum { CANNOT_FILTER = 77 };

// Every directory listing of the process fails with `error` from now on,
// as getdents fails with EOVERFLOW for a 32-bit program on a file system of
// 64-bit inode numbers. Returns 0 where the filter cannot be set (qemu-user
// takes no seccomp filters).
int fail_listings(int error) {
  struct sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_getdents64, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (unsigned)error),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program = {(unsigned short)(sizeof code / sizeof code[0]), code};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return 0;
  return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
}

// vxdir build-uls FOLDER -o OUT, its listings failing when `listing_error`
// is not 0.
program_result build_uls(const ScratchDir &scratch, const std::string &folder, int listing_error) {
  program_options options;
  options.port_pipe = false;
  options.before_exec = [listing_error] {
    if (listing_error != 0 && !fail_listings(listing_error)) _exit(CANNOT_FILTER);
  };
  return run_program(VXDIR_BINARY, {"build-uls", folder, "-o", scratch.file("out.dir")}, "", options);
}

}  // namespace

TEST(UlsFolder, AFolderThatCannotBeReadIsToldWithTheSystemsReason) {
  const std::string rows = "HD|7|||KZ1XYZ|A|HV|03/01/2035|03/15/2045" + std::string(34, '|') + "03/02/2035" +
                           std::string(16, '|') + "\r\n";
  struct {
    const char *what;
    int listing_error;   // every listing fails with this
    bool dangling_hd;    // HD.dat is a link to nothing
    const char *told;    // after the folder's path
  } cases[] = {
      {"the listing fails", EOVERFLOW, false, ": Value too large for defined data type"},
      {"a member cannot be looked at", 0, true, "/HD.dat: No such file or directory"},
  };
  for (const auto &c : cases) {
    ScratchDir scratch(false);
    std::string folder = scratch.file("uls");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    if (c.dangling_hd) {
      ASSERT_EQ(symlink("gone.dat", (folder + "/HD.dat").c_str()), 0);
    } else {
      write_file(folder + "/HD.dat", rows);
    }
    write_file(folder + "/EN.dat", "");
    write_file(folder + "/AM.dat", "");
    program_result r = build_uls(scratch, folder, c.listing_error);
    if (r.status == CANNOT_FILTER) {
      // Under qemu-user: the listing case cannot be staged here.
      EXPECT_NE(c.listing_error, 0) << c.what;
      continue;
    }
    EXPECT_EQ(r.status, 1) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(folder + c.told + "\n"), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(r.err.find("holds no"), std::string::npos) << c.what << ": " << r.err;
    EXPECT_FALSE(access(scratch.file("out.dir").c_str(), F_OK) == 0) << c.what;
  }
}
