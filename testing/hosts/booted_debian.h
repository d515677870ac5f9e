// A Debian 13 system booted with its own systemd, in a container of the
// test's own (systemd-nspawn --boot on a chroot kept in the chroot cache,
// made once by booted-chroot.sh), with a private network and a volatile
// root: nothing it does stays in the chroot. The test's folder is bound
// read-only at /vxqth-test. The container is powered off, by the PID of
// its systemd-nspawn, when the object goes.
#ifndef VX_TESTING_HOSTS_BOOTED_DEBIAN_H
#define VX_TESTING_HOSTS_BOOTED_DEBIAN_H

#include <sys/types.h>

#include <string>

#include "testing/scratch_dir.h"

class BootedDebian {
 public:
  ~BootedDebian();
  // Boots the system and waits until its systemd is up. The test fails,
  // saying why, when it cannot boot here.
  void boot(const ScratchDir &top);
  // Runs `command` with /bin/sh inside; its status, and its output and
  // errors in `out`.
  int run(const std::string &command, std::string *out);
  // A path inside, seen from the test.
  std::string path(const std::string &inside) const;
  // The container's network, for the calling thread while the object lives.
  class Network {
   public:
    explicit Network(const BootedDebian &system);
    ~Network();
    bool ok() const { return ok_; }

   private:
    int before_ = -1;
    bool ok_ = false;
  };

 private:
  pid_t nspawn_ = -1;
  pid_t leader_ = -1;  // the container's systemd
  std::string log_;
};

#endif
