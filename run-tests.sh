#!/usr/bin/env bash
# Checks every shell script with shellcheck, then builds everything and
# runs every test: once in a plain build, once with
# AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz targets briefly;
# then the Debian source package, built for amd64, arm64, armhf and armel
# (the ARM suites under qemu-user), twice for amd64 to show the build
# reproducible, and in minimal Debian 12 and 13 chroots; lintian on all of
# it; the autopkgtests in Debian 12 and 13 chroots of each architecture;
# and the upgrade from the last cpack-built package.
set -euo pipefail
cd "$(dirname "$0")"

# --- What a run needs ---------------------------------------------------
# The figures, measured over whole runs; this is their one place (the
# README points here, and --needs prints them). Free disk in MB at the
# peak of a run, each part on the file system of the folder it writes to
# (those may differ), with a margin over what a run on a fresh machine
# took: the build trees 1.8 GB at its end; the chroots 2.9 GB kept, and
# copies of them up to about 4.6 GB at once (four chroot builds, 1.2 GB
# each as amd64's took); 0.9 GB of packages installed, 0.2 GB downloaded.
need_build_mb=2500    # this clone: build/ (its build/deb/: the packages, their builds, logs), build-asan/, build-fuzz/
need_chroots_mb=9000  # the chroot cache: the pristine Debian 12 and 13 chroots, kept, and the copies the checks work on
need_apt_mb=500       # /var/cache/apt: what apt downloads for this machine
need_system_mb=1500   # /usr: the Debian packages it installs on this machine
# The time of a whole run on a fresh machine with nothing cached (15 cores):
# Measured: 15 min 12 s for a first run on a fresh 15-core machine (the
# chroots made from scratch, other builds sharing the machine), before the
# repository check was added; that check runs beside the other package
# checks and took 3.5 minutes on its own.
fresh_run_minutes="about 16"
chroot_cache=${VX_CHROOT_CACHE:-/var/cache/vxqth-chroots}

# What the folders PATH... hold now, in MB (0 for none).
held_mb() { { du -smcx "$@" 2>/dev/null || true; } | tail -n 1 | cut -f 1; }
# The mount point of the file system PATH is on, or would be once made.
mount_of() {
  local path=$1
  until [ -e "$path" ]; do path=$(dirname "$path"); done
  df --output=target "$path" | tail -n 1
}
# What a run still wants of each file system: each part's figure less
# what a run before it left there, which this run reuses (the build trees,
# the chroots). The packages' figures are counted in full.
declare -A want_mb want_for
want() {
  local mb=$1 path=$2 what=$3 mount
  [ "$mb" -gt 0 ] || return 0
  mount=$(mount_of "$path")
  want_mb[$mount]=$(( ${want_mb[$mount]:-0} + mb ))
  want_for[$mount]+="${want_for[$mount]:+, }$what $mb MB"
}
needs() {
  echo "run-tests: a run needs root, and free disk (less the build trees and chroots a run before it left):"
  printf '  %6s MB for %s, in %s\n' "$need_build_mb" "the build trees" "$PWD" \
    "$need_chroots_mb" "the chroots" "$chroot_cache" "$need_apt_mb" "apt's downloads" /var/cache/apt \
    "$need_system_mb" "the packages it installs" /usr
  echo "  on a fresh machine with nothing cached, it takes ${fresh_run_minutes:-(not measured yet)} minutes"
}
if [ "${1:-}" = --needs ]; then needs; exit 0; fi
needs
[ "$(id -u)" -eq 0 ] || { echo "run-tests: run it as root: it installs packages, makes chroots and namespaces" >&2; exit 1; }
want $(( need_build_mb - $(held_mb build build-asan build-fuzz) )) "$PWD" "the build trees"
want $(( need_chroots_mb - $(held_mb --exclude="run-*" "$chroot_cache") )) "$chroot_cache" "the chroots"
want "$need_apt_mb" /var/cache/apt "apt's downloads"
want "$need_system_mb" /usr "the packages"
short=0
for mount in "${!want_mb[@]}"; do
  free=$(df -m --output=avail "$mount" | tail -n 1 | tr -d ' ')
  if [ "$free" -lt "${want_mb[$mount]}" ]; then
    echo "run-tests: too little free disk on $mount: it has $free MB, a run needs ${want_mb[$mount]} MB there" \
      "(${want_for[$mount]})" >&2
    short=1
  fi
done
[ "$short" -eq 0 ] || exit 1

