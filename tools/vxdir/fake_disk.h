// A double of the disk for tests: the machine's files underneath (tests
// work in a scratch folder), every call kept in order as a line of text,
// and any call made to fail with the errno a test chooses, by its kind,
// the file it is on and which of those calls it is.
#ifndef VX_TOOLS_VXDIR_FAKE_DISK_H
#define VX_TOOLS_VXDIR_FAKE_DISK_H

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tools/vxdir/disk.h"

// A call to fail: of `call` ("open_read", "create_temp", "create_unnamed",
// "link_temp", "read_at", "write", "sync", "close", "rename", "unlink",
// "stat", "list") on a path that holds `path` ("" for any), the `nth` of
// those (from 1; 0 for every one), with `error`. For a rename, either path
// may hold it; for a create_temp or a create_unnamed, the template; for a
// link_temp, the template too (the descriptor's path). A disk that fails
// every create_unnamed with EOPNOTSUPP is a file system without O_TMPFILE.
struct disk_fault {
  std::string call;
  std::string path;
  int nth;
  int error;
  int seen;  // matching calls so far
};

class FakeDisk : public Disk {
 public:
  int open_read(const char *path) override;
  int create_temp(char *path_template, int shared) override;
  int create_unnamed(const char *path_template, int shared) override;
  int link_temp(int fd, char *path_template) override;
  long read_at(int fd, void *buffer, size_t size, uint64_t offset) override;
  long write(int fd, const void *data, size_t size) override;
  int sync(int fd) override;
  int close(int fd) override;
  int rename(const char *from, const char *to) override;
  int unlink(const char *path) override;
  int stat(const char *path, disk_stat *out) override;
  int list(const char *folder, std::vector<std::string> *names) override;

  void fail(const std::string &call, const std::string &path, int nth, int error);

  // Every call, in order, "<call> <path>[ <more>] -> <result>", the path
  // of a descriptor being the one it was opened with (a temporary file's
  // the name made; a file made without a name, its template until it is
  // given one, then that name); a failed call ends "-> -1 <errno text>".
  std::vector<std::string> calls;
  // The calls of one kind ("write"), in order.
  std::vector<std::string> calls_of(const std::string &call) const;
  int open_count() const;

 private:
  int failing(const std::string &call, const std::string &path, const std::string &other = "");
  long record(const std::string &text, long result);
  std::string path_of(int fd) const;
  void remember(int fd, const std::string &path);
  void forget(int fd);
  RealDisk real;
  // The build reads the weekly again on threads of its own: the record of
  // calls and the faults are kept under one lock.
  mutable std::mutex guard;
  std::vector<disk_fault> faults;
  std::map<int, std::string> paths;  // descriptors open
};

#endif
