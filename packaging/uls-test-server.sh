# shellcheck shell=bash disable=SC2034,SC2154 # the caller gives server and scratch, and uses what is set
# Sourced by the refresh's tests (bash): starts uls-test-server.py, given
# as $server, serving the folder $1 in the background, with --cut $2 when
# given. Sets server_pid, for the caller to stop, and port; each request is
# a line of $scratch/requests.
uls_server_start() {
  python3 "$server" serve "$1" "$scratch/port" "$scratch/requests" ${2:+--cut "$2"} &
  server_pid=$!
  for _ in $(seq 50); do [ -s "$scratch/port" ] && break; sleep 0.1; done
  [ -s "$scratch/port" ] || fail "the test server did not start"
  port=$(cat "$scratch/port")
}
