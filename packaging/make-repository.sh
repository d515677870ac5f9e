#!/usr/bin/env bash
# Makes or adds to the signed apt repository of vxqth's releases, a folder
# that any static web server can serve as it is:
#
#   packaging/make-repository.sh --key FPR [--key FPR]... OUT [--suite SUITE FILE...]...
#
# Each FILE is a .changes file of a build (its packages and, where it has
# them, its source), a .deb or a .dsc (with the files it names beside it);
# every file is checked against the sums the .changes or .dsc gives. They
# go into the SUITE named before them, the Debian release they were built
# for (bookworm, trixie): a package built on Debian 13 for a 32-bit board
# needs Debian 13's libraries, so each release has its suite and its own
# pool. (--suite SUITE may also come before OUT, for the files after OUT.)
#
# OUT holds, once made:
#   pool/SUITE/main/v/vxqth/            every version ever added
#   pool/SUITE/main/v/vxqth-archive-keyring/
#                                       the package of the public key(s)
#   dists/SUITE/InRelease, Release, Release.gpg
#   dists/SUITE/main/binary-ARCH/       Packages, .gz, .xz, by-hash/
#   dists/SUITE/main/source/            Sources, .gz, .xz, by-hash/
#   vxqth-archive-keyring.gpg           the public half of the key(s)
# Run again on the same OUT, the files are added to their suites' pools,
# their indices are made anew and every suite is signed again; the by-hash
# copies of the indices before stay (one generation), for a client that
# read the InRelease before.
# A file already in the pool under the same name must have the same bytes:
# a published version is never rebuilt.
#
# The keys that sign are the keys nodes trust: every suite carries the
# package vxqth-archive-keyring with their public halves, made anew (the
# day's date its version) whenever the keys that sign change. A node that
# installed it takes the new key with its next upgrade, while the old key
# still signs, as Debian's archive keys come to Debian's systems.
#
# The indices are apt-ftparchive's (apt-utils), the signature gpg's, with
# the secret key FPR (a full fingerprint) from gpg's keyring (GNUPGHOME).
# With two --key, each index is signed by both, for a key's rotation;
# without FILEs, every suite is made anew.
# All or nothing: nothing is written into OUT before every FILE has been
# checked, and where anything fails after (a signature refused or its
# passphrase cancelled, a full disk), OUT is left as it was and the
# message says so.
set -euo pipefail

usage() {
  echo "usage: packaging/make-repository.sh --key FPR [--key FPR]... OUT [--suite SUITE FILE...]..." >&2
  exit 2
}
fail() {
  echo "make-repository: $*" >&2
  exit 1
}
keys=()
suite=""
while [ $# -gt 0 ]; do
  case $1 in
    --key) [ $# -ge 2 ] || usage; keys+=("$2"); shift 2 ;;
    --suite) [ $# -ge 2 ] || usage; suite=$2; shift 2 ;;
    -*) usage ;;
    *) break ;;
  esac
done
if [ ${#keys[@]} -eq 0 ] || [ $# -lt 1 ]; then usage; fi
out=$1
shift
for tool in gpg apt-ftparchive dpkg-deb xz gzip sha256sum; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing (Debian packages gnupg, apt-utils, dpkg, xz-utils)"
done
# A fingerprint, not a name or short id that another key in the keyring
# could match too.
for key in "${keys[@]}"; do
  [[ $key =~ ^([0-9A-Fa-f]{40}|[0-9A-Fa-f]{64})$ ]] || fail "--key $key: give the key's full fingerprint"
  gpg --batch --list-secret-keys "$key" >/dev/null 2>&1 || fail "--key $key: no secret key of that fingerprint in gpg's keyring"
done

# The files a .changes or .dsc names, with their sums: "SHA256 NAME" lines.
# The names are plain file names; anything with a slash is refused.
listed() {
  awk '/^Checksums-Sha256:/ { on = 1; next } /^[^ ]/ { on = 0 } on && NF == 3 { print $1, $3 }' "$1"
}
plain_name() {
  [[ $1 =~ ^[A-Za-z0-9][A-Za-z0-9.+~_-]*$ ]] || fail "${2:-$1}: not a package file name"
}
# staged holds the files, staged_suite the suite of each.
staged=()
staged_suite=()
stage() {
  local file=$1 sum=${2:-}
  plain_name "$(basename "$file")" "$file"
  [ -f "$file" ] || fail "$file is missing"
  if [ -n "$sum" ]; then
    [ "$(sha256sum <"$file" | cut -d' ' -f1)" = "$sum" ] || fail "$file does not match the SHA256 sum its .changes or .dsc gives"
  fi
  staged+=("$file")
  staged_suite+=("$suite")
}
stage_dsc() {
  local dsc=$1 sum name
  stage "$dsc" "${2:-}"
  while read -r sum name; do
    plain_name "$name" "$dsc: $name"
    stage "$(dirname "$dsc")/$name" "$sum"
  done < <(listed "$dsc")
}
given_suites=()
while [ $# -gt 0 ]; do
  file=$1
  shift
  if [ "$file" = --suite ]; then
    [ $# -ge 1 ] || usage
    suite=$1
    shift
    continue
  fi
  [ -n "$suite" ] || fail "name the suite the files go into: --suite bookworm or trixie"
  [[ $suite =~ ^[a-z][a-z0-9-]*$ ]] || fail "the suite '$suite' is not a release name (bookworm, trixie)"
  [[ " ${given_suites[*]} " == *" $suite "* ]] || given_suites+=("$suite")
  case $file in
    *.changes)
      [ -f "$file" ] || fail "$file is missing"
      listed "$file" | grep -q . || fail "$file lists no files (Checksums-Sha256)"
      while read -r sum name; do
        plain_name "$name" "$file: $name"
        case $name in
          *.deb) stage "$(dirname "$file")/$name" "$sum" ;;
          *.dsc) stage_dsc "$(dirname "$file")/$name" "$sum" ;;
          # The source's other files come with its .dsc; the build's record
          # is not part of a repository.
          *) ;;
        esac
      done < <(listed "$file")
      ;;
    *.deb) stage "$file" ;;
    *.dsc) stage_dsc "$file" ;;
    *) fail "$file: give .changes, .deb or .dsc files" ;;
  esac
