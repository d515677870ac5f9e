#!/usr/bin/env bash
# The package against the one it replaces, in a minimal Debian 12 amd64
# chroot (chroot-common.sh):
#
#   check-upgrade.sh OLD_DEB NEW_DEB
#
# - the two packages' files (dpkg-deb -c: path, owner, mode) side by side;
# - what installing, removing and purging each leaves on the system (the
#   user, the folders and their owners and modes, the units enabled, the
#   conffiles), side by side;
# - an upgrade from the old one to the new one keeps the sysop's directory,
#   vxcfg.bin and change to a conffile, and leaves the timer enabled.
# The differences are printed; the upgrade's checks fail the run. Runs as
# root.
set -euo pipefail
# shellcheck disable=SC2015 # the usage unless every check holds
[ $# -eq 2 ] && [ -f "$1" ] && [ -f "$2" ] || { echo "usage: check-upgrade.sh OLD_DEB NEW_DEB" >&2; exit 2; }
old=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
new=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
arch=amd64
release=bookworm
fail() {
  echo "FAIL (upgrade): $*"
  exit 1
}
say() { echo "upgrade: $*"; }
VX_CHROOT_TAG=upgrade
. "$(dirname "$0")/chroot-common.sh"

# ------------------------------------------------------------ the contents
contents() { dpkg-deb -c "$1" | awk '{ print $1, $2, $6 }' | sort -k3; }
say "dpkg-deb -c, old (<) against new (>): mode, owner, path"
{ diff <(contents "$old") <(contents "$new") || true; } | grep '^[<>]' | sed 's/^/upgrade:   /' || say "no difference"

chroot_copy
cp "$old" "$new" "$run/tmp/"
old_in=/tmp/$(basename "$old")
new_in=/tmp/$(basename "$new")
apt_log=/tmp/apt.log
apt() { chroot_apt "$apt_log" "$@" || { cat "$run$apt_log"; fail "apt-get $*"; }; }

# What the maintainer scripts made, one line each.
state() {
  # shellcheck disable=SC2016 # the chroot's shell expands these
  in_chroot sh -c '
    getent passwd vxqth | cut -d: -f1,5-7 | sed "s/^/user /"
    getent group vxqth | cut -d: -f1 | sed "s/^/group /"
    for path in /var/lib/vxqth /var/log/vxqth /var/lib/vxqth/vxcfg.bin; do
      [ -e "$path" ] && stat -c "file %n %U:%G %a" "$path"
    done
    find /etc/systemd/system /var/lib/systemd/deb-systemd-helper-enabled /var/lib/systemd/deb-systemd-helper-masked \
      -name "*vxqth*" 2>/dev/null | sort | sed "s/^/unit /"
    for path in /etc/default/vxqth /etc/logrotate.d/vxqth /etc/cron.daily/vxqth; do
      [ -e "$path" ] && stat -c "conffile %n %U:%G %a" "$path"
    done
    dpkg-query -W -f="\${Conffiles}\n" vxqth 2>/dev/null | awk "NF { print \"registered\", \$1 }" | sort
    true'
}
for step in install remove purge; do : >"$run/tmp/old-$step"; : >"$run/tmp/new-$step"; done
for which in old new; do
  deb=$old_in
  [ "$which" = new ] && deb=$new_in
  apt install "$deb"
  state >"$run/tmp/$which-install"
  apt remove vxqth
  state >"$run/tmp/$which-remove"
  apt purge vxqth
  state >"$run/tmp/$which-purge"
done
for step in install remove purge; do
  say "after $step, old (<) against new (>)"
  { diff "$run/tmp/old-$step" "$run/tmp/new-$step" || true; } | grep '^[<>]' | sed 's/^/upgrade:   /' || say "no difference"
done

# ----------------------------------------------------------------- upgrade
apt install "$old_in"
as_service() { in_chroot runuser -u vxqth -- "$@"; }
as_service vxdir build /usr/share/doc/vxqth/sample.table -o /var/lib/vxqth/calls.dat >/dev/null 2>&1 ||
  fail "vxdir build with the old package"
in_chroot vxcfg write /var/lib/vxqth/vxcfg.bin --echo on --data /var/lib/vxqth/calls.dat --log-prefix /var/log/vxqth/
echo 'VXQTH_RETRIES=9' >>"$run/etc/default/vxqth"
sum() { in_chroot md5sum /var/lib/vxqth/calls.dat /var/lib/vxqth/vxcfg.bin /etc/default/vxqth; }
before=$(sum)
timer=/etc/systemd/system/timers.target.wants/vxqth-refresh.timer
[ -L "$run$timer" ] || fail "the old package left the timer disabled"
# The sysop's /etc/default/vxqth is kept, as the conffile question's
# default answer and unattended upgrades keep it.
apt -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold install "$new_in"
# shellcheck disable=SC2016 # dpkg-query's format, not the shell's
[ "$(in_chroot dpkg-query -W -f='${Version}' vxqth)" = "$(dpkg-deb -f "$new" Version)" ] || fail "not upgraded"
[ "$(sum)" = "$before" ] || fail "the upgrade changed the directory, vxcfg.bin or /etc/default/vxqth"
[ -L "$run$timer" ] || fail "the upgrade left the timer disabled"
status=0
as_service vxhost --dir /var/lib/vxqth /usr/bin/vxqth 1 N0CALL qth KZ1XYZ >"$run/tmp/answer" 2>/dev/null || status=$?
# shellcheck disable=SC2015 # fails unless every check holds
[ "$status" -eq 0 ] && tr '\r' '\n' <"$run/tmp/answer" | grep -q -x -F 'JOHN Q. PUBLIC JR - KZ1XYZ A (HV) 3/15/45' ||
  fail "lookup after the upgrade: status $status, $(tr '\r' '\n' <"$run/tmp/answer")"
chroot_keep_downloads
say "$(dpkg-deb -f "$old" Version) to $(dpkg-deb -f "$new" Version): directory, vxcfg.bin and the changed /etc/default/vxqth kept, the timer enabled, lookups answered"
