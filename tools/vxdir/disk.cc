/*
 * Carries out vxdir's file operations with Linux system calls, reporting failure as -1 with errno
 * set; the mapping helper answers with a pointer or null instead. A new file can start in two
 * ways: create_temp gives it a name at once, while create_unnamed leaves it nameless until
 * link_temp puts it in the folder. RealDisk keeps no state of its own, so the caller holds each
 * descriptor until it closes it.
 */
#include "tools/vxdir/disk.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

int RealDisk::open_read(const char *path) { return ::open(path, O_RDONLY | O_CLOEXEC); }

int RealDisk::create_temp(char *path_template, int shared) {
  int fd = mkstemp(path_template);
  if (fd < 0 || !shared) return fd;
  // mkstemp makes the file private; give it the ordinary mode.
  mode_t mask = umask(0);
  // The mask can only be read by setting it, so 0 goes in and the old value goes straight back.
  // With a mask of 022 the file gets 0666 & ~022 = 0644.
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  return fd;
}

int RealDisk::create_unnamed(const char *path_template, int shared) {
  char folder[PATH_MAX];
  const char *slash = strrchr(path_template, '/');
  // O_TMPFILE wants a folder, so the last part of the path is cut off: "out/d.XXXXXX" gives "out",
  // "d.XXXXXX" gives "." and "/d.XXXXXX" gives "/".
  size_t n = slash ? (size_t)(slash - path_template) : 0;
  if (n >= sizeof folder) {
    errno = ENAMETOOLONG;
    return -1;
  }
  if (!slash) {
    folder[0] = '.';
    n = 1;
  } else if (n == 0) {
    folder[0] = '/';
    n = 1;
  } else {
    memcpy(folder, path_template, n);
  }
  folder[n] = '\0';
  // The mode is the one a new file gets (the umask applies), or private.
  return ::open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, shared ? 0666 : 0600);
}

// The last six characters of `name` replaced by letters and digits drawn
// at random; where the kernel has no randomness to give yet (early in a
// boot), from the time, the process and the attempt.
static void fill_name(char *name, size_t n, int attempt) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char noise[6];
  if (getrandom(noise, sizeof noise, GRND_NONBLOCK) != (ssize_t)sizeof noise) {
    unsigned long long mix = (unsigned long long)time(nullptr) ^ (unsigned long long)getpid() << 20 ^
                             (unsigned long long)attempt << 40;
    for (unsigned char &c : noise) {
      mix = mix * 6364136223846793005ull + 1442695040888963407ull;
      c = (unsigned char)(mix >> 56);
    }
  }
  for (size_t i = 0; i < 6; i++) name[n - 6 + i] = letters[noise[i] % (sizeof letters - 1)];
}

int RealDisk::link_temp(int fd, char *path_template) {
  size_t n = strlen(path_template);
  if (n < 6 || strcmp(path_template + n - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return -1;
  }
  // Through the descriptor itself where the process may (root), else
  // through its name under /proc, as an ordinary user must.
  char by_name[64];
  snprintf(by_name, sizeof by_name, "/proc/self/fd/%d", fd);
  // A name already taken only costs another draw; any other error ends the loop at once. Each try
  // overwrites the template, so a caller that wants to start again after a failure must put the
  // six X's back first.
  for (int tries = 0; tries < 100; tries++) {
    fill_name(path_template, n, tries);
    int linked = linkat(fd, "", AT_FDCWD, path_template, AT_EMPTY_PATH);
    if (linked != 0 && (errno == ENOENT || errno == EPERM))
      linked = linkat(AT_FDCWD, by_name, AT_FDCWD, path_template, AT_SYMLINK_FOLLOW);
    if (linked == 0 || errno != EEXIST) return linked;
  }
  return -1;  // EEXIST
}

long RealDisk::read_at(int fd, void *buffer, size_t size, uint64_t offset) {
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
  // ::stat follows links, so a link counts as what it points to, and one that points to nothing
  // has already failed above with ENOENT.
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
    errno = 0;
  }
  // readdir returns null both at the end and on an error, and only errno tells them apart. That is
  // why it is cleared before each call and saved here, before closedir can change it. After an
  // error `names` may hold part of the folder.
  int error = errno;
  closedir(listing);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return 0;
}

const unsigned char *map_for_reading(int fd, uint64_t size) {
  // mmap refuses a length of 0, and where size_t has 32 bits the cast below would cut a larger
  // size down and map too little.
  if (size == 0 || size > (uint64_t)SIZE_MAX) return nullptr;
  void *bytes = mmap(nullptr, (size_t)size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  return bytes == MAP_FAILED ? nullptr : (const unsigned char *)bytes;
}

void unmap(const unsigned char *bytes, uint64_t size) {
  if (bytes) munmap((void *)bytes, (size_t)size);
}
