/*
 * Aborts the fuzz run as soon as an entry from a white pages reader breaks a rule. The reader
 * calls check_wp_entry once per entry; it tests the fields first, then tries to make a record. A
 * record that is made goes through check_record and is then listed from a one-record directory
 * held in memory. A refused record must come with one of three known causes.
 */
#include "fuzz/wp_checks.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "directory/call_key.h"
#include "directory/credit_trailer.h"
#include "directory/listing.h"
#include "directory/lookup.h"
#include "directory/record.h"
#include "fuzz/memory_platform.h"
#include "tools/vxdir/directory_check.h"

void check_wp_text(const char *text, size_t room) {
  size_t n = strnlen(text, room);
  // strnlen gives room itself when no zero byte lies within it, so this catches an unterminated
  // field before the loop relies on n.
  if (n >= room) abort();
  for (size_t i = 0; i < n; i++)
    if ((unsigned char)text[i] < 0x20 || (unsigned char)text[i] > 0x7E) abort();
  if (n > 0 && (text[0] == ' ' || text[n - 1] == ' ')) abort();
  if (n == 1 && text[0] == '?') abort();
}

// The record as the program lists it, from a directory of it alone.
static void check_listing(const unsigned char *record) {
  unsigned char trailer[TRAILER_BYTES_MAX];
  int length = encode_credit_trailer("Listings", TRAILER_COUNTRY_MARKS | TRAILER_WHITE_PAGES, trailer);
  std::string bytes((const char *)record, RECORD_SIZE);
  bytes.append((const char *)trailer, (size_t)length);
  MemoryPlatform &m = memory_platform();
  m.reset();
  m.add_file("calls.dat", bytes);
  int handle = m.file_open_read("calls.dat");
  read_guard guard = read_guard();
  guard.platform = &m;
  lookup directory;
  start_lookup(&directory, &guard, handle, m.file_length(handle));
  read_trailer_once(&directory);
  if (!record_is_white_pages(&directory, record)) abort();
  char out[255];
  format_listing(&directory, 0, out, sizeof out);
  end_lookup(&directory);
  int lines = 0;
  const char *start = out;
  for (const char *p = out; *p; p++) {
    if (*p != '\n') continue;
    // The newline is not counted: 79 characters and then a newline pass, 80 do not.
    if (p - start > 79) abort();
    start = p + 1;
    lines++;
  }
  // After the last newline start must be at the terminator, so a listing with text after its third
  // line fails too.
  if (lines != 3 || *start != '\0') abort();
}

int check_wp_entry(void *context, const wp_entry *entry) {
  wp_check_state *state = (wp_check_state *)context;
  // An empty place aborts, while the texts below may be empty, since check_wp_text accepts length
  // zero.
  if (entry->place[0] == '\0') abort();
  check_wp_text(entry->call, sizeof entry->call);
  check_wp_text(entry->name, sizeof entry->name);
  check_wp_text(entry->qth, sizeof entry->qth);
  check_wp_text(entry->zip, sizeof entry->zip);
  check_wp_text(entry->home_bbs, sizeof entry->home_bbs);
  size_t date = strnlen(entry->date, sizeof entry->date);
  if (date != 0 && date != (size_t)WP_FIELD_DATE.width) abort();
  for (size_t i = 0; i < date; i++)
    if (entry->date[i] < '0' || entry->date[i] > '9') abort();
  unsigned char record[RECORD_SIZE];
  int cause = -1;
  if (wp_entry_record(entry, record, &cause)) {
    char why[160];
    if (!check_record(record, why, sizeof why)) abort();
    for (int i = 0; i < FIELD_LINE_END.offset; i++)
      if (record[i] < 0x20 || record[i] > 0x7E) abort();
    check_listing(record);
  } else if (cause != WP_NOT_A_CALL && cause != WP_DIGIT_PREFIX && cause != WP_ONLY_CALL) {
    abort();
  }
  // Counted before comparing: with stop_after 3 the calls return 1, 1, 0, and with 0 one entry is
  // still checked before the stop.
  return ++state->taken < state->stop_after;
}
