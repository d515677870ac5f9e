// A recording double of the platform for tests: every call is kept in
// order, as one line of text, with its arguments. The clock and the wait
// are fake; files are real (tests work in a scratch directory), but reads
// and appends can be told to fail or to come up short.
#ifndef VX_HOST_FAKE_PLATFORM_H
#define VX_HOST_FAKE_PLATFORM_H

#include <string>
#include <vector>

#include "host/platform.h"

struct tm;

// The C library's broken-down time as the platform hands it back.
void local_time_from_tm(const struct tm *tm, struct local_time *out);

class FakePlatform : public Platform {
 public:
  FakePlatform();
  ~FakePlatform();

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

  // Every call, in order: "transmit ffff 0d", "pre_read 3", "post_read 3",
  // "dv_pause", "dv_begin_critical", "dv_end_critical", "console 41",
  // "stdout <text>", "wait 2000", "clock", "local_time", "drive_root",
  // "open_read <path> -> h", "open_append <path> -> h", "length h -> n",
  // "size <path> -> n", "advise_random h",
  // "read h <size> -> n", "read_at h <offset> <size> -> n",
  // "append h <text>", "close h",
  // "report <what> <path>: <reason>" (the reason of a failed file call
  // is the text of its errno).
  std::vector<std::string> calls;
  // The calls joined with newlines, each ending with one.
  std::string call_text() const;
  // Only the calls whose text begins with `prefix`.
  std::vector<std::string> calls_starting(const std::string &prefix) const;

  // The environment the program sees: "NAME=value" each.
  std::vector<std::string> environment;
  std::string port_bytes;     // characters handed to port_transmit
  std::string console_bytes;  // characters handed to console_put
  std::string stdout_text;    // what standard_output wrote
  std::vector<std::string> reports;  // what report_failure told, "<what> <path>: <reason>"
  int open_handles = 0;       // files opened and not yet closed

  int64_t now = 668182029;    // the fake clock (Tue Mar 05 14:07:09 1991 UTC)
  int read_at_count = 0;      // positioned reads so far
  int fail_read_at = 0;       // this positioned read (counted from 1) fails
  int short_read_at = 0;      // this positioned read delivers at most...
  long short_read_bytes = 0;  // ...this many bytes
  // Byte i of a positioned read's buffer that the read did not deliver (it
  // failed, came up short or hit the end) becomes unread_fill[i % size],
  // as a careless driver might leave it; nothing is written when empty.
  std::string unread_fill;
  // When >= 0, a file is cut to this many bytes right after its length
  // is asked, as if it were replaced while the run goes on.
  long shrink_after_length = -1;
  int fail_append = 0;        // every append fails when set
  int fail_open_append = 0;   // opening for append fails when set
 private:
  void shrink(const std::string &path);
  int file_error = 0;         // errno of the file call that failed last
};

#endif
