#!/bin/sh
# The refresh on a small disk, as on a card: its working folder on a small
# tmpfs, the archives from a test server on a loopback port.
#
#   check-refresh-disk.sh REFRESH VXDIR SERVER
#     REFRESH is vxqth-refresh as built, VXDIR the vxdir it runs, SERVER
#     uls-test-server.py.
#
# A refresh with room leaves beside the directory only the archives (ISED's
# list among them) and its record of them, and says what it took and wrote
# at its peak. One that finds too little free for its build's peak, ISED's
# list counted, says so before the build, and the directory in use stays as
# it was; what an earlier build that was cut short left is removed. Needs root (the mount); exits 77 without it, or
# without curl, unzip, flock or python3. Unmounts what it mounted and stops
# the server it started, by PID.
set -u

if [ $# -ne 3 ]; then
  echo "usage: check-refresh-disk.sh REFRESH VXDIR SERVER" >&2
  exit 2
fi
refresh_script=$1
vxdir_binary=$2
server=$3
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: mounting a tmpfs needs root"
  exit 77
fi
for tool in curl unzip flock python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done

scratch=$(mktemp -d /tmp/vxqth-refresh-disk.XXXXXX)
home=$scratch/home
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; fi
  if mountpoint -q "$home" 2>/dev/null; then umount "$home"; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM
fail() {
  echo "FAIL: $*"
  exit 1
}

# A weekly of 3000 licences, so the directory takes some room, and seven
# dailies older than it but Sunday's, which changes one licence.
www=$scratch/www
mkdir -p "$www/complete" "$www/daily" "$scratch/bin" "$home"
licences=$(awk 'BEGIN { for (i = 0; i < 3000; i++)
  printf "%d:K%dA%c%c:NAME%d ", 1000 + i, i % 10, 65 + int(i / 10) % 26, 65 + int(i / 260) % 26, i }')
# shellcheck disable=SC2086 # one word a licence
python3 "$server" archive "$www/complete/l_amat.zip" $licences || fail "cannot write the weekly"
touch -d '-3 days' "$www/complete/l_amat.zip"
for day in sun mon tue wed thu fri sat; do
  python3 "$server" archive "$www/daily/l_am_$day.zip" "9$day:N2QZ:STALE"
  touch -d '-5 days' "$www/daily/l_am_$day.zip"
done
python3 "$server" archive "$www/daily/l_am_sun.zip" 1000:K0AA:SUNDAY
touch -d '-1 days' "$www/daily/l_am_sun.zip"
# ISED's list, of 8000 people: its records outweigh the weekly's.
mkdir -p "$www/datafiles"
people=$(awk 'BEGIN { for (i = 0; i < 8000; i++)
  printf "VE%d%c%c%c:ANN:NAME%d ", i % 10, 65 + i % 26, 65 + int(i / 26) % 26, 65 + int(i / 676) % 26, i }')
# shellcheck disable=SC2086 # one word a person
python3 "$server" canada "$www/datafiles/amateur_delim.zip" $people || fail "cannot write ISED's list"
python3 "$server" serve "$www" "$scratch/port" "$scratch/requests" &
server_pid=$!
for _ in $(seq 300); do [ -s "$scratch/port" ] && break; sleep 0.1; done
[ -s "$scratch/port" ] || fail "the test server did not start"
port=$(cat "$scratch/port")
ln -s "$vxdir_binary" "$scratch/bin/vxdir"

mount -t tmpfs -o size=8m,mode=0755 tmpfs "$home" || fail "cannot mount a tmpfs on $home"
refresh() {
  status=0
  PATH="$scratch/bin:$PATH" VXQTH_HOME="$home" VXQTH_ULS_URL="http://127.0.0.1:$port" \
    CANADA_URL="http://127.0.0.1:$port/datafiles/amateur_delim.zip" VXQTH_RETRIES=0 \
    VXQTH_RETRY_DELAY=1 sh "$refresh_script" >"$scratch/out" 2>"$scratch/err" || status=$?
}
listing() { (cd "$home" && find . -mindepth 1 | sort | tr '\n' ' '); }

# ------------------------------------------------------------ with room
refresh
[ "$status" -eq 0 ] || fail "with room: status $status: $(cat "$scratch/err")"
grep -q 'at its peak the refresh took [0-9]* MB of disk (archives [0-9]* MB, directory in use 0 MB, new directory [0-9]* MB, sorting [0-9]* MB); it wrote ' "$scratch/out" ||
  fail "with room: no peak and bytes written in the summary: $(cat "$scratch/out")"
kept="./calls.dat ./calls.dat.calls ./calls.dat.names ./uls ./uls/.lock ./uls/amateur_delim.good.zip ./uls/amateur_delim.zip ./uls/built-from ./uls/l_am_fri.zip ./uls/l_am_mon.zip ./uls/l_am_sat.zip ./uls/l_am_sun.zip ./uls/l_am_thu.zip ./uls/l_am_tue.zip ./uls/l_am_wed.zip ./uls/l_amat.zip "
[ "$(listing)" = "$kept" ] || fail "with room: left beside the directory: $(listing)"
"$vxdir_binary" show "$home/calls.dat" VE0AAA | grep -q 'NAME0 - VE0AAA' || fail "with room: ISED's list not built in"
echo "with room: $(grep 'at its peak' "$scratch/out")"

# ------------------------------------------------------------ too little
# A new daily, a build cut short before (its output left behind), and a
# disk filled but for less than the build needs.
python3 "$server" archive "$www/daily/l_am_mon.zip" 1001:K1AA:MONDAY
before=$(stat -c '%i %s %Y' "$home/calls.dat")
: >"$home/calls.dat.tmpAbC123"
: >"$home/calls.dat.names.tmpDeF456"
: >"$home/calls.dat.calls.tmpGhI789"
free=$(stat -f -c '%a %S' "$home" | awk '{ printf "%.0f", $1 * $2 }')
head -c $((free - 256 * 1024)) /dev/zero >"$home/ballast" 2>/dev/null
refresh
[ "$status" -eq 1 ] || fail "too little: status $status"
# Up to a record for each licence row of the weekly and the two dailies
# newer than it, and for each line of ISED's list (its header too).
up_to=$((((3000 + 2 + 8001) * 129 + 999999) / 1000000))
rows=$((3000 + 2 + 8001))
index_up_to=$(((rows * 35 + rows * 10 + 6 * ((rows + 408) / 409) + 999999) / 1000000))
grep -q "^vxqth-refresh: $home has [0-9]* MB free, and the build needs [0-9]* MB at its peak (a new directory of up to $up_to MB, its indexes of up to $index_up_to MB and their sorting): $home/calls.dat is left as it was\$" "$scratch/err" ||
  fail "too little: not said, or not for $up_to MB of records: $(cat "$scratch/err")"
[ "$(stat -c '%i %s %Y' "$home/calls.dat")" = "$before" ] || fail "too little: the directory changed"
[ ! -e "$home/calls.dat.tmpAbC123" ] || fail "too little: what the earlier build left is still there"
[ ! -e "$home/calls.dat.names.tmpDeF456" ] || fail "too little: the earlier build's index is still there"
[ ! -e "$home/calls.dat.calls.tmpGhI789" ] || fail "too little: the earlier build's call index is still there"
"$vxdir_binary" show "$home/calls.dat" K0AA | grep -q SUNDAY || fail "too little: the directory in use lost a record"
echo "too little: $(cat "$scratch/err")"

# ------------------------------------------------------------ room again
# The directory in use is counted with its name index.
rm -f "$home/ballast"
in_use=$(($(stat -c %s "$home/calls.dat") + $(stat -c %s "$home/calls.dat.names")))
refresh
[ "$status" -eq 0 ] || fail "room again: status $status: $(cat "$scratch/err")"
grep -q "at its peak the refresh took [0-9]* MB of disk (archives [0-9]* MB, directory in use $(((in_use + 999999) / 1000000)) MB," "$scratch/out" ||
  fail "room again: the directory in use and its index, $in_use bytes, not counted: $(grep 'at its peak' "$scratch/out")"
"$vxdir_binary" show "$home/calls.dat" K1AA | grep -q MONDAY || fail "room again: Monday's daily not applied"
echo "room again: rebuilt"
echo "PASS"
