// The weekly's rows of each kind read again as the join reads their table,
// when the rows that came in order were let go rather than written (see
// sorted_runs.h): the same rows, read the same way, numbered as the first
// time; what they tell of faults was told then, and nothing is counted.
// Each kind is read on a thread of its own, a few blocks of entries ahead
// of the join, so that the three members are read at once.
#ifndef VX_TOOLS_VXDIR_FCC_ULS_REPLAY_H
#define VX_TOOLS_VXDIR_FCC_ULS_REPLAY_H

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/vxdir/fcc/uls_take.h"

// Each thread hands the join blocks of about REPLAY_BLOCK bytes of
// entries, at most REPLAY_BLOCKS of them waiting.
enum { REPLAY_BLOCK = 64 * 1024, REPLAY_BLOCKS = 4 };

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

// Nothing to read again yet.
void replays_start(take_replay *replays);

// The weekly source at `path` is about to be read through `owner`: its
// tables may let the rows that come in order go, to be read again here,
// one replay a kind.
void replays_arm(take_replay *replays, take_state *owner, const char *path);

// Stops the threads and lets go of what they hold.
void replays_end(take_replay *replays);

#endif
