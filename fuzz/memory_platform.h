// A platform for the fuzz targets: files live in memory, nothing touches
// the disk, and every call is cheap. A file can look longer to the length
// query than to its reads (a directory that shrank after it was counted),
// and positioned reads can be told to fail or come up short. A read that
// fails or comes up short leaves a chosen "poison" pattern in the bytes of
// the buffer it did not deliver, so a caller that looked at those bytes
// would show or compare the poison.
#ifndef VX_FUZZ_MEMORY_PLATFORM_H
#define VX_FUZZ_MEMORY_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "host/platform.h"

class MemoryPlatform : public Platform {
 public:
  enum { MAX_FILES = 4 };

  // Forgets every file, handle, count and fault.
  void reset();
  // `bytes` is what reads deliver; the length query answers `length`
  // (pass -1 for the true length).
  void add_file(const std::string &name, const std::string &bytes, int64_t length = -1);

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
  long file_read(int handle, void *buf, size_t size) override;
  long file_read_at(int handle, int64_t offset, void *buf, size_t size) override;
  int file_append(int handle, const char *const *texts, int count) override;
  void file_close(int handle) override;
  void report_failure(const char *what, const char *path, const char *reason) override;

  std::string port_bytes;
  std::string stdout_text;
  std::string log_text;
  int open_handles = 0;
  int reports = 0;            // failures told to the system log
  int critical_depth = 0;     // begun and not yet ended regions
  int ports_told = 0;         // pre-reads not yet matched by a post-read

  int read_at_count = 0;      // positioned reads so far
  long last_read_at = 0;      // what the last positioned read delivered
  int64_t last_offset = 0;    // and where it read
  int fail_read_at = 0;       // this positioned read (from 1) fails
  int short_read_at = 0;      // this positioned read delivers at most...
  long short_read_bytes = 0;  // ...this many bytes
  // Byte i of a buffer, when undelivered, becomes poison[i % size] (zero
  // when empty).
  std::string poison;
  size_t read_chunk = 0;      // sequential reads deliver at most this (0: all)

 private:
  struct file {
    std::string name;
    std::string bytes;
    int64_t length;
    size_t position;
    int open;
  };
  file files[MAX_FILES];
  int file_count = 0;
  file *handle_file(int handle);
};

// The one instance the targets share; `platform` points at it.
MemoryPlatform &memory_platform();

#endif
