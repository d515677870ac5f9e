#include "tools/vxdir/directory_output.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "directory/call_index.h"
#include "directory/credit_trailer.h"
#include "directory/name_index.h"
#include "directory/record.h"
#include "tools/vxdir/vxdir_message.h"

// What an interrupt removes: the temporary files of the output open, the
// directory's and its index's. The handler cannot go through the disk, so
// it has the paths itself, each filled before its flag is set.
enum { SLOT_DIRECTORY, SLOT_INDEX, SLOT_CALLS, SLOT_COUNT };
static char signal_paths[SLOT_COUNT][OUTPUT_PATH_MAX + 16];
static volatile sig_atomic_t signal_armed[SLOT_COUNT];
static const int caught_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

static void remove_on_signal(int signal_number) {
  for (int slot = 0; slot < SLOT_COUNT; slot++)
    if (signal_armed[slot]) unlink(signal_paths[slot]);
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

static void arm_signal(int slot, const char *path) {
  signal_armed[slot] = 0;
  snprintf(signal_paths[slot], sizeof signal_paths[slot], "%s", path);
  signal_armed[slot] = 1;
}

void output_none(directory_output *out) {
  out->fd = -1;
  out->made = 0;
  out->unnamed = 0;
  out->names.started = 0;
  out->calls.started = 0;
}

// The temporary file for `path`, the interrupt's `slot` removing it once
// it has a name.
static int open_file(directory_output *out, Disk *disk, const char *path, int slot) {
  output_none(out);
  out->disk = disk;
  out->failed = 0;
  out->slot = slot;
  out->length = 0;
  out->tail_length = 0;
  out->marks_country = 0;
  out->marks_white_pages = 0;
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
      arm_signal(slot, out->temp_path);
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

int output_open_in(directory_output *out, Disk *disk, const char *path, memory_pool *pool, disk_tally *tally) {
  output_none(out);
  if (!name_index_path(path, out->names_path, sizeof out->names_path)) {
    message("%s: output path too long for its name index beside it", path);
    return 0;
  }
  if (!call_index_path(path, out->calls_path, sizeof out->calls_path)) {
    message("%s: output path too long for its call index beside it", path);
    return 0;
  }
  if (!open_file(out, disk, path, SLOT_DIRECTORY)) return 0;
  names_start(&out->names, disk, out->final_path, pool, OUTPUT_NAMES_MEMORY, tally);
  calls_start(&out->calls, disk, out->final_path, pool, OUTPUT_CALLS_MEMORY, tally);
  return 1;
}

int output_open(directory_output *out, Disk *disk, const char *path) {
  return output_open_in(out, disk, path, nullptr, nullptr);
}

// The temporary file, named or not, could not be written: the message
// names the file it was to become, as a temporary run's does.
static void write_failed(directory_output *out) {
  message("%s: writing a temporary file beside it failed: %s", out->final_path, strerror(errno));
}

// The file made without a name gets one beside the target. The signals
// that remove it wait until the handler knows the name.
static int give_name(directory_output *out) {
  if (!out->unnamed) return 1;
  sigset_t caught, before;
  sigemptyset(&caught);
  for (int s : caught_signals) sigaddset(&caught, s);
  sigprocmask(SIG_BLOCK, &caught, &before);
  int linked = out->disk->link_temp(out->fd, out->temp_path);
  int error = errno;
  if (linked == 0) {
    arm_signal(out->slot, out->temp_path);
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

// Keeps the file's tail, its bytes from the first of its last whole
// record on, for the index's identity of it.
static void keep_tail(directory_output *out, const unsigned char *bytes, size_t n) {
  uint64_t start = out->length;
  out->length += n;
  uint64_t from = (uint64_t)directory_tail_offset((int64_t)out->length);
  unsigned char tail[NAME_INDEX_TAIL_MAX];
  size_t kept = 0;
  uint64_t old_from = start - (uint64_t)out->tail_length;
  for (uint64_t at = from > old_from ? from : old_from; at < start; at++) tail[kept++] = out->tail[at - old_from];
  for (uint64_t at = from > start ? from : start; at < out->length; at++) tail[kept++] = bytes[at - start];
  memcpy(out->tail, tail, kept);
  out->tail_length = (int)kept;
}

static int append(directory_output *out, const unsigned char *bytes, size_t n) {
  if (out->buffer.size() + n > DIRECTORY_WRITE_BUFFER && !drain(out)) return 0;
  out->buffer.insert(out->buffer.end(), bytes, bytes + n);
  keep_tail(out, bytes, n);
  return 1;
}

int output_record(directory_output *out, const unsigned char *record) {
  return output_record_words(out, record, nullptr, 0);
}

int output_record_words(directory_output *out, const unsigned char *record, const unsigned char *words,
                        int word_count) {
  if (out->failed) return 0;
  if ((out->names.started && !names_add_record_words(&out->names, record, words, word_count)) ||
      (out->calls.started && !calls_add_record(&out->calls, record))) {
    out->failed = 1;
    return 0;
  }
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
  out->marks_country = (flags & TRAILER_COUNTRY_MARKS) != 0;
  out->marks_white_pages = (flags & TRAILER_WHITE_PAGES) != 0;
  return append(out, trailer, (size_t)length);
}

// Writes what is left and syncs it. Returns 1, or 0 after a message.
static int flush_file(directory_output *out) {
  if (out->failed || !drain(out)) return 0;
  if (out->disk->sync(out->fd) != 0) {
    write_failed(out);
    return 0;
  }
  // Its memory goes back: the index's output takes its place.
  std::vector<unsigned char>().swap(out->buffer);
  return 1;
}

static int close_file(directory_output *out) {
  int closed = out->disk->close(out->fd);
  out->fd = -1;
  if (closed != 0) {
    write_failed(out);
    return 0;
  }
  return 1;
}

// The written, named and closed file over its target.
static int place_file(directory_output *out) {
  if (out->disk->rename(out->temp_path, out->final_path) != 0) {
    message("%s: cannot rename %s to it: %s", out->final_path, out->temp_path, strerror(errno));
    return 0;
  }
  out->made = 0;
  signal_armed[out->slot] = 0;
  return 1;
}

static void abandon_file(directory_output *out) {
  if (out->fd >= 0) {
    out->disk->close(out->fd);
    out->fd = -1;
  }
  // A file without a name went with its descriptor.
  out->unnamed = 0;
  if (out->made) {
    signal_armed[out->slot] = 0;
    out->disk->unlink(out->temp_path);
    out->made = 0;
  }
  std::vector<unsigned char>().swap(out->buffer);
}

// The directory's name index, written to `index` and synced: its header,
// which names the directory as it now is, then its entries in order.
static int write_index(directory_output *out, directory_output *index) {
  name_index_build *names = &out->names;
  // Its entries took the records marked Canadian for Canadian ones: only
  // a trailer that says so makes a reader take them so.
  if (names->canadian_seen && !out->marks_country) {
    message("%s: records marked Canadian, but no trailer says that its records mark their country",
            out->final_path);
    return 0;
  }
  if (names->white_pages_seen && !out->marks_white_pages) {
    message("%s: records marked as white pages, but no trailer says that its records may be white pages",
            out->final_path);
    return 0;
  }
  if (!names_read_start(names)) return 0;
  if (!open_file(index, out->disk, out->names_path, SLOT_INDEX)) return 0;
  name_index_header header;
  header.directory_length = out->length;
  header.tail_crc = credit_crc32(out->tail, out->tail_length);
  header.entry_count = (uint32_t)names->count;
  unsigned char bytes[NAME_INDEX_HEADER_SIZE];
  encode_name_index_header(&header, bytes);
  int ok = append(index, bytes, sizeof bytes);
  uint64_t written = 0;
  const unsigned char *entry;
  while (ok && (entry = names_next(names)) != nullptr) {
    ok = append(index, entry, NAME_ENTRY_SIZE);
    written++;
  }
  ok = ok && !names->merge.failed;
  if (ok && written != names->count) {
    message("%s: %llu name index entries read back of %llu", out->final_path, (unsigned long long)written,
            (unsigned long long)names->count);
    ok = 0;
  }
  names_end(names);
  return ok && flush_file(index);
}

// The directory's call index, written to `index` and synced: the header,
// the entries in order, and the fence of every block's first call.
static int write_call_index(directory_output *out, directory_output *index) {
  call_index_build *calls = &out->calls;
  if (!calls_read_start(calls)) return 0;
  if (!open_file(index, out->disk, out->calls_path, SLOT_CALLS)) return 0;
  name_index_header header;
  header.directory_length = out->length;
  header.tail_crc = credit_crc32(out->tail, out->tail_length);
  header.entry_count = (uint32_t)calls->count;
  unsigned char bytes[NAME_INDEX_HEADER_SIZE];
  encode_index_header(CALL_INDEX_MAGIC, &header, bytes);
  int ok = append(index, bytes, sizeof bytes);
  std::vector<unsigned char> fence;
  fence.reserve((size_t)call_index_blocks(header.entry_count) * CALL_TEXT_LENGTH);
  uint64_t written = 0;
  const unsigned char *entry;
  while (ok && (entry = calls_next(calls)) != nullptr) {
    if (written % CALL_BLOCK_ENTRIES == 0) {
      unsigned char text[CALL_TEXT_LENGTH];
      call_text_of(entry + CALL_ENTRY_KEY_OFFSET, text);
      fence.insert(fence.end(), text, text + CALL_TEXT_LENGTH);
    }
    ok = append(index, entry, CALL_ENTRY_SIZE);
    written++;
  }
  ok = ok && !calls->merge.failed;
  if (ok && written != calls->count) {
    message("%s: %llu call index entries read back of %llu", out->final_path, (unsigned long long)written,
            (unsigned long long)calls->count);
    ok = 0;
  }
  calls_end(calls);
  ok = ok && append(index, fence.data(), fence.size());
  return ok && flush_file(index);
}

int output_commit(directory_output *out) {
  if (out->fd < 0) return 0;
  directory_output index, calls;
  output_none(&index);
  output_none(&calls);
  // The indexes' headers name the directory complete; no file gets a
  // name before all three are on disk.
  int ok = flush_file(out) && write_index(out, &index) && write_call_index(out, &calls) && give_name(&index) &&
           give_name(&calls) && give_name(out) && close_file(&index) && close_file(&calls) && close_file(out);
  // The indexes first: an old directory with a new index is told from one
  // that matches it, and the lookup of calls does not read the indexes.
  // The call index before the name index: a call index out of date only
  // sends `find` back to the directory's key, where a name index out of
  // date is an answer the user sees.
  ok = ok && place_file(&calls) && place_file(&index);
  if (!ok) {
    abandon_file(&index);
    abandon_file(&calls);
    output_abandon(out);
    return 0;
  }
  if (!place_file(out)) {
    message("%s: its name index is the new one; build the directory again", out->final_path);
    output_abandon(out);
    return 0;
  }
  return 1;
}

void output_abandon(directory_output *out) {
  abandon_file(out);
  names_end(&out->names);
  calls_end(&out->calls);
}
