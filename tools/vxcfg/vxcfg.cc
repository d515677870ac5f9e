// vxcfg: shows and writes the program's binary configuration file.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "directory/credit_trailer.h"
#include "directory/record.h"
#include "directory/lookup.h"
#include "directory/name_index.h"
#include "directory/name_search.h"
#include "host/linux_platform.h"
#include "request/config.h"
#include "request/request_log.h"

static const char *program = "vxcfg";

// The longest port number text in a log name: "-127".
enum { LONGEST_PORT_TEXT = 4, LOG_NAME_FIXED = 4 + 6 };  // "port" and "vx.log"

// The longest texts the usage allows, in digits, tied to the limits they
// follow from.
#define DATA_PATH_MAX_TEXT "79"
#define LOG_PREFIX_MAX_TEXT "75"
static_assert(decimal_text_value(DATA_PATH_MAX_TEXT) == CONFIG_TEXT_SIZE - 1, "a data path leaves room for its zero byte");
static_assert(decimal_text_value(LOG_PREFIX_MAX_TEXT) == LOG_NAME_MAX - LOG_NAME_FIXED - LONGEST_PORT_TEXT,
              "a log prefix leaves room for every port's log name");

static void usage(FILE *out) {
  fprintf(out,
          "usage: vxcfg show [FILE]\n"
          "       vxcfg check [FILE]\n"
          "       vxcfg write [FILE] [--multitasker on|off] [--echo on|off]\n"
          "                   [--ports LIST] [--data PATH] [--log-prefix PREFIX]\n"
          "       vxcfg --help | --version\n"
          "\n"
          "FILE defaults to " CONFIG_FILE_NAME ", which vxqth reads from its working directory.\n"
          "\n"
          "  show            print the five settings\n"
          "  check           show them and whether a request could open the directory\n"
          "                  file and its name index and append to each port's log;\n"
          "                  run it as the user vxqth runs as (exit status 0 only when\n"
          "                  all is well)\n"
          "  write           write a new 170-byte file; settings not named are off or empty\n"
          "  --multitasker   hold the critical region and yield around every directory read\n"
          "  --echo          echo every answer on the local console (standard output)\n"
          "  --ports LIST    host ports 1-8 that get the pre-read and post-read driver calls,\n"
          "                  comma-separated (e.g. 1,3), or 'none'\n"
          "  --data PATH     the directory file (at most " DATA_PATH_MAX_TEXT " bytes)\n"
          "  --log-prefix P  put in front of every log name 'portNvx.log'; a folder ends\n"
          "                  with '/' (at most " LOG_PREFIX_MAX_TEXT " bytes, so every port's log name fits)\n");
}

static int fail(const char *what, const char *detail) {
  fprintf(stderr, "%s: %s%s%s\n", program, what, detail != nullptr ? ": " : "",
          detail != nullptr ? detail : "");
  return 0;
}

static int read_file(const char *path, Config *out) {
  FILE *file = fopen(path, "rb");
  if (file == nullptr) return fail(path, strerror(errno));
  unsigned char bytes[CONFIG_FILE_SIZE];
  size_t n = fread(bytes, 1, sizeof bytes, file);
  int ok = !ferror(file);
  fclose(file);
  if (!ok) return fail(path, "read error");
  decode_config(bytes, (long)n, out);
  if (n < CONFIG_FILE_SIZE)
    fprintf(stderr, "%s: %s: only %zu of %d bytes; the rest reads as zero\n", program, path, n,
            CONFIG_FILE_SIZE);
  return 1;
}

static const char *flag_text(unsigned char value) { return value == 1 ? "on" : "off"; }

static void print_flag(const char *name, unsigned char value) {
  printf("%-12s %s", name, flag_text(value));
  if (value > 1) printf(" (byte %02Xh: only 01h switches it on)", value);
  printf("\n");
}

// Paths are printed with anything unprintable escaped, so a damaged file
// cannot send control sequences to the terminal.
static const char *printable(const char *path, char *out, size_t size) {
  size_t used = 0;
  for (const unsigned char *p = (const unsigned char *)path; *p != '\0' && used + 5 < size; p++) {
    if (*p >= 0x20 && *p < 0x7F) out[used++] = (char)*p;
    else used += (size_t)snprintf(out + used, size - used, "\\x%02X", *p);
  }
  out[used] = '\0';
  return out;
}

static void print_text(const char *name, const char *text) {
  char shown[CONFIG_TEXT_SIZE * 4 + 5];  // room for every byte escaped
  printf("%-12s %s", name, text[0] == '\0' ? "(empty)" : printable(text, shown, sizeof shown));
  if (strlen(text) == CONFIG_TEXT_SIZE) printf(" (fills its field: no terminator)");
  printf("\n");
}

