#!/usr/bin/env bash
# Checks a built vxqth package: its control fields, that its files lie
# where Debian wants them, and, unpacked into a scratch root with dpkg -x,
# requests run from the files it installed. The commands must say the
# package's version (the changelog's), which the CMake project sets.
#
#   check-package.sh DEB SCRATCH
#
# Needs dpkg-deb (Debian package dpkg-dev) and an amd64 machine for an
# amd64 package, or qemu-user for another.
set -euo pipefail

deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
mkdir -p "$2"
scratch=$(cd "$2" && pwd)

fail() {
  echo "FAIL: $*"
  exit 1
}

rm -rf "$scratch"
mkdir -p "$scratch"
version=$(dpkg-deb --field "$deb" Version)
has_vxdir=ON

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = vxqth ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Section)" = hamradio ] || fail "Section is '$(field Section)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Architecture)" ] || fail "no Architecture"
# A summary line and a long description below it.
[ "$(field Description | wc -l)" -ge 3 ] || fail "the Description has no long part: $(field Description)"
# The companion commands are linked dynamically: dpkg-shlibdeps must have
# found at least the C library.
depends=$(field Depends)
grep -q -E '(^|, )libc6( |,|$)' <<<"$depends" || fail "Depends does not name libc6: '$depends'"
echo "package $(basename "$deb"): Depends: $depends"

# Everything lies under /usr but the service's settings, cron job and units, and
# nothing but the package's own files.
dpkg-deb --contents "$deb" >"$scratch/contents"
if awk '{ print $6 }' "$scratch/contents" |
    grep -v -E '^\./(usr/?.*|etc/|etc/default/(vxqth)?|etc/logrotate\.d/(vxqth)?|etc/cron\.daily/(vxqth)?|lib/|lib/systemd/|lib/systemd/system/(vxqth-refresh\.(service|timer)|vxqth(-linbpq)?\.socket|vxqth(-linbpq)?@\.service)?)?$'; then
  fail "the package holds files outside /usr"
fi

root=$scratch/root
dpkg -x "$deb" "$root"
expected=(
  usr/bin/vxqth usr/bin/vxcfg usr/bin/vxhost usr/sbin/vxqth-refresh
  usr/share/man/man1/vxqth.1.gz usr/share/man/man1/vxcfg.1.gz usr/share/man/man1/vxhost.1.gz
  usr/share/man/man8/vxqth-refresh.8.gz
  usr/share/doc/vxqth/vxhost-wiring.txt usr/share/doc/vxqth/copyright usr/share/doc/vxqth/changelog.gz
  usr/share/doc/vxqth/NEWS.Debian.gz
  usr/share/lintian/overrides/vxqth
  usr/share/vxqth/fbb/qth usr/share/vxqth/xinetd/vxqth
  etc/default/vxqth etc/logrotate.d/vxqth etc/cron.daily/vxqth
  lib/systemd/system/vxqth-refresh.service lib/systemd/system/vxqth-refresh.timer
)
if [ "$has_vxdir" = ON ]; then
  expected+=(usr/bin/vxdir usr/share/man/man1/vxdir.1.gz usr/share/doc/vxqth/sample.table)
fi
for f in "${expected[@]}"; do
  [ -f "$root/$f" ] || fail "the package does not install /$f"
done
# What apt-listchanges shows at an upgrade: a kept /etc/default/vxqth with
# no CANADA_URL line fetches ISED's list.
gzip -dc "$root/usr/share/doc/vxqth/NEWS.Debian.gz" | grep -q 'CANADA_URL=' ||
  fail "NEWS.Debian does not say how to leave ISED's list out"
for f in usr/bin/vxqth usr/bin/vxcfg usr/bin/vxhost usr/share/vxqth/fbb/qth etc/cron.daily/vxqth; do
  [ -x "$root/$f" ] || fail "/$f is not executable"
done
bin=$root/usr/bin

