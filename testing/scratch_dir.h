// Test support: a fresh directory for one test, made the working directory
// while the test runs, with helpers to write and read its files.
#ifndef VX_TESTING_SCRATCH_DIR_H
#define VX_TESTING_SCRATCH_DIR_H

#include <string>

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

 private:
  std::string path_;
  std::string old_cwd_;
};

// The bytes of a configuration file: both flags, the port indexes (0-7)
// that get the read calls, and the two paths, zero-padded to 80 bytes.
std::string config_bytes(int multitasker, int echo, const std::string &ports,
                         const std::string &data_path, const std::string &log_prefix);

#endif