# Debian packages the build and the tests need beyond the stock tools.
scripts/need-packages libarchive-dev libconfig-dev musl-dev groff-base man-db dpkg-dev debhelper file mandoc lintian curl unzip adduser \
  logrotate python3 autopkgtest
# dch (devscripts), gpg and apt-ftparchive for RELEASING.md's steps.
scripts/need-packages devscripts gnupg gpgv apt-utils
# systemd-analyze checks the service units; the package test does without it.
scripts/need-packages --optional systemd
# The hosts vxhost is tested under (xinetd, FBB, URONode, and ip for the
# tap device URONode's test gives it); their daemons are not left running.
scripts/need-packages --no-start xinetd fbb uronode iproute2 systemd-container libpaho-mqtt-dev libjansson-dev libminiupnpc-dev zlib1g-dev libconfig-dev libpcap-dev
# The chroots of the install checks.
scripts/need-packages debootstrap
# Every shell script the tree tracks is clean under shellcheck.
scripts/need-packages shellcheck
scripts/check-shell

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
ctest --test-dir build -j8 --output-on-failure

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVX_SANITIZE=ON -DVX_BENCH=OFF
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan -j8 --output-on-failure

# --- Fuzz targets (fuzz/README.md): a short bounded run of each ----------
# A tree of its own built with clang++ (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer); each target runs VX_FUZZ_SECONDS (5) seconds.
# Without clang++ the tree configures with a warning and its one test,
# fuzz_skipped, reports itself skipped with the reason.
scripts/need-packages --optional clang libclang-rt-dev
fuzz_compiler=()
command -v clang++ >/dev/null 2>&1 && fuzz_compiler=(-DCMAKE_CXX_COMPILER=clang++)
cmake -S . -B build-fuzz "${fuzz_compiler[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_FUZZ=ON -DVX_BENCH=OFF
cmake --build build-fuzz -j"$jobs" --target fuzz_targets
ctest --test-dir build-fuzz -L fuzz -j"$jobs" --output-on-failure

# --- The Debian packages ------------------------------------------------
# Each build and check runs beside the others, with a log of its own in
# build/deb/; a failure shows its log's end. The chroots are kept between
# runs in /var/cache/vxqth-chroots (packaging/chroot-common.sh).
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
deb=build/deb
rm -rf "$deb"
mkdir -p "$deb"
# The cross compilers and qemu for the builds on this machine; armel's
# libraries cannot be installed beside this machine's (the security suite
# has no armel), so armel is built in a Debian 12 chroot.
for arch in arm64 armhf; do
  dpkg --print-foreign-architectures | grep -qx "$arch" || $sudo dpkg --add-architecture "$arch"
  scripts/need-packages "crossbuild-essential-$arch" "libarchive-dev:$arch" "libconfig-dev:$arch" "libgtest-dev:$arch" \
    "musl-dev:$arch"
done
scripts/need-packages qemu-user-static binfmt-support
scripts/qemu-binfmt
packaging/make-source.sh "$deb/source" >/dev/null
dsc=$(ls "$deb"/source/vxqth_*.dsc)

