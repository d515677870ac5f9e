// The processes of this machine that run a given program, found in /proc.
// Under qemu-user through binfmt_misc a process's executable is qemu's,
// and the program it runs is its first argument: both count.
#ifndef VX_TESTING_PROCESSES_H
#define VX_TESTING_PROCESSES_H

#include <sys/types.h>

#include <string>
#include <vector>

// The PIDs of processes running the program at `path`; with `cwd` not
// empty, only those whose working directory it is.
std::vector<pid_t> processes_running(const std::string &path, const std::string &cwd = "");

#endif
