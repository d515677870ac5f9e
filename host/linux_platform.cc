#include "host/linux_platform.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "host/console.h"
#include "host/error_text.h"
#include "host/local_zone.h"
#include "host/tzif.h"
#include "host/write_all.h"

// The clock and the files past 32 bits (the top CMakeLists.txt asks for
// them): a clock that ends in 2038 would date every request of a 32-bit
// machine wrongly from then on.
static_assert(sizeof(time_t) >= 8, "time_t has 64 bits (_TIME_BITS=64)");
static_assert(sizeof(off_t) >= 8, "off_t has 64 bits (_FILE_OFFSET_BITS=64)");
static_assert(sizeof(ino_t) >= 8, "ino_t has 64 bits (_FILE_OFFSET_BITS=64)");

void LinuxPlatform::start() {
  // One poll tells which of the standard descriptors and the driver's are open.
  struct pollfd fds[4];
  for (int i = 0; i < 4; i++) {
    fds[i].fd = i;
    fds[i].events = 0;
    fds[i].revents = 0;
  }
  poll(fds, 4, 0);
  // A closed standard descriptor would be handed to the next file we open,
  // and the console would then write into the log: hold them on /dev/null.
  for (int i = 0; i < 3; i++) {
    if (fds[i].revents & POLLNVAL) {
      int fd = open("/dev/null", O_RDWR);
      if (fd >= 0 && fd != i) {
        dup2(fd, i);
        close(fd);
      }
    }
  }
  port_open = !(fds[PORT_DRIVER_FD].revents & POLLNVAL);
  // A host that hung up must not end the run: its records are just lost.
  if (port_open) signal(SIGPIPE, SIG_IGN);
}

void LinuxPlatform::flush() {
  flush_port();
  flush_console();
}

static_assert(PORT_BUFFER_RECORDS * PORT_RECORD_SIZE <= PIPE_BUF,
              "a batch of records is one write that a pipe takes whole");

void LinuxPlatform::flush_port() {
  if (port_used > 0 && port_open) {
    if (!write_all(PORT_DRIVER_FD, port_buffer, (size_t)port_used)) port_open = 0;
  }
  port_used = 0;
}

void LinuxPlatform::port_record(unsigned ax, unsigned dx, int flush_now) {
  if (!port_open) return;
  if (port_used + PORT_RECORD_SIZE > (int)sizeof port_buffer) flush_port();
  port_record_put(port_buffer + port_used, ax, dx);
  port_used += PORT_RECORD_SIZE;
  // Characters may travel together; the read services tell the host about
  // a read happening now, so they go out at once.
  if (flush_now) flush_port();
}

void LinuxPlatform::port_transmit(int port, unsigned char ch) {
  port_record(PORT_AX_TRANSMIT | ch, (unsigned)port & 0xFFFF, 0);
}

void LinuxPlatform::port_pre_read(int port) {
  port_record(PORT_AX_PRE_READ, (unsigned)port & 0xFFFF, 1);
}

void LinuxPlatform::port_post_read(int port) {
  port_record(PORT_AX_POST_READ, (unsigned)port & 0xFFFF, 1);
}

void LinuxPlatform::dv_pause() { sched_yield(); }

