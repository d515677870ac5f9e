#include "directory/qth.h"

#include "request/request_log.h"

int run_qth(int argc, char **argv) {
  (void)argc;
  (void)argv;
  log_close();
  return 1;
}
