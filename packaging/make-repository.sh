#!/usr/bin/env bash
# Makes or adds to the signed apt repository of vxqth's releases, a folder
# that any static web server can serve as it is:
#
#   packaging/make-repository.sh --key FPR [--key FPR]... [--suite SUITE] OUT [FILE...]
#
# Each FILE is a .changes file of a build (its packages and, where it has
# them, its source), a .deb or a .dsc (with the files it names beside it);
# every file is checked against the sums the .changes or .dsc gives. They
# go into SUITE, the Debian release they were built for (bookworm,
# trixie): a package built on Debian 13 for a 32-bit board needs Debian
# 13's libraries, so each release has its suite and its own pool.
#
# OUT holds, once made:
#   pool/SUITE/main/v/vxqth/            every version ever added
#   dists/SUITE/InRelease, Release, Release.gpg
#   dists/SUITE/main/binary-ARCH/       Packages, .gz, .xz, by-hash/
#   dists/SUITE/main/source/            Sources, .gz, .xz, by-hash/
#   vxqth-archive-keyring.gpg           the public half of the key(s)
# Run again on the same OUT, the files are added to SUITE's pool, its
# indices are made anew and every suite is signed again; the by-hash copies
# of the indices before stay (one generation), for a client that read the
# InRelease before.
# A file already in the pool under the same name must have the same bytes:
# a published version is never rebuilt.
#
# The indices are apt-ftparchive's (apt-utils), the signature gpg's, with
# the secret key FPR (a full fingerprint) from gpg's keyring (GNUPGHOME).
# With two --key, each index is signed by both, for a key's rotation;
# without FILEs, every suite is made anew.
# Nothing is written into OUT before every FILE has been checked.
set -euo pipefail

usage() {
  echo "usage: packaging/make-repository.sh --key FPR [--key FPR]... [--suite SUITE] OUT [FILE...]" >&2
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
if [ $# -gt 0 ]; then
  [ -n "$suite" ] || fail "name the suite the files go into: --suite bookworm or trixie"
  [[ $suite =~ ^[a-z][a-z0-9-]*$ ]] || fail "the suite '$suite' is not a release name (bookworm, trixie)"
fi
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
staged=()
stage() {
  local file=$1 sum=${2:-}
  plain_name "$(basename "$file")" "$file"
  [ -f "$file" ] || fail "$file is missing"
  if [ -n "$sum" ]; then
    [ "$(sha256sum <"$file" | cut -d' ' -f1)" = "$sum" ] || fail "$file does not match the SHA256 sum its .changes or .dsc gives"
  fi
  staged+=("$file")
}
stage_dsc() {
  local dsc=$1 sum name
  stage "$dsc" "${2:-}"
  while read -r sum name; do
    plain_name "$name" "$dsc: $name"
    stage "$(dirname "$dsc")/$name" "$sum"
  done < <(listed "$dsc")
}
for file in "$@"; do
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

# The pool folder of a package, by its source package's name.
pool_of() {
  local file=$1 source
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
# Where a file is already there, or given twice, it must be the same; the
# rest are copied only once all are known good.
declare -A from
sources=()
targets=()
for file in "${staged[@]}"; do
  target=$out/$(pool_of "$file")/$(basename "$file")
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
  mkdir -p "$(dirname "${targets[$i]}")"
  cp "${sources[$i]}" "${targets[$i]}.new"
  mv "${targets[$i]}.new" "${targets[$i]}"
done

# ---------------------------------------------------- the indices, signed
# The suite the files went into is made anew, or every suite when there
# are none; in dists.new beside dists, then put in its place.
cd "$out"
rm -rf dists.new
mkdir dists.new
[ ! -d dists ] || cp -al dists/. dists.new/
if [ ${#staged[@]} -gt 0 ]; then suites=("pool/$suite/"); else suites=(pool/*/); fi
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
  archs=$(find "$suite_dir" -name '*.deb' -exec dpkg-deb -f {} Architecture \; | sort -u | tr '\n' ' ')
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
# published. The files are new ones: the old may be linked to dists.
for dists in dists.new/*/; do
  rm -f "$dists/InRelease" "$dists/Release.gpg"
  gpg --batch --yes "${signers[@]}" --digest-algo SHA512 --clearsign -o "$dists/InRelease" "$dists/Release" ||
    fail "gpg could not sign with ${keys[*]}"
  gpg --batch --yes "${signers[@]}" --digest-algo SHA512 --armor --detach-sign -o "$dists/Release.gpg" "$dists/Release"
done
gpg --batch --export --export-options export-minimal "${keys[@]}" >vxqth-archive-keyring.gpg.new
mv vxqth-archive-keyring.gpg.new vxqth-archive-keyring.gpg
rm -rf dists.old
[ ! -d dists ] || mv dists dists.old
mv dists.new dists
rm -rf dists.old
for suite_dir in pool/*/; do
  name=$(basename "$suite_dir")
  echo "make-repository: $name: $(find "$suite_dir" -name '*.deb' | wc -l) packages," \
    "$(find "$suite_dir" -name '*.dsc' | wc -l) sources, $(find dists/"$name"/main -maxdepth 1 -name 'binary-*' | wc -l) architectures"
done