static void print_settings(const Config &c) {
  print_flag("multitasker", c.multitasker_flag);
  print_flag("echo", c.echo_flag);
  printf("%-12s", "port calls");
  int any = 0;
  for (int i = 0; i < CONFIG_PORT_COUNT; i++) {
    if (c.port_flags[i] == 1) {
      printf(" %d", i + 1);
      any = 1;
    }
  }
  printf("%s\n", any ? "" : " none");
  print_text("data path", c.data_path);
  print_text("log prefix", c.log_prefix);
}

static int show(const char *path) {
  Config c;
  if (!read_file(path, &c)) return 1;
  print_settings(c);
  return 0;
}

// ------------------------------------------------------------------ check
// What a request would meet, as the user running this: vxqth resolves a
// relative path from its working folder, the one that holds the file, so
// that is where one is looked for here too.
struct config_check {
  char folder[PATH_MAX];  // the folder that holds the configuration file
  int problems;           // the FAIL lines printed so far
};

static void check_line(config_check *check, const char *name, int ok, const char *text, const char *detail) {
  printf("%-12s %s %s%s%s\n", name, ok ? "ok  " : "FAIL", text, detail != nullptr ? ": " : "",
         detail != nullptr ? detail : "");
  if (!ok) check->problems++;
}

// The folder a path names its file in, into `out` (PATH_MAX bytes).
static void folder_of(const char *path, char *out) {
  snprintf(out, PATH_MAX, "%s", path);
  char *slash = strrchr(out, '/');
  if (slash == nullptr) snprintf(out, PATH_MAX, ".");
  else if (slash == out) slash[1] = '\0';
  else *slash = '\0';
}

// `path` as vxqth would open it, into `out` (PATH_MAX bytes); 0 when too long.
static int resolve(const char *folder, const char *path, char *out) {
  int n = path[0] == '/' ? snprintf(out, PATH_MAX, "%s", path) : snprintf(out, PATH_MAX, "%s/%s", folder, path);
  return n >= 0 && n < PATH_MAX;
}

// The directory as vxqth would open it; 1 when it opens and holds records,
// with its path in `path` (PATH_MAX bytes).
static int check_directory(config_check *check, const Config *c, char *path) {
  char shown[PATH_MAX * 4 + 1], detail[128];
  if (c->data_path[0] == '\0') return check_line(check, "directory", 0, "no data path", nullptr), 0;
  if (!resolve(check->folder, c->data_path, path))
    return check_line(check, "directory", 0, "the data path", "too long with the folder"), 0;
  printable(path, shown, sizeof shown);
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return check_line(check, "directory", 0, shown, strerror(errno)), 0;
  struct stat st;
  int ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  int32_t records = ok ? records_in_length((int64_t)st.st_size) : 0;
  long long rest = ok ? (long long)st.st_size - (long long)records * RECORD_SIZE : 0;
  // The bytes after the last record are a credit trailer or a cut record.
  unsigned char tail[RECORD_SIZE];
  char credit[CREDIT_TEXT_MAX + 1];
  int has_credit = rest > 0 && rest < RECORD_SIZE &&
                   pread(fd, tail, (size_t)rest, (off_t)records * RECORD_SIZE) == (ssize_t)rest &&
                   decode_credit_trailer(tail, rest, credit);
  close(fd);
  if (!ok) return check_line(check, "directory", 0, shown, "not a regular file"), 0;
  if (has_credit)
    snprintf(detail, sizeof detail, "%ld records and a credit trailer", (long)records);
  else if (rest > 0)
    snprintf(detail, sizeof detail, "%ld records and %lld bytes over", (long)records, rest);
  else
    snprintf(detail, sizeof detail, "%ld records", (long)records);
  check_line(check, "directory", records > 0, shown, records > 0 ? detail : "holds no records");
  return records > 0;
}

// The name index beside the directory, opened and checked as find opens
// it: where find by name would tell its users to ask the sysop, the index
// is a problem here, with the reason find has.
static void check_name_index(config_check *check, const char *directory_path) {
  char path[PATH_MAX], shown[PATH_MAX * 4 + 1], detail[160];
  if (!name_index_path(directory_path, path, sizeof path))
    return check_line(check, "name index", 0, "the data path", "too long for the index's name beside it");
  printable(path, shown, sizeof shown);
  LinuxPlatform platform;
  int file = platform.file_open_read(directory_path);
  if (file < 0) return check_line(check, "name index", 0, shown, "its directory cannot be opened");
  // No multitasker and no port calls: this is no request from a port.
  read_guard guard = read_guard();
  guard.platform = &platform;
  lookup directory;
  start_lookup(&directory, &guard, file, platform.file_length(file));
  name_index index;
  name_index_state state = open_name_index(&directory, path, &index);
  int error = errno;
  const char *off = "find by name is off until the directory is built again";
  if (state == NAME_INDEX_READY) {
    snprintf(detail, sizeof detail, "%lu names of this directory", (unsigned long)index.entry_count);
    close_name_index(&directory, &index);
  } else if (state == NAME_INDEX_MISSING) {
    snprintf(detail, sizeof detail, "%s: %s", strerror(error), off);
  } else if (state == NAME_INDEX_OUT_OF_DATE) {
    snprintf(detail, sizeof detail, "out of date, built from another directory: %s", off);
  } else {
    snprintf(detail, sizeof detail, "not a name index that can be read: %s", off);
  }
  end_lookup(&directory);
  check_line(check, "name index", state == NAME_INDEX_READY, shown, detail);
}

