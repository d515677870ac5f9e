#!/usr/bin/env bash
# The refresh against a mirror that lacks dailies, or serves one damaged:
# it builds from the weekly and the dailies it got, names each one it could
# not get and why, ends with status 3 with the directory updated and says
# so, and the next run asks for the missing ones again; an upgraded vxdir
# rebuilds from the same sources. Runs the refresh
# as built, in a scratch working folder, against uls-test-server.py on a
# loopback port, which it stops by its PID.
#
#   check-refresh-missing-daily.sh REFRESH VXDIR SERVER SCRATCH
#
# Needs curl, unzip, flock and python3.
set -euo pipefail
# shellcheck source=uls-test-server.sh
. "$(dirname "$0")/uls-test-server.sh"

fail() {
  echo "FAIL: $*"
  exit 1
}
refresh_test_begin "$@"
mkdir -p "$scratch/home" "$scratch/www/complete" "$scratch/www/daily"
www=$scratch/www
home=$scratch/home
archive() { python3 "$server" archive "$@"; }

uls_server_start "$www"

# Every setting from here, none from /etc/default/vxqth.
refresh() {
  : >"$scratch/requests"
  status=0
  env PATH="$scratch/bin:$PATH" VXQTH_ULS_URL="http://127.0.0.1:$port" VXQTH_HOME="$home" \
    VXQTH_DIRECTORY="$home/calls.dat" VXQTH_DOWNLOADS="$home/uls" CANADA_URL='' VXQTH_RETRIES=1 VXQTH_RETRY_DELAY=0 \
    VXQTH_TIMEOUT=60 sh "$refresh_script" >"$scratch/out" 2>"$scratch/err" || status=$?
}
show() { "$vxdir" show "$home/calls.dat" "$@" | tr '\r' '\n'; }
said() { cat "$scratch/out" "$scratch/err"; }
no_parts_left() {
  [ -z "$(find "$home/uls" -name '*.part' -o -name '.*-error')" ] || fail "$1: left $(ls -A "$home/uls")"
}

# No weekly: nothing to build on.
refresh
[ "$status" -eq 1 ] || fail "no weekly: status $status, $(said)"
grep -q -F "cannot download http://127.0.0.1:$port/complete/l_amat.zip: curl: (22) The requested URL returned error: 404" \
  "$scratch/err" || fail "no weekly: $(said)"
[ ! -e "$home/calls.dat" ] || fail "no weekly: a directory was made"

# A mirror of the weekly alone: built from it, each daily named.
archive "$www/complete/l_amat.zip" 1:W1AW:HIRAM 2:K1ABC:WEEKLY
touch -d '-3 days' "$www/complete/l_amat.zip"
refresh
[ "$status" -eq 3 ] || fail "weekly alone: status $status, $(said)"
for day in sun mon tue wed thu fri sat; do
  grep -q -x -F "vxqth-refresh: cannot download http://127.0.0.1:$port/daily/l_am_$day.zip: curl: (22) The requested URL returned error: 404" \
    "$scratch/err" || fail "weekly alone: $day not named with its reason: $(said)"
done
grep -q -x -F "vxqth-refresh: rebuilt $home/calls.dat from 1 archives, but without daily/l_am_sun.zip daily/l_am_mon.zip daily/l_am_tue.zip daily/l_am_wed.zip daily/l_am_thu.zip daily/l_am_fri.zip daily/l_am_sat.zip (see above), so their changes may be missing: the next run asks for them again" \
  "$scratch/err" || fail "weekly alone: the last line does not say what was built and what is missing: $(said)"
show W1AW | grep -q 'HIRAM - W1AW' || fail "weekly alone: not built from it: $(show W1AW)"
no_parts_left "weekly alone"

# Two dailies come, one of them damaged: the good one is applied, the
# damaged one named with unzip's whole reason.
archive "$www/daily/l_am_sun.zip" 2:K1ABC:SUNDAY
touch -d '-1 days' "$www/daily/l_am_sun.zip"
echo 'no archive at all' >"$www/daily/l_am_mon.zip"
refresh
[ "$status" -eq 3 ] || fail "a daily damaged: status $status, $(said)"
grep -q '^GET /daily/l_am_sun.zip 200 ' "$scratch/requests" || fail "a daily damaged: Sunday's not fetched: $(cat "$scratch/requests")"
grep -q -x -F "vxqth-refresh: http://127.0.0.1:$port/daily/l_am_mon.zip is not a whole zip archive: End-of-central-directory signature not found. Either this file is not a zipfile, or it constitutes one disk of a multi-part archive. In the latter case the central directory and zipfile comment will be found on the last disk(s) of this archive." \
  "$scratch/err" || fail "a daily damaged: the reason is not whole: $(said)"
