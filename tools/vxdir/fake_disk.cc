/*
 * Runs each disk call on the real files, unless a planned fault applies, and logs it either way. A
 * call first asks failing() for an errno; it then either sets that errno and gives -1 or goes on
 * to RealDisk, and record() writes the line. Calls on a descriptor find their path in a map that
 * the opening calls fill and close empties, so faults and log lines can go by path.
 */
#include "tools/vxdir/fake_disk.h"

#include <errno.h>
#include <string.h>

void FakeDisk::remember(int fd, const std::string &path) {
  // The mutex is not recursive: no helper may call another locking helper while it holds the lock.
  // Callers therefore run path_of first and pass its result on to failing.
  std::lock_guard<std::mutex> hold(guard);
  paths[fd] = path;
}

void FakeDisk::forget(int fd) {
  std::lock_guard<std::mutex> hold(guard);
  paths.erase(fd);
}

int FakeDisk::open_count() const {
  // Counts descriptors opened through this disk and not yet closed through it, so 0 means none was
  // left open.
  std::lock_guard<std::mutex> hold(guard);
  return (int)paths.size();
}

void FakeDisk::fail(const std::string &call, const std::string &path, int nth, int error) {
  faults.push_back({call, path, nth, error, 0});
}

// The errno the call is to fail with, or 0.
int FakeDisk::failing(const std::string &call, const std::string &path, const std::string &other) {
  std::lock_guard<std::mutex> hold(guard);
  int error = 0;
  for (disk_fault &f : faults) {
    if (f.call != call) continue;
    if (!f.path.empty() && path.find(f.path) == std::string::npos && other.find(f.path) == std::string::npos)
      continue;
    // Counting goes on after an error is chosen, so that each matching fault keeps its own place.
    // With nth = 2 the first matching call passes (seen 1), the second fails (seen 2) and the
    // third passes again. When several apply, the one added first gives the errno.
    f.seen++;
    if (error == 0 && (f.nth == 0 || f.seen == f.nth)) error = f.error;
  }
  return error;
}

long FakeDisk::record(const std::string &text, long result) {
  // Building the line, strerror and the lock may all change errno, so it is saved first and put
  // back last for the caller to read. The line is added once the call is over, so with several
  // threads the log follows the order in which calls finished.
  int error = errno;
  std::string line = text + " -> " + std::to_string(result);
  if (result < 0) line += std::string(" ") + strerror(error);
  std::lock_guard<std::mutex> hold(guard);
  calls.push_back(line);
  errno = error;
  return result;
}

std::string FakeDisk::path_of(int fd) const {
  std::lock_guard<std::mutex> hold(guard);
  auto at = paths.find(fd);
  // A descriptor that is not in the map, such as 7, is shown as "fd7".
  return at == paths.end() ? "fd" + std::to_string(fd) : at->second;
}

std::vector<std::string> FakeDisk::calls_of(const std::string &call) const {
  std::vector<std::string> found;
  // The space after the name is part of the match, so asking for "link" does not bring back
  // "link_temp" lines.
  for (const std::string &line : calls)
    if (line.compare(0, call.size() + 1, call + " ") == 0) found.push_back(line);
  return found;
}

// Fails the call with the fault's errno when one applies, else makes it.
#define FAKE_CALL(text, error, real_call)          \
  do {                                             \
    if (error != 0) {                              \
      errno = error;                               \
      return record(text, -1);                     \
    }                                              \
    long result = (real_call);                     \
    return record(text, result);                   \
  } while (0)

int FakeDisk::open_read(const char *path) {
  int error = failing("open_read", path);
  std::string text = std::string("open_read ") + path;
  if (error != 0) {
    errno = error;
    return (int)record(text, -1);
  }
  int fd = real.open_read(path);
  if (fd >= 0) remember(fd, path);
  return (int)record(text, fd);
}

int FakeDisk::create_temp(char *path_template, int shared) {
  int error = failing("create_temp", path_template);
  if (error != 0) {
    errno = error;
    // A planned failure logs the template with its X's still in place, as no name was made.
    return (int)record(std::string("create_temp ") + path_template, -1);
  }
  int fd = real.create_temp(path_template, shared);
  if (fd >= 0) remember(fd, path_template);
  // The name made, once there is one.
  return (int)record(std::string("create_temp ") + path_template, fd);
}

int FakeDisk::create_unnamed(const char *path_template, int shared) {
  int error = failing("create_unnamed", path_template);
  std::string text = std::string("create_unnamed ") + path_template;
  if (error != 0) {
    errno = error;
    return (int)record(text, -1);
  }
  int fd = real.create_unnamed(path_template, shared);
  if (fd >= 0) remember(fd, path_template);
  return (int)record(text, fd);
}

int FakeDisk::link_temp(int fd, char *path_template) {
  // The fault is matched against the path remembered for the descriptor, not against the template
  // passed in.
  int error = failing("link_temp", path_of(fd));
  if (error != 0) {
    errno = error;
    return (int)record(std::string("link_temp ") + path_template, -1);
  }
  int result = real.link_temp(fd, path_template);
  // From here on, log lines and faults for this descriptor go by the new name instead of the
  // template.
  if (result == 0) remember(fd, path_template);
  return (int)record(std::string("link_temp ") + path_template, result);
}

long FakeDisk::read_at(int fd, void *buffer, size_t size, uint64_t offset) {
  std::string path = path_of(fd);
  std::string text = "read_at " + path + " " + std::to_string(offset) + " " + std::to_string(size);
  int error = failing("read_at", path);
  FAKE_CALL(text, error, real.read_at(fd, buffer, size, offset));
}

long FakeDisk::write(int fd, const void *data, size_t size) {
  std::string path = path_of(fd);
  std::string text = "write " + path + " " + std::to_string(size);
  int error = failing("write", path);
  // The real call is a macro argument, evaluated only when no fault applies, so a write made to
  // fail puts no bytes in the file.
  FAKE_CALL(text, error, real.write(fd, data, size));
}

int FakeDisk::sync(int fd) {
  std::string path = path_of(fd);
  int error = failing("sync", path);
  FAKE_CALL("sync " + path, error, real.sync(fd));
}

int FakeDisk::close(int fd) {
  // Looked up before forget, which would leave only the descriptor's number to show.
  std::string path = path_of(fd);
  int error = failing("close", path);
  // A close that fails still lets the descriptor go, as close(2) does.
  forget(fd);
  // The entry is erased before the real close because the system may hand the same number to
  // another thread at once; erasing afterwards could remove that thread's new entry.
  long result = real.close(fd);
  if (error != 0) {
    errno = error;
    result = -1;
  }
  return (int)record("close " + path, result);
}

int FakeDisk::rename(const char *from, const char *to) {
  int error = failing("rename", from, to);
  FAKE_CALL(std::string("rename ") + from + " " + to, error, real.rename(from, to));
}

int FakeDisk::unlink(const char *path) {
  int error = failing("unlink", path);
  FAKE_CALL(std::string("unlink ") + path, error, real.unlink(path));
}

int FakeDisk::stat(const char *path, disk_stat *out) {
  int error = failing("stat", path);
  FAKE_CALL(std::string("stat ") + path, error, real.stat(path, out));
}

int FakeDisk::list(const char *folder, std::vector<std::string> *names) {
  int error = failing("list", folder);
  FAKE_CALL(std::string("list ") + folder, error, real.list(folder, names));
}
