#!/usr/bin/env bash
# find with a whole prefix and an open suffix, through the call index, set
# beside look(1) on a call-sorted text of the same 1,500,000 entries, and
# vxdir check set beside cat(1) of the files it checks:
#
#   bench/find_prefix.sh [BUILD_DIR]
#
# The data is bench/make_directory.cc's (the directory, its name index and
# its call index, and calls.txt sorted by call sign), on a loop device on
# tmpfs formatted ext4 with an SD card's read-ahead (128 KB), as
# bench/cold_reads.sh makes it. Each find row gives the matches, the
# bytes a cold run brings in (the device's read sectors, every file on the
# disk evicted before it with posix_fadvise DONTNEED) and of them the data
# files' share (fincore), then warm: the whole process's instructions
# (callgrind, in a small environment) and its read syscalls (strace); the
# look row beside it is look on calls.txt for the same prefix. vxqth is
# built in BUILD_DIR (default build-bench/) and runs from the disk
# stripped, look from the disk too (its C library is the system's, warm).
#
# The check row: the median of five warm runs of `vxdir check` against the
# median of five of `cat` of the directory and its name index to
# /dev/null, and of all three files.
#
# Needs root (the loop device and the mounts) and about 900 MB of memory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
records=1500000

[ "$(id -u)" -eq 0 ] || { echo "find_prefix: run it as root (it makes a loop device and mounts it)" >&2; exit 1; }
"$root/scripts/need-packages" valgrind strace bsdextrautils util-linux e2fsprogs

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_SANITIZE=OFF -DVX_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target vxqth vxcfg vxdir make_directory >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/find_prefix.XXXXXX")
loop=""
cleanup() {
  mountpoint -q "$work/disk" && umount "$work/disk"
  [ -n "$loop" ] && losetup -d "$loop"
  mountpoint -q "$work/ram" && umount "$work/ram"
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/ram" "$work/disk"
mount -t tmpfs -o size=900m tmpfs "$work/ram"
truncate -s 800M "$work/ram/disk.img"
mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$work/ram/disk.img"
loop=$(losetup --find --show "$work/ram/disk.img")
blockdev --setra 256 "$loop"
mount "$loop" "$work/disk"
disk=$work/disk
stat_file=/sys/block/$(basename "$loop")/stat

echo "generating $records records ..."
"$build/bench/make_directory" "$disk" "$records" 20 >/dev/null
"$build/tools/vxcfg/vxcfg" write "$disk/vxcfg.bin" --multitasker off --echo off --ports none \
  --data "$disk/calls.dat" --log-prefix "$disk/" >/dev/null
strip -o "$disk/vxqth" "$build/request/vxqth"
cp "$(command -v look)" "$disk/look"
cp /usr/share/zoneinfo/America/New_York "$disk/localtime"

run() { (cd "$disk" && env -i PATH=/usr/bin:/bin LC_ALL=C TZ="$disk/localtime" "$@" 3>/dev/null); }
sectors_read() { awk '{ print $3 }' "$stat_file"; }
files() { find "$disk" -type f -print | sort; }
evict() {
  sync -f "$disk"
  local f
  while read -r f; do dd if="$f" iflag=nocache count=0 status=none; done < <(files)
}
instructions() { awk '/^(summary|totals):/ && !seen[FILENAME]++ {n += $2} END {print n + 0}' "$@"; }
# The resident KB of the data files after a cold run.
data_kb() {
  (cd "$disk" && fincore --bytes --noheadings --raw --output RES calls.dat calls.dat.names calls.dat.calls calls.txt) |
    awk '{ n += $1 } END { print int(n / 1024) }'
}

# measure LABEL COMMAND...: matches (vxqth's log, or look's lines), cold
# KB and the data files' KB, instructions and read syscalls warm.
measure() {
  local label=$1
  shift
  run "$@" >/dev/null 2>&1 || true  # the file system's own blocks, once
  evict
  local before after
  before=$(sectors_read)
  local out
  out=$(run "$@" 2>/dev/null || true)
  after=$(sectors_read)
  local cold=$(( (after - before) * 512 / 1024 )) data
  data=$(data_kb)
  local matched
  if [ "$1" = ./look ]; then
    matched=$(printf '%s' "$out" | grep -c . || true)
  else
    matched=$(tail -1 "$disk/port1vx.log" | awk '{ print $(NF - 1) }')
  fi
  rm -f "$work"/cg.*
  run valgrind --tool=callgrind --callgrind-out-file="$work/cg.%p" "$@" >/dev/null 2>&1 || true
  local instr
  instr=$(instructions "$work"/cg.*)
  run strace -f -c -U calls,name -o "$work/sc" "$@" >/dev/null 2>&1 || true
  local reads
  reads=$(awk '$NF ~ /^(read|pread64|readv|preadv|preadv2)$/ {n += $1} END {print n + 0}' "$work/sc")
  printf '%-22s %8s %8s %8s %10s %6s\n' "$label" "$matched" "$cold" "$data" "$instr" "$reads"
  last_instr=$instr
}

echo
printf '%-22s %8s %8s %8s %10s %6s\n' request matches "cold KB" "data KB" instr reads
for prefix in WA4N VE3A KA4N VE3RQ WA4NW; do
  measure "vxqth find $prefix*" ./vxqth 1 N0CALL find "$prefix*"
  find_instr=$last_instr
  measure "look $prefix" ./look "$prefix" calls.txt
  awk -v a="$find_instr" -v b="$last_instr" -v p="$prefix" \
    'BEGIN { printf "  %s*: %.2f of look'"'"'s instructions (goal at most 0.5)\n", p, a / b }'
done

# vxdir check beside cat, warm.
median5() {
  local t=()
  for _ in 1 2 3 4 5; do
    local s e
    s=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    e=$(date +%s.%N)
    t+=("$(awk -v s="$s" -v e="$e" 'BEGIN { printf "%.4f", e - s }')")
  done
  printf '%s\n' "${t[@]}" | sort -n | sed -n 3p
}
cat "$disk/calls.dat" "$disk/calls.dat.names" "$disk/calls.dat.calls" >/dev/null
check=$(median5 "$build/tools/vxdir/vxdir" check "$disk/calls.dat")
cat2=$(median5 cat "$disk/calls.dat" "$disk/calls.dat.names")
cat3=$(median5 cat "$disk/calls.dat" "$disk/calls.dat.names" "$disk/calls.dat.calls")
echo
awk -v c="$check" -v a="$cat2" -v b="$cat3" 'BEGIN {
  printf "vxdir check: %.3f s; cat of the directory and its name index %.3f s (%.1f x), of all three %.3f s (%.1f x); goal at most 15 x cat of both\n", c, a, c / a, b, c / b
}'
