#!/usr/bin/env bash
# Runs lintian on a vxqth package: no error and no warning, and the
# overrides for the static vxqth and vxhost are the ones used.
#
#   check-lintian.sh DEB SCRATCH
#
# Needs lintian. Fits a package of any architecture.
set -euo pipefail
deb=$1
scratch=$2

fail() {
  echo "FAIL: $*"
  exit 1
}

mkdir -p "$scratch"
status=0
lintian --fail-on error,warning "$deb" >"$scratch/lintian" 2>&1 || status=$?
grep -v '^running with root privileges' "$scratch/lintian" || true
[ "$status" -eq 0 ] || fail "lintian found errors or warnings"
grep -q -E '^E:|^W:' "$scratch/lintian" && fail "lintian reported errors or warnings"
lintian --fail-on none --show-overrides "$deb" >"$scratch/lintian-overrides" 2>&1 || true
for static in vxqth vxhost; do
  grep -q "^O: vxqth: statically-linked-binary \\[usr/bin/$static\\]" "$scratch/lintian-overrides" ||
    { cat "$scratch/lintian-overrides"; fail "the override for the static $static is not used"; }
done
echo "lintian $(basename "$deb"): no errors, no warnings"
