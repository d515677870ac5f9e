// Fifty runs at once on one port (one log), and fifty at once on fifty
// ports: every request line and result line reaches its log exactly once
// and whole, each run's lines in its own order, and every run's port
// receives its own answers and nothing else.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "testing/config_file.h"
#include "testing/e2e_checks.h"
#include "testing/records.h"
#include "testing/run_program.h"
#include "testing/scratch_dir.h"

namespace {

const int RUNS = 50;
const std::string credit = "\rListings from the CD-ROM Directory, (C) 1989 by its publisher\r";

// Run i of a group looks up one listed call, one unlisted call and one
// long malformed one, all its own, so that its answers and lines name it.
std::string listed_call(int i) { return "W" + std::to_string(i % 10) + "X" + (char)('A' + i / 10); }
std::string unlisted_call(int i) { return "N" + std::to_string(i % 10) + "Z" + (char)('A' + i / 10); }
std::string malformed_call(int i) { return "BAD" + std::to_string(i) + std::string(3000, 'b'); }
// Long request lines: more than a pipe's atomic write, far more than a
// line a careless append would keep together.
std::string user_call(int i) { return "U" + std::to_string(i) + std::string(5000, 'u'); }

std::string directory_file() {
  std::vector<std::pair<std::string, std::string>> keyed;
  for (int i = 0; i < RUNS; i++) {
    std::string record = record_for_call(listed_call(i));
    keyed.push_back({record.substr(2, 4) + record.substr(0, 2), record});
  }
  std::sort(keyed.begin(), keyed.end());
  std::string bytes;
  for (const auto &k : keyed) bytes += k.second;
  return bytes;
}

std::string expected_answer(int i) {
  std::string bad = malformed_call(i);
  const std::string tail = " is not a valid call format\r";
  return "\rJOHN Q. PUBLIC JR - " + listed_call(i) + " A (NE) 3/15/45\r12 ELM ST\rSPRINGFIELD, MA 01101\r" +
         "\r" + unlisted_call(i) + " not found\r" + "\r" + bad.substr(0, 254 - tail.size()) + tail + credit;
}

std::vector<std::string> expected_lines(int i, int port) {
  return {"qth request by " + user_call(i) + " on port " + std::to_string(port) + " on @TIME@",
          listed_call(i) + " qth found", unlisted_call(i) + " qth not found",
          malformed_call(i) + " qth not found"};
}

// The log's lines, times masked; the text must end with a line end.
std::vector<std::string> log_lines(const std::string &log) {
  std::vector<std::string> lines;
  std::string masked = mask_times(log);
  size_t start = 0;
  for (size_t end; (end = masked.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(masked.substr(start, end - start));
  EXPECT_EQ(start, masked.size()) << "the log ends inside a line";
  return lines;
}

TEST(ConcurrentRuns, EveryLineOnceAndWholeAndEveryAnswerToItsOwnPort) {
  ScratchDir top(false);
  const std::string groups[2] = {"one_port", "many_ports"};
  for (const std::string &g : groups) {
    ASSERT_EQ(mkdir(top.file(g).c_str(), 0755), 0);
    // The read calls go out around every read, under the working folder's lock.
    top.write(g + "/vxcfg.bin", config_bytes(1, 0, "0", "calls.dat", ""));
    top.write(g + "/calls.dat", directory_file());
  }
  std::vector<program_call> calls;
  std::vector<int> ports;
  for (int g = 0; g < 2; g++) {
    for (int i = 0; i < RUNS; i++) {
      int port = g == 0 ? 7 : i + 1;
      ports.push_back(port);
      calls.push_back({{std::to_string(port), user_call(i), "qth", listed_call(i), unlisted_call(i), malformed_call(i)},
                       top.file(groups[g]), {}});
    }
  }
  std::vector<program_result> results = run_programs(VXQTH_BINARY, calls);

  for (size_t k = 0; k < results.size(); k++) {
    SCOPED_TRACE("run " + std::to_string(k));
    int i = (int)k % RUNS;
    EXPECT_EQ(results[k].signal, 0);
    EXPECT_EQ(results[k].status, 0);
    EXPECT_EQ(results[k].transmitted(), expected_answer(i));
    for (const port_record &r : results[k].records()) {
      if ((r.ax >> 8) == 0x01) {
        ASSERT_EQ(r.dx, (unsigned)ports[k] - 1);
      } else {
        ASSERT_TRUE((r.ax == 0x0500 || r.ax == 0x0600) && r.dx == 0) << r.ax << " " << r.dx;
      }
    }
  }

  // One port: all runs' lines in one log, each exactly once, each run's in order.
  std::vector<std::string> lines = log_lines(top.read("one_port/port7vx.log"));
  std::vector<std::string> wanted;
  for (int i = 0; i < RUNS; i++) {
    std::vector<std::string> own = expected_lines(i, 7);
    wanted.insert(wanted.end(), own.begin(), own.end());
    size_t last = 0;
    for (const std::string &line : own) {
      auto at = std::find(lines.begin(), lines.end(), line);
      ASSERT_NE(at, lines.end()) << "run " << i << " lost a line";
      ASSERT_GE((size_t)(at - lines.begin()), last) << "run " << i << " lines out of order";
      last = (size_t)(at - lines.begin());
    }
  }
  std::sort(lines.begin(), lines.end());
  std::sort(wanted.begin(), wanted.end());
  EXPECT_TRUE(lines == wanted) << lines.size() << " lines, " << wanted.size() << " wanted";

  // Many ports: each log holds its own run's lines and nothing else.
  EXPECT_EQ(files_ending(top.file("many_ports"), "vx.log").size(), (size_t)RUNS);
  for (int i = 0; i < RUNS; i++) {
    SCOPED_TRACE("port " + std::to_string(i + 1));
    EXPECT_TRUE(log_lines(top.read("many_ports/port" + std::to_string(i + 1) + "vx.log")) == expected_lines(i, i + 1));
  }
}

}  // namespace
