#!/usr/bin/env bash
# RELEASING.md's steps as a maintainer follows them, each block run as
# written by one shell, as a terminal runs lines pasted into it, in a HOME
# of its own:
#
#   packaging/check-releasing.sh DIR SOURCE DEB
#
# DIR is emptied and left holding the work; SOURCE is the source package's
# tree (make-source.sh leaves it), the clone a release is made from; DEB an
# amd64 package of it, which stands in for each suite's build of the
# release (the builds themselves are build-package.sh's, tested apart).
# - The archive key, made in a folder that does not exist yet, and made
#   again for a rotation: each time FPR is the new key's fingerprint.
# - The changelog: dch asks nothing, and writes the version, the
#   distribution unstable and the maintainer's name and address.
# - The repository: the release into ~/vxqth-apt, every suite in one run,
#   signed; the check with gpgv passes.
# - A cancelled passphrase: the same run fails, says that nothing is to be
#   published, and leaves ~/vxqth-apt as it was.
# The passphrase the maintainer types is given by a pinentry of the test's,
# named in the key folder's gpg-agent.conf once the key's block has made
# that folder. Stops the gpg-agent it started.
set -euo pipefail
usage() {
  echo "usage: packaging/check-releasing.sh DIR SOURCE DEB" >&2
  exit 2
}
[ $# -eq 3 ] || usage
fail() {
  echo "FAIL (releasing): $*"
  exit 1
}
say() { echo "releasing: $*"; }
for tool in gpg gpgv dch dpkg-source apt-ftparchive; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing (Debian packages gnupg, gpgv, devscripts, dpkg-dev, apt-utils)"
done
dir=$1
rm -rf "$dir"
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
source=$(cd "$2" && pwd)
deb=$3
[ -f "$deb" ] || usage
home=$dir/home
clone=$home/vxqth
mkdir -p "$home"
cp -a "$source" "$clone"
keys=$home/vxqth-archive-key
trap '[ ! -d "$keys" ] || GNUPGHOME=$keys gpgconf --kill gpg-agent 2>/dev/null || true' EXIT

# The block of RELEASING.md after the comment that starts with "<!-- $1".
block() {
  local lines
  lines=$(awk -v marker="<!-- $1" 'index($0, marker) == 1 { on = 1; next }
    on && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$source/packaging/RELEASING.md")
  [ -n "$lines" ] || fail "RELEASING.md has no block after <!-- $1"
  printf '%s\n' "$lines"
}
for name in 'the key' 'the changelog' 'the repository' 'the check'; do block "$name" >/dev/null; done
# Runs the lines of file $1 in the clone, HOME the maintainer's, on a
# terminal, its status the last line's, with what
# the terminal holds from before (file $dir/state), and keeps the state
# after in it; the output goes to $dir/$2.log.
session() {
  {
    echo 'cd ~/vxqth'
    [ ! -f "$dir/state" ] || cat "$dir/state"
    cat "$1"
    # shellcheck disable=SC2016 # lines of the session's, which expand them
    printf '%s\n' 'status=$?' \
      'printf "export GNUPGHOME=%q FPR=%q OLD=%q\n" "${GNUPGHOME:-}" "${FPR:-}" "${OLD:-}" >"$STATE"' 'exit "$status"'
  } >"$dir/$2.session"
  # On a terminal of its own (script, from util-linux), which gpg opens.
  env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 HOME="$home" STATE="$dir/state.new" TERM=dumb \
    script -q -e -c "bash $dir/$2.session" /dev/null </dev/null >"$dir/$2.log" 2>&1
  local status=$?
  sed -i 's/\r$//' "$dir/$2.log"
  [ ! -f "$dir/state.new" ] || mv "$dir/state.new" "$dir/state"
  return "$status"
}

# The maintainer's answer to gpg-agent's questions: the passphrase, or a
# cancel where $dir/cancel exists.
cat >"$dir/pinentry" <<EOF
#!/bin/sh
echo "OK pinentry of the release test"
while read -r command rest; do
  case \$command in
    GETPIN)
      if [ -e "$dir/cancel" ]; then echo "ERR 83886179 Operation cancelled <Pinentry>"; continue; fi
      echo "D a test passphrase"
      echo OK
      ;;
    BYE) echo OK; exit 0 ;;
    *) echo OK ;;
  esac
done
EOF
chmod 755 "$dir/pinentry"

