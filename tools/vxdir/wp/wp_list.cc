#include "tools/vxdir/wp/wp_list.h"

#include <errno.h>
#include <libconfig.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <string>
#include <vector>

#include "directory/call_key.h"
#include "directory/text_fold.h"
#include "tools/vxdir/record_fill.h"
#include "tools/vxdir/uls_join.h"
#include "tools/vxdir/vxdir_message.h"

void wp_field_text(const char *text, size_t n, char *out, size_t out_size) {
  if (out_size == 0) return;
  const unsigned char *p = (const unsigned char *)text;
  size_t at = 0;
  int i = 0;
  int length = n > (size_t)WP_FILE_MAX ? WP_FILE_MAX : (int)n;
  while (i < length) {
    unsigned char ch = fold_code_point(next_text_code_point(p, length, &i));
    if (ch == ' ' && at == 0) continue;  // the spaces before the text
    if (at + 1 >= out_size) break;
    out[at++] = (char)ch;
  }
  while (at > 0 && out[at - 1] == ' ') at--;
  out[at] = '\0';
  // A BBS writes '?' for what it does not know: no user is shown one.
  if (at == 1 && out[0] == '?') out[0] = '\0';
}

static void entry_clear(wp_entry *entry) { memset(entry, 0, sizeof *entry); }

