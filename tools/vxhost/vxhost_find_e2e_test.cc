// find through vxhost, in each of its modes: a node's command (the request
// on the command line), a session that reads it from the user, and FBB's
// PG hook, whose words make a find when the first of them is "find".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/config_file.h"
#include "testing/e2e_checks.h"
#include "testing/processes.h"
#include "testing/records.h"
#include "testing/run_program.h"
#include "testing/scratch_dir.h"
#include "tools/vxhost/vxhost_e2e.h"

namespace {

std::string directory_bytes() {
  std::string bytes;
  for (const char *call : {"W1ABC", "W1ABD", "KZ1XYZ"}) bytes += record_for_call(call);
  bytes += record_for_call("K2QQ", {{FIELD_FIRST_NAME, "MARY"}, {FIELD_LAST_NAME, "SMITH"}, {FIELD_INITIAL, ""},
                                    {FIELD_NAME_SUFFIX, ""}});
  return bytes;
}

const std::string k2qq_listing = "MARY SMITH - K2QQ A (NE) 3/15/45\r12 ELM ST\rSPRINGFIELD, MA 01101\r";
const std::string w1ab_lines =
    "\rW1ABC  JOHN Q. PUBLIC JR, SPRINGFIELD, MA\rW1ABD  JOHN Q. PUBLIC JR, SPRINGFIELD, MA\r";

TEST(VxhostFind, AnsweredInEveryMode) {
  struct {
    const char *name;
    std::vector<std::string> args;  // after --dir DIR
    std::string input;
    int status;
    std::string out;
    std::string log;  // after the request line
  } cases[] = {
      // First, so that it is collected first: its end is its own.
      {"FBB's words", {"--fbb", VXQTH_BINARY, "1", "N0CALL-3", "0", "0", "0", "find *1ABC"}, "", 0,
       "\r" + listing("W1ABC") + credit, "*1ABC find 1 matched\n"},
      {"a node's command", {VXQTH_BINARY, "1", "n0call", "FIND", "w1ab?"}, "", 0, w1ab_lines + credit,
       "w1ab? find 2 matched\n"},
      {"a node's QTH command with find first", {VXQTH_BINARY, "1", "n0call", "qth", "FIND", "", "w1ab?", ""}, "", 0,
       w1ab_lines + credit, "w1ab? find 2 matched\n"},
      {"a node's command, nothing matched", {VXQTH_BINARY, "1", "n0call", "find", "N1AB?"}, "", 1,
       "\rno call matches N1AB?\r", "N1AB? find 0 matched\n"},
      {"a session", {"--session", VXQTH_BINARY, "1"}, "n0call\rfind smith mary\r", 0,
       prompt + "\r" + k2qq_listing + credit, "smith mary find 1 matched\n"},
      {"a session, a pattern too broad", {"--session", VXQTH_BINARY, "1"}, "n0call\rfind W1*\r", 0,
       prompt + "\rW1* is too broad: add the letter after the district digit\r", "W1* find refused\n"},
  };
  std::vector<ScratchDir *> dirs;
  std::vector<started_program> runs;
  for (const auto &c : cases) {
    ScratchDir *d = new ScratchDir(false);
    d->write("calls.dat", directory_bytes());
    d->write("calls.dat.names", name_index_for(directory_bytes()));
    d->write("vxcfg.bin", config_bytes(0, 0, "", d->file("calls.dat"), d->path() + "/"));
    dirs.push_back(d);
    std::vector<std::string> args = {"--dir", d->path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    program_options o;
    o.input = c.input;
    runs.push_back(start_vxhost(args, d->path(), o));
  }
  for (size_t i = 0; i < runs.size(); i++) {
    SCOPED_TRACE(cases[i].name);
    program_result r = collect_program(runs[i]);
    // FBB takes any status but 0 as an order: it always gets 0, and its
    // channel back while vxqth is still in its closing wait. A session's
    // host reads no status either: an answered session is status 0.
    bool fbb = cases[i].args[0] == "--fbb";
    EXPECT_EQ(r.status, fbb ? 0 : cases[i].status);
    if (fbb) {
      EXPECT_EQ(processes_running(VXQTH_BINARY, dirs[i]->path()).size(), 1u)
          << "FBB got its channel back only after vxqth's closing wait";
    }
    EXPECT_EQ(r.out, cases[i].out);
    EXPECT_EQ(r.err, "");
    std::string log = mask_times(dirs[i]->read("port1vx.log"));
    EXPECT_EQ(log.substr(log.find('\n') + 1), cases[i].log);
    EXPECT_EQ(log.compare(0, 5, "find "), 0) << log;
    delete dirs[i];
  }
}

}  // namespace
