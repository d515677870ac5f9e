/*
 * Starts vxhost for the tests and builds the lookup folder and the exact texts its answers and
 * logs are compared with.
 */
#include "tools/vxhost/vxhost_e2e.h"

#include "testing/config_file.h"
#include "testing/records.h"

started_program start_vxhost(const std::vector<std::string> &args, const std::string &dir, program_options o) {
  // Set on the by-value copy, so these two override the caller's choice while its other options
  // pass through.
  o.port_pipe = false;
  o.program_name = "vxhost";
  return start_program(VXHOST_BINARY, args, dir, o);
}

program_result run_vxhost(const std::vector<std::string> &args, const std::string &dir, const program_options &o) {
  started_program h = start_vxhost(args, dir, o);
  return collect_program(h);
}

std::string listing(const std::string &call) {
  return "JOHN Q. PUBLIC JR - " + call + " A (NE) 3/15/45\r12 ELM ST\rSPRINGFIELD, MA 01101\r";
}

std::string with_eol(std::string text, const std::string &eol) {
  std::string out;
  // With eol "\r\n", "a\rb" becomes "a\r\nb"; line feeds already in the text stay.
  for (char c : text) out += c == '\r' ? eol : std::string(1, c);
  return out;
}

std::string request_line(const std::string &function, const std::string &user, const std::string &port) {
  // Matches a log only after mask_times has put @TIME@ in it.
  return function + " request by " + user + " on port " + port + " on @TIME@\n";
}

void set_up(const ScratchDir &dir) {
  std::string calls;
  // Tests count on W1XZ being absent here, to get "not found".
  for (const char *call : {"K1ABC", "KZ1XYZ", "N2QZ"}) calls += record_for_call(call);
  dir.write("calls.dat", calls);
  dir.write("vxcfg.bin", config_bytes(0, 0, "", dir.file("calls.dat"), dir.path() + "/"));
}
