#!/usr/bin/env bash
# Builds the Debian package, runs lintian on it, installs it on this machine
# with dpkg -i and checks the service it sets up: the user, the folders and
# their owners, the default configuration, the log rotation, the units, the
# refresh against an HTTP server on a loopback port serving synthetic
# archives, the daily cron job with and without systemd, and a lookup as
# the service user through vxhost. Then purges
# it, whatever happened, and checks what is left.
#
#   check-installed-package.sh CPACK BUILD_DIR SCRATCH SERVER
#
# SERVER is uls-test-server.py. Runs as root on a machine of its own (exit
# 77, skipped, otherwise); needs dpkg-dev, lintian, curl, unzip, adduser,
# logrotate and python3; systemd-analyze (Debian package systemd) where it
# is installed. Undoes what it did: the package purged, the service user
# (which purging leaves, as Debian leaves system users) removed when this
# test made it, the server stopped by its PID.
set -euo pipefail
# shellcheck source=uls-test-server.sh
. "$(dirname "$0")/uls-test-server.sh"

cpack=$1
build=$2
scratch=$3
server=$4

fail() {
  echo "FAIL: $*"
  exit 1
}

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: installs a package: run as root on a machine of its own"
  exit 77
fi
for tool in dpkg-deb lintian curl unzip adduser logrotate python3 runuser; do
  command -v "$tool" >/dev/null 2>&1 ||
    fail "$tool is missing: install the Debian packages dpkg-dev, lintian, curl, unzip, adduser, logrotate, python3"
done
if dpkg-query -W -f='${Status}' vxqth 2>/dev/null | grep -q installed; then
  fail "vxqth is installed already: this test installs and purges it, so it will not touch that one"
fi
user_was_there=0
getent passwd vxqth >/dev/null && user_was_there=1

server_pid=""
logger_pid=""
made_dev_log=0
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  [ -n "$logger_pid" ] && kill "$logger_pid" 2>/dev/null || true
  [ "$made_dev_log" -eq 1 ] && rm -f /dev/log
  if dpkg-query -W -f='${Status}' vxqth 2>/dev/null | grep -q -v not-installed; then
    dpkg --purge vxqth >/dev/null 2>&1 || true
  fi
  if [ "$user_was_there" -eq 0 ] && getent passwd vxqth >/dev/null; then
    userdel vxqth 2>/dev/null || true
    if getent group vxqth >/dev/null; then groupdel vxqth 2>/dev/null || true; fi
  fi
}
trap cleanup EXIT

rm -rf "$scratch"
mkdir -p "$scratch"
chmod 0755 "$scratch"

# ------------------------------------------------------ the package, lintian
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  fail "cpack could not build the package"
fi
deb=$(ls "$scratch"/out/*.deb)
# Errors and warnings fail; the overrides (the static vxqth and vxhost) must be used.
"$(dirname "$0")/check-lintian.sh" "$deb" "$scratch" || fail "lintian"

# ------------------------------------------------------------------ install
dpkg -i "$deb" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; fail "dpkg -i failed"; }
# There is no directory yet: the sysop is told how to build it now.
if [ -d /run/systemd/system ]; then
  first_build="systemctl start vxqth-refresh.service"
else
  first_build="runuser -u vxqth -- vxqth-refresh"
fi
grep -q -x -F "vxqth: there is no directory yet (/var/lib/vxqth/calls.dat); build it now with: $first_build" \
  "$scratch/dpkg.log" || { cat "$scratch/dpkg.log"; fail "the first install does not say how to build the directory"; }

IFS=: read -r _ _ uid _ _ home shell < <(getent passwd vxqth) || fail "no user vxqth"
[ "$uid" -lt 1000 ] || fail "vxqth is no system user: uid $uid"
[ "$home" = /var/lib/vxqth ] || fail "the home of vxqth is $home"
case $shell in */nologin | */false) ;; *) fail "vxqth can log in: shell $shell" ;; esac
getent group vxqth >/dev/null || fail "no group vxqth"
owner() { stat -c '%U:%G %a' "$1"; }
[ "$(owner /var/lib/vxqth)" = "vxqth:vxqth 755" ] || fail "/var/lib/vxqth is $(owner /var/lib/vxqth)"
[ "$(owner /var/log/vxqth)" = "vxqth:vxqth 755" ] || fail "/var/log/vxqth is $(owner /var/log/vxqth)"
conffiles=$(dpkg-query -W -f='${Conffiles}\n' vxqth | awk 'NF { print $1 }' | sort | tr '\n' ' ')
[ "$conffiles" = "/etc/cron.daily/vxqth /etc/default/vxqth /etc/logrotate.d/vxqth " ] || fail "conffiles: $conffiles"
grep -q -x 'VXQTH_ULS_URL=https://data.fcc.gov/download/pub/uls' /etc/default/vxqth ||
  fail "/etc/default/vxqth does not set the FCC's URL"
