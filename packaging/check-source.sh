#!/usr/bin/env bash
# Checks the source package as a maintainer makes it, each way: with
# dpkg-buildpackage -S and with dpkg-source -b in a clone that holds what
# a clone holds after run-tests.sh and run-sample.sh (build trees, the
# sample folder), and with packaging/make-source.sh in one that also holds
# a release's folder made before (rel/) and a file never added. Each
# source package must hold the files git tracks, less those
# debian/copyright's Files-Excluded names (and git's own files), and
# nothing else (with make-source.sh, uncommitted changes to tracked files
# included); lintian must take the one dpkg-buildpackage -S made.
#
#   check-source.sh SCRATCH
#
# The clone is made from this one's commits, with its uncommitted changes
# to tracked files. Needs git, dpkg-dev, debhelper and lintian.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: packaging/check-source.sh SCRATCH" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/.." && pwd)
rm -rf "$1"
mkdir -p "$1"
scratch=$(cd "$1" && pwd)

fail() {
  echo "FAIL (source package): $*"
  exit 1
}

# A clone of this one, at NAME/vxqth, as a maintainer's would be.
clone() {
  local to=$scratch/$1/vxqth
  mkdir -p "$scratch/$1"
  git clone -q --no-hardlinks "$source_dir" "$to"
  if ! git -C "$source_dir" diff --quiet HEAD; then
    git -C "$source_dir" diff --binary HEAD | git -C "$to" apply --index
  fi
  # What run-tests.sh and run-sample.sh leave (a few bytes of each).
  local tree
  for tree in build build/deb build-asan build-fuzz sample; do
    mkdir -p "$to/$tree"
    echo "made by a build" >"$to/$tree/output"
  done
  echo "$to"
}

# The files a source package must hold: those git tracks in the clone,
# less what Files-Excluded names (a glob, whose * matches / too), and less
# git's own files (.gitignore), which dpkg-source leaves out of any source.
expected() {
  local excluded pattern file
  read -r -a excluded <<<"$(awk '
    /^$/ { exit }
    /^Files-Excluded:/ { on = 1; sub(/^Files-Excluded:/, ""); print; next }
    on && /^[ \t]/ { print; next }
    { on = 0 }' "$1/debian/copyright" | tr '\n' ' ')"
  [ "${#excluded[@]}" -gt 0 ] || fail "debian/copyright names no Files-Excluded"
  git -C "$1" ls-files | while IFS= read -r file; do
    case /$file in */.git*) continue ;; esac
    for pattern in "${excluded[@]}"; do
      # shellcheck disable=SC2053 # matched as a glob, as meant
      if [[ $file == $pattern || $file == "$pattern"/* ]]; then continue 2; fi
    done
    printf '%s\n' "$file"
  done | sort
}

# The files of the tarball beside DSC, without its top folder.
held() {
  tar -tf "$(dirname "$1")"/vxqth_*.tar.* | sed 's|^[^/]*/||' | grep -v -e '/$' -e '^$' | sort
}

# The source package the way NAME made it holds what it should.
compare() {
  local name=$1 dsc=$2 want=$3
  local file=$scratch/${name//[\/ ]/-}
  held "$dsc" >"$file.held"
  if ! diff -u "$want" "$file.held" >"$file.diff"; then
    head -40 "$file.diff"
    fail "$name: its tarball holds other files than git tracks, less Files-Excluded (+ in the tarball only, - missing)"
  fi
}

# dpkg-buildpackage -S, then dpkg-source -b, in a clone with build trees.
tree=$(clone maintainer)
expected "$tree" >"$scratch/expected"
# -d: only the source is made, which needs none of the build dependencies.
(cd "$tree" && dpkg-buildpackage -S -us -uc -d) >"$scratch/buildpackage.log" 2>&1 ||
  { tail -30 "$scratch/buildpackage.log"; fail "dpkg-buildpackage -S failed"; }
mkdir -p "$scratch/buildpackage"
mv "$scratch"/maintainer/vxqth_* "$scratch/buildpackage/"
dsc=$(ls "$scratch"/buildpackage/vxqth_*.dsc)
compare "dpkg-buildpackage -S" "$dsc" "$scratch/expected"
(cd "$scratch/maintainer" && dpkg-source -b vxqth) >"$scratch/dpkg-source.log" 2>&1 ||
  { tail -30 "$scratch/dpkg-source.log"; fail "dpkg-source -b failed"; }
compare "dpkg-source -b" "$(ls "$scratch"/maintainer/vxqth_*.dsc)" "$scratch/expected"
"$here/check-lintian.sh" "$scratch/lintian" "$dsc" >"$scratch/lintian.log" 2>&1 ||
  { cat "$scratch/lintian.log"; fail "lintian refused the source package dpkg-buildpackage -S made"; }

# make-source.sh in a clone where a release was made before, with a file
# never added and an uncommitted change to a tracked one.
tree=$(clone release)
mkdir -p "$tree/rel/source/vxqth"
echo "an earlier release's" >"$tree/rel/source/vxqth/README.md"
echo "not added" >"$tree/notes.txt"
echo "# changed, not committed" >>"$tree/run-sample.sh"
"$tree/packaging/make-source.sh" "$tree/rel/next" >"$scratch/make-source.log" 2>&1 ||
  { cat "$scratch/make-source.log"; fail "packaging/make-source.sh failed"; }
dsc=$(ls "$tree"/rel/next/vxqth_*.dsc)
compare "packaging/make-source.sh" "$dsc" "$scratch/expected"
tar -xOf "$(dirname "$dsc")"/vxqth_*.tar.* --wildcards '*/run-sample.sh' | tail -1 | grep -qx "# changed, not committed" ||
  fail "packaging/make-source.sh left out an uncommitted change to a tracked file"

echo "source package: dpkg-buildpackage -S, dpkg-source -b and packaging/make-source.sh give the $(wc -l <"$scratch/expected") files git tracks, less Files-Excluded, and lintian takes it"
