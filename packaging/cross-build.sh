#!/usr/bin/env bash
# Builds vxqth for another Debian architecture on an amd64 Debian machine,
# with Debian's cross compilers, and packages it:
#
#   packaging/cross-build.sh arm64|armhf [DIR]
#
# DIR (build-ARCH/ in the clone by default) is the build folder; it is
# left holding one vxqth_VERSION_ARCH.deb. What the build needs is
# installed from Debian first: the architecture is added to dpkg, then
# crossbuild-essential-ARCH, the ARCH -dev packages of the libraries, and
# qemu-user-static, which runs the target's programs here (test discovery
# during the build, the tests after it).
set -euo pipefail

usage() {
  echo "usage: packaging/cross-build.sh arm64|armhf [DIR]" >&2
  exit 2
}
[ $# -ge 1 ] && [ $# -le 2 ] || usage
arch=$1
case $arch in
  arm64 | armhf) ;;
  *) usage ;;
esac
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${2:-$source_dir/build-$arch}

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
  $sudo dpkg --add-architecture "$arch"
fi
"$source_dir/scripts/need-packages" "crossbuild-essential-$arch" "libarchive-dev:$arch" "libgtest-dev:$arch" \
  qemu-user-static binfmt-support

jobs=${VX_BUILD_JOBS:-$(nproc)}
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$source_dir/packaging/cross/$arch.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_BENCH=OFF
cmake --build "$build_dir" -j"$jobs"

# A package of another version or architecture left from an earlier run
# would make two.
rm -f "$build_dir"/vxqth_*.deb
(cd "$build_dir" && cpack -G DEB)
package=$(ls "$build_dir"/vxqth_*_"$arch".deb)
echo "cross-build: $package"
