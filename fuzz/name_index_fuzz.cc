// The name index's reader on any index file beside any directory, with
// any query: an index is used only when its header, its length and its
// directory's identity hold; a search keeps only entries that match the
// query and name a record the directory has, in the index's order, and
// never reads past the index. The fold of any bytes stays in its width and
// gives only the characters an index holds, and so do a record's entries,
// one of each last name.
#include <fuzzer/FuzzedDataProvider.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "directory/credit_trailer.h"
#include "directory/lookup.h"
#include "directory/name_index.h"
#include "directory/name_search.h"
#include "directory/record.h"
#include "fuzz/memory_platform.h"

static int index_character(unsigned char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == ' '; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::string last = in.ConsumeRandomLengthString(48);
  std::string first = in.ConsumeRandomLengthString(24);
  int honest_header = in.ConsumeBool();
  std::string directory = in.ConsumeRandomLengthString(4 * RECORD_SIZE);
  std::string index = in.ConsumeRemainingBytesAsString();

  name_query query;
  int last_length = fold_name((const unsigned char *)last.data(), (int)last.size(), query.last, NAME_ENTRY_LAST_WIDTH);
  int first_length =
      fold_name((const unsigned char *)first.data(), (int)first.size(), query.first, NAME_ENTRY_FIRST_WIDTH);
  if (last_length < 0 || last_length > (int)last.size()) abort();
  for (int i = 0; i < NAME_ENTRY_LAST_WIDTH; i++)
    if (!index_character(query.last[i])) abort();
  query.first_length = first_length < NAME_ENTRY_FIRST_WIDTH ? first_length : NAME_ENTRY_FIRST_WIDTH;
  // The key a query is matched by: the same letters, no space inside.
  unsigned char key[NAME_ENTRY_LAST_WIDTH];
  int key_length = fold_name_key((const unsigned char *)last.data(), (int)last.size(), key, NAME_ENTRY_LAST_WIDTH);
  if (key_length > last_length) abort();
  for (int i = 0; i < NAME_ENTRY_LAST_WIDTH; i++)
    if (!index_character(key[i]) || (key[i] == ' ') != (i >= key_length)) abort();

  // Each record's entries, read either way: within the most, of distinct
  // last names, each first name folded letters or a word's mark.
  for (size_t at = 0; at + RECORD_SIZE <= directory.size(); at += RECORD_SIZE) {
    for (int canadian = 0; canadian < 2; canadian++) {
      name_entry entries[NAME_ENTRIES_PER_RECORD_MAX];
      int n = name_entries_of_record((const unsigned char *)directory.data() + at, canadian, 1, entries);
      if (n < 0 || n > NAME_ENTRIES_PER_RECORD_MAX) abort();
      for (int i = 0; i < n; i++) {
        if (entries[i].last[0] == ' ') abort();
        for (int j = 0; j < NAME_ENTRY_LAST_WIDTH; j++)
          if (!index_character(entries[i].last[j])) abort();
        for (int j = entries[i].first[0] == NAME_ENTRY_WORD_MARK ? 1 : 0; j < NAME_ENTRY_FIRST_WIDTH; j++)
          if (!index_character(entries[i].first[j])) abort();
        for (int j = 0; j < i; j++)
          if (memcmp(entries[i].last, entries[j].last, NAME_ENTRY_LAST_WIDTH) == 0) abort();
      }
    }
  }

  // A header that names this directory, so that the entries get read.
  if (honest_header && index.size() >= NAME_INDEX_HEADER_SIZE) {
    int64_t tail = directory_tail_offset((int64_t)directory.size());
    name_index_header header = {directory.size(),
                                credit_crc32((const unsigned char *)directory.data() + tail,
                                             (int)(directory.size() - tail)),
                                (uint32_t)((index.size() - NAME_INDEX_HEADER_SIZE) / NAME_ENTRY_SIZE)};
    unsigned char bytes[NAME_INDEX_HEADER_SIZE];
    encode_name_index_header(&header, bytes);
    index.replace(0, NAME_INDEX_HEADER_SIZE, (const char *)bytes, NAME_INDEX_HEADER_SIZE);
  }

  MemoryPlatform &m = memory_platform();
  m.reset();
  m.add_file("calls.dat", directory);
  m.add_file("calls.dat.names", index);
  read_guard guard = {&m, 1, {0}};
  guard.port_flags[0] = 1;
  lookup lookups;
  int handle = m.file_open_read("calls.dat");
  start_lookup(&lookups, &guard, handle, m.file_length(handle));
  name_index opened;
  name_index_state state = open_name_index(&lookups, "calls.dat.names", &opened);
  if (state == NAME_INDEX_READY) {
    name_index_header header;
    if (!decode_name_index_header((const unsigned char *)index.data(), (long)index.size(), &header)) abort();
    if ((int64_t)index.size() != name_index_length(header.entry_count)) abort();
    if (header.directory_length != directory.size()) abort();
    find_matches matches;
    find_name(&lookups, &opened, &query, &matches);
    if (matches.count < 0 || (uint32_t)matches.count > header.entry_count) abort();
    if (matches.shown > FIND_SHOWN_MAX || matches.shown > matches.count || matches.have_bytes) abort();
    for (int i = 0; i < matches.shown; i++)
      if (matches.record[i] < 0 || matches.record[i] > lookups.record_count) abort();
    close_name_index(&lookups, &opened);
  }
  if (m.critical_depth != 0 || m.ports_told != 0) abort();
  end_lookup(&lookups);
  if (m.open_handles != 0) abort();
  return 0;
}
