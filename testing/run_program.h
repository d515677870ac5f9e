// Test support: runs a real binary in a directory with the port driver on
// a pipe at fd 3, and decodes what the driver received.
#ifndef VX_TESTING_RUN_PROGRAM_H
#define VX_TESTING_RUN_PROGRAM_H

#include <sys/types.h>

#include <string>
#include <vector>

struct port_record {
  unsigned ax;
  unsigned dx;
};

struct program_result {
  int status = -1;        // exit status, or -1 when a signal ended it
  int signal = 0;         // the signal that ended it, if any
  std::string port_raw;   // bytes the driver received on fd 3
  std::string out;        // standard output
  std::string err;        // standard error
  std::vector<port_record> records() const;
  // The characters transmitted (AH = 01h), whatever the port.
  std::string transmitted() const;
  // Every record as text: "tx 0001 'A'", "pre 0003", "post 0003", "ax=... dx=...".
  std::string record_text() const;
};

struct program_options {
  bool port_pipe = true;       // give the program a driver at fd 3
  bool close_port_early = false;  // the host hangs up before reading anything
  // The host leaves its pipe full when it starts the program, so the
  // program's first driver call blocks until the host reads (the filler
  // bytes are not part of port_raw).
  bool fill_port_pipe = false;
  bool port_nonblocking = false;  // fd 3 is handed over with O_NONBLOCK set
  std::string input;           // standard input
};

// The binary's path, its arguments (without the program name) and the
// working directory.
program_result run_program(const std::string &binary, const std::vector<std::string> &args,
                           const std::string &dir, const program_options &options = {});

// A run started and not yet collected.
struct started_program {
  pid_t pid = -1;
  int port = -1;        // the host's end of the driver pipe, or -1
  size_t filler = 0;    // bytes the host left in the pipe before the start
  std::string out_path, err_path, in_path;
};

started_program start_program(const std::string &binary, const std::vector<std::string> &args,
                              const std::string &dir, const program_options &options = {});

// Reads every driver pipe to its end, all of them at once, so no run waits
// for another to be read; then waits for each run. Results in order.
std::vector<program_result> collect_programs(std::vector<started_program> &runs);

// Waits until the run sleeps in the kernel in a function whose name holds
// `where` (any, when empty): blocked on its driver pipe, or in its final
// wait. Returns that name as /proc/PID/wchan gives it ("anon_pipe_write",
// "hrtimer_nanosleep"...), or "" when the run ended first, the system does
// not tell, or 30 seconds passed.
std::string wait_until_asleep(const started_program &run, const std::string &where = "");

// Many runs started together and collected together.
struct program_call {
  std::vector<std::string> args;
  std::string dir;
  program_options options;
};
std::vector<program_result> run_programs(const std::string &binary, const std::vector<program_call> &calls);

#endif
