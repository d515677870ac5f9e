#!/usr/bin/env bash
# Builds everything and runs every test: once in a plain build, once with
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"

# Debian packages the build and the tests need beyond the stock tools.
scripts/need-packages libarchive-dev groff-base man-db dpkg-dev file mandoc lintian curl unzip adduser logrotate python3
# systemd-analyze checks the service units; the package test does without it.
scripts/need-packages --optional systemd
# The hosts vxhost is tested under (xinetd, FBB, URONode, and ip for the
# tap device URONode's test gives it); their daemons are not left running.
scripts/need-packages --no-start xinetd fbb uronode iproute2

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
