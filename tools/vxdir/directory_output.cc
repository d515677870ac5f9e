#include "tools/vxdir/directory_output.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "directory/credit_trailer.h"
#include "directory/record.h"
#include "tools/vxdir/vxdir_message.h"

enum { OUTPUT_PATH_MAX = PATH_MAX, OUTPUT_BUFFER_SIZE = 1 << 20 };

static char final_path[OUTPUT_PATH_MAX];
// Read by the signal handler, so it is filled before `temp_open` is set.
static char temp_path[OUTPUT_PATH_MAX + 16];
static volatile sig_atomic_t temp_open;
static FILE *stream;
static int failed;

static void remove_on_signal(int signal_number) {
  if (temp_open) unlink(temp_path);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

static void catch_signals() {
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
  for (int s : signals) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = remove_on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(s, &action, nullptr);
  }
}

int output_open(const char *path) {
  size_t n = strlen(path);
  if (n == 0 || n >= OUTPUT_PATH_MAX) {
    message("%s: output path is empty or too long", path);
    return 0;
  }
  memcpy(final_path, path, n + 1);
  // Beside the target, so the rename stays within one file system.
  snprintf(temp_path, sizeof temp_path, "%s.tmpXXXXXX", path);
  catch_signals();
  int fd = mkstemp(temp_path);
  if (fd < 0) {
    message("%s: cannot create a temporary file beside it: %s", path, strerror(errno));
    return 0;
  }
  temp_open = 1;
  // mkstemp makes the file private; a directory is read by other users
  // (the host runs the lookup), so give it the ordinary mode.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  stream = fdopen(fd, "wb");
  if (!stream) {
    message("%s: %s", temp_path, strerror(errno));
    close(fd);
    output_abandon();
    return 0;
  }
  setvbuf(stream, nullptr, _IOFBF, OUTPUT_BUFFER_SIZE);
  failed = 0;
  return 1;
}

int output_record(const unsigned char *record) {
  if (failed) return 0;
  if (fwrite(record, 1, RECORD_SIZE, stream) != RECORD_SIZE) {
    message("%s: write failed: %s", temp_path, strerror(errno));
    failed = 1;
    return 0;
  }
  return 1;
}

int output_credit(const char *text) {
  if (failed) return 0;
  unsigned char trailer[CREDIT_TRAILER_MAX];
  int length = encode_credit_trailer(text, trailer);
  if (length == 0) {
    message("credit text is not 1 to %d printable ASCII characters", CREDIT_TEXT_MAX);
    failed = 1;
    return 0;
  }
  if (fwrite(trailer, 1, (size_t)length, stream) != (size_t)length) {
    message("%s: write failed: %s", temp_path, strerror(errno));
    failed = 1;
    return 0;
  }
  return 1;
}

int output_commit() {
  if (!stream) return 0;
  if (failed) {
    output_abandon();
    return 0;
  }
  if (fflush(stream) != 0 || fsync(fileno(stream)) != 0) {
    message("%s: write failed: %s", temp_path, strerror(errno));
    output_abandon();
    return 0;
  }
  int closed = fclose(stream);
  stream = nullptr;
  if (closed != 0) {
    message("%s: write failed: %s", temp_path, strerror(errno));
    output_abandon();
    return 0;
  }
  if (rename(temp_path, final_path) != 0) {
    message("%s: cannot rename %s to it: %s", final_path, temp_path, strerror(errno));
    output_abandon();
    return 0;
  }
  temp_open = 0;
  return 1;
}

void output_abandon() {
  if (stream) {
    fclose(stream);
    stream = nullptr;
  }
  if (temp_open) {
    unlink(temp_path);
    temp_open = 0;
  }
}
