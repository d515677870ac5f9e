#!/usr/bin/env bash
# Makes, once, a Debian 13 chroot with systemd for booting under
# systemd-nspawn, kept in /var/cache/vxqth-chroots beside the install
# checks' chroots (VX_CHROOT_CACHE to put it elsewhere). Prints its path.
# The first run takes a minute or more (debootstrap), and says nothing until
# it ends: the ctest test booted_chroot makes it before the tests that boot.
set -euo pipefail
cache=${VX_CHROOT_CACHE:-/var/cache/vxqth-chroots}
mirror=${VX_DEBIAN_MIRROR:-http://deb.debian.org/debian}
root=$cache/trixie-amd64-booted
[ -e "$root/.complete" ] && { echo "$root"; exit 0; }
# Made under the machine lock, as the cache's other chroots are.
if [ -z "${VX_MACHINE_LOCKED:-}" ]; then
  VX_MACHINE_LOCKED=1 exec flock /tmp/vxqth-machine.lock "$0" "$@"
fi
mkdir -p "$cache"
exec 9>"$root.lock"
flock 9
if [ ! -e "$root/.complete" ]; then
  rm -rf "$root"
  # Bounded, so that a mirror that stops answering fails the run, with
  # debootstrap's last words, instead of hanging it.
  timeout 1500 debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus,libpam-systemd \
    trixie "$root" "$mirror" >"$root.log" 2>&1 || { tail -20 "$root.log" >&2; exit 1; }
  # No console login or network setup to wait for at boot.
  chroot "$root" systemctl mask console-getty.service getty@.service systemd-networkd.service \
    systemd-resolved.service systemd-timesyncd.service >/dev/null 2>&1 || true
  touch "$root/.complete"
fi
echo "$root"
