#!/usr/bin/env bash
# Every goal of the cold and warm request figures, the check's time and the
# bounded build's, measured side by side in one run:
#
#   bench/cold_reads.sh [--against OLD_VXQTH] [--runs R] [--no-build] [BUILD_DIR]
#
# A node's board reads from an SD card, and a request after a quiet hour
# finds nothing in the page cache. Here the disk is a loop device on tmpfs,
# formatted ext4, with the read-ahead an SD card gets (128 KB, blockdev
# --setra 256). The data (bench/make_directory.cc: the directory, its name
# and call indexes, and calls.txt, the same entries sorted by call sign for
# look), the configuration, the zone file (TZ names its copy) and the
# programs themselves (vxqth as built in BUILD_DIR, default build-bench/,
# stripped as the package strips it, and a copy of look) are on it; the
# logs are written there too. Before each cold run every file on it is
# written back and evicted from the page cache (posix_fadvise DONTNEED, by
# dd iflag=nocache), and the run's bytes are the sectors the device read
# (/sys/block/loopN/stat), beside each file's resident bytes afterwards
# (fincore) and, of them, the data files' share. look's C library is the
# system's, shared and warm, and not counted; vxqth's is in its binary.
#
# The warm figures of each request row are those of bench/request_cost.sh:
# the instructions of the whole process (callgrind, in the same small
# environment) and its read syscalls (strace). A find row's matches are
# those its log line counts, a look row's its lines.
#
# Then, warm: the median of R runs (5 by default) of `vxdir check` on the
# same files against `cat` of the directory and its name index to
# /dev/null; and, unless --no-build, build-uls of 1,500,000 synthetic
# licences (bench/build_measure) with --memory 39M, what it takes in a
# 64 MiB service, against the build of 2b2de11 (every row in memory, built
# from `git archive` in the run's folder), the two taking turns R times:
# median times, the peak resident memory, the bytes written (handed to
# write(2), and those that reached storage) against what the build made,
# and the records' digests.
#
# With --against, a second vxqth (the one built before, say) has a qth row
# of its own on the same disk in the same run.
#
# Each row is one function, row_NAME, calling `measure KEY LABEL
# COMMAND...` with the command as it runs on the disk; `rows` lists them in
# order, and each goal after the table names the rows it compares.
#
# Needs root (the loop device and the mounts), about 900 MB of memory for
# the tmpfs and 1.5 GB of disk for the build, and takes some minutes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
against=""
runs=5
build_rows=1
while [ $# -gt 0 ]; do
  case $1 in
    --against) against=$(realpath "$2"); shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --no-build) build_rows=0; shift ;;
    -*) echo "usage: $0 [--against OLD_VXQTH] [--runs R] [--no-build] [BUILD_DIR]" >&2; exit 2 ;;
    *) break ;;
  esac
done
build=${1:-$root/build-bench}
jobs=${JOBS:-6}
records=1500000
calls=20
licences=1500000
old_rev=2b2de11

[ "$(id -u)" -eq 0 ] || { echo "cold_reads: run it as root (it makes a loop device and mounts it)" >&2; exit 1; }
"$root/scripts/need-packages" valgrind strace bsdextrautils util-linux e2fsprogs musl-dev

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_SANITIZE=OFF -DVX_BENCH=ON >/dev/null
cmake --build "$build" -j"$jobs" --target vxqth vxcfg vxdir make_directory build_measure >/dev/null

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
# The resident KB of the data files (the directory, its indexes, look's
# text) after a cold run.
data_kb() {
  (cd "$disk" && fincore --bytes --noheadings --raw --output RES calls.dat calls.dat.names calls.dat.calls calls.txt) |
    awk '{ n += $1 } END { print int(n / 1024) }'
}

