#!/usr/bin/env bash
# The signed apt repository (make-repository.sh) as a sysop meets it, served
# over HTTP on loopback, in minimal Debian chroots (chroot-common.sh):
#
#   packaging/check-repository.sh DIR SOURCE --suite SUITE FILE... [--suite SUITE FILE...]
#
# DIR is emptied and left holding the work and a log per chroot. SOURCE is
# the source package's tree (make-source.sh leaves it); its README.md gives
# the lines that add the repository, and a copy of it, the version bumped,
# the second release. Each SUITE's FILEs are the first release's .changes,
# .deb and .dsc files.
#
# - A key made for the test, in a GNUPGHOME of its own, signs the
#   repository; uls-test-server.py serves it on 127.0.0.1.
# - make-repository refuses a file that its .changes does not match, a
#   second build of a version already published and a key not named by
#   fingerprint, and leaves the repository as it was.
# - Debian 12 and 13, amd64 and arm64 (under qemu-user): the README's lines,
#   as written but for the repository's address, add the repository and
#   install vxqth; a lookup answers, as the service user.
# - A second release, the version bumped in a copy of SOURCE and built for
#   amd64, added to the same repository: on amd64, apt upgrade takes it and
#   keeps the directory, vxcfg.bin and a changed conffile; the timer stays
#   enabled. The by-hash indices the first signature named are still there.
# - A repository signed by another key, and one whose Packages was changed
#   after signing: apt update refuses them and nothing is installed.
# Runs as root; stops the server and gpg's agent it started.
set -euo pipefail
usage() {
  echo "usage: packaging/check-repository.sh DIR SOURCE --suite SUITE FILE... [--suite SUITE FILE...]" >&2
  exit 2
}
if [ $# -lt 4 ] || [ "$3" != --suite ]; then usage; fi
here=$(cd "$(dirname "$0")" && pwd)
dir=$1
source=$(cd "$2" && pwd)
shift 2
fail() {
  echo "FAIL (repository): $*"
  exit 1
}
say() { echo "repository: $*"; }
[ "$(id -u)" -eq 0 ] || fail "makes chroots: run as root"
# gpg, gpgv and apt-ftparchive; the build's tools are there already.
"$here/../scripts/need-packages" gnupg gpgv apt-utils
rm -rf "$dir"
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
repo=$dir/repo

server_pid=""
job_pids=()
cleanup() {
  local pid
  for pid in "${job_pids[@]}"; do kill "${pid%%:*}" 2>/dev/null || true; done
  # Each job undoes its chroot's mounts on its way out.
  for pid in "${job_pids[@]}"; do wait "${pid%%:*}" 2>/dev/null || true; done
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  gpgconf --kill gpg-agent 2>/dev/null || true
}
trap cleanup EXIT

# ------------------------------------------------------------------ the keys
export GNUPGHOME=$dir/gnupg
mkdir -m 700 "$GNUPGHOME"
new_key() {
  gpg --batch --passphrase '' --quick-gen-key "$1" ed25519 sign never 2>/dev/null
  gpg --batch --with-colons --list-secret-keys "$1" 2>/dev/null | awk -F: '/^fpr/ { print $10; exit }'
}
key=$(new_key 'vxqth test archive <archive@example.org>')
other_key=$(new_key 'another archive <other@example.org>')
if [ -z "$key" ] || [ -z "$other_key" ]; then fail "gpg made no key"; fi

# The first release, suite by suite, into OUT ($1), signed by $2.
make_first() {
  local out=$1 signer=$2 files=() suite=""
  shift 2
  while [ $# -gt 0 ] || [ -n "$suite" ]; do
    if [ $# -eq 0 ] || [ "$1" = --suite ]; then
      [ -z "$suite" ] || "$here/make-repository.sh" --key "$signer" --suite "$suite" "$out" "${files[@]}" ||
        fail "make-repository.sh --suite $suite"
      suite=""
      files=()
      [ $# -gt 0 ] || break
      suite=$2
      shift 2
    else
      files+=("$1")
      shift
    fi
  done
}
make_first "$repo" "$key" "$@" >"$dir/make-repository.log"
sed 's/^make-repository: /repository: made: /' "$dir/make-repository.log"

# ------------------------------------------- what make-repository refuses
# Each case must fail and leave the repository's files as they were.
snapshot() { (cd "$repo" && find . -type f -exec sha256sum {} + | sort); }
before=$(snapshot)
bad=$dir/bad
mkdir -p "$bad"
published=$(find "$repo/pool/bookworm" -name 'vxqth_*_amd64.deb' | head -1)
deb_name=$(basename "$published")
# A .changes whose package is not the one it names.
cp "$published" "$bad/$deb_name"
printf 'Format: 1.8\nChecksums-Sha256:\n %s 1 %s\n' "$(printf x | sha256sum | cut -d' ' -f1)" "$deb_name" >"$bad/wrong.changes"
# A .changes that names a file outside its folder (the file's sum right).
mkdir -p "$bad/sub"
printf 'Format: 1.8\nChecksums-Sha256:\n %s 1 ../%s\n' "$(sha256sum <"$published" | cut -d' ' -f1)" "$deb_name" \
  >"$bad/sub/outside.changes"
# Another build under a name the pool has: the same files, packed again
# later.
mkdir -p "$bad/rebuilt"
dpkg-deb -R "$published" "$bad/unpacked"
touch "$bad/unpacked/usr/bin/vxqth"
dpkg-deb -b "$bad/unpacked" "$bad/rebuilt/$deb_name" >/dev/null
while IFS='|' read -r what args; do
  read -r -a words <<<"$args"
  if "$here/make-repository.sh" "${words[@]}" >"$bad/out" 2>&1; then fail "make-repository took $what"; fi
  [ "$(snapshot)" = "$before" ] || fail "make-repository changed the repository when refusing $what"
  say "refused $what: $(head -1 "$bad/out")"
done <<EOF
a package its .changes does not match|--key $key --suite bookworm $repo $bad/wrong.changes
a file outside the .changes' folder|--key $key --suite bookworm $repo $bad/sub/outside.changes
a second build of a published version|--key $key --suite bookworm $repo $bad/rebuilt/$deb_name
a key named by its user id|--key archive@example.org --suite bookworm $repo $bad/rebuilt/$deb_name
EOF

# A key's rotation: every suite signed again by the old key and the new,
# and both published; either key alone verifies it (and apt, below, takes
# it with the old key alone).
cp -a "$repo" "$dir/rotated"
"$here/make-repository.sh" --key "$key" --key "$other_key" "$dir/rotated" >/dev/null || fail "signing again with two keys"
[ "$(gpg --show-keys --with-colons "$dir/rotated/vxqth-archive-keyring.gpg" | grep -c '^pub')" -eq 2 ] ||
  fail "the rotation did not publish both keys"
for signer in "$key" "$other_key"; do
  gpg --batch --export "$signer" >"$dir/one-key.gpg"
  for suite_dir in "$dir"/rotated/dists/*/; do
    # gpgv fails where it lacks the other key; apt takes a good signature
    # by a key it trusts.
    for signed in "$suite_dir/InRelease" "$suite_dir/Release.gpg $suite_dir/Release"; do
      # shellcheck disable=SC2086 # the detached signature and its file
      gpgv --status-fd 1 --keyring "$dir/one-key.gpg" $signed >"$dir/gpgv.out" 2>/dev/null || true
      grep -q "^\[GNUPG:\] VALIDSIG $signer " "$dir/gpgv.out" ||
        fail "$(basename "$suite_dir") signed again by two keys: no good signature by $signer"
    done
  done
done
say "signed again by two keys: either alone verifies every suite"
cp "$repo/vxqth-archive-keyring.gpg" "$dir/rotated/"

# ----------------------------------------- the repositories that are served
# first: the first release for good; current: the one the second release
# is added to; other: signed by another key, with the right key published;
# tampered: a Packages index changed after signing.
cp -al "$repo" "$dir/first"
make_first "$dir/other" "$other_key" "$@" >/dev/null
cp "$repo/vxqth-archive-keyring.gpg" "$dir/other/"
cp -a "$repo" "$dir/tampered"
(
  cd "$dir/tampered/dists/bookworm/main/binary-amd64"
  sed 's/^Version: .*/Version: 99/' Packages >Packages.changed
  gzip -9n <Packages.changed >Packages.changed.gz
  xz <Packages.changed >Packages.changed.xz
  for file in by-hash/*/*; do
    for kind in "" .gz .xz; do
      if cmp -s "$file" "Packages$kind"; then cp "Packages.changed$kind" "$file"; fi
    done
  done
  for kind in "" .gz .xz; do mv "Packages.changed$kind" "Packages$kind"; done
)
mkdir -p "$dir/www"
for name in first other tampered rotated; do ln -s "../$name" "$dir/www/$name"; done
ln -s ../repo "$dir/www/current"
server=$here/uls-test-server.py
scratch=$dir
# shellcheck source=uls-test-server.sh
. "$here/uls-test-server.sh"
uls_server_start "$dir/www"
say "served on 127.0.0.1:$port"

# The README's lines that add the repository and install vxqth, the
# repository's address replaced by $1's on this server.
readme_lines() {
  local lines address
  lines=$(awk '/^<!-- the repository lines/ { on = 1; next }
    on && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$source/README.md")
  address=$(sed -n 's/^URIs: *//p' <<<"$lines")
  [ -n "$address" ] || fail "README.md has no repository lines with a URIs: line"
  printf '%s\n' "${lines//"$address"/http://127.0.0.1:$port/$1}"
}
readme_lines current >/dev/null

# --------------------------------------------------------- in the chroots
# Each runs in the background, in a subshell of its own with its chroot,
# and logs to DIR/NAME.log.
installed() {
  # shellcheck disable=SC2016 # dpkg-query's format, not the shell's
  in_chroot dpkg-query -W -f='${Status} ${Version}' vxqth 2>/dev/null | sed -n 's/^install ok installed //p'
}
as_service() { in_chroot runuser -u vxqth -- "$@"; }
lookup_answers() {
  local status=0
  as_service vxhost --dir /var/lib/vxqth /usr/bin/vxqth 1 N0CALL qth KZ1XYZ >"$run/tmp/answer" 2>/dev/null || status=$?
  # shellcheck disable=SC2015 # fails unless every check holds
  [ "$status" -eq 0 ] && tr '\r' '\n' <"$run/tmp/answer" | grep -q -x -F 'JOHN Q. PUBLIC JR - KZ1XYZ A (HV) 3/15/45' ||
    fail "lookup $1: status $status, $(tr '\r' '\n' <"$run/tmp/answer")"
}
# A sysop's system: sudo, and the answers a sysop types given once. The
# copy's name has tag $1: the jobs are one process, and one release and
# architecture may have two.
sysop_chroot() {
  VX_CHROOT_TAG=$1
  # shellcheck source=chroot-common.sh
  . "$here/chroot-common.sh"
  [ "$arch" = amd64 ] || "$here/../scripts/qemu-binfmt"
  chroot_copy
  chroot_apt /tmp/setup.log install sudo || { cat "$run/tmp/setup.log"; fail "installing sudo"; }
  echo 'APT::Get::Assume-Yes "true";' >"$run/etc/apt/apt.conf.d/90sysop-says-yes"
  echo 'debconf debconf/frontend select Noninteractive' | in_chroot debconf-set-selections
}
# Runs the README's lines for repository $1; their output in $run/tmp/$1.log.
run_readme() {
  readme_lines "$1" >"$run/tmp/readme-$1.sh"
  in_chroot bash "${2:--e}" "/tmp/readme-$1.sh" >"$run/tmp/$1.log" 2>&1
}
# Waits up to an hour for file $1, while process $2 (if given) lives.
wait_for() {
  local _
  for _ in $(seq 3600); do
    [ -e "$1" ] && return 0
    if [ -n "${2:-}" ] && ! kill -0 "$2" 2>/dev/null; then return 1; fi
    sleep 1
  done
  return 1
}
# What apt downloaded serves the next run, but for vxqth's own packages,
# which the next run builds anew.
keep_downloads() {
  rm -f "$run"/var/cache/apt/archives/vxqth*.deb
  chroot_keep_downloads
}

install_job() {
  release=$1
  arch=$2
  local served=$3 upgrade=$4
  fail() {
    echo "FAIL (repository $release $arch): $*"
    exit 1
  }
  say() { echo "repository $release $arch: $*"; }
  sysop_chroot repo
  run_readme "$served" || { tail -30 "$run/tmp/$served.log"; fail "the README's lines failed"; }
  local first
  first=$(installed)
  [ -n "$first" ] || fail "vxqth is not installed"
  as_service vxdir build /usr/share/doc/vxqth/sample.table -o /var/lib/vxqth/calls.dat >/dev/null 2>&1 ||
    fail "vxdir build as the service user"
  lookup_answers "after the install"
  say "the README's lines installed $first from the repository; a lookup answers"
  if [ "$upgrade" = upgrade ]; then
    in_chroot vxcfg write /var/lib/vxqth/vxcfg.bin --echo on --data /var/lib/vxqth/calls.dat --log-prefix /var/log/vxqth/
    echo 'VXQTH_RETRIES=9' >>"$run/etc/default/vxqth"
    local before timer=/etc/systemd/system/timers.target.wants/vxqth-refresh.timer
    before=$(in_chroot md5sum /var/lib/vxqth/calls.dat /var/lib/vxqth/vxcfg.bin /etc/default/vxqth)
    [ -L "$run$timer" ] || fail "the install left the timer disabled"
    touch "$dir/installed-$release-$arch"
    wait_for "$dir/second-release" || fail "no second release came"
    if ! in_chroot apt update >"$run/tmp/upgrade.log" 2>&1 || ! in_chroot apt upgrade >>"$run/tmp/upgrade.log" 2>&1; then
      tail -30 "$run/tmp/upgrade.log"
      fail "apt update, apt upgrade"
    fi
    [ "$(installed)" = "$(cat "$dir/second-release")" ] || fail "apt upgrade left $(installed)"
    [ "$(in_chroot md5sum /var/lib/vxqth/calls.dat /var/lib/vxqth/vxcfg.bin /etc/default/vxqth)" = "$before" ] ||
      fail "the upgrade changed the directory, vxcfg.bin or /etc/default/vxqth"
    [ -L "$run$timer" ] || fail "the upgrade left the timer disabled"
    lookup_answers "after the upgrade"
    say "apt upgrade took $(installed); directory, vxcfg.bin and the changed /etc/default/vxqth kept, the timer enabled, lookups answered"
  fi
  keep_downloads
}

# The README's lines against a repository apt must refuse: apt update says
# why, and vxqth is not installed, though every line is run. Then against
# the one signed by the old key and a new one, with the old key alone:
# apt takes it.
refuse_job() {
  release=bookworm
  arch=amd64
  fail() {
    echo "FAIL (repository refused): $*"
    exit 1
  }
  say() { echo "repository refused: $*"; }
  sysop_chroot repo-refused
  local served reason
  while IFS='|' read -r served reason; do
    run_readme "$served" +e || true
    grep -q -E "$reason" "$run/tmp/$served.log" || { tail -30 "$run/tmp/$served.log"; fail "$served: apt did not say $reason"; }
    [ -z "$(installed)" ] || fail "$served: vxqth $(installed) was installed"
    say "$served: apt update: $(grep -m1 -o -E "$reason" "$run/tmp/$served.log"); vxqth not installed"
    rm -f "$run/etc/apt/sources.list.d/vxqth.sources" "$run"/var/lib/apt/lists/127.0.0.1*
  done <<'EOF'
other|NO_PUBKEY|is not signed
tampered|Hash Sum mismatch|unexpected size
EOF
  run_readme rotated || { tail -30 "$run/tmp/rotated.log"; fail "rotated: the README's lines failed"; }
  [ -n "$(installed)" ] || fail "rotated: vxqth is not installed"
  say "rotated: signed by the old key and a new, taken with the old key alone"
  keep_downloads
}

start_job() {
  local name=$1
  shift
  ("$@") >"$dir/$name.log" 2>&1 &
  job_pids+=("$!:$name")
}
start_job bookworm-amd64 install_job bookworm amd64 current upgrade
start_job trixie-amd64 install_job trixie amd64 current upgrade
start_job bookworm-arm64 install_job bookworm arm64 first no
start_job trixie-arm64 install_job trixie arm64 first no
start_job refused refuse_job

# ------------------------------------------------------ the second release
second() {
  local version
  mkdir -p "$dir/second"
  cp -a "$source" "$dir/second/vxqth"
  version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)+second
  {
    printf 'vxqth (%s) unstable; urgency=medium\n\n  * A second release, made by the repository test.\n\n' "$version"
    printf ' -- vxqth maintainers <vxqth@example.org>  %s\n\n' "$(date -R)"
    cat "$source/debian/changelog"
  } >"$dir/second/vxqth/debian/changelog"
  (cd "$dir/second" && dpkg-source -b vxqth >/dev/null)
  DEB_BUILD_OPTIONS=nocheck VX_CHROOT_TAG=repo "$here/build-package.sh" --chroot bookworm amd64 \
    "$dir/second/vxqth_$version.dsc" "$dir/second/amd64"
}
second >"$dir/second.log" 2>&1 || { tail -30 "$dir/second.log"; fail "building the second release"; }
grep '^build' "$dir/second.log" | sed 's/^/repository: second release: /'
for job in bookworm-amd64 trixie-amd64; do
  pid=""
  for entry in "${job_pids[@]}"; do [ "${entry#*:}" != "$job" ] || pid=${entry%%:*}; done
  wait_for "$dir/installed-$job" "$pid" || { tail -30 "$dir/$job.log"; fail "$job: the first release was not installed"; }
done
hashed_before=$(cd "$repo" && find dists -path '*/by-hash/*' -type f | sort)
for suite in bookworm trixie; do
  "$here/make-repository.sh" --key "$key" --suite "$suite" "$repo" "$dir"/second/amd64/*.changes \
    "$dir"/second/vxqth_*.dsc >>"$dir/make-repository.log" || fail "make-repository.sh with the second release"
done
while read -r file; do
  [ -f "$repo/$file" ] || fail "the second release took away $file, which the first InRelease names"
done <<<"$hashed_before"
dpkg-deb -f "$dir"/second/amd64/vxqth_*_amd64.deb Version >"$dir/second-release.new"
mv "$dir/second-release.new" "$dir/second-release"
say "second release $(cat "$dir/second-release") added to the repository; the first's by-hash indices kept"

failed=0
for job in "${job_pids[@]}"; do
  if wait "${job%%:*}"; then
    grep -h '^repository' "$dir/${job#*:}.log" || true
  else
    failed=1
    echo "repository: ${job#*:} failed:"
    tail -30 "$dir/${job#*:}.log"
  fi
done
job_pids=()
grep -q ' /current/dists/bookworm/main/binary-amd64/by-hash/' "$dir/requests" ||
  fail "apt fetched no index by hash"
[ "$failed" -eq 0 ] || fail "a chroot's check failed"
say "served indices fetched by hash; every check passed"
