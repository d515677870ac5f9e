#!/usr/bin/env bash
# The refresh when its build is killed between vxdir's two renames (the
# name index is put in place just before the directory), as the kernel's
# out-of-memory killer may: the old directory gets its own name index
# back, so the pair beside each other matches again and find by name goes
# on; the same when the refresh itself was killed with its build, at the
# next run. Where no hard link can be made, the failure says that find by
# name is off until the next build. Then a whole build mends everything.
#
#   check-refresh-killed-build.sh REFRESH VXDIR SERVER SCRATCH
#
# What a kill between the renames leaves is made by a vxdir in front of the
# real one: it builds with the real one beside the directory, renames the
# new index into place, leaves the new directory under a temporary name as
# vxdir names it, and kills itself (and the refresh, for the second case)
# with SIGKILL. Needs curl, unzip, flock and python3.
set -euo pipefail
# shellcheck source=uls-test-server.sh
. "$(dirname "$0")/uls-test-server.sh"

fail() {
  echo "FAIL: $*"
  exit 1
}
refresh_test_begin "$@"
www=$scratch/www
home=$scratch/home
mkdir -p "$home" "$www/complete" "$www/daily"
uls_server_start "$www"

real_vxdir=$(readlink -f "$vxdir")
rm "$scratch/bin/vxdir"
cat >"$scratch/bin/vxdir" <<EOF
#!/usr/bin/env bash
# How this run of vxdir ends: real, between (killed between the renames),
# whole (so is the refresh) or fail (a build that fails before writing).
mode=\$(cat "$scratch/vxdir-mode")
[ "\$1" = build-uls ] && [ "\$mode" != real ] || exec "$real_vxdir" "\$@"
[ "\$mode" != fail ] || exit 1
args=("\$@")
out=\${args[-1]}
args[-1]=\$out.building
"$real_vxdir" "\${args[@]}" >/dev/null || exit 1
mv -f "\$out.building.calls" "\$out.calls"
mv -f "\$out.building.names" "\$out.names"
mv -f "\$out.building" "\$out.tmpAbC123"
[ "\$mode" != whole ] || kill -KILL "\$PPID"
kill -KILL \$\$
EOF
chmod +x "$scratch/bin/vxdir"

refresh() {
  echo "$1" >"$scratch/vxdir-mode"
  status=0
  env PATH="$scratch/bin:$PATH" VXQTH_ULS_URL="http://127.0.0.1:$port" VXQTH_HOME="$home" \
    VXQTH_DIRECTORY="$home/calls.dat" VXQTH_DOWNLOADS="$home/uls" CANADA_URL='' VXQTH_RETRIES=0 VXQTH_RETRY_DELAY=0 \
    VXQTH_TIMEOUT=60 sh "$refresh_script" >"$scratch/out" 2>"$scratch/err" || status=$?
}
said() { cat "$scratch/out" "$scratch/err"; }
# What is beside the directory but its index and the downloads.
left_beside() { find "$home" -mindepth 1 -maxdepth 1 ! -name calls.dat ! -name calls.dat.names ! -name calls.dat.calls ! -name uls; }
identity() { stat -c '%i %s %Y' "$1"; }
# The directory and its index as they were before the build; the pair
# matching (vxdir check reads the index against the directory), and
# nothing of the build left beside them.
as_before() {
  [ "$(identity "$home/calls.dat")" = "$directory_before" ] || fail "$1: the directory changed"
  [ "$(identity "$home/calls.dat.names")" = "$index_before" ] || fail "$1: the directory's own index is not back"
  "$real_vxdir" check "$home/calls.dat" >"$scratch/check" || fail "$1: the pair does not match: $(cat "$scratch/check")"
  left=$(left_beside)
  [ -z "$left" ] || fail "$1: left beside the directory: $left"
}

# The first build, whole.
python3 "$server" archive "$www/complete/l_amat.zip" 1:W1AW:HIRAM 2:K1ABC:WEEKLY
touch -d '-3 days' "$www/complete/l_amat.zip"
for day in sun mon tue wed thu fri sat; do
  python3 "$server" archive "$www/daily/l_am_$day.zip" "9$day:N0$day:STALE"
  touch -d '-5 days' "$www/daily/l_am_$day.zip"
done
refresh real
[ "$status" -eq 0 ] || fail "first build: status $status: $(said)"
directory_before=$(identity "$home/calls.dat")
index_before=$(identity "$home/calls.dat.names")

# A new daily, and the build killed between its renames.
python3 "$server" archive "$www/daily/l_am_sun.zip" 3:N2QZ:SUNDAY
touch -d '-1 days' "$www/daily/l_am_sun.zip"
refresh between
[ "$status" -eq 1 ] || fail "killed between the renames: status $status: $(said)"
grep -q -x -F "vxqth-refresh: vxdir build-uls was ended by signal 9; $home/calls.dat is left as it was, and the next run builds again" "$scratch/err" ||
  fail "killed between the renames: $(said)"
as_before "killed between the renames"
echo "killed between the renames: the old pair in place, and said: $(tail -n 1 "$scratch/err")"

# The refresh killed with its build: the next run, whose build fails
# before it writes anything, finds the pair matching again.
refresh whole
[ "$status" -ne 0 ] || fail "the refresh killed: status 0"
refresh fail
[ "$status" -eq 1 ] || fail "after the refresh was killed: status $status: $(said)"
as_before "after the refresh was killed"
echo "the refresh killed with its build: the next run put the pair back"

# No hard link to keep the pair by: what find by name is left with is said.
printf '#!/bin/sh\nexit 1\n' >"$scratch/bin/ln"
chmod +x "$scratch/bin/ln"
refresh between
rm "$scratch/bin/ln"
[ "$status" -eq 1 ] || fail "no hard links: status $status: $(said)"
grep -q -x -F "vxqth-refresh: the build stopped after it put a new name index beside $home/calls.dat, and the old one could not be kept: find by name is off until the next build" \
  "$scratch/err" || fail "no hard links: not said: $(said)"
echo "no hard links: $(grep 'find by name is off' "$scratch/err")"

# A whole build mends it.
refresh real
[ "$status" -eq 0 ] || fail "a whole build: status $status: $(said)"
"$real_vxdir" check "$home/calls.dat" >"$scratch/check" || fail "a whole build: the pair does not match: $(cat "$scratch/check")"
"$real_vxdir" show "$home/calls.dat" N2QZ | grep -q 'SUNDAY - N2QZ' || fail "a whole build: Sunday's daily not applied"
left=$(left_beside)
[ -z "$left" ] || fail "a whole build: left beside the directory: $left"
echo "PASS"