expected_config='multitasker  off
echo         off
port calls   none
data path    /var/lib/vxqth/calls.dat
log prefix   /var/log/vxqth/'
[ "$(vxcfg show /var/lib/vxqth/vxcfg.bin)" = "$expected_config" ] ||
  fail "the default configuration: $(vxcfg show /var/lib/vxqth/vxcfg.bin)"
zcat /usr/share/man/man8/vxqth-refresh.8.gz | grep -q '^\.TH VXQTH-REFRESH 8' || fail "no vxqth-refresh(8)"
echo "installed: user vxqth ($uid), folders, conffiles and the default configuration"

# A sysop's changed configuration survives a reinstall of the same package.
vxcfg write /var/lib/vxqth/vxcfg.bin --echo on --data /var/lib/vxqth/calls.dat --log-prefix /var/log/vxqth/
chown root:root /var/log/vxqth && chown vxqth:vxqth /var/log/vxqth
dpkg -i "$deb" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; fail "dpkg -i over itself failed"; }
vxcfg show /var/lib/vxqth/vxcfg.bin | grep -q -x 'echo         on' || fail "an upgrade rewrote vxcfg.bin"
vxcfg write /var/lib/vxqth/vxcfg.bin --echo off --data /var/lib/vxqth/calls.dat --log-prefix /var/log/vxqth/

# ---------------------------------------------------- log rotation, units
printf 'time request by N0CALL on port 1 on Thu Dec 24 10:00:00 2026\n' >/var/log/vxqth/port1vx.log
chown vxqth:vxqth /var/log/vxqth/port1vx.log
status=0
logrotate -d -f /etc/logrotate.d/vxqth >"$scratch/logrotate" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$scratch/logrotate"; fail "logrotate -d refuses /etc/logrotate.d/vxqth"; }
grep -q -i 'error' "$scratch/logrotate" && { cat "$scratch/logrotate"; fail "logrotate -d reports an error"; }
grep -q 'copying /var/log/vxqth/port1vx.log' "$scratch/logrotate" ||
  { cat "$scratch/logrotate"; fail "logrotate would not copy and truncate the log"; }
rm -f /var/log/vxqth/port1vx.log
if command -v systemd-analyze >/dev/null 2>&1; then
  status=0
  systemd-analyze verify /lib/systemd/system/vxqth-refresh.service /lib/systemd/system/vxqth-refresh.timer \
    /lib/systemd/system/vxqth.socket /lib/systemd/system/vxqth@.service \
    >"$scratch/verify" 2>&1 || status=$?
  [ "$status" -eq 0 ] && ! grep -q 'vxqth' "$scratch/verify" ||
    { cat "$scratch/verify"; fail "systemd-analyze verify finds fault with the units"; }
  echo "units: systemd-analyze verify accepts them"
else
  echo "units: not verified, systemd-analyze is not installed (Debian package systemd)"
fi
grep -q -x 'User=vxqth' /lib/systemd/system/vxqth-refresh.service || fail "the service does not run as vxqth"
grep -q -x 'ProtectSystem=strict' /lib/systemd/system/vxqth-refresh.service || fail "the service is not locked down"
grep -q -x 'ReadWritePaths=/var/lib/vxqth' /lib/systemd/system/vxqth-refresh.service ||
  fail "the service cannot write its folder"

