#include "host/linux_platform.h"
#include "request/run.h"

static LinuxPlatform linux_platform;

int main(int argc, char **argv) {
  linux_platform.start();
  platform = &linux_platform;
  int status = run_request(argc, argv);
  linux_platform.flush();
  return status;
}