grep -q -F "rebuilt $home/calls.dat from 2 archives, but without daily/l_am_mon.zip daily/l_am_tue.zip " "$scratch/err" ||
  fail "a daily damaged: $(said)"
show K1ABC | grep -q 'SUNDAY - K1ABC' || fail "a daily damaged: Sunday's not applied: $(show K1ABC)"
[ ! -e "$home/uls/l_am_mon.zip" ] || fail "a daily damaged: it was kept"
no_parts_left "a daily damaged"

# Nothing new: no rebuild, but the missing ones are asked for again, and
# the run still fails.
built=$(stat -c '%i %Y' "$home/calls.dat")
refresh
[ "$status" -eq 3 ] || fail "nothing new: status $status, $(said)"
grep -q -F "nothing new; $home/calls.dat is as the last build made it, but without daily/l_am_mon.zip daily/l_am_tue.zip " \
  "$scratch/err" || fail "nothing new: $(said)"
for day in mon tue wed thu fri sat; do
  grep -q "^GET /daily/l_am_$day.zip " "$scratch/requests" || fail "nothing new: $day not asked for again: $(cat "$scratch/requests")"
done
grep -q '^GET /daily/l_am_sun.zip 304 range=- since=yes' "$scratch/requests" ||
  fail "nothing new: Sunday's not asked for conditionally: $(cat "$scratch/requests")"
[ "$(stat -c '%i %Y' "$home/calls.dat")" = "$built" ] || fail "nothing new: rebuilt"

# The mirror whole again: Monday's is applied and the run is a success.
for day in tue wed thu fri sat; do
  archive "$www/daily/l_am_$day.zip" "9$day:N2QZ:STALE"
  touch -d '-5 days' "$www/daily/l_am_$day.zip"
done
archive "$www/daily/l_am_mon.zip" 3:KZ1XYZ:MONDAY
refresh
[ "$status" -eq 0 ] || fail "mirror whole: status $status, $(said)"
[ ! -s "$scratch/err" ] || fail "mirror whole: $(said)"
grep -q -x -F "vxqth-refresh: rebuilt $home/calls.dat from 3 archives" "$scratch/out" || fail "mirror whole: $(said)"
show KZ1XYZ | grep -q 'MONDAY - KZ1XYZ' || fail "mirror whole: Monday's not applied: $(show KZ1XYZ)"
show K1ABC | grep -q 'SUNDAY - K1ABC' || fail "mirror whole: Sunday's lost: $(show K1ABC)"

# The same sources after an upgrade of vxdir: the new one rebuilds, so
# that its name index replaces one of an earlier layout.
built=$(stat -c '%i %Y' "$home/calls.dat")
sed -i '1s/.*/vxdir 0.9/' "$home/uls/built-from"
refresh
[ "$status" -eq 0 ] || fail "a new vxdir: status $status, $(said)"
grep -q -x -F "vxqth-refresh: rebuilt $home/calls.dat from 3 archives" "$scratch/out" || fail "a new vxdir: $(said)"
[ "$(stat -c '%i %Y' "$home/calls.dat")" != "$built" ] || fail "a new vxdir: not rebuilt"
[ "$(head -n 1 "$home/uls/built-from")" = "$("$vxdir" --version)" ] ||
  fail "a new vxdir: built-from does not name it: $(head -n 1 "$home/uls/built-from")"

# A daily that went missing from the mirror after a run got it: its copy
# stays in use, and the run says it could not be had.
rm "$www/daily/l_am_sun.zip"
refresh
[ "$status" -eq 3 ] || fail "a daily gone: status $status, $(said)"
grep -q -x -F "vxqth-refresh: nothing new; $home/calls.dat is as the last build made it, but without daily/l_am_sun.zip (see above), so its changes may be missing: the next run asks for it again" \
  "$scratch/err" || fail "a daily gone: $(said)"
show K1ABC | grep -q 'SUNDAY - K1ABC' || fail "a daily gone: its kept copy was dropped: $(show K1ABC)"
echo "the refresh builds without the dailies it cannot get, names them, fails, and asks again"
