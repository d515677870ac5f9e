/*
 * Turns platform calls into lines of text in `calls`, so that a test can check both what was asked
 * and in which order. Bytes for the port, the console and standard output are also gathered in
 * strings; the clock answers from `now`, and wait_ms returns at once. File calls reach the real
 * system, with the test's failure, short-read and shrink settings worked into their results. A
 * failed open or append leaves its errno in file_error, which report_failure puts into words when
 * it is given no reason.
 */
#include "host/fake_platform.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

FakePlatform::FakePlatform() {}

FakePlatform::~FakePlatform() {}

static std::string hex(unsigned value, int digits) {
  char text[16];
  snprintf(text, sizeof text, "%0*x", digits, value);
  return text;
}

void FakePlatform::port_transmit(int port, unsigned char ch) {
  // The mask keeps 16 bits of the port, so -1 is recorded as ffff rather than as eight digits.
  calls.push_back("transmit " + hex(port & 0xFFFF, 4) + " " + hex(ch, 2));
  port_bytes += (char)ch;
}

void FakePlatform::port_pre_read(int port) {
  calls.push_back("pre_read " + std::to_string(port));
}

void FakePlatform::port_post_read(int port) {
  calls.push_back("post_read " + std::to_string(port));
}

void FakePlatform::dv_pause() { calls.push_back("dv_pause"); }

void FakePlatform::dv_begin_critical() { calls.push_back("dv_begin_critical"); }

void FakePlatform::dv_end_critical() { calls.push_back("dv_end_critical"); }

void FakePlatform::console_put(unsigned char ch) {
  calls.push_back("console " + hex(ch, 2));
  console_bytes += (char)ch;
}

void FakePlatform::standard_output(const char *text) {
  calls.push_back(std::string("stdout ") + text);
  stdout_text += text;
}

void FakePlatform::wait_ms(unsigned ms) {
  calls.push_back("wait " + std::to_string(ms));
}

int64_t FakePlatform::clock_seconds() {
  calls.push_back("clock");
  return now;
}

// The double converts in UTC, so that tests do not depend on the machine's zone.
void local_time_from_tm(const struct tm *tm, struct local_time *out) {
  // struct tm counts years from 1900 and months from 0: 91 and 2 become 1991 and 3.
  out->year = tm->tm_year + 1900;
  out->month = tm->tm_mon + 1;
  out->day = tm->tm_mday;
  out->hour = tm->tm_hour;
  out->minute = tm->tm_min;
  out->second = tm->tm_sec;
  out->weekday = tm->tm_wday;
}

int FakePlatform::to_local_time(int64_t seconds, struct local_time *out) {
  calls.push_back("local_time");
  time_t t = (time_t)seconds;
  struct tm tm;
  if (gmtime_r(&t, &tm) == nullptr) return 0;
  local_time_from_tm(&tm, out);
  return 1;
}

void FakePlatform::change_drive_root() { calls.push_back("drive_root"); }

int FakePlatform::file_open_read(const char *path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  // errno is saved before the call is recorded, since building that string may allocate and change
  // it.
  if (fd < 0) file_error = errno;
  calls.push_back(std::string("open_read ") + path + " -> " + std::to_string(fd));
  if (fd >= 0) open_handles++;
  return fd;
}

int FakePlatform::file_open_append(const char *path) {
  int fd = -1;
  if (!fail_open_append) fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  // A simulated failure never calls open, so errno would hold something unrelated; EACCES is given
  // in its place.
  if (fd < 0) file_error = fail_open_append ? EACCES : errno;
  calls.push_back(std::string("open_append ") + path + " -> " + std::to_string(fd));
  if (fd >= 0) open_handles++;
  return fd;
}

// The file shrinks right after its length was asked for, when a test says so.
void FakePlatform::shrink(const std::string &path) {
  // Zero is a real setting that empties the file; only a negative one turns shrinking off.
  if (shrink_after_length < 0) return;
  if (truncate(path.c_str(), (off_t)shrink_after_length) != 0) calls.push_back("shrink failed");
}