done

# The pool folder of a package in suite $2, by its source package's name.
pool_of() {
  local file=$1 suite=$2 source
  case $file in
    *.deb)
      source=$(dpkg-deb -f "$file" Source)
      source=${source%% *}
      [ -n "$source" ] || source=$(dpkg-deb -f "$file" Package)
      ;;
    *.dsc) source=$(awk '/^Source:/ { print $2; exit }' "$file") ;;
    *) source=$(basename "$file" | cut -d_ -f1) ;;
  esac
  [[ $source =~ ^[a-z0-9][a-z0-9.+-]+$ ]] || fail "$file: no source package name"
  local first=${source:0:1}
  [[ $source != lib?* ]] || first=${source:0:4}
  echo "pool/$suite/main/$first/$source"
}

mkdir -p "$out"
out=$(cd "$out" && pwd)
# One run at a time on OUT.
exec 8<"$out"
flock 8
# What this run adds to the pool, and the folders it makes, are taken away
# again unless the run gets to its end; dists.new goes too. The published
# dists and keyring are replaced only at the end, each by one rename.
added=()
made_dirs=()
done_ok=0
undo() {
  local file
  [ "$done_ok" -eq 0 ] || return 0
  for file in "${added[@]}"; do rm -f "$file" "$file.new"; done
  for ((i = ${#made_dirs[@]} - 1; i >= 0; i--)); do rmdir "${made_dirs[$i]}" 2>/dev/null || true; done
  rm -rf "$out/dists.new" "$out/vxqth-archive-keyring.gpg.new" "$out/keyring.new"
  echo "make-repository: stopped; $out is as it was, nothing to publish" >&2
}
trap undo EXIT
make_dir() {
  local path=$1 missing=()
  while [ ! -d "$path" ]; do
    missing=("$path" "${missing[@]}")
    path=$(dirname "$path")
  done
  for path in "${missing[@]}"; do
    mkdir "$path"
    made_dirs+=("$path")
  done
}
# Where a file is already there, or given twice, it must be the same; the
# rest are copied only once all are known good.
declare -A from
sources=()
targets=()
for i in "${!staged[@]}"; do
  file=${staged[$i]}
  target=$out/$(pool_of "$file" "${staged_suite[$i]}")/$(basename "$file")
  if [ -n "${from[$target]:-}" ]; then
    cmp -s "$file" "${from[$target]}" || fail "$file and ${from[$target]}: two files of one name"
  elif [ -e "$target" ]; then
    cmp -s "$file" "$target" ||
      fail "$target is in the repository with other bytes: give the new build a new version (debian/changelog)"
  else
    from[$target]=$file
    sources+=("$file")
    targets+=("$target")
  fi
done
if [ ${#staged[@]} -eq 0 ] && [ ! -d "$out/pool" ]; then fail "$out holds no repository yet: give the files of a release"; fi
for i in "${!targets[@]}"; do
  make_dir "$(dirname "${targets[$i]}")"
  added+=("${targets[$i]}")
  cp "${sources[$i]}" "${targets[$i]}.new"
  mv "${targets[$i]}.new" "${targets[$i]}"
done

cd "$out"
# ------------------------------------------------ the keyring package
# The public keys of the signers; a new package of them in every suite
# where the newest one there holds other keys.
gpg --batch --export --export-options export-minimal "${keys[@]}" >vxqth-archive-keyring.gpg.new
fingerprints() { gpg --batch --show-keys --with-colons "$1" 2>/dev/null | awk -F: '$1 == "pub" { p = 1; next } p && $1 == "fpr" { print $10; p = 0 }' | sort; }
wanted=$(fingerprints vxqth-archive-keyring.gpg.new)
[ -n "$wanted" ] || fail "gpg exported no public key of ${keys[*]}"
newest_keyring() {
  find pool -path '*/vxqth-archive-keyring/*' -name 'vxqth-archive-keyring_*_all.deb' -printf '%f\n' |
    sed 's/^vxqth-archive-keyring_\(.*\)_all\.deb$/\1/' | sort -V | tail -1
}
keyring_keys() {
  local deb=$1
  rm -rf keyring.new
  mkdir keyring.new
  dpkg-deb -x "$deb" keyring.new
  fingerprints keyring.new/usr/share/keyrings/vxqth-archive-keyring.gpg
  rm -rf keyring.new
}
maintainer=""
first_deb=$(find pool -name 'vxqth_*.deb' -print -quit)
[ -z "$first_deb" ] || maintainer=$(dpkg-deb -f "$first_deb" Maintainer)
maintainer=${maintainer:-vxqth maintainers <vxqth@example.org>}
build_keyring() {
  local version=$1 deb=$2 root=keyring.new doc
  rm -rf "$root"
  doc=$root/usr/share/doc/vxqth-archive-keyring
  mkdir -p "$root/DEBIAN" "$root/usr/share/keyrings" "$doc"
  install -m 0644 vxqth-archive-keyring.gpg.new "$root/usr/share/keyrings/vxqth-archive-keyring.gpg"
  {
    printf 'vxqth-archive-keyring (%s) unstable; urgency=medium\n\n' "$version"
    printf '  * The keys that sign the vxqth repository:\n'
    while read -r fpr; do printf '    %s\n' "$fpr"; done <<<"$wanted"
    printf '\n -- %s  %s\n' "$maintainer" "$(date -u -R -d "@$SOURCE_DATE_EPOCH")"
  } | gzip -9n >"$doc/changelog.gz"
  printf '%s\n' 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    'Comment: The public halves of the keys that sign the vxqth repository.' '' \
    'Files: *' "Copyright: $(date -u +%Y -d "@$SOURCE_DATE_EPOCH") $maintainer" 'License: public-domain' \
    ' These keys are published to be copied: no rights are reserved.' >"$doc/copyright"
  chmod 0644 "$doc/copyright" "$doc/changelog.gz"
  cat >"$root/DEBIAN/control" <<CONTROL
Package: vxqth-archive-keyring
Version: $version
Architecture: all
Maintainer: $maintainer
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Section: misc
Priority: optional
Multi-Arch: foreign
Description: keys of the signed apt repository of vxqth
 The public keys that sign the apt repository of vxqth, the call-sign
 lookup for packet radio hosts, in /usr/share/keyrings, which the
 repository's entry in /etc/apt/sources.list.d names (Signed-By).
 .
 A new key comes with a new version of this package, while the old
 key still signs the repository, so a node that keeps it installed
 follows the repository's key rotations.
CONTROL
  (cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
  find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  dpkg-deb --root-owner-group -Zxz -b "$root" "$deb" >/dev/null
  rm -rf "$root"
}
keyring_suites=("${given_suites[@]}")
[ ${#given_suites[@]} -gt 0 ] || for suite_dir in pool/*/; do keyring_suites+=("$(basename "$suite_dir")"); done
newest=$(newest_keyring)
keyring_deb=""
[ -z "$newest" ] || keyring_deb=$(find pool -name "vxqth-archive-keyring_${newest}_all.deb" -print -quit)
if [ -n "$keyring_deb" ] && [ "$(keyring_keys "$keyring_deb")" = "$wanted" ]; then
  keyring_name=$(basename "$keyring_deb")
else
  SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(date +%s)}
  day=$(date -u +%Y.%m.%d -d "@$SOURCE_DATE_EPOCH")
  version=$day
  n=0
  while [ -n "$newest" ] && dpkg --compare-versions "$newest" ge "$version"; do
    n=$((n + 1))
    version=$day.$n
  done
  keyring_name=vxqth-archive-keyring_${version}_all.deb
  keyring_deb=$out/keyring-$version.deb.new
  added+=("$keyring_deb")
  build_keyring "$version" "$keyring_deb"
fi
for name in "${keyring_suites[@]}"; do
  target=pool/$name/main/v/vxqth-archive-keyring/$keyring_name
  [ ! -e "$target" ] || continue
  make_dir "$out/$(dirname "$target")"
  added+=("$out/$target")
  cp "$keyring_deb" "$target.new"
  mv "$target.new" "$target"
done
[[ $keyring_deb != *.deb.new ]] || rm -f "$keyring_deb"

# ---------------------------------------------------- the indices, signed
# The suites the files went into are made anew, or every suite when there
# are none; in dists.new beside dists, then put in its place.
rm -rf dists.new
mkdir dists.new
[ ! -d dists ] || cp -al dists/. dists.new/
suites=()
if [ ${#given_suites[@]} -gt 0 ]; then
  for name in "${given_suites[@]}"; do suites+=("pool/$name/"); done
else
  suites=(pool/*/)
fi
compress() {
  gzip -9n <"$1" >"$1.gz"
  xz -9 <"$1" >"$1.xz"
}
signers=()
for key in "${keys[@]}"; do signers+=(--local-user "$key"); done
for suite_dir in "${suites[@]}"; do
  name=$(basename "$suite_dir")
  dists=dists.new/$name
  rm -rf "$dists"
  # Packages of architecture all are in every architecture's index.
  archs=$(find "$suite_dir" -name '*.deb' -exec dpkg-deb -f {} Architecture \; | grep -vx all | sort -u | tr '\n' ' ')
  for arch in $archs; do
    mkdir -p "$dists/main/binary-$arch"
    apt-ftparchive -qq --arch "$arch" packages "$suite_dir" >"$dists/main/binary-$arch/Packages"
    compress "$dists/main/binary-$arch/Packages"
  done
  mkdir -p "$dists/main/source"
  apt-ftparchive -qq sources "$suite_dir" >"$dists/main/source/Sources"
  compress "$dists/main/source/Sources"
  # The copies by hash that the last Release names stay, for a client that
  # read it just before; older ones go.
  if [ -f "dists/$name/Release" ]; then
    (cd "dists/$name/main" && find . -path '*/by-hash/*' -type f) | while read -r old; do
      grep -q "^ ${old##*/} " "dists/$name/Release" || continue
      mkdir -p "$dists/main/$(dirname "$old")"
      ln "dists/$name/main/$old" "$dists/main/$old"
    done
  fi
  apt-ftparchive -o APT::FTPArchive::DoByHash=true \
    -o APT::FTPArchive::Release::Origin=vxqth \
    -o APT::FTPArchive::Release::Label=vxqth \
    -o APT::FTPArchive::Release::Suite="$name" \
    -o APT::FTPArchive::Release::Codename="$name" \
    -o APT::FTPArchive::Release::Architectures="${archs% }" \
    -o APT::FTPArchive::Release::Components=main \
    -o APT::FTPArchive::Release::Acquire-By-Hash=yes \
    -o APT::FTPArchive::Release::Description="vxqth for Debian $name and the Raspberry Pi OS built on it" \
    release "$dists" >"$dists.Release"
  mv "$dists.Release" "$dists/Release"
done
# Every suite is signed again, so that all are signed by the keys that are
# published. The files are new ones: the old may be linked to dists. A
# signature that fails (a passphrase cancelled or mistyped, a key gone)
# stops the run here, before anything is published.
for dists in dists.new/*/; do
  rm -f "$dists/InRelease" "$dists/Release.gpg"
  gpg --batch --yes "${signers[@]}" --digest-algo SHA512 --clearsign -o "$dists/InRelease" "$dists/Release" ||
    fail "gpg could not sign $(basename "$dists") with ${keys[*]}"
  gpg --batch --yes "${signers[@]}" --digest-algo SHA512 --armor --detach-sign -o "$dists/Release.gpg" "$dists/Release" ||
    fail "gpg could not sign $(basename "$dists") with ${keys[*]}"
  if [ ! -s "$dists/InRelease" ] || [ ! -s "$dists/Release.gpg" ]; then fail "gpg left $(basename "$dists") unsigned"; fi
done
rm -rf dists.old
[ ! -d dists ] || mv dists dists.old
mv dists.new dists
mv vxqth-archive-keyring.gpg.new vxqth-archive-keyring.gpg
done_ok=1
rm -rf dists.old
for suite_dir in pool/*/; do
  name=$(basename "$suite_dir")
  echo "make-repository: $name: $(find "$suite_dir" -name 'vxqth_*.deb' | wc -l) packages," \
    "$(find "$suite_dir" -name '*.dsc' | wc -l) sources, $(find dists/"$name"/main -maxdepth 1 -name 'binary-*' | wc -l) architectures," \
    "keyring $(find "$suite_dir" -name 'vxqth-archive-keyring_*.deb' -printf '%f\n' | sed 's/^vxqth-archive-keyring_\(.*\)_all\.deb$/\1/' | sort -V | tail -1)"
done
