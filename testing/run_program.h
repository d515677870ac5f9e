// Test support: runs a real binary in a directory with the port driver on
// a pipe at fd 3, and decodes what the driver received.
#ifndef VX_TESTING_RUN_PROGRAM_H
#define VX_TESTING_RUN_PROGRAM_H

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
  std::string input;           // standard input
};

// The binary's path, its arguments (without the program name) and the
// working directory.
program_result run_program(const std::string &binary, const std::vector<std::string> &args,
                           const std::string &dir, const program_options &options = {});

#endif
