# shellcheck shell=bash disable=SC2034,SC2154 # the caller gives server, scratch and fail, and uses what is set
# Sourced by the refresh's tests (bash): starts uls-test-server.py, given
# as $server, serving the folder $1 in the background, with --cut $2 when
# given. Sets server_pid, for the caller to stop, and port; each request is
# a line of $scratch/requests.
uls_server_start() {
  python3 "$server" serve "$1" "$scratch/port" "$scratch/requests" ${2:+--cut "$2"} &
  server_pid=$!
  for _ in $(seq 300); do [ -s "$scratch/port" ] && break; sleep 0.1; done
  [ -s "$scratch/port" ] || fail "the test server did not start"
  port=$(cat "$scratch/port")
}

# The start of a refresh test run from the build (check-refresh-*.sh
# REFRESH VXDIR SERVER SCRATCH): sets refresh_script, vxdir, server and
# scratch from them, checks for the tools the refresh and the server use,
# empties scratch but for bin/vxdir, and stops the server on exit.
refresh_test_begin() {
  refresh_script=$1
  vxdir=$2
  server=$3
  scratch=$4
  for tool in curl unzip flock python3; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing: install the Debian packages curl, unzip, util-linux, python3"
  done
  server_pid=""
  trap 'if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi' EXIT
  rm -rf "$scratch"
  mkdir -p "$scratch/bin"
  ln -s "$(readlink -f "$vxdir")" "$scratch/bin/vxdir"
}