# ------------------------------------------------------------ the refresh
www=$scratch/www
mkdir -p "$www/complete" "$www/daily"
archive() { python3 "$server" archive "$@"; }
# The weekly of three days ago; the dailies of before it, which are not
# applied, except Saturday's (two days ago) and Sunday's (yesterday): both
# change K1ABC, Sunday's last, although Saturday comes later in the week.
archive "$www/complete/l_amat.zip" 1:W1AW:HIRAM 2:K1ABC:WEEKLY 3:N2QZ:SAMPLE
touch -d '-3 days' "$www/complete/l_amat.zip"
for day in sun mon tue wed thu fri sat; do
  archive "$www/daily/l_am_$day.zip" "9$day:N2QZ:STALE"
  touch -d '-5 days' "$www/daily/l_am_$day.zip"
done
archive "$www/daily/l_am_sat.zip" 2:K1ABC:SATURDAY
touch -d '-2 days' "$www/daily/l_am_sat.zip"
archive "$www/daily/l_am_sun.zip" 2:K1ABC:SUNDAY
touch -d '-1 days' "$www/daily/l_am_sun.zip"
chmod -R a+rX "$www"

# The first transfer of the weekly is cut off halfway: it must be resumed.
uls_server_start "$www" /complete/l_amat.zip

refresh() {
  : >"$scratch/requests"
  status=0
  runuser -u vxqth -- env VXQTH_ULS_URL="http://127.0.0.1:$port" VXQTH_RETRIES=2 VXQTH_RETRY_DELAY=1 \
    /usr/sbin/vxqth-refresh >"$scratch/refresh.out" 2>"$scratch/refresh.err" || status=$?
}
show() { vxdir show /var/lib/vxqth/calls.dat "$@" | tr '\r' '\n'; }

refresh
[ "$status" -eq 0 ] || { cat "$scratch/refresh.err"; fail "first refresh: status $status"; }
[ "$(grep -c ' 200 ' "$scratch/requests")" -eq 8 ] || { cat "$scratch/requests"; fail "first refresh: not 8 downloads"; }
grep -q '^GET /complete/l_amat.zip 206 range=bytes=' "$scratch/requests" ||
  { cat "$scratch/requests"; fail "first refresh: the cut transfer was not resumed"; }
[ "$(stat -c %U /var/lib/vxqth/calls.dat)" = vxqth ] || fail "calls.dat is not the service user's"
vxdir check /var/lib/vxqth/calls.dat >/dev/null || fail "the built directory does not check clean"
show K1ABC | grep -q 'SUNDAY - K1ABC' || fail "first refresh: the dailies were not applied in date order: $(show K1ABC)"
show N2QZ | grep -q 'SAMPLE - N2QZ' || fail "first refresh: a daily older than the weekly was applied: $(show N2QZ)"
show W1AW | grep -q 'HIRAM - W1AW' || fail "first refresh: W1AW missing"
echo "first refresh: 8 archives downloaded (one resumed), directory built"

cp -p /var/lib/vxqth/calls.dat "$scratch/calls.first"
built=$(stat -c '%i %Y' /var/lib/vxqth/calls.dat)
refresh
[ "$status" -eq 0 ] || { cat "$scratch/refresh.err"; fail "second refresh: status $status"; }
[ "$(grep -c ' 304 range=- since=yes' "$scratch/requests")" -eq 8 ] ||
  { cat "$scratch/requests"; fail "second refresh: not 8 conditional requests answered 304"; }
[ "$(stat -c '%i %Y' /var/lib/vxqth/calls.dat)" = "$built" ] || fail "second refresh: rebuilt with nothing new"
grep -q 'nothing new' "$scratch/refresh.out" || fail "second refresh does not say nothing was new"
echo "second refresh: nothing downloaded, nothing rebuilt"

archive "$www/daily/l_am_wed.zip" 4:KZ1XYZ:NEWCOMER
chmod a+r "$www/daily/l_am_wed.zip"
refresh
[ "$status" -eq 0 ] || { cat "$scratch/refresh.err"; fail "new daily: status $status"; }
[ "$(grep -c ' 200 ' "$scratch/requests")" -eq 1 ] && grep -q '^GET /daily/l_am_wed.zip 200' "$scratch/requests" ||
  { cat "$scratch/requests"; fail "new daily: not only Wednesday's downloaded"; }
