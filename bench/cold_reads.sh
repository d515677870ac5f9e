#!/usr/bin/env bash
# What one request brings in from a cold disk, and what it costs warm, set
# beside look(1) on a call-sorted text of the same 1,500,000 entries:
#
#   bench/cold_reads.sh [--against OLD_VXQTH] [BUILD_DIR]
#
# A node's board reads from an SD card, and a request after a quiet hour
# finds nothing in the page cache. Here the disk is a loop device on tmpfs,
# formatted ext4, with the read-ahead an SD card gets (128 KB, blockdev
# --setra 256). The data (bench/make_directory.cc), the configuration, the
# zone file (TZ names its copy) and the programs themselves (vxqth as built
# in BUILD_DIR, default build-bench/, stripped as the package strips it, and
# a copy of look) are on it; the
# logs are written there too. Before each cold run every file on it is
# written back and evicted from the page cache (posix_fadvise DONTNEED, by
# dd iflag=nocache), and the run's bytes are the sectors the device read
# (/sys/block/loopN/stat), beside each file's resident bytes afterwards
# (fincore). look's C library is the system's, shared and warm, and not
# counted; vxqth's is in its binary.
#
# The warm figures of each row are those of bench/request_cost.sh: the
# instructions of the whole process (callgrind, in the same small
# environment) and its read syscalls (strace).
#
# With --against, a second vxqth (the one built before, say) has rows of
# its own on the same disk in the same run.
#
# Each row is one function, row_NAME, calling `measure LABEL COMMAND...`
# with the command as it runs on the disk; `rows` lists them in order.
#
# Needs root (the loop device and the mounts), about 900 MB of memory for
# the tmpfs, and takes a couple of minutes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
against=""
if [ "${1:-}" = --against ]; then
  against=$(realpath "$2")
  shift 2
fi
build=${1:-$root/build-bench}
records=1500000
calls=20

[ "$(id -u)" -eq 0 ] || { echo "cold_reads: run it as root (it makes a loop device and mounts it)" >&2; exit 1; }
"$root/scripts/need-packages" valgrind strace bsdextrautils util-linux e2fsprogs musl-dev

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_SANITIZE=OFF -DVX_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target vxqth vxcfg make_directory >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/cold_reads.XXXXXX")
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
"$build/bench/make_directory" "$disk" "$records" "$calls" >/dev/null
"$build/tools/vxcfg/vxcfg" write "$disk/vxcfg.bin" --multitasker off --echo off --ports none \
  --data "$disk/calls.dat" --log-prefix "$disk/" >/dev/null
