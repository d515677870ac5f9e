#!/usr/bin/env bash
# Builds LinBPQ from its source tarball (in linbpq/ beside this script)
# once and keeps the binary in a cache outside the clone (VX_HOSTS_CACHE,
# /var/cache/vxqth-hosts by default), as the install checks keep their
# chroots. Prints the binary's path.
#   build-linbpq.sh TARBALL
# Its build needs libpaho-mqtt-dev, libjansson-dev, libminiupnpc-dev,
# zlib1g-dev, libconfig-dev and libpcap-dev (run-tests.sh installs them).
set -euo pipefail
tarball=$1
cache=${VX_HOSTS_CACHE:-/var/cache/vxqth-hosts}
name=$(basename "$tarball" .tar.xz)
binary=$cache/$name/linbpq
mkdir -p "$cache"
exec 9>"$cache/$name.lock"
flock 9
if [ ! -x "$binary" ]; then
  work=$(mktemp -d "$cache/$name.build.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  tar -xJf "$tarball" -C "$work"
  src=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  # The makefile's last step gives the binary its capabilities through sudo,
  # which a build machine need not have; the binary is built by then.
  make -C "$src" -j"$(nproc)" all >"$work/make.log" 2>&1 || true
  if [ ! -x "$src/linbpq" ]; then
    tail -n 40 "$work/make.log" >&2
    echo "build-linbpq: no linbpq was built from $tarball" >&2
    exit 1
  fi
  mkdir -p "$cache/$name"
  cp "$src/linbpq" "$binary.new"
  mv "$binary.new" "$binary"
fi
echo "$binary"
