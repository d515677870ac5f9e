// The real binary against hostile and broken input: huge, empty and binary
// arguments, configuration files of every wrong size, log prefixes that
// cannot work, directory files that are not what they should be, and hosts
// that misbehave. Every run ends with status 0 or 1 and no signal, its log
// holds exactly the lines it should, whole, and the local console never
// receives a control sequence.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/config_file.h"
#include "testing/e2e_checks.h"
#include "testing/records.h"
#include "testing/run_program.h"
#include "testing/scratch_dir.h"

namespace {

const std::string credit = "\rListings from the CD-ROM Directory, (C) 1989 by its publisher\r";

// The answer for a record made by record_for_call, as the port receives it.
std::string listing(const std::string &call) {
  return "JOHN Q. PUBLIC JR - " + call + " A (NE) 3/15/45\r12 ELM ST\rSPRINGFIELD, MA 01101\r";
}

// A message quoting `text` between `head` and `tail`, the quote cut so the
// whole message fits the 255-byte answer buffer.
std::string quoted(const std::string &head, const std::string &text, const std::string &tail) {
  size_t room = 254 - head.size() - tail.size();
  return head + text.substr(0, room) + tail;
}

// Sorted by call key: 1ABC K, 1XYZKZ, 1XZ  W, 2QZ  N, 3ABC W.
std::string sorted_directory() {
  std::string bytes;
  for (const char *call : {"K1ABC", "KZ1XYZ", "W1XZ", "N2QZ", "W3ABC"}) bytes += record_for_call(call);
  return bytes;
}

// What the port receives for a text: each line feed as a carriage return.
std::string on_port(std::string text) {
  for (char &c : text)
    if (c == '\n') c = '\r';
  return text;
}

// What the log holds of a text the user typed: control bytes (C0, DEL and
// C1) written out as "\xNN", so that no line can be ended early or forged.
std::string logged(const std::string &text) {
  std::string shown;
  for (unsigned char c : text) {
    char escape[5];
    snprintf(escape, sizeof escape, "\\x%02X", c);
    shown += (c < 0x20 || (c >= 0x7F && c <= 0x9F)) ? std::string(escape) : std::string(1, (char)c);
  }
  return shown;
}

std::string request_line(const std::string &function, const std::string &user, const std::string &port) {
  return logged(function) + " request by " + logged(user) + " on port " + port + " on @TIME@\n";
}

struct hostile_case {
  std::string name;
  std::vector<std::string> args;         // after the program's name
  std::string config;                    // vxcfg.bin
  std::string directory;                 // calls.dat
  int status;
  std::string port;                      // transmitted, times masked
  std::string log_path;                  // where the log must be; "" for no log at all
  std::string log;                       // its whole text, times masked
  unsigned dx = 0;                       // the port register of every transmit
  program_options options = {};
  std::vector<std::string> folders = {};  // made in the case's directory first
  bool echo = false;                      // the console shows the answer
};

const std::string plain = config_bytes(0, 0, "", "calls.dat", "");

std::vector<hostile_case> hostile_cases() {
  const std::string huge_function(100000, 'f');
  const std::string huge_user(100000, 'U');
  const std::string huge_call(100000, 'W');
  std::string every_byte;
  for (int b = 1; b < 256; b++) every_byte += (char)b;
  const std::string control_call = "W1\x01\x1b";
  const std::string high_call = "\xc7\xb1\xff\x80";  // B1h is of the digit class
  const std::string escape_name = "q\x1b[2J\xff\x9bth";
  const std::string qth_line = request_line("qth", "N0CALL", "1");
  const std::string unended(80, 'D');  // data path filling its whole field
  const std::string long_file = std::string(76, 'd') + ".dat";

  std::string full_prefix_config = config_bytes(0, 0, "", long_file, "");
  for (int i = 90; i < 170; i++) full_prefix_config[i] = 'L';

  std::string garbage;
  unsigned seed = 12345;
  for (int i = 0; i < 40 * RECORD_SIZE; i++) {
    seed = seed * 1103515245u + 12345u;
    garbage += (char)(seed >> 16);
  }
  std::string reversed;
  for (const char *call : {"W3ABC", "N2QZ", "W1XZ", "KZ1XYZ", "K1ABC"}) reversed += record_for_call(call);

  program_options hung_up;
  hung_up.close_port_early = true;
  program_options no_driver;
  no_driver.port_pipe = false;

  const std::string found_kz = "\r" + listing("KZ1XYZ") + credit;
  const std::string kz_log = qth_line + "KZ1XYZ qth found\n";

  std::vector<hostile_case> cases = {
      {"100,000-byte function name", {"1", "N0CALL", huge_function}, plain, "", 1,
       quoted("Unknown VX function - ", huge_function, "\r"), "port1vx.log",
       request_line(huge_function, "N0CALL", "1")},
      {"100,000-byte user call", {"1", huge_user, "time"}, plain, "", 0, "@TIME@\r", "port1vx.log",
       request_line("time", huge_user, "1")},
      {"100,000-byte port number", {std::string(99999, '0') + "2", "N0CALL", "time"}, plain, "", 0,
       "@TIME@\r", "port2vx.log", request_line("time", "N0CALL", "2"), 1},
      {"100,000-byte call sign", {"1", "N0CALL", "qth", huge_call}, plain, sorted_directory(), 0,
       "\r" + quoted("", huge_call, " is not a valid call format\r"), "port1vx.log",
       qth_line + huge_call + " qth not found\n"},
      {"empty arguments", {"", "", ""}, plain, "", 1, "Unknown VX function - \r", "port0vx.log",
       request_line("", "", "0"), 0xFFFF},
      {"empty call signs", {"1", "", "qth", "", ""}, plain, sorted_directory(), 0,
       "\r is not a valid call format\r\r is not a valid call format\r", "port1vx.log",
       request_line("qth", "", "1") + " qth not found\n qth not found\n"},
      {"control and high bytes in call signs, echoed",
       {"1", every_byte, "qth", control_call, high_call, every_byte, "W1\nX"},
       config_bytes(0, 1, "", "calls.dat", ""), sorted_directory(), 0,
       "\r" + control_call + " not found\r\r" + high_call + " not found\r\r" +
           on_port(quoted("", every_byte, " is not a valid call format\r")) + "\rW1\rX not found\r",
       "port1vx.log",
       request_line("qth", every_byte, "1") + logged(control_call) + " qth not found\n" + logged(high_call) +
           " qth not found\n" + logged(every_byte) + " qth not found\nW1\\x0AX qth not found\n",
       0, {}, {}, true},
      {"control and high bytes in the function name, echoed", {"1", "N0CALL", escape_name},
       config_bytes(0, 1, "", "calls.dat", ""), "", 1, "Unknown VX function - " + escape_name + "\r",
       "port1vx.log", request_line(escape_name, "N0CALL", "1"), 0, {}, {}, true},
      {"0-byte configuration", {"1", "N0CALL", "qth", "W1XZ"}, "", sorted_directory(), 1, "", "port1vx.log",
       qth_line + "CD Rom data file open failed!\n"},
      {"1-byte configuration", {"1", "N0CALL", "time"}, "\x01", "", 0, "@TIME@\r", "port1vx.log",
       request_line("time", "N0CALL", "1")},
      {"169-byte configuration", {"1", "N0CALL", "qth", "KZ1XYZ"},
       config_bytes(1, 0, "0", "calls.dat", "logs/").substr(0, 169), sorted_directory(), 0, found_kz,
       "logs/port1vx.log", kz_log, 0, {}, {"logs"}},
      {"171-byte configuration", {"1", "N0CALL", "qth", "KZ1XYZ"},
       config_bytes(0, 0, "", "calls.dat", "logs/") + "\x01", sorted_directory(), 0, found_kz,
       "logs/port1vx.log", kz_log, 0, {}, {"logs"}},
      {"4096-byte configuration", {"1", "N0CALL", "qth", "KZ1XYZ"},
       config_bytes(0, 0, "", "calls.dat", "logs/") + std::string(4096 - 170, '\xff'), sorted_directory(), 0,
       found_kz, "logs/port1vx.log", kz_log, 0, {}, {"logs"}},
      {"4096 bytes of FFh: no field ends", {"1", "N0CALL", "qth", "KZ1XYZ"}, std::string(4096, '\xff'),
       sorted_directory(), 1, "", "", ""},
      {"unterminated data path and log prefix", {"1", "N0CALL", "qth", "KZ1XYZ"}, full_prefix_config, "", 0,
       found_kz, "", ""},
      {"log prefix that just fits", {"1", "N0CALL", "time"},
       config_bytes(0, 0, "", "calls.dat", "logs" + std::string(74, '/')), "", 0, "@TIME@\r",
       "logs/port1vx.log", request_line("time", "N0CALL", "1"), 0, {}, {"logs"}},
      {"log prefix one byte too long", {"1", "N0CALL", "time"},
       config_bytes(0, 0, "", "calls.dat", "logs" + std::string(75, '/')), "", 0, "@TIME@\r", "", "", 0, {},
       {"logs"}},
      {"log prefix naming a missing folder", {"1", "N0CALL", "qth", "KZ1XYZ"},
       config_bytes(0, 0, "", "calls.dat", "missing/"), sorted_directory(), 0, found_kz, "", ""},
      {"garbage directory", {"1", "N0CALL", "qth", "W1XZ", "KZ1XYZ"}, plain, garbage, 0,
       "\rW1XZ not found\r\rKZ1XYZ not found\r", "port1vx.log",
       qth_line + "W1XZ qth not found\nKZ1XYZ qth not found\n"},
      {"directory shorter than a record", {"1", "N0CALL", "qth", "W1XZ"}, plain,
       record_for_call("W1XZ").substr(0, 50), 0,
       "\rJOHN Q. PUBLIC JR - W1XZ  (  ) 1/0/0\r12 ELM S\r,  \r" + credit, "port1vx.log",
       qth_line + "W1XZ qth found\n"},
      {"directory not a multiple of 129 bytes", {"1", "N0CALL", "qth", "N2QZ", "W9ZZZ"}, plain,
       sorted_directory() + std::string(77, 'J'), 0, "\r" + listing("N2QZ") + "\rW9ZZZ not found\r" + credit,
       "port1vx.log", qth_line + "N2QZ qth found\nW9ZZZ qth not found\n"},
      {"unsorted directory", {"1", "N0CALL", "qth", "W1XZ", "KZ1XYZ", "W3ABC"}, plain, reversed, 0,
       "\r" + listing("W1XZ") + "\rKZ1XYZ not found\r\rW3ABC not found\r" + credit, "port1vx.log",
       qth_line + "W1XZ qth found\nKZ1XYZ qth not found\nW3ABC qth not found\n"},
      {"data path naming a folder", {"1", "N0CALL", "qth", "W1XZ"}, config_bytes(0, 0, "", "folder", ""), "",
       0, "\rW1XZ not found\r", "port1vx.log", qth_line + "W1XZ qth not found\n", 0, {}, {"folder"}},
      {"host that hangs up at once", {"1", "N0CALL", "qth", "KZ1XYZ", "KZ1XYZ", "W1XZ"}, plain,
       sorted_directory(), 0, "", "port1vx.log",
       qth_line + "KZ1XYZ qth found\nKZ1XYZ qth found\nW1XZ qth found\n", 0, hung_up},
      {"no port driver at all", {"1", "N0CALL", "qth", "KZ1XYZ"}, plain, sorted_directory(), 0, "",
       "port1vx.log", kz_log, 0, no_driver},
  };
  return cases;
}

TEST(HostileInput, EveryRunEndsCleanlyWithItsLogWhole) {
  std::vector<hostile_case> cases = hostile_cases();
  ScratchDir top(false);
  std::vector<program_call> calls;
  std::vector<std::string> dirs;
  for (size_t i = 0; i < cases.size(); i++) {
    const hostile_case &c = cases[i];
    std::string dir = "case" + std::to_string(i);
    ASSERT_EQ(mkdir(top.file(dir).c_str(), 0755), 0);
    for (const std::string &folder : c.folders) ASSERT_EQ(mkdir(top.file(dir + "/" + folder).c_str(), 0755), 0);
    top.write(dir + "/vxcfg.bin", c.config);
    top.write(dir + "/calls.dat", c.directory);
    top.write(dir + "/" + std::string(76, 'd') + ".dat", sorted_directory());
    dirs.push_back(dir);
    calls.push_back({c.args, top.file(dir), c.options});
  }

  // Most of them wait two seconds: all at once.
  std::vector<program_result> results = run_programs(VXQTH_BINARY, calls);

  for (size_t i = 0; i < cases.size(); i++) {
    const hostile_case &c = cases[i];
    const program_result &r = results[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(mask_times(r.transmitted()), c.port);
    for (const port_record &rec : r.records()) {
      if ((rec.ax >> 8) == 0x01) {
        ASSERT_EQ(rec.dx, c.dx);
      }
    }
    EXPECT_EQ(r.err, "");

    std::vector<std::string> logs = files_ending(top.file(dirs[i]), "vx.log");
    if (c.log_path.empty()) {
      EXPECT_TRUE(logs.empty()) << logs[0];
    } else {
      EXPECT_EQ(logs, std::vector<std::string>{c.log_path});
      EXPECT_EQ(mask_times(top.read(dirs[i] + "/" + c.log_path)), c.log);
    }

    if (c.echo) {
      EXPECT_EQ(console_fault(r.out), "");
      EXPECT_NE(r.out, "");
    } else {
      EXPECT_EQ(r.out, "");
    }
  }
}

}  // namespace

namespace {

// The directory file shrinks after the program counted its records and
// before its search reads them. The host's pipe is full when the program
// starts and the first read's port calls go out at once, so the program
// blocks on its driver right after counting; the test cuts the file then,
// and only then lets the driver drain.
TEST(HostileInput, DirectoryThatShrinksBetweenCountAndSearch) {
  const struct {
    const char *name;
    size_t keep;       // bytes left of the five records
    std::string port;  // what the user receives
    const char *log;
  } cases[] = {
      {"to nothing", 0, "\rW1XZ not found\r", "W1XZ qth not found\n"},
      {"to less than a record", 100, "\rW1XZ not found\r", "W1XZ qth not found\n"},
      // The first probe (record 2) then gets 50 bytes: enough for its key,
      // and its listing shows only what arrived.
      {"into the first probe's record", 2 * RECORD_SIZE + 50,
       "\rJOHN Q. PUBLIC JR - W1XZ  (  ) 1/0/0\r12 ELM S\r,  \r" + credit, "W1XZ qth found\n"},
  };
  ScratchDir top(false);
  program_options blocked;
  blocked.fill_port_pipe = true;
  std::vector<started_program> runs;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    std::string dir = "case" + std::to_string(i);
    ASSERT_EQ(mkdir(top.file(dir).c_str(), 0755), 0);
    top.write(dir + "/vxcfg.bin", config_bytes(0, 0, "0", "calls.dat", ""));
    top.write(dir + "/calls.dat", sorted_directory());
    runs.push_back(start_program(VXQTH_BINARY, {"1", "N0CALL", "qth", "W1XZ"}, top.file(dir), blocked));
  }
  std::string skipped;
  for (size_t i = 0; i < runs.size(); i++) {
    std::string where = wait_until_asleep(runs[i], "pipe_write");
    if (where.empty()) skipped = "nothing about a blocked pipe write";
    ASSERT_EQ(truncate(top.file("case" + std::to_string(i) + "/calls.dat").c_str(), (off_t)cases[i].keep), 0);
  }
  std::vector<program_result> results = collect_programs(runs);
  if (!skipped.empty())
    GTEST_SKIP() << "cannot tell that a run is blocked on its driver pipe (/proc/PID/wchan says " << skipped
                 << "), so the shrinking cannot be timed; not tested here (the recording double covers it)";

