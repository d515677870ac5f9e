#!/usr/bin/env bash
# The refresh with ISED's list beside the FCC's archives: fetched only
# when the server has a newer one, a change of it alone rebuilds, a cut or
# wrong zip never replaces the kept copy, and a list that cannot be had or
# that the build refuses (its header, most rows unreadable, no rows, or
# shrunk to a small share) leaves the last good copy in use, or without
# one the FCC's calls are built alone; either ends with status 3 and a
# message naming the copy used. A build ended by a signal is no refusal:
# the list is tried again. An empty CANADA_URL leaves Canada out. Runs the refresh as built, in a scratch
# working folder, against uls-test-server.py on a loopback port, which it
# stops by its PID.
#
#   check-refresh-canada.sh REFRESH VXDIR SERVER SCRATCH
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
mkdir -p "$home" "$www/complete" "$www/daily" "$www/datafiles"
archive() { python3 "$server" archive "$@"; }
canada() { python3 "$server" canada "$@"; }
ised=$www/datafiles/amateur_delim.zip
kept=$home/uls/amateur_delim.zip

# A whole FCC mirror, its dailies older than the weekly but Sunday's, so
# that only ISED's list can make a run end with status 3.
archive "$www/complete/l_amat.zip" 1:W1AW:HIRAM
touch -d '-3 days' "$www/complete/l_amat.zip"
for day in sun mon tue wed thu fri sat; do
  archive "$www/daily/l_am_$day.zip" "9$day:N2QZ:STALE"
  touch -d '-5 days' "$www/daily/l_am_$day.zip"
done
uls_server_start "$www"

canada_url=http://127.0.0.1:$port/datafiles/amateur_delim.zip
refresh() {
  : >"$scratch/requests"
  status=0
  env PATH="$scratch/bin:$PATH" VXQTH_ULS_URL="http://127.0.0.1:$port" CANADA_URL="${1-$canada_url}" \
    VXQTH_HOME="$home" VXQTH_DIRECTORY="$home/calls.dat" VXQTH_DOWNLOADS="$home/uls" VXQTH_RETRIES=1 \
    VXQTH_RETRY_DELAY=0 VXQTH_TIMEOUT=60 sh "$refresh_script" >"$scratch/out" 2>"$scratch/err" || status=$?
}
said() { cat "$scratch/out" "$scratch/err"; }
# The run's status was STATUS, and each LINE is one of its messages.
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
asked() {  # STATUS SINCE
  grep -q -x "GET /datafiles/amateur_delim.zip $1 range=- since=$2" "$scratch/requests" ||
    fail "$step: ISED's list not asked for as $1 since=$2: $(cat "$scratch/requests")"
}
fingerprint() { stat -c '%i %s %Y' "$home/calls.dat"; }
# The last line of a run that lacked the list, after what it says of the
# directory.
lacking() { echo "$1, but without amateur_delim.zip (see above), so its changes may be missing: the next run asks for it again"; }
# The day of a file, as the refresh and the credit line write it.
day() { date -d "@$(stat -c %Y "$1")" +%m/%d/%Y; }
# The last line of a run that built with the good copy of the list, kept
# from an earlier run, in place of a newer one.
stale() { echo "$1 (see above): the next run asks for a newer one again"; }
kept_list() { echo "ISED's list of $(day "$home/uls/amateur_delim.good.zip") kept from an earlier run"; }
gone="cannot download $canada_url: curl: (22) The requested URL returned error: 404"
refused_before="an earlier build refused this copy of amateur_delim.zip (that run said why), so the directory is built without Canadian calls until the server has another"
unchanged="nothing new; $home/calls.dat is as the last build made it"

# ------------------------------------------ ISED gone, no copy kept yet
step="gone, nothing kept"
refresh
ended 3 "$gone" \
  "no copy of amateur_delim.zip is kept from an earlier run, so the directory is built without Canadian calls" \
  "$(lacking "rebuilt $home/calls.dat from 1 archives")"