// Why a file system takes no more lines, or nullptr when it has room: no
// block this user may fill (root may also fill the blocks kept for it), or,
// for a file still to be made, no inode for it. A file system that counts
// no inodes at all (f_files 0) has them made as needed.
static const char *no_room(const struct statvfs *fs, int making) {
  fsblkcnt_t blocks = geteuid() == 0 ? fs->f_bfree : fs->f_bavail;
  if (blocks == 0) return "its file system is full";
  if (making && fs->f_files != 0 && fs->f_favail == 0) return "its file system has no free inode";
  return nullptr;
}

// A file that exists is opened for appending (and closed at once, nothing
// written); one that does not is made by vxqth on the first request, so its
// folder must let this user create it. Either way the file system must
// have room: on a full one every line of a request is lost, though the
// file opens.
static int can_append(const char *path, char *reason, size_t size) {
  int fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd >= 0) {
    struct statvfs fs;
    const char *full = fstatvfs(fd, &fs) == 0 ? no_room(&fs, 0) : nullptr;
    close(fd);
    if (full != nullptr) {
      snprintf(reason, size, "%s", full);
      return 0;
    }
    snprintf(reason, size, "can be appended to");
    return 1;
  }
  if (errno != ENOENT) {
    snprintf(reason, size, "%s", strerror(errno));
    return 0;
  }
  char folder[PATH_MAX];
  folder_of(path, folder);
  if (faccessat(AT_FDCWD, folder, W_OK | X_OK, AT_EACCESS) != 0) {
    snprintf(reason, size, "missing, and cannot be made in %s: %s", folder, strerror(errno));
    return 0;
  }
  struct statvfs fs;
  const char *full = statvfs(folder, &fs) == 0 ? no_room(&fs, 1) : nullptr;
  if (full != nullptr) {
    snprintf(reason, size, "missing, and cannot be made in %s: %s", folder, full);
    return 0;
  }
  snprintf(reason, size, "missing; the first request makes it");
  return 1;
}

static void check_logs(config_check *check, const Config *c) {
  for (int port = 1; port <= CONFIG_PORT_COUNT; port++) {
    char label[16], name[LOG_NAME_MAX + 1], path[PATH_MAX], shown[PATH_MAX * 4 + 1], reason[PATH_MAX + 128];
    snprintf(label, sizeof label, "log port %d", port);
    if (!make_log_name(c->log_prefix, port, name)) {
      check_line(check, label, 0, "the log name", "over " LOG_NAME_MAX_TEXT " characters");
      continue;
    }
    if (!resolve(check->folder, name, path)) {
      check_line(check, label, 0, "the log name", "too long with the folder");
      continue;
    }
    int ok = can_append(path, reason, sizeof reason);
    check_line(check, label, ok, printable(path, shown, sizeof shown), reason);
  }
}

static void check_lock(config_check *check, const Config *c) {
  if (c->multitasker_flag != 1) return;
  char path[PATH_MAX], reason[PATH_MAX + 128];
  if (!resolve(check->folder, VX_LOCK_PATH, path))
    return check_line(check, "lock", 0, VX_LOCK_PATH, "path too long");
  struct stat st;
  if (lstat(path, &st) == 0) {
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    int ok = fd >= 0 && S_ISREG(st.st_mode);
    if (fd >= 0) close(fd);
    const char *why = ok ? nullptr : fd < 0 ? strerror(errno) : "not a regular file: runs go unguarded";
    if (ok && (st.st_mode & 0077) != 0) {
      why = "others can open it and hold every run: make it mode 0600";
      ok = 0;
    }
    return check_line(check, "lock", ok, path, why);
  }
  int ok = can_append(path, reason, sizeof reason);
  check_line(check, "lock", ok, path, ok ? "missing; the first run makes it" : reason);
}

static int check(const char *path) {
  Config c;
  if (!read_file(path, &c)) return 1;
  print_settings(c);
  config_check check;
  folder_of(path, check.folder);
  check.problems = 0;
  char directory[PATH_MAX];
  if (check_directory(&check, &c, directory)) check_name_index(&check, directory);
  check_logs(&check, &c);
  check_lock(&check, &c);
  if (check.problems == 0) printf("all is well\n");
  else printf("%d problem%s\n", check.problems, check.problems == 1 ? "" : "s");
  return check.problems == 0 ? 0 : 1;
}

