// Taking the rows of a source: each HD, EN and AM row read into its table,
// and each member checked for being the file it is named for.
#ifndef VX_TOOLS_VXDIR_ULS_TAKE_H
#define VX_TOOLS_VXDIR_ULS_TAKE_H

#include <time.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/vxdir/uls_report.h"
#include "tools/vxdir/uls_row_read.h"
#include "tools/vxdir/uls_tables.h"

// How a member wrong as a whole is told from one with a few bad rows: it
// fails the build when more than half of its rows (two or more), or more
// than MEMBER_FAULTS_ALLOWED plus one in MEMBER_FAULTS_PER of them, cannot
// be read, or begin like rows of another record type. A small daily member
// with its one row damaged is read without it. The manual says the same.
enum { MEMBER_FAULTS_ALLOWED = 10, MEMBER_FAULTS_PER = 1000 };

struct take_replay;

struct take_state {
  Disk *disk;    // the sources are read from
  int progress;  // a line count on standard error while reading
  row_reader reader;
  row_report *report;
  row_tables *tables;
  uls_read_counts *counts;
  const uls_member *members;  // of the source being read, by kind
  take_replay *replays;       // one a kind, or null: the weekly's rows are
                              // then kept or written, never read again
};

// The weekly's rows of one kind read again as the join reads their table,
// when the rows that came in order were let go rather than written (see
// uls_runs.h): the same rows, read the same way, numbered as the first
// time; what they tell of faults was told then, and nothing is counted.
// Each kind is read on a thread of its own, a few blocks of entries ahead
// of the join, so that the three members are read at once.
struct take_replay {
  take_state *owner;
  std::string path;  // the weekly source
  int kind;
  take_state take;
  row_report report;
  uls_read_counts counts;
  row_tables tables;  // keeps nothing: the entries in order go to `block`
  uls_member members[KIND_COUNT];
  struct member_stream *stream;
  int opened;
  std::vector<unsigned char> block;  // being filled by the thread
  std::thread worker;
  int started;
  // Under `lock`: the blocks ready for the join, and the ends.
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::vector<unsigned char>> ready;
  int finished, failed, stop;
};

void take_start(take_state *state, Disk *disk, row_report *report, row_tables *tables, uls_read_counts *counts);

// The replays the weekly's rows may need, one a kind.
void take_replays_start(take_state *state, take_replay *replays);

// Stops the replays and lets go of what they hold.
void take_end(take_state *state);

// Reads one source into the tables. The weekly one must hold HD.dat,
// EN.dat and AM.dat, each with rows that can be read; a daily one at
// least one of them. Returns 1 and the time its newest member was written
// (0 when none says), or 0 after a message naming the source and member
// (and line, when one row stopped it).
int take_source(take_state *state, const char *path, int weekly, time_t *written);

#endif
