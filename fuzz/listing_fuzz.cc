// format_listing on any record bytes, delivered whole or cut short by the
// read. Bytes the read did not deliver must show exactly as blanks would:
// the listing of a short read equals the listing of the same bytes padded
// with spaces, whatever the poison left in the rest of the buffer.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "directory/listing.h"
#include "directory/lookup.h"
#include "directory/record.h"
#include "fuzz/memory_platform.h"
#include "request/output_buffer.h"

static std::string listing_of(const std::string &file, int32_t index, int fail, long deliver,
                              const std::string &poison) {
  MemoryPlatform &m = memory_platform();
  m.reset();
  m.add_file("calls.dat", file);
  m.poison = poison;
  m.fail_read_at = fail;
  m.short_read_at = deliver >= 0 ? 1 : 0;
  m.short_read_bytes = deliver;
  read_guard guard = {&m, 0, {0}};
  lookup directory;
  int handle = m.file_open_read("calls.dat");
  start_lookup(&directory, &guard, handle, m.file_length(handle));

  char *out = (char *)malloc(OUTPUT_BUFFER_SIZE);  // exactly the buffer, for the sanitizer
  memset(out, 0x7F, OUTPUT_BUFFER_SIZE);
  format_listing(&directory, index, out, OUTPUT_BUFFER_SIZE);
  size_t length = strnlen(out, OUTPUT_BUFFER_SIZE);
  if (length >= OUTPUT_BUFFER_SIZE) abort();
  // Three lines end with a line end; the format always has room for them.
  if (length == 0 || out[length - 1] != '\n') abort();
  if (m.read_at_count != 1 || m.critical_depth != 0 || m.ports_told != 0) abort();
  std::string text(out, length);
  free(out);
  end_lookup(&directory);
  return text;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  // Steering bytes: how many bytes the read delivers (up to 128; 254: the
  // read fails; anything else: all it can), which record is listed, and
  // the length of the poison that follows them.
  int deliver_byte = data[0];
  int32_t index = data[1] % 4;
  size_t poison_size = data[2] % 16 + 1;
  if (size - 3 < poison_size) return 0;
  std::string poison((const char *)data + 3, poison_size);
  std::string file((const char *)data + 3 + poison_size, size - 3 - poison_size);

  int fail = deliver_byte == 254 ? 1 : 0;
  long deliver = deliver_byte < RECORD_SIZE ? deliver_byte : -1;
  std::string shown = listing_of(file, index, fail, deliver, poison);

  // The bytes that really arrived, then blanks.
  size_t start = (size_t)index * RECORD_SIZE;
  std::string record = start < file.size() ? file.substr(start, RECORD_SIZE) : std::string();
  if (fail) record.clear();
  if (deliver >= 0 && record.size() > (size_t)deliver) record.resize((size_t)deliver);
  std::string padded = record;
  padded.resize(RECORD_SIZE, ' ');
  std::string whole = listing_of(padded, 0, 0, -1, "");
  if (shown != whole) abort();
  return 0;
}
