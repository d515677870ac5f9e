#!/usr/bin/env bash
# The refresh with a BBS's white pages (WHITE_PAGES) beside the FCC's
# archives: a file that is missing, unreadable or that vxdir refuses is
# left out, the FCC's calls built alone, with status 3 and a message
# naming it; a WP file that changed rebuilds, one that did not does not;
# an empty WHITE_PAGES leaves them out. Runs the refresh as built, in a
# scratch working folder, against uls-test-server.py on a loopback port,
# which it stops by its PID.
#
#   check-refresh-white-pages.sh REFRESH VXDIR SERVER SCRATCH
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
www=$scratch/www
home=$scratch/home
wp=$scratch/bbs/WP.cfg
mkdir -p "$home" "$www/complete" "$www/daily" "$scratch/bbs"
python3 "$server" archive "$www/complete/l_amat.zip" 1:W1AW:HIRAM
touch -d '-3 days' "$www/complete/l_amat.zip"
for day in sun mon tue wed thu fri sat; do
  python3 "$server" archive "$www/daily/l_am_$day.zip" "9$day:N2QZ:STALE"
  touch -d '-5 days' "$www/daily/l_am_$day.zip"
done
uls_server_start "$www"

refresh() {  # [WHITE_PAGES]
  : >"$scratch/requests"
  status=0
  env PATH="$scratch/bin:$PATH" VXQTH_ULS_URL="http://127.0.0.1:$port" CANADA_URL="" WHITE_PAGES="${1-$wp}" \
    VXQTH_HOME="$home" VXQTH_DIRECTORY="$home/calls.dat" VXQTH_DOWNLOADS="$home/uls" VXQTH_RETRIES=1 \
    VXQTH_RETRY_DELAY=0 VXQTH_TIMEOUT=60 sh "$refresh_script" >"$scratch/out" 2>"$scratch/err" || status=$?
}
said() { cat "$scratch/out" "$scratch/err"; }
ended() {  # STATUS LINE...
  local want=$1 line
  shift
  [ "$status" -eq "$want" ] || fail "$step: status $status, $(said)"
  for line in "$@"; do
    said | grep -q -x -F "vxqth-refresh: $line" || fail "$step: not said: '$line', but: $(said)"
  done
}
listed() {  # CALL TEXT: whether the answer for CALL holds TEXT
  local answer
  answer=$("$vxdir" show "$home/calls.dat" "$1" | tr '\r' '\n') || true
  [[ $answer == *"$2"* ]]
}
# WP.cfg as LinBPQ's mail server writes it: R0, then one entry.
write_wp() {  # CALL NAME QTH
  cat >"$wp" <<CFG
R0 :
{
  c = "";
  n = "";
  T = 0;
  h = "";
  z = "";
  q = "";
  m = 0L;
  ls = 0L;
};
R1 :
{
  c = "$1";
  n = "$2";
  T = 85;
  h = "GB7XYZ.#23.GBR.EURO";
  sh = "";
  z = "SW1A1AA";
  sz = "";
  q = "$3";
  sq = "";
  m = 1797768000L;
  ls = 1797768000L;
};
CFG
}
lacking() { echo "$1, but without $wp (see above), so its changes may be missing: the next run asks for it again"; }
with_wp="rebuilt $home/calls.dat from 1 archives and the white pages of $wp"
[ ! -e "$home/uls/white-pages.copy" ] || fail "a copy left before the start"

step="missing"
refresh
ended 3 "WHITE_PAGES names $wp, which $(id -un) cannot read: the directory is built without the white pages" \
  "$(lacking "rebuilt $home/calls.dat from 1 archives")"
listed W1AW 'HIRAM - W1AW' || fail "$step: the US directory was not built"

step="the white pages come"
write_wp G4ABC Fred London
refresh
ended 0 "$with_wp"
listed G4ABC 'Fred - G4ABC white pages 12/20/2026' || fail "$step: G4ABC is not listed"
listed W1AW 'HIRAM - W1AW' || fail "$step: W1AW is not listed"
[ ! -e "$home/uls/white-pages.copy" ] || fail "$step: the copy is left behind"

step="nothing new"
refresh
ended 0 "nothing new; $home/calls.dat is current"

step="changed"
write_wp G4ABC Freddie Leeds
touch -d '+1 minute' "$wp"
refresh
ended 0 "$with_wp"
listed G4ABC 'Freddie - G4ABC' || fail "$step: the change is not listed"

step="refused"
printf 'this is no WP.cfg\n' >"$wp"
refresh
ended 3 "vxdir build-uls refused the white pages $wp (see above): the directory is built without them" \
  "$(lacking "rebuilt $home/calls.dat from 1 archives")"
said | grep -q "$home/uls/white-pages.copy: line 1: syntax error" || fail "$step: vxdir's reason not shown: $(said)"
! listed G4ABC Freddie || fail "$step: the white pages are still listed"
listed W1AW 'HIRAM - W1AW' || fail "$step: W1AW is not listed"

if [ "$(id -u)" -ne 0 ]; then
  step="unreadable"
  write_wp G4ABC Fred London
  chmod 000 "$wp"
  refresh
  chmod 644 "$wp"
  ended 3 "WHITE_PAGES names $wp, which $(id -un) cannot read: the directory is built without the white pages"
fi

step="back"
write_wp G4ABC Fred London
refresh
ended 0 "$with_wp"
step="turned off"
refresh ""
ended 0 "rebuilt $home/calls.dat from 1 archives"
! listed G4ABC Fred || fail "$step: the white pages are listed"
echo "the refresh lists the white pages beside the FCC's calls and builds on without a file it cannot take"
