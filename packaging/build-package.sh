#!/usr/bin/env bash
# Builds vxqth's binary packages for one Debian architecture from the
# source package, as Debian builds it: dpkg-buildpackage, natively on an
# amd64 machine or, for another architecture, a cross build with Debian's
# cross compilers (-a ARCH, profiles cross and nocheck).
#
#   packaging/build-package.sh [--chroot RELEASE] ARCH DSC DIR
#
# DSC is the source package's vxqth_VERSION.dsc (dpkg-source -b of the
# clone). DIR is emptied and left holding the unpacked source, with the
# build folder obj-TRIPLET in it, and the .deb files. What the build needs
# is installed from Debian first: build-essential, or
# crossbuild-essential-ARCH and qemu-user-static (which runs the target's
# programs here, for its tests after the build), and the Build-Depends
# (apt-get build-dep).
#
# A cross build's suite then runs here under qemu-user (scripts/qemu-binfmt
# registers it), armel's on the ARM1176 core of the Pi 1 and Zero
# (QEMU_CPU=arm1176), so that no ARMv7 instruction slips in.
#
# With --chroot, all this happens in a copy of a minimal Debian RELEASE
# (chroot-common.sh) holding nothing else; the build's tests run there as
# root. Debian 12's armel packages are built so, since the security suite
# this machine follows has no armel. Without it, on this machine.
#
# The build profiles in DEB_BUILD_PROFILES (nocheck, say, as a board
# builds) apply to what is installed for the build as to the build
# itself: under nocheck no test is built or run, and GoogleTest is not
# installed.
set -euo pipefail

usage() {
  echo "usage: packaging/build-package.sh [--chroot RELEASE] ARCH DSC DIR" >&2
  exit 2
}
release=""
if [ "${1:-}" = --chroot ]; then
  [ $# -ge 2 ] || usage
  release=$2
  shift 2
fi
[ $# -eq 3 ] || usage
target=$1
dsc=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
dir=$3
[ -f "$dsc" ] || usage
here=$(cd "$(dirname "$0")" && pwd)
jobs=${VX_BUILD_JOBS:-$(nproc)}

# The core the suite runs on: the oldest that runs the architecture.
qemu_cpu=""
[ "$target" != armel ] || qemu_cpu=arm1176
# A suite that finds no test fails (a build that left the tests out, as
# Debian 13's debhelper does under DEB_BUILD_OPTIONS=nocheck, would
# otherwise pass having run nothing).
# shellcheck disable=SC2016 # $1 is the inner shell's, where the suite runs
suite='cd obj-* && ctest -j8 --output-on-failure --no-tests=error -LE "$1"'

fail() {
  echo "FAIL (build $target${release:+ in $release}): $*"
  exit 1
}
say() { echo "build $target${release:+ in $release}: $*"; }

# The words that build for the target, and what the build machine needs.
profiles=${DEB_BUILD_PROFILES:-}
cross_apt=()
cross=()
tools=(build-essential)
if [ "$target" != amd64 ]; then
  # The tests are built (DEB_BUILD_OPTIONS=nocheck, not the profile) but
  # not run by the build: they run under qemu afterwards. The tools they
  # run are the build machine's (:native in Build-Depends where they are
  # not Multi-Arch: foreign).
  profiles="cross${profiles:+ $profiles}"
  cross_apt=(-a "$target")
  cross=(-a "$target")
  # Debian 13's crossbuild-essential no longer pulls in dpkg-dev.
  tools=("crossbuild-essential-$target" dpkg-dev)
fi
nocheck=0
case " $profiles " in *" nocheck "*) nocheck=1 ;; esac
if [ -n "$profiles" ]; then
  cross_apt+=(-P "${profiles// /,}")
  cross+=("-P${profiles// /,}")
fi
# The build's options: this machine's, and nocheck for a cross build (its
# suite runs afterwards) and beside the profile (whose tests are neither
# built nor run, here or afterwards).
options=${DEB_BUILD_OPTIONS:-}
if [ "$target" != amd64 ] || [ "$nocheck" -eq 1 ]; then
  case " $options " in *" nocheck "*) ;; *) options="${options:+$options }nocheck" ;; esac
fi
# The suite under qemu after a cross build, where it was built.
run_suite=0
[ "$target" = amd64 ] || [ "$nocheck" -eq 1 ] || run_suite=1

