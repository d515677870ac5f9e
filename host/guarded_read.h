// Every read of the directory file goes through one guarded sequence: when
// configured, the multitasker's time slice is given up and a critical
// region held around the read, and the host's port driver is told before
// and after it for every flagged port. Nothing else reads the directory.
#ifndef VX_HOST_GUARDED_READ_H
#define VX_HOST_GUARDED_READ_H

#include <stdint.h>

// The open directory file, or -1. Set by the qth driver, which opens and
// closes it; only the reads here use it.
extern int directory_file;

// Reads the record numbered `index` (at byte index * 129) into `record`,
// a buffer of RECORD_SIZE bytes. Returns the number of bytes the read
// delivered (0 past the end, fewer than RECORD_SIZE for a partial record),
// or -1 when the read failed. Bytes past those delivered are left alone.
long read_record(int32_t index, unsigned char *record);

// Reads the record numbered `index` the same way into a buffer of its own
// and, when at least the key's bytes arrived, puts its record key (bytes
// 2-5, then 0-1, then a zero byte) into `key` (7 bytes). Returns what
// read_record would; `key` is untouched when fewer than RECORD_KEY_BYTES
// arrived.
long read_record_key(int32_t index, char *key);

#endif
