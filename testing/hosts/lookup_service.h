// vxhost --session as a node's command port on this machine, started the
// two ways the package ships: Debian's xinetd with a service of
// examples/hosts/xinetd-vxqth (as the wiring document shows it), and the
// socket units vxqth.socket and vxqth@.service (or LinBPQ's,
// vxqth-linbpq.socket and vxqth-linbpq@.service), whose service line runs
// under systemd-socket-activate --inetd --accept (one vxhost for each
// connection, the connection as its standard input and output, as a
// booted systemd runs it). What cannot be the same in a test is
// substituted, and nothing else:
//   /usr/bin/vxhost, /usr/bin/vxqth   the binaries of this build, copied
//                                     where the service user may run them
//   /var/lib/vxqth                    a scratch working folder
//   user = vxqth, User=vxqth          nobody (the test's own user when it
//                                     does not run as root)
//   disable = yes                     no, as the document says to edit it
//   /run/vxqth                        a scratch folder for the slots
//                                     (--slot-dir before --session)
// The socket units' service gets the session settings of
// debian/vxqth.default in its environment, as EnvironmentFile= gives them.
// The service runs in a network namespace of the test's own, on the
// documented port; everything it started is stopped by PID at the end.
#ifndef VX_TESTING_HOSTS_LOOKUP_SERVICE_H
#define VX_TESTING_HOSTS_LOOKUP_SERVICE_H

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "testing/hosts/host_session.h"
#include "testing/scratch_dir.h"

// The service lines of a file, as xinetd reads them: no comments, no
// blank lines, each line's words separated by one space.
std::string service_lines(const std::string &text);

// The value of the setting `key` in a service block replaced by `value`
// (the line removed when `value` is empty).
std::string with_setting(const std::string &block, const std::string &key, const std::string &value);

// The xinetd service `name` of vxhost-wiring.txt, and its port.
std::string documented_service(const std::string &name = "vxqth");
int documented_port(const std::string &name = "vxqth");

// The value of `key=` in a systemd unit file shipped in packaging/service/
// (the first such line); empty when there is none.
std::string unit_setting(const std::string &unit, const std::string &key);

// One request line by `caller` on port `port` and two result lines for
// each of `users` in the request log `log`, each line whole; of them or
// besides them, at most `strays` request lines of another function by the
// same caller, or of qth by another caller (a line the host typed for the
// user, answered as any line is, or taken as the call sign).
void expect_log_lines(const std::string &log, int users, const std::string &caller = "N0CALL", int port = 3,
                      int strays = 0);

// The session settings of debian/vxqth.default, as NAME=value.
std::vector<std::string> session_settings();

// The port vxqth.socket listens on; -1 when it names none.
int socket_unit_port();

enum service_kind { UNDER_XINETD, UNDER_SOCKET_UNITS };
// Which of the shipped services: a node's command port (vxqth), or LinBPQ's
// (vxqth-linbpq: vxhost --until-bye).
enum service_name { NODE_SERVICE, LINBPQ_SERVICE };
const char *service_kind_name(service_kind kind);

class LookupService {
 public:
  LookupService() : top_(false) {}
  ~LookupService();

  // Starts the service; `changes` are made to vxhost's arguments as well,
  // (from, to) in order, for a test that needs, say, a shorter --idle.
  void start(service_kind kind, const std::vector<std::pair<std::string, std::string>> &changes = {},
             service_name name = NODE_SERVICE);

  int port() const { return port_; }
  const ScratchDir &top() const { return top_; }

  // One request line by `caller` and two result lines for each of `users`,
  // each line whole, and at most `strays` requests of another function.
  void expect_logged(int users, const std::string &caller = "N0CALL", int strays = 0);

 private:
  void start_xinetd(const std::vector<std::pair<std::string, std::string>> &changes);
  void start_socket_units(const std::vector<std::pair<std::string, std::string>> &changes);
  OwnNetwork network_;
  ScratchDir top_;
  std::string name_;  // vxqth or vxqth-linbpq
  int port_ = -1;
  int log_port_ = -1;  // the port vxhost's line logs
  pid_t daemon_ = -1;
};

#endif
