#!/usr/bin/env bash
# Builds everything and runs every test: once in a plain build, once with
# AddressSanitizer and UndefinedBehaviorSanitizer, once each in cross builds
# for arm64 and armhf under qemu-user; then installs each architecture's
# package in minimal Debian 12 and 13 chroots of that architecture.
set -euo pipefail
cd "$(dirname "$0")"

# Debian packages the build and the tests need beyond the stock tools.
scripts/need-packages libarchive-dev groff-base man-db dpkg-dev file mandoc lintian curl unzip adduser logrotate python3
# systemd-analyze checks the service units; the package test does without it.
scripts/need-packages --optional systemd
# The hosts vxhost is tested under (xinetd, FBB, URONode, and ip for the
# tap device URONode's test gives it); their daemons are not left running.
scripts/need-packages --no-start xinetd fbb uronode iproute2 systemd-container libpaho-mqtt-dev libjansson-dev libminiupnpc-dev zlib1g-dev libconfig-dev libpcap-dev
# The chroots of the install checks.
scripts/need-packages debootstrap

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

# --- arm64 and armhf: cross builds, the suite under qemu-user ------------
# packaging/cross-build.sh installs the cross compilers and qemu-user-static;
# the tests start ARM programs directly, so binfmt_misc is mounted and
# qemu's handlers registered (scripts/qemu-binfmt). Tests that install on
# this machine itself (label machine_install) are the plain build's alone.
for arch in arm64 armhf; do
  VX_BUILD_JOBS=$jobs packaging/cross-build.sh "$arch" "build-$arch"
  packaging/check-lintian.sh "build-$arch"/vxqth_*_"$arch".deb "build-$arch/lintian"
  scripts/qemu-binfmt
  ctest --test-dir "build-$arch" -j8 -LE machine_install --output-on-failure
done

# --- The packages installed in Debian 12 and 13 of their architecture ----
# One chroot for each release and architecture, kept between runs in
# /var/cache/vxqth-chroots (packaging/check-chroot-install.sh); all six
# checks run at once, each with a log of its own.
rm -rf build/package
cpack -G DEB --config build/CPackConfig.cmake -B build/package >/dev/null
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
checks=()
for arch in amd64 arm64 armhf; do
  case $arch in
    amd64) package=$(ls build/package/vxqth_*_amd64.deb) ;;
    *) package=$(ls "build-$arch"/vxqth_*_"$arch".deb) ;;
  esac
  for release in bookworm trixie; do
    $sudo packaging/check-chroot-install.sh "$arch" "$release" "$package" >"build/chroot-$release-$arch.log" 2>&1 &
    checks+=("$!:$release-$arch")
  done
done
failed=0
for check in "${checks[@]}"; do
  if ! wait "${check%%:*}"; then failed=1; fi
  cat "build/chroot-${check#*:}.log"
done
[ "$failed" -eq 0 ] || { echo "run-tests: an install check failed" >&2; exit 1; }
