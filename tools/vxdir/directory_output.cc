#include "tools/vxdir/directory_output.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "directory/credit_trailer.h"
#include "directory/record.h"
#include "tools/vxdir/vxdir_message.h"

// What an interrupt removes: the temporary file of the output open. The
// handler cannot go through the disk, so it has the path itself, filled
// before `signal_armed` is set.
static char signal_path[OUTPUT_PATH_MAX + 16];
static volatile sig_atomic_t signal_armed;
static const int caught_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

static void remove_on_signal(int signal_number) {
  if (signal_armed) unlink(signal_path);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

static void catch_signals() {
  for (int s : caught_signals) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = remove_on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(s, &action, nullptr);
  }
}

static void arm_signal(const char *path) {
  signal_armed = 0;
  snprintf(signal_path, sizeof signal_path, "%s", path);
  signal_armed = 1;
}

int output_open(directory_output *out, Disk *disk, const char *path) {
  out->disk = disk;
  out->fd = -1;
  out->made = 0;
  out->unnamed = 0;
  out->failed = 0;
  out->buffer.clear();
  size_t n = strlen(path);
  if (n == 0 || n >= OUTPUT_PATH_MAX) {
    message("%s: output path is empty or too long", path);
    return 0;
  }
  memcpy(out->final_path, path, n + 1);
  // Beside the target, so the rename stays within one file system.
  snprintf(out->temp_path, sizeof out->temp_path, "%s.tmpXXXXXX", path);
  catch_signals();
  int fd = disk->create_unnamed(out->temp_path, 1);
  if (fd >= 0) {
    out->unnamed = 1;
  } else if (errno == EOPNOTSUPP || errno == EISDIR) {
    fd = disk->create_temp(out->temp_path, 1);
    if (fd >= 0) {
      arm_signal(out->temp_path);
      out->made = 1;
    }
  }
  if (fd < 0) {
    message("%s: cannot create a temporary file beside it: %s", path, strerror(errno));
    return 0;
  }
  out->fd = fd;
  out->buffer.reserve(DIRECTORY_WRITE_BUFFER);
  return 1;
}

// The temporary file, named or not, could not be written: the message
// names the file it was to become, as a temporary run's does.
static void write_failed(directory_output *out) {
  message("%s: writing a temporary file beside it failed: %s", out->final_path, strerror(errno));
}

// The file made without a name gets one beside the target. The signals
// that remove it wait until the handler knows the name.
static int give_name(directory_output *out) {
  sigset_t caught, before;
  sigemptyset(&caught);
  for (int s : caught_signals) sigaddset(&caught, s);
  sigprocmask(SIG_BLOCK, &caught, &before);
  int linked = out->disk->link_temp(out->fd, out->temp_path);
  int error = errno;
  if (linked == 0) {
    arm_signal(out->temp_path);
    out->made = 1;
    out->unnamed = 0;
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (linked != 0) {
    message("%s: cannot give its temporary file a name beside it: %s", out->final_path, strerror(error));
    return 0;
  }
  return 1;
}

// Writes the buffer out. Returns 1, or 0 after a message.
static int drain(directory_output *out) {
  const unsigned char *p = out->buffer.data();
  size_t left = out->buffer.size();
  while (left > 0) {
    long wrote = out->disk->write(out->fd, p, left);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (wrote == 0) errno = ENOSPC;  // a file that takes no more is full
      write_failed(out);
      out->failed = 1;
      return 0;
    }
    p += wrote;
    left -= (size_t)wrote;
  }
  out->buffer.clear();
  return 1;
}

static int append(directory_output *out, const unsigned char *bytes, size_t n) {
  if (out->buffer.size() + n > DIRECTORY_WRITE_BUFFER && !drain(out)) return 0;
  out->buffer.insert(out->buffer.end(), bytes, bytes + n);
  return 1;
}

int output_record(directory_output *out, const unsigned char *record) {
  if (out->failed) return 0;
  return append(out, record, RECORD_SIZE);
}

int output_credit(directory_output *out, const char *text, int flags) {
  if (out->failed) return 0;
  unsigned char trailer[TRAILER_BYTES_MAX];
  int length = encode_credit_trailer(text, flags, trailer);
  if (length == 0) {
    message("credit text is not 1 to %d printable ASCII characters", CREDIT_TEXT_MAX);
    out->failed = 1;
    return 0;
  }
  return append(out, trailer, (size_t)length);
}

int output_commit(directory_output *out) {
  if (out->fd < 0) return 0;
  if (out->failed || !drain(out)) {
    output_abandon(out);
    return 0;
  }
  if (out->disk->sync(out->fd) != 0) {
    write_failed(out);
    output_abandon(out);
    return 0;
  }
  if (out->unnamed && !give_name(out)) {
    output_abandon(out);
    return 0;
  }
  int closed = out->disk->close(out->fd);
  out->fd = -1;
  if (closed != 0) {
    write_failed(out);
    output_abandon(out);
    return 0;
  }
  if (out->disk->rename(out->temp_path, out->final_path) != 0) {
    message("%s: cannot rename %s to it: %s", out->final_path, out->temp_path, strerror(errno));
    output_abandon(out);
    return 0;
  }
  out->made = 0;
  signal_armed = 0;
  std::vector<unsigned char>().swap(out->buffer);
  return 1;
}

void output_abandon(directory_output *out) {
  if (out->fd >= 0) {
    out->disk->close(out->fd);
    out->fd = -1;
  }
  // A file without a name went with its descriptor.
  out->unnamed = 0;
  if (out->made) {
    signal_armed = 0;
    out->disk->unlink(out->temp_path);
    out->made = 0;
  }
  std::vector<unsigned char>().swap(out->buffer);
}
