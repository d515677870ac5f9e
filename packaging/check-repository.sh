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
#   second build of a version already published, a key not named by
#   fingerprint, and a signature that gpg fails to make (a key whose
#   passphrase cannot be had, as when it is cancelled), and leaves the
#   repository as it was.
# - The README's lines are fed to a shell as a block pasted into a terminal
#   is: a line that asks a question takes the next one as its answer.
# - Debian 12 and 13, amd64 (and arm64 under qemu-user, where the suite has
#   it): the README's lines, as written but for the repository's address,
#   add the repository and install vxqth and its keyring package; a lookup
#   answers, as the service user; the README's key check shows the key.
# - A second release, the version bumped in a copy of SOURCE and built for
#   amd64 (and armhf), added to the same repository: on amd64, apt upgrade
#   takes it and keeps the directory, vxcfg.bin and a changed conffile; the
#   timer stays enabled; unattended-upgrade takes it once the README's
#   origin line is in place, and not before. The by-hash indices the first
#   signature named are still there.
# - A repository signed by another key, and one whose Packages was changed
#   after signing: apt update refuses them and nothing is installed.
# - A key's rotation, with a node that installed before it: signed by the
#   old key and the new, the node takes the new keyring package; signed by
#   the new key alone, the node takes the next release without a warning.
# - A Pi 1 or Zero (armhf under qemu-user, the core that uname names being
#   qemu's ARM1176): Debian's armhf package stops there with SIGILL, and
#   refuses to install, leaving dpkg and apt sound; the README's lines for
#   such a board build the package from the repository's source package and
#   install it; apt upgrade leaves that build in place when the repository
#   has the next release; without the pin, the upgrade fails and leaves it
#   installed; the next release is built the same way.
# - Debian 12 to 13 with the repository in place (armhf where both suites
#   have it): the README's upgrade lines leave the node answering with the
#   Debian 13 build.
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
  [ ! -d "$dir/gnupg-locked" ] || GNUPGHOME=$dir/gnupg-locked gpgconf --kill gpg-agent 2>/dev/null || true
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

# The first release, every suite in one run, into OUT ($1), signed by $2.
make_first() {
  local out=$1 signer=$2
  shift 2
  "$here/make-repository.sh" --key "$signer" "$out" "$@" || fail "make-repository.sh $out"
}
make_first "$repo" "$key" "$@" >"$dir/make-repository.log"
sed 's/^make-repository: /repository: made: /' "$dir/make-repository.log"

# ------------------------------------------- what make-repository refuses
# Each case must fail and leave the repository's files as they were.
snapshot() { (cd "$repo" && find . -type f -exec sha256sum {} + | sort && find . -printf '%y %p\n' | sort); }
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
# A new version, good but for its signature: the key's passphrase cannot
# be had (gpg-agent's pinentry fails, as it does when the maintainer
# cancels it).
mkdir -p "$bad/new"
sed -i 's/^Version: .*/Version: 99/' "$bad/unpacked/DEBIAN/control"
dpkg-deb -b "$bad/unpacked" "$bad/new/vxqth_99_amd64.deb" >/dev/null
locked=$dir/gnupg-locked
mkdir -m 700 "$locked"
echo 'pinentry-program /bin/false' >"$locked/gpg-agent.conf"
GNUPGHOME=$locked gpg --batch --pinentry-mode loopback --passphrase secret \
  --quick-gen-key 'locked archive <locked@example.org>' ed25519 sign never 2>/dev/null
locked_key=$(GNUPGHOME=$locked gpg --batch --with-colons --list-secret-keys 2>/dev/null | awk -F: '/^fpr/ { print $10; exit }')
[ -n "$locked_key" ] || fail "gpg made no key with a passphrase"
while IFS='|' read -r what args; do
  read -r -a words <<<"$args"
  home=$GNUPGHOME
  [ "${words[1]}" != "$locked_key" ] || home=$locked
  if GNUPGHOME=$home "$here/make-repository.sh" "${words[@]}" >"$bad/out" 2>&1; then fail "make-repository took $what"; fi
  [ "$(snapshot)" = "$before" ] || fail "make-repository changed the repository when refusing $what"
  say "refused $what: $(grep -m1 '^make-repository: ' "$bad/out")"
