#!/usr/bin/env bash
# Makes the source package (native: the project is its own upstream, and
# debian/ is part of it) from the files of this clone that git tracks or
# would track, uncommitted changes included, so a build tried before a
# commit builds what is there:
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
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
  xargs -0 cp -P --parents -t "$dir/vxqth")
(cd "$dir" && dpkg-source -b vxqth >/dev/null)
ls "$dir"/vxqth_*.dsc
