#!/usr/bin/env bash
# Runs the package's autopkgtests (debian/tests) in a minimal Debian of the
# packages' architecture and release, with autopkgtest's chroot virt server
# in a copy of a pristine chroot (chroot-common.sh); the ARM ones run under
# qemu-user (scripts/qemu-binfmt). Runs as root.
#
#   packaging/run-autopkgtest.sh ARCH RELEASE SOURCE DEB...
#
# SOURCE is the source package's tree (packaging/make-source.sh leaves
# it), taken as built (the // after it says so): the tests need nothing built, and a .dsc would have
# the testbed install dpkg-dev to unpack it.
#
# The log and autopkgtest's summary are left in the folder of the first DEB,
# as autopkgtest-RELEASE-ARCH.log and autopkgtest-RELEASE-ARCH/.
set -euo pipefail
[ $# -ge 4 ] || { echo "usage: packaging/run-autopkgtest.sh ARCH RELEASE SOURCE DEB..." >&2; exit 2; }
arch=$1
release=$2
source=$(cd "$3" && pwd)
shift 3
here=$(cd "$(dirname "$0")" && pwd)
fail() {
  echo "FAIL (autopkgtest $release $arch): $*"
  exit 1
}
say() { echo "autopkgtest $release $arch: $*"; }
command -v autopkgtest >/dev/null 2>&1 || fail "autopkgtest is missing: install the Debian package autopkgtest"
out=$(cd "$(dirname "$1")" && pwd)/autopkgtest-$release-$arch
VX_CHROOT_TAG=autopkgtest
. "$here/chroot-common.sh"
chroot_copy
# On ARM, under qemu, the package used as its service user; the service's
# own test (refresh, cron job, purge) is shell and the same on every
# architecture, and five times slower there.
only=()
if [ "$arch" != amd64 ]; then
  "$here/../scripts/qemu-binfmt"
  only=(--test-name lookup-as-service)
fi
rm -rf "$out"
started=$SECONDS
status=0
autopkgtest --output-dir "$out" "${only[@]}" "$@" "$source//" -- chroot "$run" >"$out.log" 2>&1 || status=$?
chroot_keep_downloads
grep -E '^(lookup-as-service|service) ' "$out/summary" 2>/dev/null | sed "s/^/autopkgtest $release $arch: /" || true
[ "$status" -eq 0 ] || { tail -40 "$out.log"; fail "autopkgtest: status $status (log: $out.log)"; }
say "passed in $((SECONDS - started)) s"
