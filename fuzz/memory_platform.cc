/*
 * Stands in for the platform in the fuzz targets, keeping files, port output and log text in
 * memory, so a run needs no disk or port. A caller resets the shared instance, adds files, sets
 * the fields that cut or fail reads, then runs the code under test and inspects the captured text
 * and counters. Opens and closes, like paired port and critical-section calls, move a counter up
 * and down, so balanced code leaves it at zero.
 */
#include "fuzz/memory_platform.h"

#include <string.h>

void MemoryPlatform::reset() {
  port_bytes.clear();
  stdout_text.clear();
  log_text.clear();
  open_handles = 0;
  reports = 0;
  critical_depth = 0;
  ports_told = 0;
  read_at_count = 0;
  last_read_at = 0;
  last_offset = 0;
  fail_read_at = 0;
  short_read_at = 0;
  short_read_bytes = 0;
  poison.clear();
  read_chunk = 0;
  // Old slots keep their contents, but a count of zero makes their handles invalid, and add_file
  // overwrites each slot before it is used again.
  file_count = 0;
}

void MemoryPlatform::add_file(const std::string &name, const std::string &bytes, int64_t length) {
  if (file_count >= MAX_FILES) return;
  file &f = files[file_count++];
  f.name = name;
  f.bytes = bytes;
  // A negative length means the real size; any other value is only what file_length reports, since
  // reads go by the bytes held.
  f.length = length < 0 ? (int64_t)bytes.size() : length;
  f.position = 0;
  f.open = 0;
}

// A handle is a file's slot; the log, opened for appending, is slot MAX_FILES.
MemoryPlatform::file *MemoryPlatform::handle_file(int handle) {
  // The log's handle fails this test too, because file_count never exceeds MAX_FILES.
  if (handle < 0 || handle >= file_count || !files[handle].open) return nullptr;
  return &files[handle];
}

void MemoryPlatform::port_transmit(int, unsigned char ch) { port_bytes += (char)ch; }
void MemoryPlatform::port_pre_read(int) { ports_told++; }
void MemoryPlatform::port_post_read(int) { ports_told--; }
void MemoryPlatform::dv_pause() {}
void MemoryPlatform::dv_begin_critical() { critical_depth++; }
void MemoryPlatform::dv_end_critical() { critical_depth--; }
void MemoryPlatform::console_put(unsigned char) {}
void MemoryPlatform::standard_output(const char *text) { stdout_text += text; }
void MemoryPlatform::wait_ms(unsigned) {}
int64_t MemoryPlatform::clock_seconds() { return 668182029; }

int MemoryPlatform::to_local_time(int64_t, struct local_time *out) {
  out->year = 1991;
  out->month = 3;
  out->day = 5;
  out->hour = 14;
  out->minute = 7;
  out->second = 9;
  out->weekday = 2;
  return 1;
}

void MemoryPlatform::change_drive_root() {}

int MemoryPlatform::file_open_read(const char *path) {
  for (int i = 0; i < file_count; i++) {
    // A file already open is passed over, so opening it again gives -1 unless another slot has the
    // same name.
    if (files[i].name == path && !files[i].open) {
      files[i].open = 1;
      files[i].position = 0;
      open_handles++;
      return i;
    }
  }
  return -1;
}

int MemoryPlatform::file_open_append(const char *) {
  open_handles++;
  return MAX_FILES;
}

int64_t MemoryPlatform::file_length(int handle) {
  file *f = handle_file(handle);
  return f != nullptr ? f->length : -1;
}

long MemoryPlatform::file_read(int handle, void *buf, size_t size) {
  file *f = handle_file(handle);
  if (f == nullptr) return -1;
  if (read_chunk > 0 && size > read_chunk) size = read_chunk;
  size_t left = f->position < f->bytes.size() ? f->bytes.size() - f->position : 0;
  size_t n = size < left ? size : left;
  memcpy(buf, f->bytes.data() + f->position, n);
  f->position += n;
  return (long)n;
}

long MemoryPlatform::file_read_at(int handle, int64_t offset, void *buf, size_t size) {
  read_at_count++;
  last_offset = offset;
  file *f = handle_file(handle);
  long n;
  // Counted from 1, this read included, so a fail_read_at of 0 never matches.
  if (f == nullptr || offset < 0 || read_at_count == fail_read_at) {
    n = -1;
  } else {
    size_t want = size;
    if (read_at_count == short_read_at && (long)want > short_read_bytes)
      want = short_read_bytes > 0 ? (size_t)short_read_bytes : 0;
    // For a 200-byte file, a 129-byte read at offset 129 has 71 bytes left and returns 71.
    size_t left = (uint64_t)offset < f->bytes.size() ? f->bytes.size() - (size_t)offset : 0;
    size_t got = want < left ? want : left;
    memcpy(buf, f->bytes.data() + offset, got);
    n = (long)got;
  }
  size_t delivered = n > 0 ? (size_t)n : 0;
  unsigned char *bytes = (unsigned char *)buf;
  // The undelivered tail is overwritten even after a failed read, so a caller that uses it sees
  // poison. The pattern follows the buffer position: with 5 bytes delivered and 3 of poison, byte
  // 5 gets poison[2].
  for (size_t i = delivered; i < size; i++)
    bytes[i] = poison.empty() ? 0 : (unsigned char)poison[i % poison.size()];
  last_read_at = n;
  return n;
}

int MemoryPlatform::file_append(int handle, const char *const *texts, int count) {
  if (handle != MAX_FILES) return 0;
  for (int i = 0; i < count; i++) log_text += texts[i];
  return 1;
}

void MemoryPlatform::file_close(int handle) {
  if (handle == MAX_FILES) {
    open_handles--;
    return;
  }
  file *f = handle_file(handle);
  // A second close finds the slot no longer open and leaves the count alone.
  if (f == nullptr) return;
  f->open = 0;
  open_handles--;
}

void MemoryPlatform::report_failure(const char *, const char *, const char *) { reports++; }

MemoryPlatform &memory_platform() {
  static MemoryPlatform instance;
  return instance;
}
