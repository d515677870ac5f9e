// The lookups of one request: the open directory file, what its length
// says, whether a call sign was found yet, and how every read of it is
// guarded. One value, handed to the reads, the search and the listing.
#ifndef VX_DIRECTORY_LOOKUP_H
#define VX_DIRECTORY_LOOKUP_H

#include <stdint.h>

#include "directory/credit_trailer.h"
#include "host/guarded_read.h"

struct lookup {
  int file;            // the open directory file, or -1
  int64_t length;      // its length in bytes, for the credit trailer after its records
  // Whole records in the file (its length / 129). A trailing partial
  // record is not counted; only a search's last probe reaches it.
  int32_t record_count;
  int found_any;       // a call sign of these lookups was found: the credit line follows
  read_guard guard;    // the multitasker and the port calls around every read
  // The trailer, read once before the first listing: it says how the
  // records are to be read and gives the credit line after the answers.
  // Version 0, no flags and no text while it is not read or when the file
  // has none.
  int trailer_read;
  directory_trailer trailer;
};

// Starts the lookups of a request on the open directory file `file`,
// `file_length` bytes long, every read of it under `guard`; no call is
// found yet.
void start_lookup(lookup *directory, const read_guard *guard, int file, int64_t file_length);

// Closes the directory file the lookups read.
void end_lookup(lookup *directory);

// Reads the record numbered `index` (at byte index * 129) into `record`,
// a buffer of RECORD_SIZE bytes, under the guard. Returns the number of
// bytes the read delivered (0 past the end, fewer than RECORD_SIZE for a
// partial record), or -1 when the read failed. Bytes past those delivered
// are left alone.
long read_record(const lookup *directory, int32_t index, unsigned char *record);

// Reads the record numbered `index` the same way into a buffer of its own
// and, when at least the key's bytes arrived, puts its record key (the
// digit and the suffix, then the prefix, then a zero byte) into `key` (7
// bytes). Returns what read_record would; `key` is untouched when fewer
// than RECORD_KEY_BYTES arrived.
long read_record_key(const lookup *directory, int32_t index, char *key);

// Reads the trailer the directory ends in into directory->trailer, the
// first time it is called; later calls read nothing. The tail is read,
// through the guarded read like every read of the directory, only when its
// length could be a trailer's: a file of whole records costs no read. A
// tail that is no whole, undamaged trailer leaves version 0 and no flags.
void read_trailer_once(lookup *directory);

// The same from bytes of the directory already read: `got` bytes at
// `offset` that reach to the end of the file as its length says. When they
// hold the whole tail after the records, the trailer is taken from them
// and read_trailer_once reads nothing more; else nothing changes.
void take_trailer(lookup *directory, int64_t offset, const unsigned char *bytes, long got);

// Whether the record's bytes are to be read as a Canadian record: the
// trailer says records mark their country, and this one's byte says Canada.
int record_is_canadian(const lookup *directory, const unsigned char *record);

// The same for a white pages entry: the trailer says records may be white
// pages, and this one's byte says it is one.
int record_is_white_pages(const lookup *directory, const unsigned char *record);

// The whole records in a directory file of `length` bytes (0 for no file);
// a trailing partial record is left to the search's last probe.
int32_t records_in_length(int64_t length);

#endif
