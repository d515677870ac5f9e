// A synthetic amateur licence database in the published row shapes, for
// the vxdir build benchmark: a weekly archive and a daily one after it.
#ifndef VX_BENCH_ULS_SYNTH_H
#define VX_BENCH_ULS_SYNTH_H

#include <stdint.h>

#include <string>

enum { SYNTH_PROBES_MAX = 16 };

// A call the benchmark looks up in the built directory afterwards.
struct synth_probe {
  char call[8];
  char last_name[24];  // expected in the record; empty when the call must be absent
  const char *why;
};

struct synth_totals {
  long licences;       // USIs in the weekly archive
  long calls;
  long active_calls;   // expected records, daily changes included
  long daily_rows;
  synth_probe probes[SYNTH_PROBES_MAX];
  int probe_count;
};

// FNV-1a, 64 bits, of the file's whole records: what the build wrote,
// a credit trailer after them aside. Returns 0 and the record count, or -1
// when the file cannot be read.
int records_digest(const std::string &path, uint64_t *digest, long *records);

// Writes both archives. Returns 1, or 0 after a message on standard error.
int write_synthetic_database(const char *weekly_path, const char *daily_path, long licences, synth_totals *totals);

// The records of the file whose byte 105 is not a Canadian record's or a
// white pages entry's, the same way: the US records of a directory built
// with ISED's list or white pages.
int us_records_digest(const std::string &path, uint64_t *digest, long *records);

// ISED's list of `rows` Canadian certificates, as amateur_delim.zip is
// published: every call valid and unique, about a quarter without an
// address, a few clubs, names with accents. Its rows, all listed, are
// totals->calls and active_calls; its probes are added to the others.
// Returns 1, or 0 after a message on standard error.
int write_synthetic_ised_list(const char *path, long rows, synth_totals *totals);

#endif