if [ -n "$release" ]; then
  arch=amd64
  . "$here/chroot-common.sh"
  chroot_copy
  # The build runs in the chroot at DIR's own path, so two builds from two
  # paths differ in path there too.
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  inner=$run$dir
  mkdir -p "$inner"
  cp "$dsc" "$(dirname "$dsc")"/vxqth_*.tar.* "$inner/"
  if [ "$target" != amd64 ]; then in_chroot dpkg --add-architecture "$target"; fi
  in_chroot apt-get update -qq >/dev/null 2>&1 || fail "apt-get update in the chroot failed"
  chroot_apt "$dir/apt.log" install "${tools[@]}" || { cat "$inner/apt.log"; fail "installing ${tools[*]} failed"; }
  in_chroot dpkg-source -x "$dir/$(basename "$dsc")" "$dir/vxqth" >/dev/null || fail "dpkg-source -x failed"
  chroot_apt "$dir/apt.log" build-dep "${cross_apt[@]}" "$dir/vxqth" ||
    { cat "$inner/apt.log"; fail "apt-get build-dep failed"; }
  chroot_keep_downloads
  # shellcheck disable=SC2016 # dpkg-query's format, not the shell's
  say "$(in_chroot dpkg-query -W -f='${Status}\n' | grep -c ' installed$') packages in the chroot"
  # shellcheck disable=SC2016 # dpkg-query's format, not the shell's
  if [ "$nocheck" -eq 1 ] && in_chroot dpkg-query -W -f='${Status}\n' libgtest-dev 2>/dev/null | grep -q ' installed$'; then
    fail "the nocheck build installed libgtest-dev, which it never uses"
  fi
  started=$SECONDS
  # As this machine's builds: its umask, its time zone and its build options.
  # shellcheck disable=SC2016 # the inner shell's arguments
  chroot "$run" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 HOME="$dir" ${TZ:+TZ=$TZ} \
    ${options:+DEB_BUILD_OPTIONS=$options} \
    sh -c 'cd "$1/vxqth" && shift && dpkg-buildpackage -us -uc -b "$@"' sh "$dir" -j"$jobs" "${cross[@]}" \
    >"$inner/build.log" 2>&1 || { tail -60 "$inner/build.log"; fail "dpkg-buildpackage failed"; }
  say "built in $((SECONDS - started)) s"
  # No packet host is installed in the chroot: the real_host tests are
  # this machine's.
  if [ "$run_suite" -eq 1 ]; then
    "$here/../scripts/qemu-binfmt"
    chroot "$run" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 HOME="$dir" \
      ${qemu_cpu:+QEMU_CPU=$qemu_cpu} sh -c "cd \"\$2/vxqth\" && $suite" sh 'real_host|machine_install' "$dir" \
      >"$inner/suite.log" 2>&1 || { tail -60 "$inner/suite.log"; fail "the suite failed under qemu${qemu_cpu:+ -cpu $qemu_cpu}"; }
    passed=$(grep -E '^100% tests passed, 0 tests failed out of [1-9]' "$inner/suite.log") ||
      { tail -20 "$inner/suite.log"; fail "the suite under qemu${qemu_cpu:+ -cpu $qemu_cpu} ran no test"; }
    say "suite under qemu${qemu_cpu:+ -cpu $qemu_cpu}: $passed"
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  cp -a "$inner"/. "$dir/"
  exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ "$target" != amd64 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx "$target"; then
    $sudo dpkg --add-architecture "$target"
  fi
  tools+=(qemu-user-static binfmt-support)
fi
"$here/../scripts/need-packages" "${tools[@]}"
rm -rf "$dir"
mkdir -p "$dir"
(cd "$dir" && dpkg-source -x "$dsc" vxqth >/dev/null) || fail "dpkg-source -x failed"
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 build-dep -y -q "${cross_apt[@]}" "$(cd "$dir" && pwd)/vxqth" \
  >"$dir/apt.log" 2>&1 || { cat "$dir/apt.log"; fail "apt-get build-dep failed"; }
started=$SECONDS
(cd "$dir/vxqth" && env ${options:+DEB_BUILD_OPTIONS=$options} dpkg-buildpackage -us -uc -b -j"$jobs" "${cross[@]}") >"$dir/build.log" 2>&1 ||
  { tail -60 "$dir/build.log"; fail "dpkg-buildpackage failed"; }
say "built in $((SECONDS - started)) s: $(cd "$dir" && printf '%s ' ./*.deb)"
if [ "$run_suite" -eq 1 ]; then
  "$here/../scripts/qemu-binfmt"
  (cd "$dir/vxqth" && env ${qemu_cpu:+QEMU_CPU=$qemu_cpu} sh -c "$suite" sh machine_install) >"$dir/suite.log" 2>&1 ||
    { tail -60 "$dir/suite.log"; fail "the suite failed under qemu${qemu_cpu:+ -cpu $qemu_cpu}"; }
  passed=$(grep -E '^100% tests passed, 0 tests failed out of [1-9]' "$dir/suite.log") ||
    { tail -20 "$dir/suite.log"; fail "the suite under qemu${qemu_cpu:+ -cpu $qemu_cpu} ran no test"; }
  say "suite under qemu${qemu_cpu:+ -cpu $qemu_cpu}: $passed"
fi