show KZ1XYZ | grep -q 'NEWCOMER - KZ1XYZ' || fail "new daily: not applied: $(show KZ1XYZ)"
show K1ABC | grep -q 'SUNDAY - K1ABC' || fail "new daily: the earlier dailies were lost"
echo "new daily: downloaded and applied"

# A transfer cut off in an earlier run, and a new archive published since:
# the rest of the new one does not complete the old one's start.
head -c 200 /var/lib/vxqth/uls/l_am_mon.zip >/var/lib/vxqth/uls/l_am_mon.zip.part
chown vxqth: /var/lib/vxqth/uls/l_am_mon.zip.part
archive "$www/daily/l_am_mon.zip" 6:KA1NEW:PUBLISHED
chmod a+r "$www/daily/l_am_mon.zip"
refresh
[ "$status" -eq 0 ] || { cat "$scratch/refresh.err"; fail "new archive after a cut transfer: status $status"; }
grep -q '^GET /daily/l_am_mon.zip 206 range=bytes=200-' "$scratch/requests" &&
  grep -q '^GET /daily/l_am_mon.zip 200 range=- ' "$scratch/requests" ||
  { cat "$scratch/requests"; fail "new archive after a cut transfer: not resumed, then fetched from its start"; }
show KA1NEW | grep -q 'PUBLISHED - KA1NEW' || fail "new archive after a cut transfer: not applied: $(show KA1NEW)"
[ ! -e /var/lib/vxqth/uls/l_am_mon.zip.part ] || fail "new archive after a cut transfer: the .part was left"
echo "new archive after a cut transfer: downloaded again from its start and applied"

# ------------------------------------------ the cron job, without systemd
# /etc/cron.daily/vxqth stands in for the timer where systemd does not run,
# and does nothing where it does. Each run has a /run of its own (a mount
# namespace of its own, gone with it), with systemd's mark ($1 = systemd)
# or without.
cron_job() {
  : >"$scratch/requests"
  status=0
  unshare --mount sh -c '
    mount -t tmpfs vxqth-cron-test /run || exit 125
    if [ "$1" = systemd ]; then mkdir -p /run/systemd/system; fi
    exec env VXQTH_ULS_URL="$2" VXQTH_RETRIES=0 /etc/cron.daily/vxqth' sh "$1" "http://127.0.0.1:$port" \
    >"$scratch/cron.out" 2>"$scratch/cron.err" || status=$?
}
archive "$www/daily/l_am_tue.zip" 7:KB1CRN:DAILYJOB
chmod a+r "$www/daily/l_am_tue.zip"
cron_job systemd
[ "$status" -eq 0 ] || fail "cron job under systemd: status $status, $(cat "$scratch/cron.err")"
[ ! -s "$scratch/requests" ] || { cat "$scratch/requests"; fail "cron job under systemd: it refreshed"; }
# (vxdir show exits 1 for a call it does not find)
{ show KB1CRN || true; } | grep -q 'KB1CRN not found' || fail "cron job under systemd: the directory changed: $(show KB1CRN)"
cron_job none
[ "$status" -eq 0 ] || fail "cron job without systemd: status $status, $(cat "$scratch/cron.err")"
[ "$(grep -c ' 200 ' "$scratch/requests")" -eq 1 ] && grep -q '^GET /daily/l_am_tue.zip 200' "$scratch/requests" ||
  { cat "$scratch/requests"; fail "cron job without systemd: not only Tuesday's downloaded"; }
show KB1CRN | grep -q 'DAILYJOB - KB1CRN' || fail "cron job without systemd: not applied: $(show KB1CRN)"
for made in /var/lib/vxqth/calls.dat /var/lib/vxqth/uls/l_am_tue.zip /var/lib/vxqth/uls/built-from; do
  [ "$(stat -c %U "$made")" = vxqth ] || fail "cron job without systemd: $made is $(stat -c %U "$made")'s"
done
# cron mails whatever a job prints: a refresh that went well prints nothing.
[ ! -s "$scratch/cron.out" ] && [ ! -s "$scratch/cron.err" ] ||
  fail "cron job without systemd: it printed $(cat "$scratch/cron.out" "$scratch/cron.err")"