listed W1AW 'HIRAM - W1AW' || fail "$step: the US directory was not built"

# ------------------------------------------ a list refused, no good copy
# Its header is not the list's: the FCC's calls are built alone, and the
# list is not tried again while the server has no other.
step="refused, nothing kept"
canada "$ised" --header "callsign;given_names;surname" VE3XY:Ann:Tremblay
touch -d '-3 days' "$ised"
refresh
ended 3 "vxdir build-uls refused $kept (see above): the directory is built without Canadian calls until the server has another" \
  "$(lacking "rebuilt $home/calls.dat from 1 archives")"
asked 200 no
step="refused, nothing kept, nothing new"
refresh
ended 3 "$refused_before" "$(lacking "$unchanged")"
asked 304 yes

# ------------------------------------------ ISED's list comes
step="the list comes"
canada "$ised" VE3XY:Ann:Tremblay VY0AB:Bob:Kusugak
touch -d '-2 days' "$ised"
refresh
ended 0 "rebuilt $home/calls.dat from 1 archives and ISED's list"
asked 200 yes
[ ! -e "$home/uls/canada-refused" ] || fail "$step: the refusal is still kept"
listed VE3XY Tremblay || fail "$step: VE3XY is not listed"
listed W1AW 'HIRAM - W1AW' || fail "$step: W1AW is not listed"
[ "$(stat -c %Y "$kept")" = "$(stat -c %Y "$ised")" ] || fail "$step: the kept copy lacks the server's date"

# ------------------------------------------ nothing new: ISED says 304
step="304"
built=$(fingerprint)
refresh
ended 0 "nothing new; $home/calls.dat is current"
asked 304 yes
[ "$(fingerprint)" = "$built" ] || fail "$step: rebuilt"

# A node upgraded from a refresh that kept one copy alone: the copy its
# last build took becomes the good copy, with no rebuild.
step="upgraded"
rm "$home/uls/amateur_delim.good.zip"
refresh
ended 0 "nothing new; $home/calls.dat is current"
[ "$(fingerprint)" = "$built" ] || fail "$step: rebuilt"
cmp -s "$kept" "$home/uls/amateur_delim.good.zip" || fail "$step: no good copy kept"

# ------------------------------------------ only ISED's list changed
step="only the list changed"
canada "$ised" VE3XY:Ann:Tremblay VY0AB:Bob:Kusugak VA2ZZ:Zoe:Gagnon
touch -d '-1 days' "$ised"
refresh
ended 0 "rebuilt $home/calls.dat from 1 archives and ISED's list"
asked 200 yes
listed VA2ZZ Gagnon || fail "$step: not rebuilt with the new list"
good=$(stat -c '%s %Y' "$kept")

# ------------------------------------------ damaged downloads
# A newer file on the server that is no use: the kept copy stays as it
# was, the directory too, and nothing of the transfer is left.
cp -p "$ised" "$scratch/good.zip"
for damage in cut no-member; do
  step="a damaged list ($damage)"
  built=$(fingerprint)
  case $damage in
    cut)
      head -c "$(($(stat -c %s "$scratch/good.zip") / 2))" "$scratch/good.zip" >"$ised"
      reason="$canada_url is not a whole zip archive: "
      ;;
    no-member)
      # A whole zip, but of the FCC's files.
      cp "$www/complete/l_amat.zip" "$ised"
      reason="$canada_url does not hold amateur_delim.txt"
      ;;
  esac
  touch "$ised"
  refresh
  ended 3 "$(stale "$unchanged, with $(kept_list)")"
  asked 200 yes
  grep -q -F "vxqth-refresh: $reason" "$scratch/err" || fail "$step: the reason is not given: $(said)"
  [ "$(stat -c '%s %Y' "$kept")" = "$good" ] || fail "$step: the kept copy was replaced"
  [ "$(fingerprint)" = "$built" ] || fail "$step: rebuilt"
  [ -z "$(find "$home/uls" -name '*.part' -o -name '.*-error')" ] || fail "$step: left $(ls -A "$home/uls")"