# ------------------------------------------------------ a request, as a host
run=$scratch/run
mkdir -p "$run/logs"
cd "$run"
"$bin/vxcfg" write --echo off --data calls.dat --log-prefix logs/
[ "$("$bin/vxcfg" --version)" = "vxcfg $version" ] || fail "vxcfg --version: $("$bin/vxcfg" --version)"
[ "$("$bin/vxhost" --version)" = "vxhost $version" ] || fail "vxhost --version: $("$bin/vxhost" --version)"

status=0
"$bin/vxhost" "$bin/vxqth" 1 N0CALL time >answer 2>console || status=$?
[ "$status" -eq 0 ] || { cat console; fail "time: exit status $status"; }
[ -s answer ] || fail "time: no answer"
[ "$(tail -c 1 answer | od -An -tx1 | tr -d ' ')" = 0d ] ||
  fail "time: the answer does not end with a carriage return: $(od -c answer)"
time_text='[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}'
tr '\r' '\n' <answer | grep -q -x -E "$time_text" || fail "time: the answer is not a time: $(od -c answer)"
grep -q -E '^time request by N0CALL on port 1 on ' logs/port1vx.log ||
  fail "time: the log holds no request line: $(cat logs/port1vx.log 2>&1)"
echo "time answered: $(tr '\r' ' ' <answer)"

# ------------------------------------------------- a session, as inetd runs it
# The user types the request, ending it with a carriage return as on AX.25.
status=0
printf 'time\r' | "$bin/vxhost" --dir "$run" --session "$bin/vxqth" 2 N0CALL >session-answer 2>/dev/null ||
  status=$?
[ "$status" -eq 0 ] || fail "vxhost --session: exit status $status"
# The prompt, then the time, each line ended by a carriage return.
[ "$(tail -c 1 session-answer | od -An -tx1 | tr -d ' ')" = 0d ] ||
  fail "vxhost --session: the answer does not end with a carriage return: $(od -c session-answer)"
tr '\r' '\n' <session-answer >session-text
# shellcheck disable=SC2015 # fails unless every check holds
[ "$(wc -l <session-text)" -eq 2 ] && grep -q '^QTH lookup: ' session-text &&
  tail -1 session-text | grep -q -x -E "$time_text" ||
  fail "vxhost --session: not the prompt and the time: $(od -c session-answer)"
# A node that sends the user's call sign first, with line feeds; what the
# user types is never taken as shell syntax.
status=0
# shellcheck disable=SC2016 # shell syntax the user types, which must stay text
printf '\nN0CALL-7\r\n  time  $(touch pwned) *\n' |
  "$bin/vxhost" --dir "$run" --session "$bin/vxqth" 3 >/dev/null 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "vxhost --session, call sign first: exit status $status"
grep -q -F 'time request by N0CALL on port 3 on ' logs/port3vx.log ||
  fail "vxhost --session: the call sign read first is not in the log: $(cat logs/port3vx.log 2>&1)"
[ ! -e pwned ] || fail "vxhost --session: the user's text ran as a command"

# --------------------------------------------- a lookup from the sample table
if [ "$has_vxdir" = ON ]; then
  table=$root/usr/share/doc/vxqth/sample.table
  "$bin/vxdir" build "$table" -o calls.dat || fail "vxdir build of the installed sample table failed"
  "$bin/vxdir" check calls.dat || fail "vxdir check of the built directory failed"
  call=$(grep -v -E '^[[:space:]]*(#|$)' "$table" | head -1 | cut -d'|' -f1 | tr -d ' ')
  [ -n "$call" ] || fail "no entry in the sample table"
  status=0
  "$bin/vxhost" "$bin/vxqth" 1 N0CALL qth "$call" >qth-answer 2>console || status=$?
  [ "$status" -eq 0 ] || { cat console; fail "qth $call: exit status $status"; }
  tr '\r' '\n' <qth-answer >qth-text
  grep -q -i -F -e "$call" qth-text || fail "qth $call: the answer does not hold the call: $(cat qth-text)"
  grep -q -i -F -e "$call not found" qth-text && fail "qth $call: not found in the directory built from the table"
  grep -q -F -e "$call qth found" logs/port1vx.log || fail "qth $call: the log does not say found"
  echo "qth $call answered:"
  cat qth-text
fi

echo "the package installs and answers requests"
