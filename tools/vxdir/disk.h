// The files vxdir reads and writes, behind one narrow interface: open,
// read, write, sync, link, rename and unlink, and the two questions a source
// folder needs (what a path is, what a folder holds). The command uses the
// machine's own calls (RealDisk); tests put a double in its place that
// records each call and can fail any of them, as a full disk would
// (tools/vxdir/fake_disk.h).
//
// Each call answers as the POSIX call it stands for: -1 with errno set
// when it fails. Descriptors are the machine's own, so a library that
// reads an open descriptor (libarchive) reads what the disk opened.
#ifndef VX_TOOLS_VXDIR_DISK_H
#define VX_TOOLS_VXDIR_DISK_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <string>
#include <vector>

enum disk_kind { DISK_OTHER, DISK_FILE, DISK_FOLDER };

struct disk_stat {
  int kind;         // DISK_x
  uint64_t size;    // bytes
  time_t written;   // last modification
};

class Disk {
 public:
  // A descriptor for reading `path`.
  virtual int open_read(const char *path) = 0;
  // A new file made from `path_template`, which ends in "XXXXXX" and is
  // rewritten with the name made, as mkstemp(3) does; opened for writing.
  // With `shared` the file gets the mode a new file gets (a directory is
  // read by other users); else only its owner may read it.
  virtual int create_temp(char *path_template, int shared) = 0;
  // A new file with no name yet (O_TMPFILE), opened for writing, in the
  // folder of `path_template` (a path create_temp would take): whatever
  // ends the process, it leaves nothing in the folder. `shared` as for
  // create_temp. Fails with EOPNOTSUPP where the file system cannot make
  // one, or EISDIR where the kernel cannot.
  virtual int create_unnamed(const char *path_template, int shared) = 0;
  // Gives the file of `fd`, made by create_unnamed, a name made from
  // `path_template` as create_temp makes one, rewriting the template with
  // it.
  virtual int link_temp(int fd, char *path_template) = 0;
  // Bytes read at `offset` (fewer at the end, 0 there).
  virtual long read_at(int fd, void *buffer, size_t size, uint64_t offset) = 0;
  // Bytes written at the file's end of writing.
  virtual long write(int fd, const void *data, size_t size) = 0;
  virtual int sync(int fd) = 0;
  virtual int close(int fd) = 0;
  virtual int rename(const char *from, const char *to) = 0;
  virtual int unlink(const char *path) = 0;
  virtual int stat(const char *path, disk_stat *out) = 0;
  // The names in `folder` ("." and ".." left out), in the folder's order.
  virtual int list(const char *folder, std::vector<std::string> *names) = 0;

 protected:
  ~Disk() = default;
};

// The first `size` bytes of the open file `fd`, mapped for reading and
// brought in at once, or null when they cannot be (or `size` is 0). For a
// check that looks records up at random: no copy and no call for each.
// The file must not be cut short while it is mapped.
const unsigned char *map_for_reading(int fd, uint64_t size);
void unmap(const unsigned char *bytes, uint64_t size);

// The machine's files.
class RealDisk : public Disk {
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
};

#endif
