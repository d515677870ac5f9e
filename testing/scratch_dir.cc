/*
 * Gives a test its own directory, moves bytes in and out of files, and takes the tree down without
 * leaving it. The constructor makes the directory and may enter it; the destructor goes back
 * first, then calls remove_tree. That opens the top directory and passes the descriptor to
 * empty_directory, which works depth first with names relative to open descriptors.
 */
#include "testing/scratch_dir.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>


ScratchDir::ScratchDir(bool enter) {
  std::string pattern = testing::TempDir() + "vxqth-XXXXXX";
  // mkdtemp replaces the X's in place, so `pattern` then holds the real name.
  char *made = mkdtemp(&pattern[0]);
  EXPECT_NE(made, nullptr);
  path_ = pattern;
  if (!enter) return;
  char cwd[4096];
  // Stays empty when the directory was not entered, which tells the destructor there is nowhere to
  // go back to.
  if (getcwd(cwd, sizeof cwd) != nullptr) old_cwd_ = cwd;
  EXPECT_EQ(chdir(path_.c_str()), 0);
}

ScratchDir::~ScratchDir() {
  if (!old_cwd_.empty() && chdir(old_cwd_.c_str()) != 0) ADD_FAILURE() << "cannot go back";
  if (!remove_tree(path_)) ADD_FAILURE() << "cannot remove " << path_;
}

void ScratchDir::write(const std::string &name, const std::string &bytes) const { write_file(file(name), bytes); }

std::string ScratchDir::read(const std::string &name) const { return read_file(file(name)); }

bool ScratchDir::exists(const std::string &name) const {
  // stat follows links, so a dangling link counts as not existing.
  struct stat st;
  return stat(file(name).c_str(), &st) == 0;
}

std::vector<std::string> ScratchDir::names() const {
  std::vector<std::string> found;
  DIR *folder = opendir(path_.c_str());
  if (!folder) return found;
  while (struct dirent *item = readdir(folder)) {
    std::string name = item->d_name;
    if (name != "." && name != "..") found.push_back(name);
  }
  closedir(folder);
  std::sort(found.begin(), found.end());
  return found;
}

void write_file(const std::string &path, const std::string &bytes) {
  FILE *out = fopen(path.c_str(), "wb");
  // ASSERT returns from this function only; the calling test goes on, marked as failed.
  ASSERT_NE(out, nullptr) << path;
  size_t wrote = fwrite(bytes.data(), 1, bytes.size(), out);
  // Buffered bytes may reach the file only here, so a full disk can show up first in fclose.
  int closed = fclose(out);
  ASSERT_TRUE(wrote == bytes.size() && closed == 0) << path;
}

std::string read_file(const std::string &path) {
  std::string bytes;
  FILE *in = fopen(path.c_str(), "rb");
  if (!in) return bytes;
  char buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, got);
  fclose(in);
  return bytes;
}

// The names a directory holds, read before any is removed.
static std::vector<std::string> entries_of(int fd) {
  std::vector<std::string> names;
  // closedir closes the descriptor it was given; the copy keeps the caller's `fd` open.
  int copy = dup(fd);
  DIR *folder = copy >= 0 ? fdopendir(copy) : nullptr;
  if (folder == nullptr) {
    if (copy >= 0) close(copy);
    return names;
  }
  while (struct dirent *item = readdir(folder)) {
    std::string name = item->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(folder);
  return names;
}

// Empties the directory open at `fd`, on device `device`.
static int empty_directory(int fd, dev_t device) {
  int ok = 1;
  for (const std::string &name : entries_of(fd)) {
    struct stat st;
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry that vanished meanwhile is as good as removed.
      ok = ok && errno == ENOENT;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      if (st.st_dev != device) {  // a mount point: what is mounted stays
        ok = 0;
        continue;
      }
      // Listing and emptying a directory need all three owner bits: 0555 becomes 0755.
      if ((st.st_mode & S_IRWXU) != S_IRWXU) fchmodat(fd, name.c_str(), (st.st_mode & 07777) | S_IRWXU, 0);
      int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        ok = 0;
        continue;
      }
      // The call stands first so that an earlier failure does not short-circuit it.
      ok = empty_directory(sub, device) && ok;
      close(sub);
      if (unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) ok = 0;
    } else if (unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) {
      ok = 0;
    }
  }
  return ok;
}

int remove_tree(const std::string &path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return unlink(path.c_str()) == 0;
  if ((st.st_mode & S_IRWXU) != S_IRWXU) chmod(path.c_str(), (st.st_mode & 07777) | S_IRWXU);
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  int ok = empty_directory(fd, st.st_dev);
  close(fd);
  // rmdir stands first too, so it is tried whatever `ok` says.
  return rmdir(path.c_str()) == 0 && ok;
}