done

# ------------------------------------------ a list the build refuses
# A field of its header renamed, on a day with a new daily: the FCC's
# change is built with the Canadian calls of the last good copy, the list
# is not tried again while the server has no other, and a good one is
# taken.
good_day=$(day "$kept")
step="a list refused"
canada "$ised" --header "callsign;given_names;surname" --people 5 VE3XY:Ann:Tremblay
touch -d '-12 hours' "$ised"
archive "$www/daily/l_am_mon.zip" 1:W1AW:MONDAY
touch -d '-2 hours' "$www/daily/l_am_mon.zip"
refresh
ended 3 "vxdir build-uls refused $kept (see above): the directory is built with ISED's list of $good_day until the server has another" \
  "$(stale "rebuilt $home/calls.dat from 2 archives and $(kept_list)")"
grep -q -F "the header has no field 'first_name'" "$scratch/err" || fail "$step: vxdir's reason is not given: $(said)"
listed W1AW 'MONDAY - W1AW' || fail "$step: the new daily is not applied"
listed VA2ZZ Gagnon || fail "$step: the Canadian calls of the good copy are gone"
listed VA2ZZ "and ISED's amateur list of " || fail "$step: the credit line does not name ISED's list"

step="a list refused, nothing new"
built=$(fingerprint)
refresh
ended 3 "the copy of amateur_delim.zip of $(day "$kept") was refused before (that run said why), so the directory is built with ISED's list of $good_day until the server has another" \
  "$(stale "$unchanged, with $(kept_list)")"
asked 304 yes
[ "$(fingerprint)" = "$built" ] || fail "$step: rebuilt"

# The same list as the good copy, under a newer date: nothing to rebuild.
step="a good list after one refused"
cp -p "$scratch/good.zip" "$ised"
touch -d '-60 minutes' "$ised"
refresh
ended 0 "nothing new; $home/calls.dat is current"
listed VA2ZZ Gagnon || fail "$step: the Canadian calls are not back"
[ ! -e "$home/uls/canada-refused" ] || fail "$step: the refusal is still kept"
good=$(stat -c '%s %Y' "$kept")

# ------------------------------------------ broken lists, a good copy kept
# A longer good list first, then lists that are none to build from: every
# row cut by a field (vxdir refuses it), the header alone and ten rows of
# forty-one (the refresh refuses them, before a build). Each leaves the good copy's calls, says
# why, and ends with status 3; a column added at the end is no refusal.
step="a longer list"
canada "$ised" --people 40 VA2ZZ:Zoe:Gagnon
touch -d '-50 minutes' "$ised"
refresh
ended 0 "rebuilt $home/calls.dat from 2 archives and ISED's list"
listed VE3ABN Number39 || fail "$step: not rebuilt with the longer list"
good=$(stat -c '%s %Y' "$kept")
good_day=$(day "$kept")
minutes=40
for broken in 17-fields header-alone ten-rows; do
  step="a broken list ($broken)"
  case $broken in
    17-fields)
      canada "$ised" --fields 17 --people 40 VA2ZZ:Zoe:Gagnon
      reason="$kept: amateur_delim.txt: 41 of its 41 rows cannot be read (the first, line 2 (VA2ZZ): 17 fields)"
      ;;
    header-alone)
      canada "$ised" --people 0
      reason="amateur_delim.zip of MINUTES lists 0 certificates, less than half the 41 of ISED's list of $good_day that the last build took: it is not built from until the server has another"
      ;;
    ten-rows)
      canada "$ised" --people 9 VA2ZZ:Zoe:Gagnon
      reason="amateur_delim.zip of MINUTES lists 10 certificates, less than half the 41 of ISED's list of $good_day that the last build took: it is not built from until the server has another"
      ;;
  esac
  touch -d "-$minutes minutes" "$ised"
  minutes=$((minutes - 10))
  built=$(fingerprint)
  refresh
  reason=${reason/MINUTES/$(day "$kept")}
  grep -q -F "$reason" "$scratch/err" || fail "$step: the reason is not given: $(said)"
  if [ "$broken" != 17-fields ]; then
    ended 3 "$(stale "$unchanged, with $(kept_list)")"
    [ "$(fingerprint)" = "$built" ] || fail "$step: rebuilt"
  else
    ended 3 "$(stale "rebuilt $home/calls.dat from 2 archives and $(kept_list)")"
  fi
  listed VE3ABN Number39 || fail "$step: the good copy's calls are gone"
  [ "$(stat -c '%s %Y' "$home/uls/amateur_delim.good.zip")" = "$good" ] || fail "$step: the good copy changed"
  [ -s "$home/uls/canada-refused" ] || fail "$step: the refusal is not kept"