// "YYYYMMDD" of a Unix time, as the day it was in UTC; "" for none.
static void date_of_time(long long when, char *date) {
  date[0] = '\0';
  if (when <= 0 || when > 253402300799LL) return;  // up to the year 9999
  time_t t = (time_t)when;
  struct tm day;
  if (!gmtime_r(&t, &day)) return;
  // The year is at most 9999 (above), the month and day two digits.
  char text[40];
  snprintf(text, sizeof text, "%04d%02d%02d", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
  memcpy(date, text, WP_FIELD_DATE.width);
  date[WP_FIELD_DATE.width] = '\0';
}

// A string setting of `group` into `out` as wp_field_text makes it; a
// setting not there or not a string is empty.
static void config_text(const config_setting_t *group, const char *name, char *out, size_t out_size) {
  const char *text = nullptr;
  if (!config_setting_lookup_string(group, name, &text)) text = "";
  wp_field_text(text, strlen(text), out, out_size);
}

static long long config_time(const config_setting_t *group, const char *name) {
  // LinBPQ writes it as int64 ("m = 1796126400L;"); a hand-made file may
  // not.
  long long value = 0;
  if (config_setting_lookup_int64(group, name, &value)) return value;
  int small = 0;
  if (config_setting_lookup_int(group, name, &small)) return small;
  return 0;
}

// The call of an entry as its notes show it: folded, cut to what a note
// shows.
static void entry_call(const char *text, size_t n, wp_entry *entry) {
  wp_field_text(text, n, entry->call, sizeof entry->call);
}

// One older entry, "call|name|T|ch|s|h|sh|z|sz|q|sq|m|ls".
static void split_old_entry(const char *text, wp_entry *entry) {
  const char *field[13];
  size_t length[13];
  int count = 0;
  const char *start = text;
  for (const char *p = text;; p++) {
    if (*p != '|' && *p != '\0') continue;
    if (count < 13) {
      field[count] = start;
      length[count] = (size_t)(p - start);
      count++;
    }
    if (*p == '\0') break;
    start = p + 1;
  }
  for (int i = count; i < 13; i++) {
    field[i] = "";
    length[i] = 0;
  }
  entry_call(field[0], length[0], entry);
  wp_field_text(field[1], length[1], entry->name, sizeof entry->name);
  wp_field_text(field[5], length[5], entry->home_bbs, sizeof entry->home_bbs);
  wp_field_text(field[7], length[7], entry->zip, sizeof entry->zip);
  wp_field_text(field[9], length[9], entry->qth, sizeof entry->qth);
  char number[24];
  size_t n = length[11] < sizeof number - 1 ? length[11] : sizeof number - 1;
  memcpy(number, field[11], n);
  number[n] = '\0';
  date_of_time(strtoll(number, nullptr, 10), entry->date);
}

// Whether `name` is an entry's, "R" and a number from 1.
static int entry_name(const char *name) {
  if (!name || name[0] != 'R' || name[1] < '1' || name[1] > '9') return 0;
  for (const char *p = name + 2; *p; p++)
    if (*p < '0' || *p > '9') return 0;
  return 1;
}

// One entry, `setting` named `key`: a group of its fields, or in the older
// layout a string. Returns 1 to go on (*stop set when `take` asked to
// stop), or 0 with the reason in `why`.
static int read_entry(const config_setting_t *setting, const char *key, int strings, wp_entry_taker take,
                      void *context, int *stop, char *why, size_t why_size) {
  wp_entry entry;
  entry_clear(&entry);
  snprintf(entry.place, sizeof entry.place, "%s", key);
  if (strings) {
    const char *text = config_setting_get_string(setting);
    if (!text) {
      snprintf(why, why_size, "WP entry %s is not a string", key);
      return 0;
    }
    split_old_entry(text, &entry);
  } else {
    if (!config_setting_is_group(setting)) {
      snprintf(why, why_size, "%s is not a group of an entry's fields", key);
      return 0;
    }
    // The copy in use (h, z, q), not the pending one (sh, sz, sq).
    config_text(setting, "c", entry.call, sizeof entry.call);
    config_text(setting, "n", entry.name, sizeof entry.name);
    config_text(setting, "h", entry.home_bbs, sizeof entry.home_bbs);
    config_text(setting, "z", entry.zip, sizeof entry.zip);
    config_text(setting, "q", entry.qth, sizeof entry.qth);
    date_of_time(config_time(setting, "m"), entry.date);
  }
  *stop = !take(context, &entry);
  return 1;
}

// What reading the pieces of one file found so far.
struct config_reading {
  int control_seen;  // R0, the control record, which LinBPQ writes first
  int old_seen;      // a "WP" group of the older layout
  int stop;          // the taker asked to stop
};

// The settings of one piece's top level, in the file's order: after R0,
// each entry R1, R2 ...; in a "WP" group, each of its entries.
static int read_piece(const config_setting_t *root, config_reading *r, wp_entry_taker take, void *context,
                      char *why, size_t why_size) {
  int count = config_setting_length(root);
  for (int i = 0; i < count && !r->stop; i++) {
    const config_setting_t *setting = config_setting_get_elem(root, (unsigned int)i);
    const char *name = setting ? config_setting_name(setting) : nullptr;
    if (!name) continue;
    if (strcmp(name, "R0") == 0) {
      r->control_seen |= config_setting_is_group(setting);
    } else if (entry_name(name)) {
      if (!r->control_seen) {
        snprintf(why, why_size, "%s comes before the control record R0: not LinBPQ's white pages", name);
        return 0;
      }
      if (!read_entry(setting, name, 0, take, context, &r->stop, why, why_size)) return 0;
    } else if (strcmp(name, "WP") == 0 && config_setting_is_group(setting)) {
      r->old_seen = 1;
      int entries = config_setting_length(setting);
      for (int e = 0; e < entries && !r->stop; e++) {
        const config_setting_t *old = config_setting_get_elem(setting, (unsigned int)e);
        const char *key = old ? config_setting_name(old) : nullptr;
        if (entry_name(key) && !read_entry(old, key, 1, take, context, &r->stop, why, why_size)) return 0;
      }
    }
  }
  return 1;
}

// Whether `bytes` name a file to include anywhere: libconfig would read
// it, a file the build was never given.
static int has_include(const char *bytes, size_t n) {
  static const char word[] = "@include";
  enum { WORD = sizeof word - 1 };
  for (size_t i = 0; i + WORD <= n; i++)
    if (bytes[i] == '@' && strncasecmp(bytes + i, word, WORD) == 0) return 1;
  return 0;
}

enum { WP_GROUPS_PER_PIECE = 256 };

// Where each piece of the file ends: after every WP_GROUPS_PER_PIECE-th
// line "};" at the start of a line, and at the file's end.
static void piece_ends(const char *bytes, size_t n, std::vector<size_t> *ends) {
  long groups = 0;
  size_t line = 0;
  for (size_t i = 0; i < n; i++) {
    if (bytes[i] != '\n') continue;
    size_t length = i - line;
    if (length > 0 && bytes[i - 1] == '\r') length--;
    if (length == 2 && bytes[line] == '}' && bytes[line + 1] == ';' && ++groups % WP_GROUPS_PER_PIECE == 0)
      ends->push_back(i + 1);
    line = i + 1;
  }
  if (ends->empty() || ends->back() != n) ends->push_back(n);
}

int wp_read_config(const char *bytes, size_t n, wp_entry_taker take, void *context, char *why, size_t why_size) {
  why[0] = '\0';
  if (memchr(bytes, '\0', n)) {
    snprintf(why, why_size, "holds a zero byte: not a libconfig file");
    return 0;
  }
  if (has_include(bytes, n)) {
    snprintf(why, why_size, "names a file to include: not LinBPQ's white pages");
    return 0;
  }
  // libconfig 1.5 looks for a setting of the same name among all those of
  // a group before it adds one: LinBPQ's 50,000 entries, all at the top,
  // took it 12 s. The file is read in pieces of WP_GROUPS_PER_PIECE of its
  // top-level groups, cut after the lines "};" that end them as libconfig
  // writes them, each let go once its entries are taken; a cut inside a
  // text (no BBS writes one) leaves a piece that does not read, and the
  // file is refused. The entries are taken in the file's order.
  std::vector<size_t> ends;
  piece_ends(bytes, n, &ends);
  config_reading reading = {0, 0, 0};
  size_t start = 0;
  long lines_before = 0;
  for (size_t p = 0; p < ends.size() && !reading.stop; p++) {
    std::string text(bytes + start, ends[p] - start);
    config_t config;
    config_init(&config);
    if (!config_read_string(&config, text.c_str())) {
      const char *error = config_error_text(&config);
      snprintf(why, why_size, "line %ld: %s: not a libconfig file, or one cut short",
               lines_before + config_error_line(&config), error ? error : "cannot be read");
      config_destroy(&config);
      return 0;
    }
    int ok = read_piece(config_root_setting(&config), &reading, take, context, why, why_size);
    config_destroy(&config);
    if (!ok) return 0;
    for (size_t i = start; i < ends[p]; i++) lines_before += bytes[i] == '\n';
    start = ends[p];
  }
  if (!reading.control_seen && !reading.old_seen) {
    snprintf(why, why_size, "has no control record R0 and no WP group: not LinBPQ's white pages");
    return 0;
  }
  return 1;
}

int wp_looks_like_lines(const char *bytes, size_t n) {
  size_t i = 0;
  while (i < n && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) i++;
  return n - i >= 3 && memcmp(bytes + i, "On ", 3) == 0;
}

// The next word of `line` (n bytes) from *at, moving *at past it; its
// length, 0 at the end.
static size_t next_word(const char *line, size_t n, size_t *at, const char **word) {
  while (*at < n && line[*at] == ' ') (*at)++;
  *word = line + *at;
  size_t start = *at;
  while (*at < n && line[*at] != ' ') (*at)++;
  return *at - start;
}

static int digits(const char *text, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (text[i] < '0' || text[i] > '9') return 0;
  return 1;
}

// One update line: "On YYMMDD CALL/T @ HOME zip ZIP NAME QTH...". Returns
// 1 with `entry` filled, else 0.
static int parse_update_line(const char *line, size_t n, wp_entry *entry) {
  if (n < 3 || memcmp(line, "On ", 3) != 0) return 0;
  size_t at = 3;
  const char *date, *call, *mark, *home, *zip_word, *zip, *name, *qth;
  size_t date_n = next_word(line, n, &at, &date);
  size_t call_n = next_word(line, n, &at, &call);
  size_t mark_n = next_word(line, n, &at, &mark);
  size_t home_n = next_word(line, n, &at, &home);
  size_t zip_word_n = next_word(line, n, &at, &zip_word);
  size_t zip_n = next_word(line, n, &at, &zip);
  size_t name_n = next_word(line, n, &at, &name);
  while (at < n && line[at] == ' ') at++;
  qth = line + at;
  size_t qth_n = n - at;
  if (date_n != 6 || !digits(date, 6) || call_n == 0 || mark_n != 1 || mark[0] != '@' || home_n == 0 ||
      zip_word_n == 0 || zip_n == 0 || name_n == 0)
    return 0;
  int month = (date[2] - '0') * 10 + (date[3] - '0'), day = (date[4] - '0') * 10 + (date[5] - '0');
  entry_clear(entry);
  // The type after the call ("/U": what the user gave) is not shown.
  const char *slash = (const char *)memchr(call, '/', call_n);
  entry_call(call, slash ? (size_t)(slash - call) : call_n, entry);
  wp_field_text(home, home_n, entry->home_bbs, sizeof entry->home_bbs);
  wp_field_text(zip, zip_n, entry->zip, sizeof entry->zip);
  wp_field_text(name, name_n, entry->name, sizeof entry->name);
  wp_field_text(qth, qth_n, entry->qth, sizeof entry->qth);
  if (month >= 1 && month <= 12 && day >= 1 && day <= 31)
    snprintf(entry->date, sizeof entry->date, "20%.2s%.2s%.2s", date, date + 2, date + 4);
  return 1;
}

int wp_read_lines(const char *bytes, size_t n, wp_entry_taker take, void *context, long *unreadable, char *why,
                  size_t why_size) {
  why[0] = '\0';
  *unreadable = 0;
  long lines = 0, taken = 0, number = 0;
  char first_fault[64] = "";
  size_t start = 0;
  while (start < n) {
    const char *end = (const char *)memchr(bytes + start, '\n', n - start);
    if (!end) {
      snprintf(why, why_size, "line %ld has no line end: the file is cut short", number + 1);
      return 0;
    }
    size_t length = (size_t)(end - (bytes + start));
    const char *line = bytes + start;
    start += length + 1;
    number++;
    if (length > 0 && line[length - 1] == '\r') length--;
    size_t blank = 0;
    while (blank < length && (line[blank] == ' ' || line[blank] == '\t')) blank++;
    if (blank == length) continue;
    lines++;
    wp_entry entry;
    if (!parse_update_line(line, length, &entry)) {
      if ((*unreadable)++ == 0) snprintf(first_fault, sizeof first_fault, "line %ld", number);
      continue;
    }
    snprintf(entry.place, sizeof entry.place, "line %ld", number);
    taken++;
    if (!take(context, &entry)) return 1;
  }
  if (taken == 0) {
    snprintf(why, why_size, "holds no WP update line (\"On YYMMDD CALL @ BBS ...\")");
    return 0;
  }
  if (*unreadable * 2 > lines) {
    snprintf(why, why_size, "%ld of its %ld lines are no WP update line (the first, %s)", *unreadable, lines,
             first_fault);
    return 0;
  }
  return 1;
}

// What reading one file into the build needs.
struct wp_reader {
  row_report *report;
  white_pages_counts *counts;
  record_candidates *candidates;
  const char *path;
  uint32_t *sequence;
  int failed;
};

static int leave_out(wp_reader *r, const wp_entry *entry, int cause, const char *text) {
  char where[WP_PLACE_MAX + WP_CALL_SHOWN_MAX + 600];
  if (entry->call[0])
    snprintf(where, sizeof where, "%s %s (%s)", r->path, entry->place, entry->call);
  else
    snprintf(where, sizeof where, "%s %s", r->path, entry->place);
  leave_out_white_pages(r->report, r->counts, where, cause, text);
  return 1;
}

// The call as the record holds it, through the call key: a call the key
// takes is one the lookup finds. An SSID ("-7") is no part of it.
static int call_record_bytes(const wp_entry *entry, unsigned char *record, int *cause) {
  char call[WP_CALL_SHOWN_MAX];
  size_t n = 0;
  for (; entry->call[n] && entry->call[n] != '-' && n + 1 < sizeof call; n++) {
    char ch = entry->call[n];
    call[n] = ch >= 'a' && ch <= 'z' ? (char)(ch - 'a' + 'A') : ch;
  }
  call[n] = '\0';
  // Letters and digits alone: the key would take a call cut at a space or
  // another byte for the call before it.
  int plain = n > 0;
  for (size_t i = 0; i < n; i++)
    plain &= (call[i] >= 'A' && call[i] <= 'Z') || (call[i] >= '0' && call[i] <= '9');
  char key[CALL_KEY_LENGTH + 1];
  if (!plain || !make_call_key(call, key)) {
    *cause = call[0] >= '0' && call[0] <= '9' ? WP_DIGIT_PREFIX : WP_NOT_A_CALL;
    return 0;
  }
  // The key is the digit and the suffix, then the prefix; the record
  // holds the prefix first (record.h).
  enum { KEY_TAIL = CALL_KEY_LENGTH - FIELD_PREFIX.width };
  memcpy(record + FIELD_PREFIX.offset, key + KEY_TAIL, FIELD_PREFIX.width);
  memcpy(record + FIELD_DIGIT.offset, key, KEY_TAIL);
  return 1;
}

int wp_entry_record(const wp_entry *entry, unsigned char *record, int *cause) {
  record_blank(record);
  if (!call_record_bytes(entry, record, cause)) return 0;
  if (!entry->name[0] && !entry->qth[0] && !entry->zip[0] && !entry->home_bbs[0]) {
    *cause = WP_ONLY_CALL;
    return 0;
  }
  put_field(record, WP_FIELD_NAME, entry->name, strlen(entry->name));
  put_field(record, WP_FIELD_QTH, entry->qth, strlen(entry->qth));
  put_field(record, WP_FIELD_ZIP, entry->zip, strlen(entry->zip));
  put_field(record, WP_FIELD_HOME_BBS, entry->home_bbs, strlen(entry->home_bbs));
  put_field(record, WP_FIELD_DATE, entry->date, strlen(entry->date));
  record[FIELD_COUNTRY.offset] = COUNTRY_WHITE_PAGES;
  return 1;
}

static const char *left_out_text(int cause) {
  if (cause == WP_DIGIT_PREFIX) return "a call whose prefix holds a digit: the call key cannot hold it";
  if (cause == WP_ONLY_CALL) return "nothing but its call";
  return "not a call";
}

static int take_entry(void *context, const wp_entry *entry) {
  wp_reader *r = (wp_reader *)context;
  r->counts->entries++;
  unsigned char record[RECORD_SIZE];
  int cause;
  if (!wp_entry_record(entry, record, &cause)) return leave_out(r, entry, cause, left_out_text(cause));
  if (!candidates_add_white_pages(r->candidates, record, ++*r->sequence)) {
    r->failed = 1;
    return 0;
  }
  return 1;
}

// The whole file through `disk`, refused past WP_FILE_MAX.
static int read_whole(Disk *disk, const char *path, std::vector<char> *bytes, int *too_long) {
  *too_long = 0;
  int fd = disk->open_read(path);
  if (fd < 0) return 0;
  enum { CHUNK = 1 << 20 };
  long got;
  size_t held = 0;
  do {
    if (held >= (size_t)WP_FILE_MAX) {
      *too_long = 1;
      disk->close(fd);
      return 0;
    }
    bytes->resize(held + CHUNK);
    got = disk->read_at(fd, bytes->data() + held, CHUNK, (uint64_t)held);
    if (got > 0) held += (size_t)got;
  } while (got > 0);
  bytes->resize(held);
  int closed = disk->close(fd);
  return got == 0 && closed == 0;
}

int read_white_pages(Disk *disk, const char *path, row_report *report, white_pages_counts *counts,
                     record_candidates *candidates, uint32_t *sequence) {
  counts->refused = 0;
  if (!counts->path) counts->path = path;
  counts->files++;
  std::vector<char> bytes;
  int too_long;
  if (!read_whole(disk, path, &bytes, &too_long)) {
    if (too_long)
      message("%s: more than %d MiB: not a BBS's white pages", path, WP_FILE_MAX >> 20);
    else
      message("%s: cannot be read: %s", path, strerror(errno));
    // A WP file the refresh cannot read is built without, as one refused.
    counts->refused = 1;
    return 0;
  }
  wp_reader r = {report, counts, candidates, path, sequence, 0};
  char why[NOTE_MAX];
  int ok;
  if (wp_looks_like_lines(bytes.data(), bytes.size())) {
    long unreadable;
    ok = wp_read_lines(bytes.data(), bytes.size(), take_entry, &r, &unreadable, why, sizeof why);
    counts->not_update_lines += unreadable;
  } else {
    ok = wp_read_config(bytes.data(), bytes.size(), take_entry, &r, why, sizeof why);
  }
  if (r.failed) return 0;
  if (!ok) {
    message("%s: %s", path, why);
    counts->refused = 1;
    return 0;
  }
  return 1;
}