static int parse_on_off(const char *option, const char *value, unsigned char *flag) {
  if (strcmp(value, "on") == 0) *flag = 1;
  else if (strcmp(value, "off") == 0) *flag = 0;
  else return fail(option, "takes 'on' or 'off'");
  return 1;
}

static int parse_ports(const char *value, unsigned char *flags) {
  memset(flags, 0, CONFIG_PORT_COUNT);
  if (strcmp(value, "none") == 0) return 1;
  const char *p = value;
  for (;;) {
    if (*p < '1' || *p > '8' || (p[1] != ',' && p[1] != '\0'))
      return fail("--ports takes port numbers 1 to 8 separated by commas", value);
    flags[*p - '1'] = 1;
    if (p[1] == '\0') return 1;
    p += 2;
  }
}

static int check_text(const char *option, const char *value, size_t longest) {
  if (strlen(value) > longest) {
    char detail[64];
    snprintf(detail, sizeof detail, "%zu bytes, at most %zu", strlen(value), longest);
    return fail(option, detail);
  }
  // The program's own reader stops at neither byte, but a file with them
  // is one that a DOS-era tool would have read short: refuse them.
  if (strchr(value, '\r') != nullptr || strchr(value, 0x1A) != nullptr)
    return fail(option, "holds a byte 0Dh or 1Ah");
  return 1;
}

static int write_file(const char *path, const Config *c) {
  unsigned char bytes[CONFIG_FILE_SIZE];
  encode_config(c, bytes);

  char temp[4096];
  if (snprintf(temp, sizeof temp, "%s.tmpXXXXXX", path) >= (int)sizeof temp)
    return fail(path, "name too long");
  int fd = mkstemp(temp);
  if (fd < 0) return fail(path, strerror(errno));
  FILE *file = fdopen(fd, "wb");
  int ok = file != nullptr && fwrite(bytes, 1, sizeof bytes, file) == sizeof bytes;
  if (file != nullptr) ok = (fclose(file) == 0) && ok;
  else close(fd);
  // mkstemp makes the file private; the configuration is no secret.
  if (ok) ok = chmod(temp, 0644) == 0 && rename(temp, path) == 0;
  if (!ok) {
    unlink(temp);
    return fail(path, strerror(errno));
  }
  return 1;
}

static int write_config(int argc, char **argv) {
  const char *path = CONFIG_FILE_NAME;
  Config c;
  memset(&c, 0, sizeof c);
  int i = 0;
  if (i < argc && argv[i][0] != '-') path = argv[i++];
  for (; i < argc; i += 2) {
    const char *option = argv[i];
    if (i + 1 >= argc) {
      fail(option, "needs a value");
      return 2;
    }
    const char *value = argv[i + 1];
    int ok;
    if (strcmp(option, "--multitasker") == 0) ok = parse_on_off(option, value, &c.multitasker_flag);
    else if (strcmp(option, "--echo") == 0) ok = parse_on_off(option, value, &c.echo_flag);
    else if (strcmp(option, "--ports") == 0) ok = parse_ports(value, c.port_flags);
    else if (strcmp(option, "--data") == 0)
      ok = check_text(option, value, CONFIG_TEXT_SIZE - 1) &&
           snprintf(c.data_path, sizeof c.data_path, "%s", value) >= 0;
    else if (strcmp(option, "--log-prefix") == 0)
      ok = check_text(option, value, LOG_NAME_MAX - LOG_NAME_FIXED - LONGEST_PORT_TEXT) &&
           snprintf(c.log_prefix, sizeof c.log_prefix, "%s", value) >= 0;
    else {
      fail("unknown option", option);
      usage(stderr);
      return 2;
    }
    if (!ok) return 2;
  }
  return write_file(path, &c) ? 0 : 1;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    usage(stderr);
    return 2;
  }
  const char *command = argv[1];
  int status;
  if (strcmp(command, "--help") == 0 || strcmp(command, "-h") == 0) {
    usage(stdout);
    status = 0;
  } else if (strcmp(command, "--version") == 0) {
    printf("vxcfg %s\n", VX_VERSION);
    status = 0;
  } else if (strcmp(command, "show") == 0 && argc <= 3) {
    status = show(argc == 3 ? argv[2] : CONFIG_FILE_NAME);
  } else if (strcmp(command, "check") == 0 && argc <= 3) {
    status = check(argc == 3 ? argv[2] : CONFIG_FILE_NAME);
  } else if (strcmp(command, "write") == 0) {
    status = write_config(argc - 2, argv + 2);
  } else {
    usage(stderr);
    return 2;
  }
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fprintf(stderr, "%s: write error on standard output\n", program);
    return 1;
  }
  return status;
}
