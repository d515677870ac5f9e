// The platform on Linux. The host hands the program its port driver as
// file descriptor 3: every driver call goes there as one record
// (host/port_driver_record.h). Standard output is the local
// console. The multitasker's critical region is an advisory lock on a
// file, so no two runs on one machine are inside it at once.
#ifndef VX_HOST_LINUX_PLATFORM_H
#define VX_HOST_LINUX_PLATFORM_H

#include <time.h>

#include "host/console.h"
#include "host/local_zone.h"
#include "host/platform.h"

// Beside vxcfg.bin in the working folder, made readable by its owner
// alone: only the user the runs are made as (and root) can hold it.
#define VX_LOCK_PATH "vxqth.lock"
#define VX_SYSTEM_LOG_PATH "/dev/log"

enum {
  // One batch of records fills at most 4096 bytes, PIPE_BUF: a pipe takes
  // a write of that size whole, never interleaved with another's.
  PORT_BUFFER_RECORDS = 1024,
  CONSOLE_BUFFER_SIZE = 1024,
  // syslog(3)'s numbers: facility daemon (3 << 3), level err (3).
  SYSTEM_LOG_FACILITY_DAEMON = 3 << 3,
  SYSTEM_LOG_LEVEL_ERROR = 3,
  // One message: room for a whole working folder and a path of the
  // configuration; a longer one is cut.
  SYSTEM_LOG_MESSAGE_MAX = 4096 + 512,
};

class LinuxPlatform : public Platform {
 public:
  // Decides once whether the host gave us a port driver. Must run before
  // the program opens any file of its own, since a later open may be given
  // descriptor 3.
  void start();
  // Hands everything still buffered to the driver and the console.
  void flush();

  // The critical region's lock file, relative to the working folder.
  const char *lock_path = VX_LOCK_PATH;
  // The system logger's socket.
  const char *system_log_path = VX_SYSTEM_LOG_PATH;
  // The system's clock, read as time(2) reads it. A test sets a clock of
  // its own here to run a request at an instant of its choosing.
  time_t (*read_clock)(time_t *) = time;

  void port_transmit(int port, unsigned char ch) override;
  void port_pre_read(int port) override;
  void port_post_read(int port) override;
  void dv_pause() override;
  void dv_begin_critical() override;
  void dv_end_critical() override;
  void console_put(unsigned char ch) override;
  void standard_output(const char *text) override;
  void wait_ms(unsigned ms) override;
  int64_t clock_seconds() override;
  int to_local_time(int64_t seconds, struct local_time *out) override;
  void change_drive_root() override;
  int file_open_read(const char *path) override;
  int file_open_append(const char *path) override;
  int64_t file_length(int handle) override;
  void file_advise_random(int handle) override;
  int64_t file_size(const char *path) override;
  long file_read(int handle, void *buf, size_t size) override;
  long file_read_at(int handle, int64_t offset, void *buf, size_t size) override;
  int file_append(int handle, const char *const *texts, int count) override;
  void file_close(int handle) override;
  void report_failure(const char *what, const char *path, const char *reason) override;
  const char *environment_value(const char *name) override;

 private:
  void port_record(unsigned ax, unsigned dx, int flush_now);
  void flush_port();
  void flush_console();

  int port_open = 0;  // fd 3 was open at start and still takes records
  unsigned char port_buffer[PORT_BUFFER_RECORDS * PORT_RECORD_SIZE];
  int port_used = 0;
  char console_buffer[CONSOLE_BUFFER_SIZE];
  int console_used = 0;
  console_cursor cursor = {0, 0};  // the local console's, from the top left
  int lock_fd = -1;
  int lock_tried = 0;
  int file_error = 0;  // errno of the file call that failed last
  // The zone file, read whole by each to_local_time.
  unsigned char zone_file[ZONE_FILE_MAX];
};

#endif
