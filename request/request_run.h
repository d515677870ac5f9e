// One request's state, from the command line to the exit status. The
// dispatch (run.cc) fills it and the functions it calls (qth.cc) take it:
// a header of its own lets both use it without including each other.
#ifndef VX_REQUEST_REQUEST_RUN_H
#define VX_REQUEST_REQUEST_RUN_H

#include "host/port_output.h"
#include "request/config.h"
#include "request/output_buffer.h"
#include "request/request_log.h"

class Platform;

// Filled once at the request's start and handed to every step that needs it.
struct request_run {
  Platform *platform;
  Config config;
  port_output port;  // the user's port, and whether answers echo locally
  request_log log;
  char output_buffer[OUTPUT_BUFFER_SIZE];
};

#endif
