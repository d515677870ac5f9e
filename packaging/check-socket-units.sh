#!/usr/bin/env bash
# Checks the socket units vxqth.socket and vxqth@.service:
#   check-socket-units.sh SERVICE_DIR XINETD_SERVICE VXHOST VXQTH SCRATCH
# systemd-analyze verify accepts them (with this build's binaries in place
# of /usr/bin's); the socket listens on loopback only, one service for
# each connection, with as many at a time as the xinetd service allows;
# the service runs vxhost --session as vxqth with a deadline, locked down
# as the refresh service is. Exit 77 (skipped) without systemd-analyze.
set -euo pipefail
service_dir=$1 xinetd=$2 vxhost=$3 vxqth=$4 scratch=$5
fail() { echo "check-socket-units: $*" >&2; exit 1; }
command -v systemd-analyze >/dev/null 2>&1 ||
  { echo "systemd-analyze is missing (Debian package systemd): not checked"; exit 77; }
socket=$service_dir/vxqth.socket service=$service_dir/vxqth@.service
rm -rf "$scratch"
mkdir -p "$scratch"
cp "$socket" "$service" "$scratch/"
sed -i "s|/usr/bin/vxhost|$vxhost|; s|/usr/bin/vxqth|$vxqth|" "$scratch/vxqth@.service"
status=0
systemd-analyze verify --man=no "$scratch/vxqth.socket" "$scratch/vxqth@.service" >"$scratch/verify" 2>&1 ||
  status=$?
# shellcheck disable=SC2015 # fails unless every check holds
[ "$status" -eq 0 ] && ! grep -q 'vxqth' "$scratch/verify" ||
  { cat "$scratch/verify"; fail "systemd-analyze verify finds fault with the units"; }

setting() { sed -n "s/^$2=//p" "$1" | head -n 1; }
listen=$(setting "$socket" ListenStream)
case $listen in 127.0.0.1:*) ;; *) fail "the socket listens on $listen, not on loopback only" ;; esac
[ "$(setting "$socket" Accept)" = yes ] || fail "the socket does not start a service for each connection"
instances=$(sed -n 's/^[[:space:]]*instances[[:space:]]*=[[:space:]]*//p' "$xinetd")
[ "$(setting "$socket" MaxConnections)" = "$instances" ] ||
  fail "MaxConnections is not the xinetd service's $instances instances"
port=$(sed -n 's/^[[:space:]]*port[[:space:]]*=[[:space:]]*//p' "$xinetd")
[ "${listen##*:}" = "$port" ] || fail "the socket's port is not the xinetd service's $port"
[ "$(setting "$service" User)" = vxqth ] || fail "the service does not run as vxqth"
exec_start=$(setting "$service" ExecStart)
case " $exec_start " in *" --session "*" --idle "*|*" --idle "*" --session "*) ;;
  *) fail "the service does not run vxhost --session with a deadline (--idle): $exec_start" ;; esac
[ "$(setting "$service" StandardInput)" = socket ] || fail "the connection is not the service's input"
# Every lockdown line of the refresh service, but the folder it may write.
refresh=$service_dir/vxqth-refresh.service
sed -n '/^ProtectSystem=/,$p' "$refresh" | grep -v '^ReadWritePaths=' | grep -v '^#' | while read -r line; do
  grep -q -x -F "$line" "$service" || fail "the service lacks the refresh's lockdown line $line"
done
echo "socket units: verified, loopback port $port, $instances at a time, locked down"
