// Test support: a fresh directory for one test, made the working directory
// while the test runs if asked, removed with all it holds when the test is
// done; and helpers to write and read files.
#ifndef VX_TESTING_SCRATCH_DIR_H
#define VX_TESTING_SCRATCH_DIR_H

#include <string>
#include <vector>

class ScratchDir {
 public:
  // `enter`: make it the working directory while the test runs (not for
  // directories made on several threads at once).
  explicit ScratchDir(bool enter = true);
  ~ScratchDir();
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }
  void write(const std::string &name, const std::string &bytes) const;
  std::string read(const std::string &name) const;
  bool exists(const std::string &name) const;
  std::vector<std::string> names() const;  // what the directory holds, sorted

 private:
  std::string path_;
  std::string old_cwd_;
};

// The whole file at `path` written with `bytes` (a failure fails the test),
// and read back ("" when it cannot be read).
void write_file(const std::string &path, const std::string &bytes);
std::string read_file(const std::string &path);

// Removes `path` and, when it is a directory, all it holds, without
// following a link: a link is removed, never what it names, and nothing on
// another file system is descended into. Directories a test left read-only
// are opened up first. 1 when nothing is left, 0 otherwise.
int remove_tree(const std::string &path);

#endif
