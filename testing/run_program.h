// Test support: runs a real binary as a host would start it (the port
// driver on a pipe at fd 3, standard input, output and error on pipes of
// the test's, a working directory, the environment and signal dispositions
// a host leaves), and decodes what the driver received.
#ifndef VX_TESTING_RUN_PROGRAM_H
#define VX_TESTING_RUN_PROGRAM_H

#include <sys/types.h>

#include <functional>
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
  // Seconds from the start until nobody held standard output (error)
  // open any more, and until the run had ended.
  double out_closed = 0;
  double err_closed = 0;
  double exited = 0;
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
  std::string input;           // standard input (written at the start: beyond a pipe's 64 KiB, only
                               // for a program that reads it before it writes much)
  bool keep_input_open = false;   // the host keeps its end of standard input open until the run ends
  bool err_on_out = false;     // standard error is the standard output pipe too
  int host_fd = -1;            // handed over as fd 9 without close-on-exec, as URONode hands its pipes
  bool ignore_sigchld = false;
  bool ignore_sigpipe = false;
  bool block_signals = false;  // SIGCHLD and SIGPIPE blocked
  bool empty_environment = false;
  bool new_session = false;    // the program leads a session of its own, as a daemon does
  // Standard output and error appended to this file instead of a pipe, and
  // standard input read from that one: for daemons that outlive a read.
  std::string output_file;
  std::string input_file;
  std::string program_name;    // argv[0]; the binary's path when empty
  // Run in the child just before the program replaces it (after its
  // descriptors are set); it may end the child with a status of its own.
  std::function<void()> before_exec;
};

// The binary's path, its arguments (without the program name) and the
// working directory ("" for the test's own).
program_result run_program(const std::string &binary, const std::vector<std::string> &args,
                           const std::string &dir, const program_options &options = {});

// A run started and not yet collected.
struct started_program {
  pid_t pid = -1;
  int port = -1;        // the host's end of the driver pipe, or -1
  int in = -1;          // the host's end of standard input while it is kept open, or -1
  int out = -1, err = -1;  // the host's ends of standard output and error, or -1
  size_t filler = 0;    // bytes the host left in the pipe before the start
  double start = 0;     // when it was started, on the monotonic clock
};

started_program start_program(const std::string &binary, const std::vector<std::string> &args,
                              const std::string &dir, const program_options &options = {});

// Reads every run's pipes to their ends, all of them at once, so no run
// waits for another to be read; then waits for each run. Results in order.
// A pipe that stays silent for 30 seconds once its run has ended (a process
// the run left behind holds it) is taken as closed then; while the run
// goes on, its pipes are read however long they stay silent.
std::vector<program_result> collect_programs(std::vector<started_program> &runs);
program_result collect_program(started_program &run);

// Whether the run has not ended yet (it is not collected by the asking).
bool program_running(const started_program &run);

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

// Seconds on the monotonic clock.
double now_seconds();

#endif