int64_t FakePlatform::file_length(int handle) {
  struct stat st;
  int64_t length = fstat(handle, &st) == 0 ? (int64_t)st.st_size : -1;
  calls.push_back("length " + std::to_string(handle) + " -> " + std::to_string(length));
  // The length was taken before this cut, so the caller goes on with a number that may be too
  // large. Going through /proc reaches the file by path, as ftruncate would refuse a handle opened
  // only for reading.
  shrink("/proc/self/fd/" + std::to_string(handle));
  return length;
}

const char *FakePlatform::environment_value(const char *name) {
  // The "=" belongs to the match, so that asking for TZ does not find TZDIR. The pointer returned
  // points into `environment` and holds only while that setting is left unchanged.
  std::string wanted = std::string(name) + "=";
  for (const std::string &setting : environment)
    if (setting.compare(0, wanted.size(), wanted) == 0) return setting.c_str() + wanted.size();
  return nullptr;
}

void FakePlatform::file_advise_random(int handle) { calls.push_back("advise_random " + std::to_string(handle)); }

int64_t FakePlatform::file_size(const char *path) {
  struct stat st;
  int64_t size = stat(path, &st) == 0 ? (int64_t)st.st_size : -1;
  calls.push_back(std::string("size ") + path + " -> " + std::to_string(size));
  shrink(path);
  return size;
}

long FakePlatform::file_read(int handle, void *buf, size_t size) {
  long n = (long)read(handle, buf, size);
  calls.push_back("read " + std::to_string(handle) + " " + std::to_string(size) + " -> " +
                  std::to_string(n));
  return n;
}

long FakePlatform::file_read_at(int handle, int64_t offset, void *buf, size_t size) {
  // Counted before the comparisons, so the first read is number 1 and the default settings of 0
  // match no read.
  read_at_count++;
  size_t asked = size;
  long n;
  if (read_at_count == fail_read_at) {
    n = -1;
  } else {
    // The shortened size is also the one recorded below; `asked` keeps the caller's size for the
    // fill.
    if (read_at_count == short_read_at && (long)size > short_read_bytes) size = (size_t)short_read_bytes;
    n = (long)pread(handle, buf, size, (off_t)offset);
  }
  calls.push_back("read_at " + std::to_string(handle) + " " + std::to_string(offset) + " " +
                  std::to_string(size) + " -> " + std::to_string(n));
  if (!unread_fill.empty()) {
    unsigned char *bytes = (unsigned char *)buf;
    // Starts after the bytes delivered, or at 0 after a failure. With the fill "ab", 4 bytes asked
    // and 1 delivered, bytes 1 to 3 become b, a, b.
    for (size_t i = n > 0 ? (size_t)n : 0; i < asked; i++) bytes[i] = (unsigned char)unread_fill[i % unread_fill.size()];
  }
  return n;
}

int FakePlatform::file_append(int handle, const char *const *texts, int count) {
  // The parts are joined first so that the line goes out in a single write; it is recorded even
  // when the append then fails.
  std::string line;
  for (int i = 0; i < count; i++) line += texts[i];
  calls.push_back("append " + std::to_string(handle) + " " + line);
  if (fail_append) {
    file_error = ENOSPC;
    return 0;
  }
  if (write(handle, line.data(), line.size()) == (ssize_t)line.size()) return 1;
  file_error = errno;
  return 0;
}

void FakePlatform::file_close(int handle) {
  calls.push_back("close " + std::to_string(handle));
  // Only a close that succeeds lowers the count, so closing a bad handle does not hide a file left
  // open.
  if (close(handle) == 0) open_handles--;
}

void FakePlatform::report_failure(const char *what, const char *path, const char *reason) {
  std::string report = std::string(what) + " " + path + ": " + (reason != nullptr ? reason : strerror(file_error));
  calls.push_back("report " + report);
  reports.push_back(report);
}

std::string FakePlatform::call_text() const {
  std::string text;
  for (const std::string &call : calls) text += call + "\n";
  return text;
}

std::vector<std::string> FakePlatform::calls_starting(const std::string &prefix) const {
  std::vector<std::string> found;
  // A plain prefix match: "read" also finds the "read_at" lines, while "read " with its space does
  // not.
  for (const std::string &call : calls)
    if (call.compare(0, prefix.size(), prefix) == 0) found.push_back(call);
  return found;
}