done <<EOF
a package its .changes does not match|--key $key --suite bookworm $repo $bad/wrong.changes
a file outside the .changes' folder|--key $key --suite bookworm $repo $bad/sub/outside.changes
a second build of a published version|--key $key --suite bookworm $repo $bad/rebuilt/$deb_name
a key named by its user id|--key archive@example.org --suite bookworm $repo $bad/rebuilt/$deb_name
a signature gpg could not make|--key $locked_key $repo --suite bookworm $bad/new/vxqth_99_amd64.deb --suite trixie $bad/new/vxqth_99_amd64.deb
EOF
grep -q 'is as it was, nothing to publish' "$bad/out" || fail "make-repository did not say that nothing is to publish: $(cat "$bad/out")"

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
# The repository of the rotation job, the first release as it is now.
cp -a "$repo" "$dir/rotation"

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
for name in first other tampered rotation; do ln -s "../$name" "$dir/www/$name"; done
ln -s ../repo "$dir/www/current"
server=$here/uls-test-server.py
scratch=$dir
# shellcheck source=uls-test-server.sh
. "$here/uls-test-server.sh"
uls_server_start "$dir/www"
say "served on 127.0.0.1:$port"

# The lines of README.md's block after the comment that starts with
# "<!-- $1", the repository's address replaced by that of $2 on this
# server.
readme_lines() {
  local lines address
  lines=$(awk -v marker="<!-- $1" 'index($0, marker) == 1 { on = 1; next }
    on && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$source/README.md")
  [ -n "$lines" ] || fail "README.md has no block after <!-- $1"
  address=$(sed -n 's/^URIs: *//p' <<<"$lines")
  if [ -n "$address" ]; then lines=${lines//"$address"/http://127.0.0.1:$port/$2}; fi
  printf '%s\n' "$lines"
}
for block in 'the repository lines' 'the key check' 'the unattended-upgrades line' 'the release upgrade line' \
  'the release upgrade reinstall' 'the Pi Zero lines' 'the Pi Zero build'; do
  readme_lines "$block" current >/dev/null
done

# --------------------------------------------------------- in the chroots
# Each runs in the background, in a subshell of its own with its chroot,
# and logs to DIR/NAME.log.
installed() {
  # shellcheck disable=SC2016 # dpkg-query's format, not the shell's
  in_chroot dpkg-query -W -f='${Status} ${Version}' "${1:-vxqth}" 2>/dev/null | sed -n 's/^install ok installed //p'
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
  echo 'debconf debconf/frontend select Noninteractive' | in_chroot debconf-set-selections
}
# Runs README.md's block $2 (the repository lines by default) for
# repository $1, as a block pasted into a terminal runs: one shell reads
# the lines from its input, which a command that asks a question reads
# its answer from. The output in $run/tmp/$1.log (added to); the status is
# the last line's.
run_readme() {
  readme_lines "${2:-the repository lines}" "$1" >"$run/tmp/readme-$1.sh"
  paste_lines "/tmp/readme-$1.sh" "/tmp/$1.log"
}
# Feeds the lines of file $1 (in the chroot) to a shell as pasted; the
# output is added to file $2 (in the chroot).
paste_lines() {
  in_chroot bash <"$run$1" >>"$run$2" 2>&1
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
  [ -n "$(installed vxqth-archive-keyring)" ] || fail "the README's lines did not install vxqth-archive-keyring"
  say "the README's lines, pasted, installed $first and the keyring package from the repository; a lookup answers"
  if [ "$upgrade" = upgrade ]; then
    # The README's key check, on a system that had no gpg.
    run_readme "$served" 'the key check' || { tail -30 "$run/tmp/$served.log"; fail "the README's key check failed"; }
    grep -q "^ *$key\$" "$run/tmp/$served.log" || { tail -30 "$run/tmp/$served.log"; fail "the README's key check did not show $key"; }
    say "the README's key check shows the key's fingerprint"
    chroot_apt /tmp/setup.log install unattended-upgrades || { tail -30 "$run/tmp/setup.log"; fail "installing unattended-upgrades"; }
    in_chroot vxcfg write /var/lib/vxqth/vxcfg.bin --echo on --data /var/lib/vxqth/calls.dat --log-prefix /var/log/vxqth/
    echo 'VXQTH_RETRIES=9' >>"$run/etc/default/vxqth"
    local before timer=/etc/systemd/system/timers.target.wants/vxqth-refresh.timer
    before=$(in_chroot md5sum /var/lib/vxqth/calls.dat /var/lib/vxqth/vxcfg.bin /etc/default/vxqth)
    [ -L "$run$timer" ] || fail "the install left the timer disabled"
    touch "$dir/installed-$release-$arch"
    wait_for "$dir/second-release" || fail "no second release came"
    in_chroot apt-get update >"$run/tmp/upgrade.log" 2>&1 || { tail -30 "$run/tmp/upgrade.log"; fail "apt-get update"; }
    # unattended-upgrade takes the release once the README's line names
    # the repository's origin, and not before.
    in_chroot unattended-upgrade --dry-run -d >"$run/tmp/unattended-before.log" 2>&1 || true
    ! grep -q '^Packages that will be upgraded:.* vxqth\( \|$\)' "$run/tmp/unattended-before.log" ||
      fail "unattended-upgrade took vxqth without the README's line"
    run_readme "$served" 'the unattended-upgrades line' || fail "the README's unattended-upgrades line failed"
    in_chroot unattended-upgrade --dry-run -d >"$run/tmp/unattended.log" 2>&1 || true
    grep -q '^Packages that will be upgraded:.* vxqth\( \|$\)' "$run/tmp/unattended.log" ||
      { tail -30 "$run/tmp/unattended.log"; fail "unattended-upgrade --dry-run would not upgrade vxqth with the README's line"; }
    say "unattended-upgrade --dry-run: $(grep -m1 '^Packages that will be upgraded:' "$run/tmp/unattended.log"), with the README's line alone"
    in_chroot apt-get upgrade -y >>"$run/tmp/upgrade.log" 2>&1 || { tail -30 "$run/tmp/upgrade.log"; fail "apt-get upgrade -y"; }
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
# why, and vxqth is not installed, though every line is run.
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
    run_readme "$served" || true
    grep -q -E "$reason" "$run/tmp/$served.log" || { tail -30 "$run/tmp/$served.log"; fail "$served: apt did not say $reason"; }
    [ -z "$(installed)" ] || fail "$served: vxqth $(installed) was installed"
    say "$served: apt update: $(grep -m1 -o -E "$reason" "$run/tmp/$served.log"); vxqth not installed"
    rm -f "$run/etc/apt/sources.list.d/vxqth.sources" "$run"/var/lib/apt/lists/127.0.0.1*
  done <<'EOF'
other|NO_PUBKEY|is not signed
tampered|Hash Sum mismatch|unexpected size
EOF
  keep_downloads
}

# A node that installed before a key's rotation: the repository signed by
# the old key and the new, then by the new alone, with a release after.
rotation_job() {
  release=bookworm
  arch=amd64
  fail() {
    echo "FAIL (repository rotation): $*"
    exit 1
  }
  say() { echo "repository rotation: $*"; }
  sysop_chroot repo-rotation
  run_readme rotation || { tail -30 "$run/tmp/rotation.log"; fail "the README's lines failed"; }
  local first keyring log=$run/tmp/rotation-upgrade.log
  first=$(installed)
  keyring=$(installed vxqth-archive-keyring)
  if [ -z "$first" ] || [ -z "$keyring" ]; then fail "vxqth or its keyring package is not installed"; fi
  touch "$dir/installed-rotation"
  wait_for "$dir/rotation-both" || fail "the rotation did not begin"
  if ! in_chroot apt-get update >"$log" 2>&1 || ! in_chroot apt-get upgrade -y >>"$log" 2>&1; then
    tail -30 "$log"
    fail "apt-get update, apt-get upgrade -y, signed by both keys"
  fi
  [ "$(installed vxqth-archive-keyring)" != "$keyring" ] || fail "the node did not take the new keyring package"
  gpg --show-keys --with-colons "$run/usr/share/keyrings/vxqth-archive-keyring.gpg" >"$dir/rotation-keys" 2>/dev/null
  grep -q ":$other_key:" "$dir/rotation-keys" || fail "the new keyring package lacks the new key"
  say "signed by the old key and the new: apt upgrade took vxqth-archive-keyring $(installed vxqth-archive-keyring), with both keys"
  touch "$dir/rotation-took-both"
  wait_for "$dir/rotation-new" || fail "the rotation did not end"
  in_chroot apt-get update >"$log" 2>&1 || { tail -30 "$log"; fail "apt-get update, signed by the new key alone"; }
  if grep -E '^(W|E):' "$log"; then fail "apt-get update warned, signed by the new key alone"; fi
  in_chroot apt-get upgrade -y >>"$log" 2>&1 || { tail -30 "$log"; fail "apt-get upgrade -y, signed by the new key alone"; }
  [ "$(installed)" = "$(cat "$dir/second-release")" ] || fail "apt upgrade left $(installed), signed by the new key alone"
  as_service vxdir build /usr/share/doc/vxqth/sample.table -o /var/lib/vxqth/calls.dat >/dev/null 2>&1 ||
    fail "vxdir build as the service user"
  lookup_answers "after the rotation"
  say "signed by the new key alone: apt update warned of nothing, apt upgrade took vxqth $(installed) and vxqth-archive-keyring $(installed vxqth-archive-keyring)"
  keep_downloads
}

# Whether dpkg's database is sound: nothing half-installed or half-configured.
dpkg_sound() {
  local audit
  audit=$(in_chroot dpkg --audit 2>&1) || true
  [ -z "$audit" ] || fail "$1: dpkg --audit: $audit"
  in_chroot apt-get check >/dev/null 2>&1 || fail "$1: apt-get check fails"
}

# A Pi 1 or Zero under 32-bit Raspberry Pi OS: armhf, the core ARMv6.
# Debian's armhf userland is ARMv7 and runs on no ARMv6 core, so the
# chroot's commands run on qemu's default core, while the core uname
# names (the one fact the preinst asks of the machine) is qemu's ARM1176:
# uname is answered by Debian's armel busybox (ARMv5, built static) run
# under QEMU_CPU=arm1176. The board's compiler makes ARMv6 code, as
# Raspberry Pi OS's gcc does by default.
pi_zero_job() {
  release=bookworm
  arch=armhf
  fail() {
    echo "FAIL (repository Pi Zero): $*"
    exit 1
  }
  say() { echo "repository Pi Zero: $*"; }
  sysop_chroot repo-pi-zero
  local log=/tmp/pi-zero.log armv6=/opt/armv6
  in_chroot dpkg --add-architecture armel
  chroot_apt "$log" update || { tail -30 "$run$log"; fail "apt-get update with armel"; }
  in_chroot sh -c 'cd /tmp && apt-get download -q busybox-static:armel' >>"$run$log" 2>&1 ||
    { tail -30 "$run$log"; fail "downloading busybox-static:armel"; }
  in_chroot sh -c "dpkg-deb -x /tmp/busybox-static_*_armel.deb $armv6 && rm /tmp/busybox-static_*_armel.deb"
  in_chroot dpkg --remove-architecture armel
  chroot_apt "$log" update || { tail -30 "$run$log"; fail "apt-get update"; }
  mkdir -p "$run$armv6/applets"
  in_chroot env QEMU_CPU=arm1176 "$armv6/bin/busybox" --install -s "$armv6/applets"
  [ "$(in_chroot env QEMU_CPU=arm1176 "$armv6/bin/busybox" uname -m)" = armv6l ] || fail "qemu's ARM1176 is not armv6l"

  # Debian's armhf package on that core: its commands stop at once; its
  # preinst refuses, run on that core, and passes on the default one.
  local deb status=0 out
  deb=$(find "$repo/pool/bookworm" -name "vxqth_*_armhf.deb" | sort -V | head -1)
  mkdir -p "$run/tmp/debian-armhf"
  dpkg-deb -x "$deb" "$run/tmp/debian-armhf"
  dpkg-deb -e "$deb" "$run/tmp/debian-armhf/DEBIAN"
  in_chroot env QEMU_CPU=arm1176 /tmp/debian-armhf/usr/bin/vxcfg show /dev/null >/dev/null 2>&1 || status=$?
  [ "$status" -eq 132 ] || fail "Debian's armhf vxcfg under ARM1176: status $status, not 132 (SIGILL)"
  if out=$(in_chroot env QEMU_CPU=arm1176 DPKG_MAINTSCRIPT_ARCH=armhf PATH="$armv6/applets" \
    "$armv6/bin/busybox" sh /tmp/debian-armhf/DEBIAN/preinst install 2>&1); then
    fail "the preinst took ARM1176"
  fi
  grep -q '^vxqth: .*build vxqth on the board' <<<"$out" || fail "the preinst on ARM1176 said: $out"
  in_chroot env DPKG_MAINTSCRIPT_ARCH=armhf sh /tmp/debian-armhf/DEBIAN/preinst install ||
    fail "the preinst refused qemu's default core"
  say "Debian's armhf vxcfg under qemu's ARM1176: status 132 (SIGILL); its preinst there says: $out"

  local uname_path
  uname_path=$(in_chroot dpkg -L coreutils | awk '/\/uname$/ && !found { print; found = 1 }')
  [ -n "$uname_path" ] || fail "coreutils has no uname"
  in_chroot dpkg-divert --local --rename --add "$uname_path" >/dev/null
  printf '#!/bin/sh\nexec env QEMU_CPU=arm1176 %s/bin/busybox uname "$@"\n' "$armv6" >"$run$uname_path"
  chmod 755 "$run$uname_path"
  [ "$(in_chroot uname -m)" = armv6l ] || fail "uname -m is not armv6l"

  # The README's lines for other systems, pasted: the install fails with
  # the preinst's sentence, and leaves dpkg and apt sound.
  if run_readme current; then fail "the README's lines installed Debian's armhf package on ARMv6"; fi
  grep -q '^vxqth: .*build vxqth on the board' "$run/tmp/current.log" || { tail -30 "$run/tmp/current.log"; fail "the refusal said nothing"; }
  # vxqth has no record at all; what apt unpacked beside it in the same
  # dpkg run (its dependencies) waits, unpacked, for the next apt run.
  local state
  # shellcheck disable=SC2016 # dpkg-query's format, not the shell's
  state=$(in_chroot dpkg-query -W -f='${db:Status-Abbrev}' vxqth 2>/dev/null) || true
  # Not installed (n), whatever was asked for it.
  [ -z "$state" ] || [[ $state == ?n* ]] || fail "the refused install left vxqth as '$state'"
  local audit
  audit=$(in_chroot dpkg --audit 2>&1) || true
  if grep -q -i 'half' <<<"$audit"; then fail "the refused install left packages half installed or configured: $audit"; fi
  say "the README's lines for other systems, on ARMv6: refused with the preinst's sentence; vxqth has no record, nothing is half installed or configured"

  # The lines for such a board, then its build; the first apt run of them
  # configures what the refused install left unpacked.
  run_readme current 'the Pi Zero lines' || { tail -30 "$run/tmp/current.log"; fail "the README's Pi Zero lines failed"; }
  [ -n "$(installed vxqth-archive-keyring)" ] || fail "the Pi Zero lines did not install the keyring package"
  dpkg_sound "after the Pi Zero lines"
  build_on_board() {
    {
      echo 'export DEB_CXXFLAGS_APPEND="-marm -march=armv6 -mfpu=vfp"'
      readme_lines 'the Pi Zero build' current
    } >"$run/tmp/pi-build.sh"
    paste_lines /tmp/pi-build.sh /tmp/pi-build.log
  }
  build_on_board || { tail -40 "$run/tmp/pi-build.log"; fail "the README's Pi Zero build failed"; }
  local own
  own=$(installed)
  [ -n "$own" ] || { tail -40 "$run/tmp/pi-build.log"; fail "the board's build is not installed"; }
  grep -q '^built=6$' "$run/var/lib/dpkg/info/vxqth.preinst" || fail "the board's build is not ARMv6 code"
  as_service vxdir build /usr/share/doc/vxqth/sample.table -o /var/lib/vxqth/calls.dat >/dev/null 2>&1 ||
    fail "vxdir build as the service user"
  lookup_answers "after the board's build"
  say "the README's Pi Zero lines built and installed $own, for ARMv6; a lookup answers"
  touch "$dir/installed-pi-zero"

  wait_for "$dir/second-release" || fail "no second release came"
  local upgrade_log=$run/tmp/pi-upgrade.log
  if ! in_chroot apt-get update >"$upgrade_log" 2>&1 || ! in_chroot apt-get upgrade -y >>"$upgrade_log" 2>&1 ||
    grep -q '^vxqth: .*build vxqth on the board' "$upgrade_log"; then
    tail -30 "$upgrade_log"
    fail "apt-get update, apt-get upgrade -y with the pin"
  fi
  [ "$(installed)" = "$own" ] || fail "apt upgrade put $(installed) in place of the board's build"
  say "the repository has $(cat "$dir/second-release") for armhf: apt upgrade kept the board's build"
  mv "$run/etc/apt/preferences.d/vxqth" "$run/tmp/vxqth.pin"
  if in_chroot apt-get upgrade -y >"$upgrade_log" 2>&1; then fail "without the pin, apt upgrade took Debian's armhf package"; fi
  grep -q '^vxqth: .*build vxqth on the board' "$upgrade_log" || { tail -30 "$upgrade_log"; fail "the refused upgrade said nothing"; }
  [ "$(installed)" = "$own" ] || fail "the refused upgrade left $(installed)"
  dpkg_sound "after the refused upgrade"
  lookup_answers "after the refused upgrade"
  mv "$run/tmp/vxqth.pin" "$run/etc/apt/preferences.d/vxqth"
  in_chroot apt-get upgrade -y >"$upgrade_log" 2>&1 || { tail -30 "$upgrade_log"; fail "apt-get upgrade -y after the refusal"; }
  say "without the pin, apt upgrade fails with the preinst's sentence and leaves $own installed and dpkg sound"

  build_on_board || { tail -40 "$run/tmp/pi-build.log"; fail "the README's Pi Zero build of the next release failed"; }
  [ "$(installed)" = "$(cat "$dir/second-release")" ] || fail "the board's build of the next release left $(installed)"
  lookup_answers "after the board's build of the next release"
  say "the README's Pi Zero build, run again, built and installed $(installed); a lookup answers"
  keep_downloads
}

# Debian 12 to 13 with the repository in place, arch $1, as the README
# says; the first release, built on each.
release_upgrade_job() {
  release=bookworm
  arch=$1
  fail() {
    echo "FAIL (repository 12 to 13 $arch): $*"
    exit 1
  }
  say() { echo "repository 12 to 13 $arch: $*"; }
  sysop_chroot repo-release-upgrade
  run_readme first || { tail -30 "$run/tmp/first.log"; fail "the README's lines failed"; }
  [ -n "$(installed)" ] || fail "vxqth is not installed"
  as_service vxdir build /usr/share/doc/vxqth/sample.table -o /var/lib/vxqth/calls.dat >/dev/null 2>&1 ||
    fail "vxdir build as the service user"
  lookup_answers "on Debian 12"
  local log=$run/tmp/release-upgrade.log
  sed -i 's/\bbookworm\b/trixie/g' "$run/etc/apt/sources.list"
  run_readme first 'the release upgrade line' || { tail -30 "$run/tmp/first.log"; fail "the README's upgrade line failed"; }
  # As Debian's release notes have it, keeping the sysop's conffiles.
  if ! in_chroot apt-get update >"$log" 2>&1 ||
    ! in_chroot env DEBIAN_FRONTEND=noninteractive apt-get full-upgrade -y -o Dpkg::Options::=--force-confdef \
      -o Dpkg::Options::=--force-confold >>"$log" 2>&1; then
    tail -30 "$log"
    fail "apt-get full-upgrade to Debian 13"
  fi
  grep -q '^13' "$run/etc/debian_version" || fail "the node is not on Debian 13: $(cat "$run/etc/debian_version")"
  [ -n "$(installed)" ] || { tail -30 "$log"; fail "the upgrade to Debian 13 removed vxqth"; }
  run_readme first 'the release upgrade reinstall' || { tail -30 "$run/tmp/first.log"; fail "the README's reinstall failed"; }
  local deb
  deb=$(find "$repo/pool/trixie" -name "vxqth_$(installed)_$arch.deb" | head -1)
  [ -n "$deb" ] || fail "the trixie suite has no vxqth $(installed) for $arch"
  dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./md5sums | cmp -s - "$run/var/lib/dpkg/info/vxqth.md5sums" ||
    fail "the node has not the Debian 13 build of vxqth $(installed)"
  lookup_answers "on Debian 13"
  say "Debian $(cat "$run/etc/debian_version") with the README's upgrade lines: vxqth $(installed), the Debian 13 build, answers"
  keep_downloads
}

# Each job writes its status to $dir/NAME.status as its last act: on a
# busy machine a job's PID may be taken by another child of this shell
# before it is waited for, and bash then forgets the job's status.
start_job() {
  local name=$1
  shift
  (
    status=0
    # A command that fails where no check says why still names itself.
    (
      set -E
      trap 'echo "FAIL (repository $name): line $LINENO: $BASH_COMMAND"' ERR
      "$@"
    ) >"$dir/$name.log" 2>&1 &
    job=$!
    # cleanup's kill reaches the job, whose own way out (its chroot's
    # mounts undone) is then waited for too.
    trap 'kill "$job" 2>/dev/null || true' TERM
    wait "$job" || status=$?
    while kill -0 "$job" 2>/dev/null; do wait "$job" || status=$?; done
    echo "$status" >"$dir/$name.status"
  ) &
  job_pids+=("$!:$name")
}
has_arch() { [ -d "$repo/dists/$1/main/binary-$2" ]; }
start_job bookworm-amd64 install_job bookworm amd64 current upgrade
start_job trixie-amd64 install_job trixie amd64 current upgrade
for suite in bookworm trixie; do
  if has_arch "$suite" arm64; then start_job "$suite-arm64" install_job "$suite" arm64 first no; fi
done
start_job refused refuse_job
start_job rotation rotation_job
pi_zero=0
if has_arch bookworm armhf; then
  pi_zero=1
  start_job pi-zero pi_zero_job
fi
upgrade_arch=amd64
if has_arch bookworm armhf && has_arch trixie armhf; then upgrade_arch=armhf; fi
start_job release-upgrade release_upgrade_job "$upgrade_arch"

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
  if [ "$pi_zero" -eq 1 ]; then
    DEB_BUILD_PROFILES=nocheck "$here/build-package.sh" armhf "$dir/second/vxqth_$version.dsc" "$dir/second/armhf"
  fi
}
second >"$dir/second.log" 2>&1 || { tail -30 "$dir/second.log"; fail "building the second release"; }
grep '^build' "$dir/second.log" | sed 's/^/repository: second release: /'
job_pid() {
  local entry
  for entry in "${job_pids[@]}"; do [ "${entry#*:}" != "$1" ] || echo "${entry%%:*}"; done
}
waited=(bookworm-amd64 trixie-amd64 rotation)
[ "$pi_zero" -eq 0 ] || waited+=(pi-zero)
for job in "${waited[@]}"; do
  wait_for "$dir/installed-$job" "$(job_pid "$job")" || { tail -30 "$dir/$job.log"; fail "$job: the first release was not installed"; }
done
hashed_before=$(cd "$repo" && find dists -path '*/by-hash/*' -type f | sort)
second_bookworm=("$dir"/second/amd64/*.changes)
[ "$pi_zero" -eq 0 ] || second_bookworm+=("$dir"/second/armhf/*.changes)
"$here/make-repository.sh" --key "$key" "$repo" --suite bookworm "${second_bookworm[@]}" "$dir"/second/vxqth_*.dsc \
  --suite trixie "$dir"/second/amd64/*.changes "$dir"/second/vxqth_*.dsc >>"$dir/make-repository.log" ||
  fail "make-repository.sh with the second release"
while read -r file; do
  [ -f "$repo/$file" ] || fail "the second release took away $file, which the first InRelease names"
done <<<"$hashed_before"
dpkg-deb -f "$dir"/second/amd64/vxqth_*_amd64.deb Version >"$dir/second-release.new"
mv "$dir/second-release.new" "$dir/second-release"
say "second release $(cat "$dir/second-release") added to the repository; the first's by-hash indices kept"

# The rotation: signed by the old key and the new; once the node took the
# keyring package of both, signed by the new key alone, with the second
# release.
"$here/make-repository.sh" --key "$key" --key "$other_key" "$dir/rotation" >>"$dir/make-repository.log" ||
  fail "signing the rotation's repository with both keys"
touch "$dir/rotation-both"
wait_for "$dir/rotation-took-both" "$(job_pid rotation)" || { tail -30 "$dir/rotation.log"; fail "the rotation's node did not take both keys"; }
"$here/make-repository.sh" --key "$other_key" "$dir/rotation" --suite bookworm "$dir"/second/amd64/*.changes \
  "$dir"/second/vxqth_*.dsc >>"$dir/make-repository.log" || fail "signing the rotation's repository with the new key alone"
touch "$dir/rotation-new"
say "rotation: the repository signed by both keys, then by the new key alone with the second release"

failed=0
for job in "${job_pids[@]}"; do
  wait "${job%%:*}" 2>/dev/null || true
  if [ "$(cat "$dir/${job#*:}.status" 2>/dev/null)" = 0 ]; then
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