echo "cron job: nothing under systemd; without, refreshed as vxqth, quietly"

# Removed but not purged, the job (a conffile) stays and does nothing; a
# new install over a directory that exists says nothing of a first build.
dpkg -r vxqth >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; fail "dpkg -r failed"; }
[ -x /etc/cron.daily/vxqth ] || fail "dpkg -r removed the cron job, a conffile"
cron_job none
[ "$status" -eq 0 ] && [ ! -s "$scratch/requests" ] && [ ! -s "$scratch/cron.err" ] ||
  fail "cron job of a removed package: status $status, $(cat "$scratch/requests" "$scratch/cron.err")"
dpkg -i "$deb" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; fail "dpkg -i after dpkg -r failed"; }
grep -q 'no directory yet' "$scratch/dpkg.log" && fail "a directory exists, yet the install asks for a first build"
show KB1CRN | grep -q 'DAILYJOB - KB1CRN' || fail "dpkg -r and -i lost the directory"
echo "removed: the cron job does nothing; installed again: no first-build notice"

cp -p /var/lib/vxqth/calls.dat "$scratch/calls.good"
good=$(stat -c '%i %Y %s' /var/lib/vxqth/calls.dat)
# The directory in use is the very file it was, unchanged.
directory_as_it_was() {
  [ "$(stat -c '%i %Y %s' /var/lib/vxqth/calls.dat)" = "$good" ] && cmp -s /var/lib/vxqth/calls.dat "$scratch/calls.good"
}
# What curl and unzip said, quoted in the reason, is not left behind.
no_error_files_left() {
  for said in .curl-error .unzip-error; do
    [ ! -e "/var/lib/vxqth/uls/$said" ] || fail "$1: the failed refresh left uls/$said"
  done
}

# A whole archive that the build refuses: the build stops.
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1], "w").writestr("README.txt", "no licences\n")' \
  "$www/daily/l_am_fri.zip"
chmod a+r "$www/daily/l_am_fri.zip"
refresh
[ "$status" -eq 1 ] || fail "a build that stops: status $status"
grep -q 'build-uls failed' "$scratch/refresh.err" || fail "a build that stops: no reason given: $(cat "$scratch/refresh.err")"
directory_as_it_was || fail "a build that stops: the directory changed"
no_error_files_left "a build that stops"
echo "a build that stops: status 1, directory as it was: $(tr '\n' ' ' <"$scratch/refresh.err")"
archive "$scratch/whole.zip" 5:W9TRU:TRUNCATED
head -c "$(($(stat -c %s "$scratch/whole.zip") - 30))" "$scratch/whole.zip" >"$www/daily/l_am_thu.zip"
refresh
[ "$status" -eq 1 ] || fail "truncated archive: status $status"
grep -q 'l_am_thu.zip' "$scratch/refresh.err" || fail "truncated archive: no reason given: $(cat "$scratch/refresh.err")"
directory_as_it_was || fail "truncated archive: the directory changed"
no_error_files_left "truncated archive"
echo "truncated archive: status 1, directory as it was: $(cat "$scratch/refresh.err")"

kill "$server_pid"
wait "$server_pid" 2>/dev/null || true
server_pid=""
refresh
[ "$status" -eq 1 ] || fail "server gone: status $status"
grep -q 'cannot download' "$scratch/refresh.err" || fail "server gone: no reason given: $(cat "$scratch/refresh.err")"
directory_as_it_was || fail "server gone: the directory changed"
no_error_files_left "server gone"
echo "server gone: status 1, directory as it was: $(head -1 "$scratch/refresh.err")"

# Run by hand as root, it refuses, rather than leave files the service user
# could not replace.
status=0
VXQTH_ULS_URL="http://127.0.0.1:$port" /usr/sbin/vxqth-refresh >/dev/null 2>"$scratch/refresh.err" || status=$?
[ "$status" -eq 1 ] && grep -q -F 'run this as that user (runuser -u vxqth -- vxqth-refresh)' "$scratch/refresh.err" ||
  fail "run as root: status $status, $(cat "$scratch/refresh.err")"
