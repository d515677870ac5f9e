/*
 * Reads a member of the weekly source a second time on a thread of its own and feeds its entries
 * to the table that joins them. Each kind of row has one replay, with its own tables, report and
 * stream. The thread gathers entries into blocks and queues them under a lock, and the feed takes
 * them off in the same order. replays_start must come before replays_arm, which closes each replay
 * before setting it up again.
 */
#include "tools/vxdir/fcc/uls_replay.h"

#include "tools/vxdir/fcc/uls_input.h"

static void replay_reset(take_replay *r) {
  r->stream = nullptr;
  r->opened = r->started = 0;
  r->finished = r->failed = r->stop = 0;
  r->block.clear();
  r->ready.clear();
}

static void replay_close(take_replay *r) {
  if (r->started) {
    {
      // The flag is set under the lock so that a worker about to wait in hand_over cannot miss the
      // wake-up.
      std::lock_guard<std::mutex> hold(r->lock);
      r->stop = 1;
    }
    r->changed.notify_all();
    // The worker uses the stream and the tables, so it has to end before they are closed. It sees
    // the stop only when it hands over a block, so this may wait for one to fill or for the member
    // to end.
    r->worker.join();
  }
  if (r->stream) stream_close(r->stream);
  if (r->opened) {
    tables_close(&r->tables);
    report_discard(&r->report);
  }
  replay_reset(r);
}

static int replay_sink(void *context, const void *entry) {
  take_replay *r = (take_replay *)context;
  const unsigned char *bytes = (const unsigned char *)entry;
  r->block.insert(r->block.end(), bytes, bytes + tables_table(&r->tables, r->kind)->entry_size);
  return 1;
}

static int replay_open(take_replay *r) {
  take_state *owner = r->owner;
  tables_start(&r->tables, owner->disk, nullptr, 0);
  r->tables.next_sequence = owner->tables->weekly_first[r->kind];
  runs_sink(tables_table(&r->tables, r->kind), replay_sink, r);
  r->counts = uls_read_counts();
  if (!report_start(&r->report, &r->counts, owner->report->strict, nullptr)) {
    tables_close(&r->tables);
    return 0;
  }
  // Set only once tables and report both exist: the failure above closes the tables itself, and
  // replay_close must not close them again.
  r->opened = 1;
  take_start(&r->take, owner->disk, &r->report, &r->tables, &r->counts);
  take_members(r->members, &r->take);
  r->take.members = r->members;
  r->stream = stream_open(owner->disk, r->path.c_str(), &r->members[r->kind]);
  return r->stream != nullptr;
}

// Hands the block filled to the join, waiting while enough are ready.
// Returns 0 when the join no longer wants them.
static int hand_over(take_replay *r) {
  std::unique_lock<std::mutex> hold(r->lock);
  r->changed.wait(hold, [r] { return r->stop || r->ready.size() < REPLAY_BLOCKS; });
  if (r->stop) return 0;
  r->ready.push_back(std::move(r->block));
  r->block.clear();
  r->changed.notify_all();
  return 1;
}

// The thread: the member read again, a chunk at a time, into blocks.
static void replay_work(take_replay *r) {
  int failed = !replay_open(r);
  int going = !failed;
  while (going) {
    if (!stream_pump(r->stream, &failed)) {
      if (!failed && !runs_end_source(tables_table(&r->tables, r->kind))) failed = 1;
      going = 0;
    }
    // The last block may be short, but after a failure what was gathered is not handed over.
    if ((r->block.size() >= REPLAY_BLOCK || (!going && !failed && !r->block.empty())) && !hand_over(r)) going = 0;
  }
  std::lock_guard<std::mutex> hold(r->lock);
  r->finished = 1;
  r->failed = failed;
  r->changed.notify_all();
}

// The table's feed: the next block of entries in order.
static int replay_feed(void *context, std::vector<unsigned char> *entries) {
  take_replay *r = (take_replay *)context;
  // The thread starts at the first request, so a kind that is never asked for is never read again.
  if (!r->started) {
    r->started = 1;
    r->worker = std::thread(replay_work, r);
  }
  std::unique_lock<std::mutex> hold(r->lock);
  r->changed.wait(hold, [r] { return !r->ready.empty() || r->finished; });
  // Blocks already queued are handed out first; a failure shows only once they are used up.
  if (r->ready.empty()) return r->failed ? -1 : 0;
  entries->swap(r->ready.front());
  r->ready.pop_front();
  r->changed.notify_all();
  return 1;
}

void replays_start(take_replay *replays) {
  for (int kind = 0; kind < KIND_COUNT; kind++) replay_reset(&replays[kind]);
}

void replays_arm(take_replay *replays, take_state *owner, const char *path) {
  void *contexts[KIND_COUNT];
  for (int kind = 0; kind < KIND_COUNT; kind++) {
    take_replay *r = &replays[kind];
    replay_close(r);
    r->owner = owner;
    r->path = path;
    r->kind = kind;
    contexts[kind] = r;
  }
  tables_begin_weekly(owner->tables, replay_feed, contexts);
}

void replays_end(take_replay *replays) {
  for (int kind = 0; kind < KIND_COUNT; kind++) replay_close(&replays[kind]);
}
