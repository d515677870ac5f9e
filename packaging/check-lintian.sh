#!/usr/bin/env bash
# Runs lintian, pedantic tags included, on the source package and the
# binary packages of one architecture: no error, no warning and no
# pedantic tag that is not overridden, and the overrides for the static
# vxqth and vxhost are the ones used.
#
#   check-lintian.sh SCRATCH DSC_OR_DEB...
#
# Needs lintian. Fits packages of any architecture.
set -euo pipefail
scratch=$1
shift

fail() {
  echo "FAIL: $*"
  exit 1
}

mkdir -p "$scratch"
status=0
lintian --pedantic --fail-on error,warning,pedantic "$@" >"$scratch/lintian" 2>&1 || status=$?
grep -v '^running with root privileges' "$scratch/lintian" || true
[ "$status" -eq 0 ] || fail "lintian found errors, warnings or pedantic tags"
grep -q -E '^(E|W|P):' "$scratch/lintian" && fail "lintian reported errors, warnings or pedantic tags"
for file in "$@"; do
  case $(basename "$file") in
    vxqth_*.deb) ;;
    *) continue ;;
  esac
  lintian --fail-on none --show-overrides "$file" >"$scratch/lintian-overrides" 2>&1 || true
  for static in vxqth vxhost; do
    grep -q "^O: vxqth: statically-linked-binary \\[usr/bin/$static\\]" "$scratch/lintian-overrides" ||
      { cat "$scratch/lintian-overrides"; fail "the override for the static $static is not used in $file"; }
  done
done
echo "lintian --pedantic $(for file in "$@"; do basename "$file"; done | tr '\n' ' '): nothing but the overrides"