declare -A row_of
labels=()
matches=()
cold_kb=()
data=()
breakdown=()
instr=()
reads=()
# measure KEY LABEL COMMAND...: one row, its matches, its cold bytes (device
# sectors and, by file, resident bytes afterwards), then warm: instructions
# and reads.
measure() {
  local key=$1 label=$2
  shift 2
  local i=${#labels[@]}
  row_of[$key]=$i
  labels[i]=$label
  evict
  local before after out
  before=$(sectors_read)
  out=$(run "$@" 2>/dev/null || true)
  after=$(sectors_read)
  cold_kb[i]=$(( (after - before) * 512 / 1024 ))
  data[i]=$(data_kb)
  breakdown[i]=$(files | xargs fincore --bytes --noheadings --raw --output RES,FILE |
    awk -v disk="$disk/" '$1 > 0 { f = $2; sub("^" disk, "", f); printf "%s%s %d", sep, f, $1 / 1024; sep = ", " }')
  if [ "$1" = ./look ]; then
    matches[i]=$(printf '%s' "$out" | grep -c . || true)
  elif [ "$4" = find ]; then
    matches[i]=$(tail -1 "$disk/port1vx.log" | awk '{ print $(NF - 1) }')
  else
    matches[i]=$(tail -1 "$disk/port1vx.log" | awk '{ print $NF }')
  fi
  run "$@" >/dev/null 2>&1 || true
  rm -f "$work"/cg.*
  run valgrind --tool=callgrind --callgrind-out-file="$work/cg.%p" "$@" >/dev/null 2>&1 || true
  instr[i]=$(instructions "$work"/cg.*)
  run strace -f -c -U calls,name -o "$work/sc" "$@" >/dev/null 2>&1 || true
  reads[i]=$(awk '$NF ~ /^(read|pread64|readv|preadv|preadv2)$/ {n += $1} END {print n + 0}' "$work/sc")
  echo "measured $label: ${cold_kb[$i]} KB cold"
}

row_qth() { measure qth "vxqth qth $first" ./vxqth 1 N0CALL qth "$first"; }
row_look() { measure look "look $first" ./look "$first$tab" calls.txt; }
row_find_pattern() { measure pattern "vxqth find $open_pattern" ./vxqth 1 N0CALL find "$open_pattern"; }
row_look_pattern() { measure look_pattern "look ${open_pattern%?}" ./look "${open_pattern%?}" calls.txt; }
row_find_name() { measure name "vxqth find ZABRISKIE" ./vxqth 1 N0CALL find ZABRISKIE; }
row_qth_against() { measure against "old vxqth qth $first" ./vxqth.against 1 N0CALL qth "$first"; }
# A whole prefix and an open suffix, which the call index answers, and
# look's range of the same prefix.
row_find_prefix() { measure "find $1" "vxqth find $1*" ./vxqth 1 N0CALL find "$1*"; }
row_look_prefix() { measure "look $1" "look $1" ./look "$1" calls.txt; }
prefixes=(WA4N VE3A KA4N VE3RQ)
rows=(row_qth row_look row_find_pattern row_look_pattern row_find_name)
[ -z "$against" ] || rows+=(row_qth_against)
for p in "${prefixes[@]}"; do rows+=("row_find_prefix $p" "row_look_prefix $p"); done

# Each tool must find the entry, or its figures mean nothing; and a first
# run of each row reads the file system's own blocks (inodes, folders),
# which every cold run after it finds cached.
run ./vxqth 1 N0CALL qth "$first" >/dev/null
grep -qx "$first qth found" "$disk/port1vx.log" || { echo "vxqth did not find $first" >&2; exit 1; }
[ -n "$(run ./look "$first$tab" calls.txt)" ] || { echo "look did not find $first" >&2; exit 1; }
[ -z "$against" ] || run ./vxqth.against 1 N0CALL qth "$first" >/dev/null
run ./vxqth 1 N0CALL find "${prefixes[0]}*" >/dev/null

for r in "${rows[@]}"; do
  read -ra words <<<"$r"
  "${words[@]}"
done

# median COMMAND...: the median wall seconds of R warm runs.
median() {
  local t=() s e
  for _ in $(seq "$runs"); do
    s=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    e=$(date +%s.%N)
    t+=("$(awk -v s="$s" -v e="$e" 'BEGIN { printf "%.4f", e - s }')")
  done
  printf '%s\n' "${t[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
# vxdir check of the directory and both indexes, warm, beside cat.
row_check() {
  cat "$disk"/calls.dat* >/dev/null
  "$build/tools/vxdir/vxdir" check "$disk/calls.dat" >"$work/check.out" 2>&1 || {
    cat "$work/check.out" >&2
    echo "cold_reads: vxdir check failed" >&2
    exit 1
  }
  check_s=$(median "$build/tools/vxdir/vxdir" check "$disk/calls.dat")
  cat2_s=$(median cat "$disk/calls.dat" "$disk/calls.dat.names")
  cat3_s=$(median cat "$disk/calls.dat" "$disk/calls.dat.names" "$disk/calls.dat.calls")
  echo "measured vxdir check: $check_s s"
}
row_check

# build-uls with the small service's budget against 2b2de11's unlimited
# build, on the machine's own disk (the loop disk holds the request rows).
row_build_uls() {
  local uls=$work/uls
  mkdir -p "$uls/old-src" "$uls/out"
  echo "building $old_rev's vxdir ..."
  git -C "$root" archive "$old_rev" | tar -x -C "$uls/old-src"
  if ! cmake -S "$uls/old-src" -B "$uls/build-old" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_BENCH=OFF >"$uls/old.log" 2>&1 ||
    ! cmake --build "$uls/build-old" -j"$jobs" --target vxdir >>"$uls/old.log" 2>&1; then
    tail -20 "$uls/old.log" >&2
    echo "cold_reads: building $old_rev failed" >&2
    exit 1
  fi
  echo "writing $licences licences ..."
  "$build/bench/build_measure" write "$uls/l_amat.zip" "$uls/l_am_daily.zip" "$licences" >"$uls/made"
  local old=$uls/build-old/tools/vxdir/vxdir new=$build/tools/vxdir/vxdir
  local old_times=() new_times=() line which
  for _ in $(seq "$runs"); do
    for which in old new; do
      rm -f "$uls"/out/calls.dat*
      sync
      if [ "$which" = old ]; then
        line=$("$build/bench/build_measure" run --beside "$uls/out" -- "$old" build-uls \
          "$uls/l_amat.zip" "$uls/l_am_daily.zip" -o "$uls/out/calls.dat")
      else
        line=$("$build/bench/build_measure" run --beside "$uls/out" -- "$new" build-uls --memory 39M \
          "$uls/l_amat.zip" "$uls/l_am_daily.zip" -o "$uls/out/calls.dat")
      fi
      # status S seconds T peak_kib P written W temporary H cpu C handed B
      read -r _ status _ seconds _ peak _ written _ _ _ _ _ handed <<<"$line"
      [ "$status" -eq 0 ] || { echo "cold_reads: the $which build failed" >&2; exit 1; }
      if [ "$which" = old ]; then
        old_times+=("$seconds")
        old_peak=$peak
        old_digest=$("$build/bench/build_measure" digest "$uls/out/calls.dat" | cut -d ' ' -f 1)
      else
        new_times+=("$seconds")
        new_peak=$peak
        new_written=$written
        new_handed=$handed
        new_made=$(cat "$uls"/out/calls.dat "$uls"/out/calls.dat.names "$uls"/out/calls.dat.calls | wc -c)
        new_digest=$("$build/bench/build_measure" digest "$uls/out/calls.dat" | cut -d ' ' -f 1)
      fi
      echo "  $which build: $seconds s, peak $peak KiB"
    done
  done
  old_s=$(printf '%s\n' "${old_times[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  new_s=$(printf '%s\n' "${new_times[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  old_all=${old_times[*]}
  new_all=${new_times[*]}
}
[ "$build_rows" -eq 0 ] || row_build_uls

echo
echo "Directory: $records records of 129 bytes on ext4 on a loop device on tmpfs, read-ahead $(blockdev --getra "$loop") sectors."
printf '%-28s %8s %8s %8s %12s %6s  %s\n' request matches "cold KB" "data KB" instructions reads "resident afterwards, KB"
for i in "${!labels[@]}"; do
  printf '%-28s %8s %8s %8s %12s %6s  %s\n' "${labels[$i]}" "${matches[$i]}" "${cold_kb[$i]}" "${data[$i]}" \
    "${instr[$i]}" "${reads[$i]}" "${breakdown[$i]}"
done
echo "matches: the log's count, or look's lines; cold KB: what the device read in a run with every file"
echo "evicted; data KB: of it, the directory's, its indexes' and calls.txt's resident bytes afterwards;"
echo "instructions: the whole process warm (callgrind); reads: its read syscalls (strace); the last"
echo "column, each file's resident bytes after the cold run."

all_met=1
# goal TEXT HOLDS: one goal's line, met when HOLDS is 1.
goal() {
  if [ "$2" = 1 ]; then echo "  $1: met"; else echo "  $1: NOT met"; all_met=0; fi
}
share() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
q=${row_of[qth]} l=${row_of[look]}
echo
echo "Goals:"
goal "found qth cold ${cold_kb[$q]} KB <= 256 KB (look: ${cold_kb[$l]} KB)" "$(( cold_kb[q] <= 256 ))"
goal "found qth warm ${instr[$q]} instructions, $(share "${instr[$q]}" "${instr[$l]}") x look's ${instr[$l]} <= 0.30 x" \
  "$(( instr[q] * 100 <= instr[l] * 30 ))"
if [ -n "$against" ]; then
  a=${row_of[against]}
  goal "found qth warm ${reads[$q]} read syscalls, as the old vxqth's ${reads[$a]}" "$(( reads[q] <= reads[a] ))"
fi
for p in "${prefixes[@]}"; do
  f=${row_of[find $p]} l=${row_of[look $p]}
  if [ "${matches[$f]}" -le 10 ]; then
    goal "find $p* (${matches[$f]} match) data read ${data[$f]} KB <= 64 KB (all read: ${cold_kb[$f]} KB; look: ${cold_kb[$l]} KB)" \
      "$(( data[f] <= 64 ))"
  else
    echo "  find $p* (${matches[$f]} match, past 10) data read ${data[$f]} KB (all read: ${cold_kb[$f]} KB; look: ${cold_kb[$l]} KB): no goal"
  fi
  goal "find $p* warm ${instr[$f]} instructions, $(share "${instr[$f]}" "${instr[$l]}") x look $p's ${instr[$l]} <= 0.5 x" \
    "$(( instr[f] * 2 <= instr[l] ))"
done
goal "vxdir check warm $check_s s, $(share "$check_s" "$cat2_s") x cat of the directory and its name index ($cat2_s s) <= 15 x (of all three files, $cat3_s s: $(share "$check_s" "$cat3_s") x)" \
  "$(awk -v c="$check_s" -v a="$cat2_s" 'BEGIN { print (c <= 15 * a) ? 1 : 0 }')"
if [ "$build_rows" -eq 1 ]; then
  echo "  build-uls of $licences licences ($(cat "$work/uls/made")), medians of $runs runs, taking turns:"
  echo "    $old_rev, every row in memory: $old_s s ($old_all), peak $(awk -v k="$old_peak" 'BEGIN { printf "%.1f", k / 1024 }') MiB, records $old_digest"
  echo "    this tree, --memory 39M: $new_s s ($new_all), peak $(awk -v k="$new_peak" 'BEGIN { printf "%.1f", k / 1024 }') MiB, records $new_digest"
  goal "build-uls --memory 39M $new_s s, $(share "$new_s" "$old_s") x $old_rev's $old_s s <= 1.3 x" \
    "$(awk -v n="$new_s" -v o="$old_s" 'BEGIN { print (n <= 1.3 * o) ? 1 : 0 }')"
  goal "build-uls --memory 39M records the same as $old_rev's ($new_digest, $old_digest)" \
    "$([ "$new_digest" = "$old_digest" ] && echo 1 || echo 0)"
  goal "build-uls --memory 39M peak $(awk -v k="$new_peak" 'BEGIN { printf "%.1f", k / 1024 }') MiB within the 64 MiB service" \
    "$(( new_peak <= 64 * 1024 ))"
  goal "build-uls --memory 39M wrote $new_handed bytes, $(share "$new_handed" "$new_made") x the $new_made it made <= 2.0 x (to storage: $new_written)" \
    "$(awk -v w="$new_handed" -v m="$new_made" 'BEGIN { print (w <= 2.0 * m) ? 1 : 0 }')"
fi
if [ "$all_met" -eq 1 ]; then echo "every goal met"; else echo "a goal NOT met"; exit 1; fi
