#include "host/guarded_read.h"

#include "directory/call_key.h"
#include "directory/record.h"
#include "host/platform.h"
#include "request/config.h"

int directory_file = -1;

// The multitasker is told only when the configuration says it is there.
static int multitasker_on() { return config.multitasker_flag == 1; }

static int port_flagged(int port) { return config.port_flags[port] == 1; }

// The guard. Whatever the read does, every region begun is ended and every
// port told before the read is told after it, within the same call.
static long guarded_read(int32_t index, unsigned char *record) {
  // 64-bit product: a record number near the top of 32 bits still names
  // its true offset instead of wrapping. The positioned read does the
  // positioning itself, so no stream state (buffered bytes, end of file)
  // survives from one read to the next.
  int64_t offset = (int64_t)index * RECORD_SIZE;

  if (multitasker_on()) {
    platform->dv_pause();
    platform->dv_begin_critical();
  }
  for (int port = 0; port < CONFIG_PORT_COUNT; port++)
    if (port_flagged(port)) platform->port_pre_read(port);

  long got = platform->file_read_at(directory_file, offset, record, RECORD_SIZE);

  for (int port = 0; port < CONFIG_PORT_COUNT; port++)
    if (port_flagged(port)) platform->port_post_read(port);
  if (multitasker_on()) {
    platform->dv_end_critical();
    platform->dv_pause();
  }

  // Callers rely on the count to know which bytes are real.
  if (got < 0) return -1;
  if (got > RECORD_SIZE) return RECORD_SIZE;
  return got;
}

long read_record(int32_t index, unsigned char *record) { return guarded_read(index, record); }

long read_record_key(int32_t index, char *key) {
  unsigned char record[RECORD_SIZE + 1];
  long got = guarded_read(index, record);
  if (got >= RECORD_KEY_BYTES) record_key(record, key);
  return got;
}
