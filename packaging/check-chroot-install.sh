#!/usr/bin/env bash
# Installs a vxqth package with apt in a minimal Debian of its architecture
# and release, and uses it there as its service user: vxcfg check, a
# directory built from the sample table, and a lookup through vxhost.
#
#   check-chroot-install.sh ARCH RELEASE DEB
#
# ARCH is amd64, arm64 or armhf (the ARM ones run under qemu-user:
# scripts/qemu-binfmt), RELEASE bookworm or trixie. Runs as root.
#
# Each release and architecture has a pristine chroot, made by debootstrap
# (variant minbase) the first time and kept in the cache folder
# (VX_CHROOT_CACHE, /var/cache/vxqth-chroots by default), outside any
# clone. A run works on a copy of it, which it removes with its mounts on
# every exit, so each run starts from the same state. Only the packages apt
# downloaded are kept in the pristine chroot, for the next run.
set -euo pipefail

arch=${1:-}
release=${2:-}
deb=${3:-}
mirror=${VX_DEBIAN_MIRROR:-http://deb.debian.org/debian}
cache=${VX_CHROOT_CACHE:-/var/cache/vxqth-chroots}

fail() {
  echo "FAIL ($release $arch): $*"
  exit 1
}
say() { echo "$release $arch: $*"; }

[ -n "$arch" ] && [ -n "$release" ] && [ -f "$deb" ] ||
  { echo "usage: check-chroot-install.sh ARCH RELEASE DEB" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || fail "makes chroots: run as root"
deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")
command -v debootstrap >/dev/null 2>&1 || fail "debootstrap is missing: install the Debian package debootstrap"

mkdir -p "$cache"
pristine=$cache/$release-$arch
run=""
cleanup() {
  if [ -n "$run" ] && [ -d "$run" ]; then
    for mount in "$run/proc" "$run/dev/pts"; do
      if mountpoint -q "$mount"; then umount -l "$mount" || true; fi
    done
    # Never across into a mount left behind.
    rm -rf --one-file-system "$run"
  fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# A copy left by a run that was killed outright: its mounts undone, removed.
for stale in "$cache"/run-*.*; do
  [ -d "$stale" ] || continue
  kill -0 "${stale##*.}" 2>/dev/null && continue
  for mount in "$stale/proc" "$stale/dev/pts"; do
    if mountpoint -q "$mount"; then umount -l "$mount" || true; fi
  done
  rm -rf --one-file-system "$stale"
done

# ------------------------------------------------------- the pristine chroot
# Made under a lock of its own, so two runs never make it at once; a chroot
# whose making was cut short has no .done beside it and is made again.
exec 9>"$pristine.lock"
flock 9
if [ ! -e "$pristine.done" ]; then
  rm -rf --one-file-system "$pristine"
  say "making the pristine chroot in $pristine"
  started=$SECONDS
  debootstrap --arch="$arch" --variant=minbase "$release" "$pristine" "$mirror" >"$pristine.log" 2>&1 ||
    { tail -20 "$pristine.log"; fail "debootstrap failed (log: $pristine.log)"; }
  cp /etc/resolv.conf "$pristine/etc/resolv.conf"
  chroot "$pristine" apt-get update -qq >>"$pristine.log" 2>&1 || fail "apt-get update in the chroot failed"
  # No daemon a package brings may start in a chroot.
  printf '#!/bin/sh\nexit 101\n' >"$pristine/usr/sbin/policy-rc.d"
  chmod 755 "$pristine/usr/sbin/policy-rc.d"
  touch "$pristine.done"
  say "pristine chroot made in $((SECONDS - started)) s"
fi

# ------------------------------------------------------------------ the copy
run=$cache/run-$release-$arch.$$
cp -a "$pristine" "$run"
flock -u 9
cp /etc/resolv.conf "$run/etc/resolv.conf"
for node in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0; do
  IFS=: read -r name major minor <<<"$node"
  [ -c "$run/dev/$name" ] || { rm -f "$run/dev/$name"; mknod -m 666 "$run/dev/$name" c "$major" "$minor"; }
done
mount -t proc proc "$run/proc"
in_chroot() { chroot "$run" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 "$@"; }
as_service() { in_chroot runuser -u vxqth -- "$@"; }

# ------------------------------------------------------------------ install
cp "$deb" "$run/tmp/"
package=/tmp/$(basename "$deb")
install() {
  in_chroot env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$package" \
    >"$run/tmp/apt.log" 2>&1
}
if ! install; then
  # The lists the chroot was made with name packages the mirror has since
  # replaced.
  in_chroot apt-get update -qq >/dev/null 2>&1 || true
  install || { cat "$run/tmp/apt.log"; fail "apt-get install $package failed"; }
fi
# What was downloaded serves the next run, without the network.
flock 9
cp -n "$run"/var/cache/apt/archives/*.deb "$pristine/var/cache/apt/archives/" 2>/dev/null || true
flock -u 9
version=$(in_chroot dpkg-query -W -f='${Version} ${Architecture}' vxqth) || fail "vxqth is not installed"
[ "$version" = "$(dpkg-deb -f "$deb" Version) $arch" ] || fail "installed vxqth $version"
say "installed vxqth $version with $(grep -c '^Unpacking ' "$run/tmp/apt.log") packages"

# ----------------------------------------------------- as the service user
home=/var/lib/vxqth
table=/usr/share/doc/vxqth/sample.table
as_service vxdir build "$table" -o "$home/calls.dat" >"$run/tmp/build.log" 2>&1 ||
  { cat "$run/tmp/build.log"; fail "vxdir build of the sample table as vxqth failed"; }
as_service vxdir check "$home/calls.dat" >/dev/null 2>&1 || fail "vxdir check of the built directory failed"
as_service vxcfg check "$home/vxcfg.bin" >"$run/tmp/check.log" 2>&1 ||
  { cat "$run/tmp/check.log"; fail "vxcfg check as vxqth failed"; }
grep -q '^all is well$' "$run/tmp/check.log" || { cat "$run/tmp/check.log"; fail "vxcfg check: not all is well"; }

# The licence of KZ1XYZ runs to 2045: past 2038 on a 32-bit clock too.
status=0
as_service vxhost --dir "$home" /usr/bin/vxqth 1 N0CALL qth KZ1XYZ >"$run/tmp/answer" 2>/dev/null || status=$?
[ "$status" -eq 0 ] || fail "lookup through vxhost: status $status"
tr '\r' '\n' <"$run/tmp/answer" >"$run/tmp/answer.txt"
grep -q -x -F 'JOHN Q. PUBLIC JR - KZ1XYZ A (HV) 3/15/45' "$run/tmp/answer.txt" ||
  fail "lookup through vxhost: $(cat "$run/tmp/answer.txt")"
grep -q -x 'KZ1XYZ qth found' "$run/var/log/vxqth/port1vx.log" || fail "lookup: not in the service's log"
status=0
as_service vxhost --dir "$home" /usr/bin/vxqth 1 N0CALL time >"$run/tmp/time" 2>/dev/null || status=$?
[ "$status" -eq 0 ] || fail "time through vxhost: status $status"
say "vxcfg check, the sample table's directory and a lookup as vxqth: $(head -2 "$run/tmp/answer.txt" | tail -1); time $(tr -d '\r' <"$run/tmp/time")"

in_chroot env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q vxqth >"$run/tmp/purge.log" 2>&1 ||
  { cat "$run/tmp/purge.log"; fail "apt-get purge vxqth failed"; }
say "purged"
