# shellcheck shell=bash
# Sourced by the scripts that work in a minimal Debian chroot
# (build-package.sh --chroot, run-autopkgtest.sh, check-upgrade.sh).
#
# Each release and architecture has a pristine chroot, made by debootstrap
# (variant minbase) the first time and kept in the cache folder
# (VX_CHROOT_CACHE, /var/cache/vxqth-chroots by default), outside any
# clone. Its sources name the release's main suite alone: a cross build
# needs the build machine's libraries and the target's at one version, and
# the security suite has no armel. A run works on a copy of it
# (chroot_copy), which is removed with its mounts on every exit, so each
# run starts from the same state. The copy has /proc and a /dev/pts of
# its own, as the lxc and qemu testbeds and sbuild's chroots have: apt
# then runs dpkg on a pseudo-terminal there, whose lines end in CR LF. Only the packages apt downloaded are
# kept in the pristine chroot, for the next run (chroot_keep_downloads).
#
# The caller sets arch and release and defines fail and say.

mirror=${VX_DEBIAN_MIRROR:-http://deb.debian.org/debian}
cache=${VX_CHROOT_CACHE:-/var/cache/vxqth-chroots}
# shellcheck disable=SC2154 # the caller sets release and arch
pristine=$cache/$release-$arch
run=""

chroot_unmount() {
  local mount
  for mount in "$1/proc" "$1/dev/pts"; do
    if mountpoint -q "$mount"; then umount -l "$mount" || true; fi
  done
}

chroot_cleanup() {
  if [ -n "$run" ] && [ -d "$run" ]; then
    chroot_unmount "$run"
    # Never across into a mount left behind.
    rm -rf --one-file-system "$run"
  fi
}

# Makes the pristine chroot where it is missing, and a copy of it in $run,
# its /proc and /dev/pts mounted and its devices made.
chroot_copy() {
  [ "$(id -u)" -eq 0 ] || fail "makes chroots: run as root"
  command -v debootstrap >/dev/null 2>&1 || fail "debootstrap is missing: install the Debian package debootstrap"
  mkdir -p "$cache"
  trap chroot_cleanup EXIT
  trap 'exit 1' INT TERM HUP
  # A copy left by a run that was killed outright: its mounts undone, removed.
  local stale
  for stale in "$cache"/run-*.*; do
    [ -d "$stale" ] || continue
    kill -0 "${stale##*.}" 2>/dev/null && continue
    chroot_unmount "$stale"
    rm -rf --one-file-system "$stale"
  done
  # Made under a lock of its own, so two runs never make it at once; a
  # chroot whose making was cut short has no .done beside it and is made
  # again.
  exec 9>"$pristine.lock"
  flock 9
  if [ ! -e "$pristine.done" ]; then
    rm -rf --one-file-system "$pristine"
    say "making the pristine chroot in $pristine"
    local started=$SECONDS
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
  run=$cache/run-$release-$arch-${VX_CHROOT_TAG:-run}.$$
  cp -a "$pristine" "$run"
  flock -u 9
  cp /etc/resolv.conf "$run/etc/resolv.conf"
  local node name major minor
  for node in null:1:3 zero:1:5 full:1:7 random:1:8 urandom:1:9 tty:5:0; do
    IFS=: read -r name major minor <<<"$node"
    [ -c "$run/dev/$name" ] || { rm -f "$run/dev/$name"; mknod -m 666 "$run/dev/$name" c "$major" "$minor"; }
  done
  mount -t proc proc "$run/proc"
  # A devpts of the copy's own (not the machine's terminals), with /dev/ptmx
  # opening it, as a container's /dev has it.
  mkdir -p "$run/dev/pts"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts "$run/dev/pts"
  rm -f "$run/dev/ptmx"
  ln -s pts/ptmx "$run/dev/ptmx"
}

in_chroot() { chroot "$run" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 "$@"; }

# Installs packages in the copy; the lists the chroot was made with may name
# packages the mirror has since replaced, so a failure updates them and
# tries again. $1 is the log (inside the chroot), the rest apt-get's words.
chroot_apt() {
  local log=$1
  shift
  local try
  for try in 1 2; do
    if in_chroot env DEBIAN_FRONTEND=noninteractive apt-get -y -q --no-install-recommends "$@" >>"$run$log" 2>&1; then
      return 0
    fi
    [ "$try" -eq 2 ] || in_chroot apt-get update -qq >/dev/null 2>&1 || true
  done
  return 1
}

# What was downloaded serves the next run, without the network.
chroot_keep_downloads() {
  flock 9
  cp -n "$run"/var/cache/apt/archives/*.deb "$pristine/var/cache/apt/archives/" 2>/dev/null || true
  flock -u 9
}