  for (size_t i = 0; i < results.size(); i++) {
    SCOPED_TRACE(cases[i].name);
    const program_result &r = results[i];
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.transmitted(), cases[i].port);
    EXPECT_EQ(mask_times(top.read("case" + std::to_string(i) + "/port1vx.log")),
              request_line("qth", "N0CALL", "1") + cases[i].log);
  }
}

// A host that hands over its driver pipe non-blocking and does not read at
// once: the program must wait for the pipe, not drop the answer.
TEST(HostileInput, NonBlockingDriverPipeThatIsFull) {
  ScratchDir dir(false);
  dir.write("vxcfg.bin", config_bytes(0, 0, "0", "calls.dat", ""));
  dir.write("calls.dat", sorted_directory());
  program_options slow;
  slow.fill_port_pipe = true;
  slow.port_nonblocking = true;
  std::vector<started_program> runs = {
      start_program(VXQTH_BINARY, {"1", "N0CALL", "qth", "KZ1XYZ"}, dir.path(), slow)};
  // Asleep: either waiting for the pipe, or past its answer in the final wait.
  std::string where = wait_until_asleep(runs[0]);
  program_result r = collect_programs(runs)[0];
  if (where.empty()) GTEST_SKIP() << "cannot tell when the run sleeps (/proc/PID/wchan); not tested here";
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.transmitted(), "\r" + listing("KZ1XYZ") + credit) << "slept in " << where;
  // Every read still got its port calls.
  std::string calls = r.record_text();
  EXPECT_NE(calls.find("pre 0000\npost 0000\n"), std::string::npos) << calls;
}

}  // namespace