[ -z "$(find /var/lib/vxqth -user root ! -name vxcfg.bin)" ] || fail "run as root, it left files of root's"

# -------------------------------------------------- a lookup, as the service
status=0
runuser -u vxqth -- vxcfg check /var/lib/vxqth/vxcfg.bin >"$scratch/check" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$scratch/check"; fail "vxcfg check as vxqth: status $status"; }
status=0
runuser -u vxqth -- vxhost --dir /var/lib/vxqth /usr/bin/vxqth 1 N0CALL qth KZ1XYZ \
  >"$scratch/answer" 2>"$scratch/console" || status=$?
[ "$status" -eq 0 ] || { cat "$scratch/console"; fail "lookup: status $status"; }
tr '\r' '\n' <"$scratch/answer" | grep -q 'NEWCOMER - KZ1XYZ' || fail "lookup: $(tr '\r' '\n' <"$scratch/answer")"
grep -q '^KZ1XYZ qth found$' /var/log/vxqth/port1vx.log || fail "lookup: not in the log"
[ "$(stat -c %U /var/log/vxqth/port1vx.log)" = vxqth ] || fail "the log is not the service user's"
echo "lookup as vxqth through vxhost: answered and logged"

# A log root made while trying things: the request is still answered, and
# the system log hears of it, once. Where no logger listens, a socket of the
# test's stands in for /dev/log.
: >/var/log/vxqth/port2vx.log
chmod 0600 /var/log/vxqth/port2vx.log
if [ ! -e /dev/log ]; then
  python3 -c '
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind("/dev/log")
open(sys.argv[1] + ".ready", "w").close()
with open(sys.argv[1], "ab") as out:
    while True:
        out.write(s.recv(65536) + b"\n")
        out.flush()
' "$scratch/syslog" &
  logger_pid=$!
  made_dev_log=1
  for _ in $(seq 50); do [ -e "$scratch/syslog.ready" ] && break; sleep 0.1; done
  chmod 0666 /dev/log
fi
status=0
runuser -u vxqth -- vxhost --dir /var/lib/vxqth /usr/bin/vxqth 2 N0CALL qth KZ1XYZ \
  >"$scratch/answer2" 2>/dev/null || status=$?
[ "$status" -eq 0 ] || fail "lookup with an unwritable log: status $status"
cmp -s "$scratch/answer" "$scratch/answer2" || fail "lookup with an unwritable log: another answer"
if [ -n "$logger_pid" ]; then
  for _ in $(seq 20); do [ -s "$scratch/syslog" ] && break; sleep 0.1; done
  # runuser says its own on the system log: only vxqth's lines count.
  grep ' vxqth\[[0-9]*\]: ' "$scratch/syslog" >"$scratch/syslog-vxqth" || true
  [ "$(wc -l <"$scratch/syslog-vxqth")" -eq 1 ] &&
    grep -q '^<27>.* vxqth\[[0-9]*\]: cannot open the log /var/log/vxqth/port2vx.log: Permission denied$' "$scratch/syslog-vxqth" ||
    fail "the system log was not told once: $(cat "$scratch/syslog" 2>&1)"
  kill "$logger_pid"
  wait "$logger_pid" 2>/dev/null || true
  logger_pid=""
  rm -f /dev/log
  made_dev_log=0
  echo "an unwritable log: answered as before, and on the system log: $(cat "$scratch/syslog-vxqth")"
fi

# -------------------------------------------------------------------- purge
dpkg --purge vxqth >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; fail "dpkg --purge failed"; }
for left in /var/lib/vxqth /var/log/vxqth /etc/default/vxqth /etc/logrotate.d/vxqth /etc/cron.daily/vxqth /usr/bin/vxqth \
            /usr/sbin/vxqth-refresh /lib/systemd/system/vxqth-refresh.timer \
            /etc/systemd/system/timers.target.wants/vxqth-refresh.timer; do
  [ ! -e "$left" ] && [ ! -L "$left" ] || fail "purge left $left"
done
getent passwd vxqth >/dev/null || fail "purge removed the system user, which Debian leaves"
echo "purged: nothing left but the system user, which Debian leaves (this test removes it)"
echo "the package installs, refreshes, answers as its user and purges cleanly"