pending=()
# Each job writes its status to build/deb/NAME.status as its last act: on
# a busy machine a job's PID may be taken by another child of this shell
# before it is waited for, and bash then forgets the job's status.
start() {
  local name=$1
  shift
  (
    # The job runs with errexit on, as it would alone; its status is kept.
    set +e
    (
      set -e
      "$@"
    ) >"$deb/$name.log" 2>&1
    echo "$?" >"$deb/$name.status"
  ) &
  pending+=("$!:$name")
}
finish() {
  local failed=0 job
  for job in "${pending[@]}"; do
    wait "${job%%:*}" 2>/dev/null || true
    if [ "$(cat "$deb/${job#*:}.status" 2>/dev/null)" = 0 ]; then
      grep -h -E '^(build|autopkgtest|upgrade|lintian|reproducible|the package|repository|releasing|source package)' "$deb/${job#*:}.log" || true
    else
      failed=1
      echo "run-tests: ${job#*:} failed:"
      tail -40 "$deb/${job#*:}.log"
    fi
  done
  pending=()
  [ "$failed" -eq 0 ] || { echo "run-tests: a package build or check failed" >&2; exit 1; }
}

# The packages for amd64 are the ones built in a minimal Debian 12 chroot
# (the build shows that the Build-Depends hold all it needs); a second
# build of the same source there, from another path, under another umask
# and time zone, must give the same bytes. It is the nocheck profile's, as
# a board builds it: no test built or run and no GoogleTest installed,
# and, as a build profile must, the same packages.
second_build() {
  umask 0077
  DEB_BUILD_PROFILES=nocheck TZ=Pacific/Chatham $sudo packaging/build-package.sh --chroot bookworm amd64 "$dsc" \
    "$deb/reproducible/built/from/another/path"
}
# The last package cpack made (1.0.0), built from that commit, for the
# upgrade test.
old_package() {
  local commit=839988a9bd1b006f3774674931594547221b4223
  mkdir -p "$deb/old/src"
  git archive "$commit" | tar -x -C "$deb/old/src"
  cmake -S "$deb/old/src" -B "$deb/old/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_BENCH=OFF
  cmake --build "$deb/old/build" -j4 --target vxqth vxcfg vxhost vxdir vx_compressed_docs
  (cd "$deb/old/build" && cpack -G DEB -B ../package)
}
export VX_BUILD_JOBS=4
start amd64 $sudo packaging/build-package.sh --chroot bookworm amd64 "$dsc" "$deb/amd64"
start amd64-trixie $sudo packaging/build-package.sh --chroot trixie amd64 "$dsc" \
  "$deb/amd64-trixie"
# Debian 13's armhf build, for the repository's node upgraded from Debian
# 12 to 13 on 32-bit ARM (its suite under qemu is the Debian 12 build's).
start armhf-trixie $sudo env DEB_BUILD_PROFILES=nocheck packaging/build-package.sh --chroot trixie armhf "$dsc" \
  "$deb/armhf-trixie"
start amd64-again second_build
for arch in arm64 armhf; do
  start "$arch" packaging/build-package.sh "$arch" "$dsc" "$deb/$arch"
done
start armel $sudo packaging/build-package.sh --chroot bookworm armel "$dsc" "$deb/armel"
# A cross build in Debian 13, whose debhelper configures without the tests
# under DEB_BUILD_OPTIONS=nocheck: its suite under qemu must run them all.
start arm64-trixie $sudo packaging/build-package.sh --chroot trixie arm64 "$dsc" "$deb/arm64-trixie"
start old old_package
finish

reproducible() {
  local file
  for file in "$deb"/amd64/*.deb; do
    cmp "$file" "$deb/reproducible/built/from/another/path/$(basename "$file")" || return 1
  done
  echo "reproducible: $(cd "$deb/amd64" && printf '%s ' ./*.deb)the same bytes from two builds"
}
start reproducible reproducible
start lintian packaging/check-lintian.sh "$deb/lintian" "$dsc" "$deb"/{amd64,arm64,armhf,armel}/*.deb
start package packaging/check-package.sh "$deb"/amd64/vxqth_*_amd64.deb "$deb/package"
start releasing packaging/check-releasing.sh "$deb/releasing" "$deb/source/vxqth" "$deb"/amd64/vxqth_*_amd64.deb
# The source package as a maintainer makes it (dpkg-buildpackage -S,
# dpkg-source -b, make-source.sh) in clones holding build output: the
# tracked files, less Files-Excluded, and lintian takes it.
start source packaging/check-source.sh "$deb/source-check"
# Debian 13 has no armel to download (trixie's armel .debs fail to
# download from the mirror): armel is tried in Debian 12 only.
for release in bookworm trixie; do
  for arch in amd64 arm64 armhf armel; do
    [ "$arch/$release" != armel/trixie ] || continue
    start "autopkgtest-$release-$arch" $sudo packaging/run-autopkgtest.sh "$arch" "$release" "$deb/source/vxqth" \
      "$deb/$arch"/vxqth_*_"$arch".deb
  done
done
start upgrade $sudo packaging/check-upgrade.sh "$deb"/old/package/vxqth_1.0.0_amd64.deb "$deb"/amd64/vxqth_*_amd64.deb
# The signed apt repository of these packages, installed from and upgraded
# in Debian 12 and 13 chroots. Debian 13's suite has its own amd64 build and
# the arm64 one (Debian 13's 64-bit libraries answer for Debian 12's).
start repository $sudo packaging/check-repository.sh "$deb/repository" "$deb/source/vxqth" \
  --suite bookworm "$deb"/{amd64,arm64,armhf,armel}/vxqth_*.changes "$dsc" \
  --suite trixie "$deb"/{amd64-trixie,arm64,armhf-trixie}/vxqth_*.changes "$dsc"
finish
