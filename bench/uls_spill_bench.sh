#!/bin/sh
# The figures of each build are set and read through eval, by its name.
# shellcheck disable=SC2034,SC2154
# What build-uls writes and holds, old build against new, on the synthetic
# weekly archive and a daily after it, with the memory a board leaves it:
#
#   bench/uls_spill_bench.sh [--licences N] [--old REV] [--runs R] WORK_FOLDER
#
# builds vxdir from this tree and from REV (main by default) in WORK_FOLDER,
# writes the archives there (once for each N; 1,500,000 by default), and
# runs each build with no limit and in memory cgroups (v1) of 1 GiB, 64 MiB
# and 32 MiB, with the output on an ext4 file system of its own (a loop
# image in WORK_FOLDER, mounted for the run), as on a card. Each row gives
# the status, the time and its ratio to the old build's in the same
# setting (the median of R runs, 3 by default, old and new taking turns;
# and the CPU seconds, which other work on the machine disturbs less),
# the peak resident memory (VmHWM), the bytes written to storage
# (/proc/PID/io) and the peak of the temporary runs beside the output (the
# file system's use less the files it lists), each also as a share of the
# directory's size and its indexes' (where the build writes them), and
# the records' digest. Runs as root (cgroups, mount);
# what it mounts it unmounts.
set -eu

licences=1500000
old_rev=main
runs=3
while [ $# -gt 1 ]; do
  case $1 in
    --licences) licences=$2; shift 2 ;;
    --old) old_rev=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -eq 1 ] || { echo "usage: $0 [--licences N] [--old REV] [--runs R] WORK_FOLDER" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "$0: runs as root (memory cgroups and a loop mount)" >&2; exit 2; }
mkdir -p "$1"
work=$(cd "$1" && pwd)
repo=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-6}

build() {  # SOURCE BUILD_DIR TARGETS...
  source=$1 dir=$2
  shift 2
  if ! cmake -S "$source" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$dir.log" 2>&1 ||
    ! cmake --build "$dir" -j "$jobs" --target "$@" >>"$dir.log" 2>&1; then
    tail -20 "$dir.log" >&2
    echo "$0: building $source failed (see $dir.log)" >&2
    exit 1
  fi
}

echo "building this tree and $old_rev ..."
build "$repo" "$work/build-new" vxdir build_measure
rm -rf "$work/old-src" && mkdir -p "$work/old-src"
git -C "$repo" archive "$old_rev" | tar -x -C "$work/old-src"
build "$work/old-src" "$work/build-old" vxdir
new=$work/build-new/tools/vxdir/vxdir
old=$work/build-old/tools/vxdir/vxdir
measure=$work/build-new/bench/build_measure

data=$work/data-$licences
weekly=$data/l_amat.zip
daily=$data/l_am_daily.zip
if [ ! -s "$data/made" ]; then
  echo "writing $licences licences ..."
  mkdir -p "$data"
  "$measure" write "$weekly" "$daily" "$licences" >"$data/made.new"
  mv "$data/made.new" "$data/made"
fi

# The output's own file system: room for the old build's directory and runs.
image=$work/disk-$$.img
out=$work/out-$$
loop=""
cleanup() {
  if mountpoint -q "$out" 2>/dev/null; then umount "$out"; fi
  rmdir "$out" 2>/dev/null || true
  rm -f "$image"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM
truncate -s $((licences / 1024 + 512))M "$image"
mkfs.ext4 -q -F "$image"
mkdir -p "$out"
mount -o loop "$image" "$out"
loop=$(findmnt -n -o SOURCE "$out")

mib() { echo "$1" | awk '{ printf "%.1f", $1 / 1048576 }'; }
share() { echo "$1 $2" | awk '{ if ($2 > 0) printf "%.2f", $1 / $2; else printf "-" }'; }
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { printf "%.2f", v[int((NR + 1) / 2)] }'; }

echo
echo "$licences licences ($(cat "$data/made")), output on $loop (ext4), median of $runs runs"
echo
echo "| memory | build | status | time s | time / old | CPU s | CPU / old | peak MiB (VmHWM) | written MB | written / directory and index | peak temporary MB | temporary / directory and index | records digest |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|"
for limit in unlimited 1073741824 67108864 33554432; do
  old_times="" new_times="" old_cpus="" new_cpus=""
  for run in $(seq "$runs"); do
    for which in old new; do
      binary=$old
      [ "$which" = new ] && binary=$new
      rm -f "$out"/calls.dat*
      sync
      set -- run --beside "$out"
      [ "$limit" = unlimited ] || set -- "$@" --memory "$limit"
      line=$("$measure" "$@" -- "$binary" build-uls "$weekly" "$daily" -o "$out/calls.dat")
      # shellcheck disable=SC2086 # the measured line, one word a figure
      set -- $line
      eval "${which}_times=\"\$${which}_times $4\" ${which}_cpus=\"\$${which}_cpus ${12}\""
      if [ "$run" -eq "$runs" ]; then
        eval "${which}_status=$2 ${which}_peak=$6 ${which}_written=$8 ${which}_temporary=${10}"
        size=0
        digest="-"
        if [ "$2" -eq 0 ]; then
          # What the build made: the directory, and its name and call
          # indexes where the build writes them.
          size=$(($(stat -c %s "$out/calls.dat") + $(stat -c %s "$out/calls.dat.names" 2>/dev/null || echo 0) +
            $(stat -c %s "$out/calls.dat.calls" 2>/dev/null || echo 0)))
          digest=$("$measure" digest "$out/calls.dat" | cut -d ' ' -f 1)
        fi
        eval "${which}_size=$size ${which}_digest=$digest"
      fi
    done
  done
  label=$limit
  [ "$limit" = unlimited ] || label="$(mib "$limit") MiB cgroup"
  old_time=$(echo "$old_times" | median) old_cpu=$(echo "$old_cpus" | median)
  for which in old new; do
    eval "status=\$${which}_status peak=\$${which}_peak written=\$${which}_written temporary=\$${which}_temporary size=\$${which}_size digest=\$${which}_digest times=\$${which}_times cpus=\$${which}_cpus"
    time=$(echo "$times" | median) cpu=$(echo "$cpus" | median)
    echo "| $label | $which | $status | $time | $(share "$time" "$old_time") | $cpu | $(share "$cpu" "$old_cpu") | $(echo "$peak" | awk '{ printf "%.1f", $1 / 1024 }') | $(echo "$written" | awk '{ printf "%.0f", $1 / 1e6 }') | $(share "$written" "$size") | $(echo "$temporary" | awk '{ printf "%.0f", $1 / 1e6 }') | $(share "$temporary" "$size") | $digest |"
  done
done
echo
echo "directory: $(stat -c %s "$out/calls.dat" 2>/dev/null || echo '?') bytes"