# The programs as the package installs them, without their debugging
# information (dh_strip): read-ahead would bring some of it in.
strip -o "$disk/vxqth" "$build/request/vxqth"
[ -z "$against" ] || strip -o "$disk/vxqth.against" "$against"
cp "$(command -v look)" "$disk/look"
cp /usr/share/zoneinfo/America/New_York "$disk/localtime"
mapfile -t queries <"$disk/queries.txt"
first=${queries[0]}
tab=$'\t'
# A listed call's district digit and three-letter suffix, with its last
# letter open: one short range of the directory, and look's range of the
# same call with that letter left off.
for q in "${queries[@]}"; do
  suffix=${q#*[0-9]}
  if [ ${#suffix} -eq 3 ]; then long_call=$q; break; fi
done
: "${long_call:?no query has a three-letter suffix}"
open_pattern="${long_call:0:${#long_call}-1}?"

# Every run: the disk as working folder, the same small environment.
run() { (cd "$disk" && env -i PATH=/usr/bin:/bin LC_ALL=C TZ="$disk/localtime" "$@" 3>/dev/null); }
sectors_read() { awk '{ print $3 }' "$stat_file"; }
files() { find "$disk" -type f -print | sort; }
evict() {
  sync -f "$disk"
  local f
  while read -r f; do dd if="$f" iflag=nocache count=0 status=none; done < <(files)
  local left
  left=$(files | xargs fincore --bytes --noheadings --raw --output RES | awk '{ n += $1 } END { print n + 0 }')
  [ "$left" -eq 0 ] || { echo "cold_reads: $left bytes stayed in the page cache" >&2; exit 1; }
}
instructions() { awk '/^(summary|totals):/ && !seen[FILENAME]++ {n += $2} END {print n + 0}' "$@"; }

labels=()
cold_kb=()
breakdown=()
instr=()
reads=()
# measure LABEL COMMAND...: one row, its cold bytes (device sectors and,
# by file, resident bytes afterwards), then warm: instructions and reads.
measure() {
  local label=$1
  shift
  local i=${#labels[@]}
  labels[i]=$label
  evict
  local before after
  before=$(sectors_read)
  run "$@" >/dev/null 2>&1 || true
  after=$(sectors_read)
  cold_kb[i]=$(( (after - before) * 512 / 1024 ))
  breakdown[i]=$(files | xargs fincore --bytes --noheadings --raw --output RES,FILE |
    awk -v disk="$disk/" '$1 > 0 { f = $2; sub("^" disk, "", f); printf "%s%s %d", sep, f, $1 / 1024; sep = ", " }')
  run "$@" >/dev/null 2>&1 || true
  rm -f "$work"/cg.*
  run valgrind --tool=callgrind --callgrind-out-file="$work/cg.%p" "$@" >/dev/null 2>&1 || true
  instr[i]=$(instructions "$work"/cg.*)
  run strace -f -c -U calls,name -o "$work/sc" "$@" >/dev/null 2>&1 || true
  reads[i]=$(awk '$NF ~ /^(read|pread64|readv|preadv|preadv2)$/ {n += $1} END {print n + 0}' "$work/sc")
  echo "measured $label: ${cold_kb[$i]} KB cold"
}

row_qth() { measure "vxqth qth $first (found)" ./vxqth 1 N0CALL qth "$first"; }
row_look() { measure "look $first" ./look "$first$tab" calls.txt; }
row_find_pattern() { measure "vxqth find $open_pattern" ./vxqth 1 N0CALL find "$open_pattern"; }
row_look_pattern() { measure "look ${open_pattern%?}" ./look "${open_pattern%?}" calls.txt; }
row_find_name() { measure "vxqth find ZABRISKIE" ./vxqth 1 N0CALL find ZABRISKIE; }
row_qth_against() { measure "old vxqth qth $first" ./vxqth.against 1 N0CALL qth "$first"; }
rows=(row_qth row_look row_find_pattern row_look_pattern row_find_name)
[ -z "$against" ] || rows+=(row_qth_against)

# Each tool must find the entry, or its figures mean nothing; and a first
# run reads the file system's own blocks (inodes, folders), which every
# cold run after it finds cached.
run ./vxqth 1 N0CALL qth "$first" >/dev/null
grep -qx "$first qth found" "$disk/port1vx.log" || { echo "vxqth did not find $first" >&2; exit 1; }
[ -n "$(run ./look "$first$tab" calls.txt)" ] || { echo "look did not find $first" >&2; exit 1; }
[ -z "$against" ] || run ./vxqth.against 1 N0CALL qth "$first" >/dev/null

for r in "${rows[@]}"; do "$r"; done

echo
echo "Directory: $records records of 129 bytes on ext4 on a loop device on tmpfs, read-ahead $(blockdev --getra "$loop") sectors."
printf '%-34s %8s %12s %6s  %s\n' request "cold KB" instructions reads "resident afterwards, KB"
for i in "${!labels[@]}"; do
  printf '%-34s %8s %12s %6s  %s\n' "${labels[$i]}" "${cold_kb[$i]}" "${instr[$i]}" "${reads[$i]}" "${breakdown[$i]}"
done
echo "cold KB: what the device read in a run with every file evicted; instructions: the whole"
echo "process warm (callgrind); reads: its read syscalls (strace); the last column, each file's"
echo "resident bytes after the cold run."

verdict() { if [ "$1" = 1 ]; then echo met; else echo "NOT met"; fi; }
look_i=1
echo
echo "Goals for a found qth:"
echo "  cold ${cold_kb[0]} KB <= 256 KB: $(verdict "$(( cold_kb[0] <= 256 ))")"
echo "  warm ${instr[0]} instructions <= 0.30 x look's ${instr[$look_i]} ($(( instr[look_i] * 30 / 100 ))): $(verdict "$(( instr[0] * 100 <= instr[look_i] * 30 ))")"