// Whoever can open the lock file can hold the lock, since flock asks for no
// more than a descriptor: it is made readable by its owner alone, in the
// working folder, so only the user the runs are made as (and root) can
// stall them. It is still opened without following a link and without
// waiting (a FIFO put there must not hang the run), and used only when it
// is a regular file. Without it the run goes on unguarded; it is tried
// once per run.
static int open_lock_file(const char *path) {
  int fd = open(path, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

void LinuxPlatform::dv_begin_critical() {
  if (!lock_tried) {
    lock_fd = open_lock_file(lock_path);
    lock_tried = 1;
  }
  if (lock_fd < 0) return;
  while (flock(lock_fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

void LinuxPlatform::dv_end_critical() {
  if (lock_fd >= 0) flock(lock_fd, LOCK_UN);
}

void LinuxPlatform::flush_console() {
  if (console_used > 0) write_all(STDOUT_FILENO, console_buffer, (size_t)console_used);
  console_used = 0;
}

void LinuxPlatform::console_put(unsigned char ch) {
  if (console_used + CONSOLE_RENDER_MAX > (int)sizeof console_buffer) flush_console();
  console_used += console_render(&cursor, ch, console_buffer + console_used);
}

void LinuxPlatform::standard_output(const char *text) {
  flush_console();
  write_all(STDOUT_FILENO, text, strlen(text));
}

void LinuxPlatform::wait_ms(unsigned ms) {
  // Everything the user is owed goes out before the pause, not after it.
  flush();
  // The wait ends every answered run: nothing goes to the port after it.
  // Closing the driver now tells a host that reads it to its end that the
  // answer is whole, so it need not sit through the pause (vxhost --fbb
  // hands the user back to the BBS at once).
  if (port_open) {
    close(PORT_DRIVER_FD);
    port_open = 0;
  }
  struct timespec left;
  left.tv_sec = ms / 1000;
  left.tv_nsec = (long)(ms % 1000) * 1000000L;
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

int64_t LinuxPlatform::clock_seconds() { return (int64_t)read_clock(nullptr); }

// The zone file, read whole into `file` (`size` bytes): one open, one
// read, one close.
static long read_zone_file(const char *path, unsigned char *file, size_t size) {
  int fd;
  do fd = open(path, O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  size_t used = 0;
  while (used < size) {
    ssize_t n = read(fd, file + used, size - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += (size_t)n;
    // The header tells when all of it is in, so no read is spent on the end.
    if (!tzif_wants_more(file, used)) break;
  }
  close(fd);
  return (long)used;
}

// TZ as glibc takes it (local_zone.h), read by code of our own: glibc's
// localtime reads the zone file through a stdio stream and the heap, at
// more than twice the system calls.
int LinuxPlatform::to_local_time(int64_t seconds, struct local_time *out) {
  const char *tz = getenv("TZ");
  char path[ZONE_PATH_SIZE];
  long size = -1;
  if (zone_file_path(tz, getenv("TZDIR"), path)) size = read_zone_file(path, zone_file, sizeof zone_file);
  return zone_local_time(seconds, tz, zone_file, size, out);
}

// Linux has no drive letters: the directory's path is a path of its own.
void LinuxPlatform::change_drive_root() {}

int LinuxPlatform::file_open_read(const char *path) {
  int fd;
  do fd = open(path, O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) file_error = errno;
  return fd;
}

int LinuxPlatform::file_open_append(const char *path) {
  int fd;
  do fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) file_error = errno;
  return fd;
}

int64_t LinuxPlatform::file_length(int handle) {
  struct stat st;
  if (fstat(handle, &st) != 0) return -1;
  return (int64_t)st.st_size;
}

// One stat instead of open, fstat and close. It follows links as the open
// does, and a file that stat can see but that cannot be opened still fails
// at the open that comes next.
const char *LinuxPlatform::environment_value(const char *name) { return getenv(name); }

int64_t LinuxPlatform::file_size(const char *path) {
  struct stat st;
  if (stat(path, &st) != 0) return -1;
  return (int64_t)st.st_size;
}

// Without read-ahead a probe brings in its own page and no more: on an SD
// card the default window would read 128 KB around every probe.
void LinuxPlatform::file_advise_random(int handle) { (void)posix_fadvise(handle, 0, 0, POSIX_FADV_RANDOM); }

long LinuxPlatform::file_read(int handle, void *buf, size_t size) {
  ssize_t n;
  do n = read(handle, buf, size);
  while (n < 0 && errno == EINTR);
  return (long)n;
}

long LinuxPlatform::file_read_at(int handle, int64_t offset, void *buf, size_t size) {
  if (offset < 0) return -1;
  ssize_t n;
  do n = pread(handle, buf, size, (off_t)offset);
  while (n < 0 && errno == EINTR);
  return (long)n;
}

int LinuxPlatform::file_append(int handle, const char *const *texts, int count) {
  enum { MAX_PARTS = 16 };
  struct iovec parts[MAX_PARTS];
  // A line of more parts than one write takes is refused whole: cutting
  // it would report success for a line that lost its end.
  if (count < 0 || count > MAX_PARTS) {
    file_error = E2BIG;
    return 0;
  }
  size_t total = 0;
  for (int i = 0; i < count; i++) {
    parts[i].iov_base = (void *)texts[i];
    parts[i].iov_len = strlen(texts[i]);
    total += parts[i].iov_len;
  }
  // One writev is one append to a file opened with O_APPEND, so a line never
  // mixes with a line of a run on the same port. Should the file take only
  // part of it (a full disk), the rest follows.
  size_t done = 0;
  int first = 0;
  while (done < total) {
    ssize_t n = writev(handle, parts + first, count - first);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      file_error = n < 0 ? errno : ENOSPC;
      return 0;
    }
    done += (size_t)n;
    while (first < count && (size_t)n >= parts[first].iov_len) {
      n -= (ssize_t)parts[first].iov_len;
      first++;
    }
    if (first < count) {
      parts[first].iov_base = (char *)parts[first].iov_base + n;
      parts[first].iov_len -= (size_t)n;
    }
  }
  return 1;
}

void LinuxPlatform::file_close(int handle) { close(handle); }

// Hands one message to the system logger in the form syslog(3) uses,
// "<priority>Mmm dd hh:mm:ss vxqth[pid]: text", written here rather than
// through syslog(3), which would set up the C library's locale, zone and
// heap in the static program. A logger that takes only streams gets the
// message ended by a zero byte, as syslog(3) sends it. Nothing is said when
// no logger listens: the request goes on as before.
static void send_to_system_log(const char *socket_path, const char *message, size_t length) {
  struct sockaddr_un address;
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (strlen(socket_path) >= sizeof address.sun_path) return;
  memcpy(address.sun_path, socket_path, strlen(socket_path));
  const int types[2] = {SOCK_DGRAM, SOCK_STREAM};
  for (int i = 0; i < 2; i++) {
    int fd = socket(AF_UNIX, types[i] | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (connect(fd, (struct sockaddr *)&address, sizeof address) == 0) {
      if (types[i] == SOCK_DGRAM) {
        while (send(fd, message, length, MSG_NOSIGNAL) < 0 && errno == EINTR) {
        }
      } else {
        write_all(fd, message, length + 1);
      }
      close(fd);
      return;
    }
    int error = errno;
    close(fd);
    if (error != EPROTOTYPE) return;
  }
}

void LinuxPlatform::report_failure(const char *what, const char *path, const char *reason) {
  if (reason == nullptr) reason = error_text(file_error);
  // A relative path is told from the working folder, where it was opened.
  char folder[PATH_MAX];
  const char *separator = "/";
  if (path[0] == '/' || getcwd(folder, sizeof folder) == nullptr) folder[0] = '\0', separator = "";

  struct local_time t;
  if (!to_local_time(clock_seconds(), &t) || t.month < 1 || t.month > 12) {
    memset(&t, 0, sizeof t);
    t.month = 1;
    t.day = 1;
  }
  char message[SYSTEM_LOG_MESSAGE_MAX];
  int n = snprintf(message, sizeof message, "<%d>%s %2d %02d:%02d:%02d vxqth[%ld]: %s %s%s%s: %s",
                   SYSTEM_LOG_FACILITY_DAEMON | SYSTEM_LOG_LEVEL_ERROR, month_names[t.month - 1], t.day,
                   t.hour, t.minute, t.second, (long)getpid(), what, folder, separator, path, reason);
  if (n < 0) return;
  size_t length = (size_t)n < sizeof message ? (size_t)n : sizeof message - 1;
  // Paths come from the configuration: a control byte in one must not
  // start a line of its own in the system log.
  for (size_t i = 0; i < length; i++)
    if ((unsigned char)message[i] < 0x20 || message[i] == 0x7F) message[i] = '?';
  send_to_system_log(system_log_path, message, length);
}