done

step="a column added"
canada "$ised" --column licence_type --people 41 VA2ZZ:Zoe:Gagnon
touch -d '-10 minutes' "$ised"
refresh
ended 0 "rebuilt $home/calls.dat from 2 archives and ISED's list"
listed VE3ABO Number40 || fail "$step: not built with the list"
good=$(stat -c '%s %Y' "$kept")

# ------------------------------------------ a build ended by a signal
# As the kernel's out-of-memory killer ends it: the directory stays, the
# list is not taken for a refused one, and the next run builds with it.
step="killed"
cat >"$scratch/vxdir-killed" <<KILLED
#!/bin/sh
case " \$* " in *" --canada "*) kill -KILL \$\$ ;; esac
exec "$(readlink -f "$vxdir")" "\$@"
KILLED
chmod +x "$scratch/vxdir-killed"
ln -sf "$scratch/vxdir-killed" "$scratch/bin/vxdir"
canada "$ised" --people 42 VA2ZZ:Zoe:Gagnon
touch -d '-5 minutes' "$ised"
built=$(fingerprint)
refresh
ended 1 "vxdir build-uls was ended by signal 9; $home/calls.dat is left as it was, and the next run builds again"
[ "$(fingerprint)" = "$built" ] || fail "$step: the directory changed"
[ ! -e "$home/uls/canada-refused" ] || fail "$step: the list is taken for a refused one"
[ -z "$(find "$home" -name 'calls.dat*.tmp*')" ] || fail "$step: left $(ls -A "$home")"
ln -sf "$(readlink -f "$vxdir")" "$scratch/bin/vxdir"
step="after the signal"
refresh
ended 0 "rebuilt $home/calls.dat from 2 archives and ISED's list"
listed VE3ABP Number41 || fail "$step: the list is not tried again"
good=$(stat -c '%s %Y' "$kept")

# ------------------------------------------ ISED gone, a copy kept
# A new daily the same day: the US directory is rebuilt with it and the
# Canadian calls of the kept copy.
step="gone, a copy kept"
rm "$ised"
archive "$www/daily/l_am_sun.zip" 1:W1AW:SUNDAY
refresh
ended 3 "$gone" "$(stale "rebuilt $home/calls.dat from 3 archives and $(kept_list)")"
listed W1AW 'SUNDAY - W1AW' || fail "$step: the new daily is not applied"
listed VE3ABP Number41 || fail "$step: the kept copy's calls are gone"
[ "$(stat -c '%s %Y' "$kept")" = "$good" ] || fail "$step: the kept copy changed"

# ------------------------------------------ Canada turned off
step="turned off"
refresh ""
ended 0 "rebuilt $home/calls.dat from 3 archives"
! grep -q datafiles "$scratch/requests" || fail "$step: ISED's list was asked for: $(cat "$scratch/requests")"
! listed VA2ZZ Gagnon || fail "$step: Canadian calls are still listed"
listed W1AW 'SUNDAY - W1AW' || fail "$step: the US calls are gone"
[ ! -e "$kept" ] || fail "$step: the list is still kept"
[ ! -e "$home/uls/amateur_delim.good.zip" ] || fail "$step: the good copy is still kept"
echo "the refresh keeps ISED's list current beside the FCC's and builds on when either fails"
