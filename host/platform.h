// The machine as the program sees it: the host's port driver, the
// multitasker, the local screen, the clock, the wait and the files.
// Abstract so that tests can put a recording double in its place; every
// call the program makes to the outside world goes through the platform
// its run is handed.
#ifndef VX_HOST_PLATFORM_H
#define VX_HOST_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#include "host/calendar.h"
#include "host/port_driver_record.h"

// The months' names as every date the program writes shows them, January
// first: the request log's time text and the system log's stamp.
extern const char *const month_names[12];

// Multitasker services, as the AX values of interrupt 15h.
enum {
  DV_AX_PAUSE = 0x1000,
  DV_AX_BEGIN_CRITICAL = 0x101B,
  DV_AX_END_CRITICAL = 0x101C,
};

class Platform {
 public:

  // Host port driver. `port` goes into DX widened with its sign.
  // Results are never looked at.
  virtual void port_transmit(int port, unsigned char ch) = 0;
  virtual void port_pre_read(int port) = 0;
  virtual void port_post_read(int port) = 0;

  // Multitasker.
  virtual void dv_pause() = 0;
  virtual void dv_begin_critical() = 0;
  virtual void dv_end_critical() = 0;

  // Local screen: one character under the console's cursor rules.
  virtual void console_put(unsigned char ch) = 0;
  // Standard output, byte for byte (the configuration failure message).
  virtual void standard_output(const char *text) = 0;

  virtual void wait_ms(unsigned ms) = 0;
  // Whole seconds since the epoch, and their local-time conversion
  // (returns 1 on success, 0 when the time cannot be converted).
  virtual int64_t clock_seconds() = 0;
  virtual int to_local_time(int64_t seconds, struct local_time *out) = 0;

  // Make the root the current directory of the directory's drive.
  virtual void change_drive_root() = 0;

  // Files. Handles are small non-negative integers; -1 means failure.
  virtual int file_open_read(const char *path) = 0;
  // Opens for appending, creating the file when missing.
  virtual int file_open_append(const char *path) = 0;
  virtual int64_t file_length(int handle) = 0;
  // The length in bytes of the file at `path`, or -1 when it cannot be had.
  // By default the file is opened, asked for its length and closed; a
  // platform that can tell without opening the file does so.
  virtual int64_t file_size(const char *path);
  // Sequential read from the current position: bytes read, 0 at end, -1 on error.
  virtual long file_read(int handle, void *buf, size_t size) = 0;
  // One positioned read: bytes read, 0 at end, -1 on error.
  virtual long file_read_at(int handle, int64_t offset, void *buf, size_t size) = 0;
  // Appends the `count` zero-terminated texts as one write, so that a line
  // never interleaves with another run's. Returns 1 when all of it was written.
  virtual int file_append(int handle, const char *const *texts, int count) = 0;
  virtual void file_close(int handle) = 0;
  // The open file is read at a few places far apart (a binary search):
  // the system need not read ahead of each read. Only advice: by default,
  // and where the system takes none, nothing is done.
  virtual void file_advise_random(int handle);

  // The system log (facility daemon, ident "vxqth"), for a file the run
  // could not use, which no user of the port would ever hear of: `what`,
  // the path and `reason`, or, when `reason` is null, the error of the
  // file call that failed last. Called on failure paths only, once each,
  // so that a request that goes well costs nothing more.
  virtual void report_failure(const char *what, const char *path, const char *reason) = 0;

  // The value of `name` in the program's environment (the node's locator,
  // VXQTH_LOCATOR), or null when it has none. By default there is none.
  virtual const char *environment_value(const char *name);

 protected:
  // Never deleted through this interface: a platform lives for the whole
  // run. Without a virtual destructor the program needs no operator delete,
  // and with it none of the C++ runtime's start-up work; a trivial one
  // leaves the static platform object nothing to register for the exit.
  ~Platform() = default;
};

#endif
