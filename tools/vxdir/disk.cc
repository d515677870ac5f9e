/*
 * Passes each call of the disk interface to the machine, leaving the result and errno as the
 * system set them. It keeps no state between calls; create_temp also sets the file's mode, and
 * list gathers a whole folder.
 */
#include "tools/vxdir/disk.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int RealDisk::open_read(const char *path) { return ::open(path, O_RDONLY | O_CLOEXEC); }

int RealDisk::create_temp(char *path_template, int shared) {
  int fd = mkstemp(path_template);
  if (fd < 0 || !shared) return fd;
  // mkstemp makes the file private; give it the ordinary mode.
  mode_t mask = umask(0);
  // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives mode
  // 0644.
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  return fd;
}

long RealDisk::read_at(int fd, void *buffer, size_t size, uint64_t offset) {
  // pread leaves the descriptor's position alone, so reads at different offsets do not disturb
  // each other.
  return (long)pread(fd, buffer, size, (off_t)offset);
}

long RealDisk::write(int fd, const void *data, size_t size) { return (long)::write(fd, data, size); }

int RealDisk::sync(int fd) { return fsync(fd); }

int RealDisk::close(int fd) { return ::close(fd); }

int RealDisk::rename(const char *from, const char *to) { return ::rename(from, to); }

int RealDisk::unlink(const char *path) { return ::unlink(path); }

int RealDisk::stat(const char *path, disk_stat *out) {
  struct stat info;
  if (::stat(path, &info) != 0) return -1;
  out->kind = S_ISREG(info.st_mode) ? DISK_FILE : S_ISDIR(info.st_mode) ? DISK_FOLDER : DISK_OTHER;
  out->size = (uint64_t)info.st_size;
  out->written = info.st_mtime;
  return 0;
}

int RealDisk::list(const char *folder, std::vector<std::string> *names) {
  names->clear();
  DIR *listing = opendir(folder);
  if (!listing) return -1;
  struct dirent *item;
  errno = 0;
  while ((item = readdir(listing)) != nullptr) {
    if (strcmp(item->d_name, ".") != 0 && strcmp(item->d_name, "..") != 0) names->push_back(item->d_name);
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
  }
  // Saved because closedir may change errno.
  int error = errno;
  closedir(listing);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return 0;
}
