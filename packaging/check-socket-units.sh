#!/usr/bin/env bash
# Checks the socket units vxqth.socket and vxqth@.service, and LinBPQ's
# vxqth-linbpq.socket and vxqth-linbpq@.service:
#   check-socket-units.sh SERVICE_DIR XINETD_SERVICE DEFAULTS VXHOST VXQTH SCRATCH
# systemd-analyze verify accepts them (with this build's binaries in place
# of /usr/bin's); each socket listens on loopback only, on its xinetd
# service's port, one service for each connection, with as many at a time
# as the xinetd service allows, more than vxhost's slots (VXQTH_SLOTS in
# DEFAULTS, --slots on the xinetd lines) so that a user past the slots is
# told; each service runs vxhost --session as vxqth with the settings of
# /etc/default/vxqth, locked down as the refresh service is, LinBPQ's with
# --until-bye. Exit 77 (skipped) without systemd-analyze.
set -euo pipefail
service_dir=$1 xinetd=$2 defaults=$3 vxhost=$4 vxqth=$5 scratch=$6
fail() { echo "check-socket-units: $*" >&2; exit 1; }
command -v systemd-analyze >/dev/null 2>&1 ||
  { echo "systemd-analyze is missing (Debian package systemd): not checked"; exit 77; }
units=(vxqth.socket vxqth@.service vxqth-linbpq.socket vxqth-linbpq@.service)
rm -rf "$scratch"
mkdir -p "$scratch"
for unit in "${units[@]}"; do
  cp "$service_dir/$unit" "$scratch/"
  sed -i "s|/usr/bin/vxhost|$vxhost|; s|/usr/bin/vxqth|$vxqth|" "$scratch/$unit"
done
status=0
(cd "$scratch" && systemd-analyze verify --man=no "${units[@]/#/$scratch/}") >"$scratch/verify" 2>&1 || status=$?
if [ "$status" -ne 0 ] || grep -q 'vxqth' "$scratch/verify"; then
  cat "$scratch/verify"
  fail "systemd-analyze verify finds fault with the units"
fi

setting() { sed -n "s/^$2=//p" "$1" | head -n 1; }
# The value of KEY in the xinetd service NAME.
xinetd_setting() {  # NAME KEY
  awk -v name="$1" -v key="$2" '
    $1 == "service" { inside = ($2 == name) }
    inside && $1 == key && $2 == "=" { $1 = ""; $2 = ""; sub(/^ +/, ""); print; exit }' "$xinetd"
}
slots=$(sed -n 's/^VXQTH_SLOTS=//p' "$defaults")
[ -n "$slots" ] || fail "$defaults sets no VXQTH_SLOTS"
shipped=$(grep -E '^VXQTH_(EOL|IDLE|SLOTS)=' "$defaults" | tr '\n' ' ' | sed 's/ $//')
refresh=$service_dir/vxqth-refresh.service
for name in vxqth vxqth-linbpq; do
  socket=$service_dir/$name.socket service=$service_dir/$name@.service
  listen=$(setting "$socket" ListenStream)
  case $listen in 127.0.0.1:*) ;; *) fail "$name.socket listens on $listen, not on loopback only" ;; esac
  [ "$(setting "$socket" Accept)" = yes ] || fail "$name.socket does not start a service for each connection"
  instances=$(xinetd_setting "$name" instances)
  [ "$(setting "$socket" MaxConnections)" = "$instances" ] ||
    fail "$name.socket's MaxConnections is not the xinetd service's $instances instances"
  [ "$instances" -gt "$slots" ] || fail "$name: $instances at a time leaves no room to tell users past $slots slots"
  args=$(xinetd_setting "$name" server_args)
  case " $args " in *" --slots $slots "*) ;; *) fail "the xinetd service $name does not take $slots slots: $args" ;; esac
  port=$(xinetd_setting "$name" port)
  [ "${listen##*:}" = "$port" ] || fail "$name.socket's port is not the xinetd service's $port"
  [ "$(setting "$service" User)" = vxqth ] || fail "$name@.service does not run as vxqth"
  [ "$(setting "$service" EnvironmentFile)" = -/etc/default/vxqth ] ||
    fail "$name@.service does not take the settings of /etc/default/vxqth"
  # Its own settings, for a file kept from before it held them, are the
  # file's as shipped.
  [ "$(setting "$service" Environment)" = "$shipped" ] ||
    fail "$name@.service's Environment= is not the shipped settings of $defaults: $shipped"
  exec_start=$(setting "$service" ExecStart)
  case " $exec_start " in *" --session "*) ;; *) fail "$name@.service does not run vxhost --session: $exec_start" ;; esac
  # The xinetd line and the service run the same session but for the
  # settings, which the service takes from the environment.
  [ "$(sed 's/ --eol crlf//; s/ --slots [0-9]*//' <<<"$args")" = "${exec_start#* }" ] ||
    fail "$name@.service runs '$exec_start', the xinetd service '$args'"
  [ "$(setting "$service" StandardInput)" = socket ] || fail "$name@.service: the connection is not its input"
  # Every lockdown line of the refresh service, but the folder it may write.
  sed -n '/^ProtectSystem=/,$p' "$refresh" | grep -v '^ReadWritePaths=' | grep -v '^#' | while read -r line; do
    grep -q -x -F "$line" "$service" || fail "$name@.service lacks the refresh's lockdown line $line"
  done
done
case " $(setting "$service_dir/vxqth-linbpq@.service" ExecStart) " in *" --until-bye "*) ;;
  *) fail "LinBPQ's service does not keep its user until they leave (--until-bye)" ;; esac
echo "socket units: verified, loopback, $instances at a time above $slots slots, the xinetd lines' sessions, locked down"
