/*
 * Runs one request between the platform's start and flush, returning the request's status.
 */
#include "host/linux_platform.h"
#include "request/run.h"

static LinuxPlatform linux_platform;

int main(int argc, char **argv) {
  linux_platform.start();
  int status = run_request(&linux_platform, argc, argv);
  linux_platform.flush();
  return status;
}
