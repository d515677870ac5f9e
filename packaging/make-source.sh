#!/usr/bin/env bash
# Makes the source package (native: the project is its own upstream, and
# debian/ is part of it) from the files of this clone that git tracks,
# uncommitted changes to them included, so a build tried before a commit
# builds what is there. Nothing git does not track goes in, ignored or
# not: a release made before left its folders here, and a build its trees.
#
#   packaging/make-source.sh DIR
#
# DIR is emptied and left holding vxqth_VERSION.dsc and its tarball, and
# the tree they were made from in DIR/vxqth (for autopkgtest).
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: packaging/make-source.sh DIR" >&2; exit 2; }
source_dir=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
rm -rf "$dir"
mkdir -p "$dir/vxqth"
dir=$(cd "$dir" && pwd)
# The files debian/copyright's Files-Excluded names are the git tree's but
# not the source package's, left out here as uscan leaves them out of an
# upstream tarball. LinBPQ's tarball is one: only the tests under LinBPQ
# read it, which need root and run from a clone, never in the package
# build; and it holds prebuilt binaries without their source, which a
# Debian source package must not carry.
read -r -a excluded <<<"$(awk '
  /^$/ { exit }
  /^Files-Excluded:/ { on = 1; sub(/^Files-Excluded:/, ""); print; next }
  on && /^[ \t]/ { print; next }
  { on = 0 }' "$source_dir/debian/copyright" | tr '\n' ' ')"
packaged() {
  local pattern
  for pattern in "${excluded[@]}"; do
    # A pattern is a glob, whose * matches / too; a folder stands for all in it.
    # shellcheck disable=SC2053 # matched as a glob, as meant
    if [[ $1 == $pattern || $1 == "$pattern"/* ]]; then return 1; fi
  done
  return 0
}
(cd "$source_dir" && git ls-files -z --cached |
  while IFS= read -r -d '' file; do [ -e "$file" ] && packaged "$file" && printf '%s\0' "$file"; done |
  xargs -0 cp -P --parents -t "$dir/vxqth")
(cd "$dir" && dpkg-source -b vxqth >/dev/null)
ls "$dir"/vxqth_*.dsc