# ------------------------------------------------------------ the key
# The key's block, with the pinentry named once the block's mkdir made the
# folder.
key_lines() {
  block 'the key' | awk -v conf="printf 'pinentry-program %s\\n' '$dir/pinentry' >\"\$GNUPGHOME/gpg-agent.conf\"" '
    { print } /^mkdir / { print conf }'
}
key_lines >"$dir/key.sh"
session "$dir/key.sh" key || { cat "$dir/key.log"; fail "the key's block failed"; }
# shellcheck source=/dev/null # the state the session left
. "$dir/state"
[[ $FPR =~ ^[0-9A-F]{40}$ ]] || { cat "$dir/key.log"; fail "the key's block gave FPR '$FPR'"; }
[ "$(stat -c %a "$keys")" = 700 ] || fail "the key's folder has mode $(stat -c %a "$keys")"
grep -qx "$FPR" "$dir/key.log" || fail "the key's block did not print FPR"
first=$FPR
{
  # shellcheck disable=SC2016 # the session's line
  echo 'OLD=$FPR'
  key_lines
} >"$dir/rotation.sh"
session "$dir/rotation.sh" rotation || { cat "$dir/rotation.log"; fail "the key's block, again for a rotation, failed"; }
# shellcheck source=/dev/null # the state the session left
. "$dir/state"
[ "$OLD" = "$first" ] || fail "OLD is not the first key"
newest=$(GNUPGHOME=$keys gpg --batch --with-colons --list-secret-keys 2>/dev/null |
  awk -F: '$1 == "sec" { created = $6 } $1 == "fpr" && created { print created, $10; created = "" }' | sort -n | tail -1 | cut -d' ' -f2)
if [ -z "$FPR" ] || [ "$FPR" = "$first" ] || [ "$FPR" != "$newest" ]; then
  fail "made again, the key's block gave FPR '$FPR', not the new key $newest"
fi
say "the key's block made the folder (mode 700) and the key; made again, FPR is the new key's"

# ------------------------------------------------------- the changelog
block 'the changelog' >"$dir/changelog.sh"
session "$dir/changelog.sh" changelog || { cat "$dir/changelog.log"; fail "the changelog's line failed"; }
version=$(block 'the changelog' | sed -n 's/.* -v \([^ ]*\) .*/\1/p')
[ "$(dpkg-parsechangelog -l "$clone/debian/changelog" -S Version)" = "$version" ] || fail "dch did not write version $version"
[ "$(dpkg-parsechangelog -l "$clone/debian/changelog" -S Distribution)" = unstable ] ||
  fail "dch wrote distribution $(dpkg-parsechangelog -l "$clone/debian/changelog" -S Distribution)"
[ "$(dpkg-parsechangelog -l "$clone/debian/changelog" -S Maintainer)" = 'vxqth maintainers <vxqth@example.org>' ] ||
  fail "dch wrote maintainer $(dpkg-parsechangelog -l "$clone/debian/changelog" -S Maintainer)"
say "the changelog's line: $version, unstable, vxqth maintainers <vxqth@example.org>, no question asked"

# -------------------------------------------------- the release's files
# The source package of the clone, and DEB as the version's build for each
# suite, with a .changes naming it.
mkdir -p "$clone/rel/source"
(cd "$home" && dpkg-source -b vxqth >/dev/null 2>&1) || fail "dpkg-source -b"
mv "$home/vxqth_$version".* "$clone/rel/source/"
dpkg-deb -R "$deb" "$dir/unpacked"
sed -i "s/^Version: .*/Version: $version/" "$dir/unpacked/DEBIAN/control"
for release in bookworm trixie; do
  mkdir -p "$clone/rel/$release/amd64"
  built=$clone/rel/$release/amd64/vxqth_${version}_amd64.deb
  dpkg-deb --root-owner-group -b "$dir/unpacked" "$built" >/dev/null
  printf 'Format: 1.8\nChecksums-Sha256:\n %s %s %s\n' "$(sha256sum <"$built" | cut -d' ' -f1)" \
    "$(stat -c %s "$built")" "$(basename "$built")" >"$clone/rel/$release/amd64/vxqth_${version}_amd64.changes"
done

# ------------------------------------------------------ the repository
block 'the repository' >"$dir/repository.sh"
session "$dir/repository.sh" repository || { cat "$dir/repository.log"; fail "the repository's block failed"; }
for release in bookworm trixie; do
  grep -q "^make-repository: $release: 1 packages, 1 sources" "$dir/repository.log" ||
    { cat "$dir/repository.log"; fail "the repository's block did not add $release"; }
done
block 'the check' >"$dir/check.sh"
session "$dir/check.sh" check || { cat "$dir/check.log"; fail "the check before publishing failed"; }
grep -q 'Good signature' "$dir/check.log" || fail "gpgv said no good signature"
say "the repository's block signed both suites in one run; the check: $(grep -m1 -o 'Good signature.*' "$dir/check.log")"

# ---------------------------------------------- a cancelled passphrase
snapshot() { (cd "$home/vxqth-apt" && find . -type f -exec sha256sum {} + | sort && find . -printf '%y %p\n' | sort); }
before=$(snapshot)
# The passphrase is no longer held by gpg-agent, as after a while.
GNUPGHOME=$keys gpgconf --kill gpg-agent
touch "$dir/cancel"
if session "$dir/repository.sh" cancelled; then fail "the repository's block went on with the passphrase cancelled"; fi
grep -q '^make-repository: stopped; .* is as it was, nothing to publish' "$dir/cancelled.log" ||
  { cat "$dir/cancelled.log"; fail "the cancelled run did not say that nothing is to publish"; }
[ "$(snapshot)" = "$before" ] || fail "the cancelled run changed ~/vxqth-apt"
say "with the passphrase cancelled: status 1, \"$(grep -m1 '^make-repository: stopped' "$dir/cancelled.log")\", ~/vxqth-apt as it was"
