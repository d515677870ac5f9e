#!/usr/bin/env bash
# Runs every fuzz target, or the ones named, and prints each target's
# executions, wall time, corpus and what it found. Builds the fuzz tree
# (build-fuzz/) first.
#
#   fuzz/run.sh [--cores C] [SECONDS [TARGET...]]  each for SECONDS seconds (60)
#   fuzz/run.sh [--cores C] --runs N [TARGET...]   each until N executions
#   fuzz/run.sh [--cores C] --merge [TARGET...]    what a run found that adds
#                                                  coverage, into fuzz/corpus/
#
# At most C cores (default: all) are busy at once. In --runs mode the slow
# targets (uls_rows, uls_source, ised_list, call_pattern) run first, with
# -fork, the cores shared out among them; libFuzzer's fork mode stops once
# its jobs together made N executions, and the summary counts every job's.
#
# Exits 1 when a target found a fault (a crash, a leak, a timeout or
# running out of memory): its input is in build-fuzz/fuzz/artifacts/, its
# output in build-fuzz/fuzz/logs/.
set -euo pipefail
cd "$(dirname "$0")/.."

slow_targets=" uls_rows uls_source ised_list call_pattern "
usage="usage: fuzz/run.sh [--cores C] [SECONDS [TARGET...] | --runs N [TARGET...] | --merge [TARGET...]]"
cores=$(nproc)
mode=seconds
seconds=60
seconds_given=
runs=0
named=()
while [ $# -gt 0 ]; do
  case $1 in
    --cores) cores=${2:-}; shift 2 || { echo "$usage" >&2; exit 2; } ;;
    --runs) mode=runs; runs=${2:-}; shift 2 || { echo "$usage" >&2; exit 2; } ;;
    --merge) mode=merge; shift ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *)
      if [ "$mode" = seconds ] && [ -z "$seconds_given" ]; then
        seconds=$1
        seconds_given=1
      else
        named+=("$1")
      fi
      shift ;;
  esac
done
for number in "$cores" "$seconds" "$runs"; do
  case $number in
    '' | *[!0-9]*) echo "$usage" >&2; exit 2 ;;
  esac
done
if [ "$cores" -lt 1 ] || { [ "$mode" = runs ] && [ "$runs" -lt 1 ]; }; then
  echo "$usage" >&2
  exit 2
fi

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz/run.sh: clang++ is not installed (Debian: clang, libclang-rt-dev); nothing was fuzzed" >&2
  exit 1
fi
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVX_FUZZ=ON -DVX_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$cores" --target fuzz_targets >/dev/null

out=build-fuzz/fuzz
# A merge keeps its own log, so that the run's stays to be read.
what=
[ "$mode" = merge ] && what=.merge
mkdir -p "$out/logs" "$out/artifacts"
built=()
for exe in "$out"/*_fuzz; do
  [ -x "$exe" ] && built+=("$(basename "$exe" _fuzz)")
done
if [ ${#built[@]} -eq 0 ]; then
  echo "fuzz/run.sh: no fuzz targets were built (see the CMake warning); nothing was fuzzed" >&2
  exit 1
fi
targets=()
if [ ${#named[@]} -eq 0 ]; then
  # The slow ones first, so that the quick ones fill the cores beside them.
  for name in "${built[@]}"; do
    case $slow_targets in *" $name "*) targets+=("$name") ;; esac
  done
  for name in "${built[@]}"; do
    case $slow_targets in *" $name "*) ;; *) targets+=("$name") ;; esac
  done
else
  for name in "${named[@]}"; do
    if [ ! -x "$out/${name}_fuzz" ]; then
      echo "fuzz/run.sh: no fuzz target $name (built: ${built[*]})" >&2
      exit 2
    fi
    targets+=("$name")
  done
fi

# The cores a target keeps busy: a forked target's jobs, the cores shared
# out among the slow targets of the run; else one.
slow_count=0
for name in "${targets[@]}"; do
  case $slow_targets in *" $name "*) slow_count=$((slow_count + 1)) ;; esac
done
width_of() {
  local fork=$((cores / (slow_count > 0 ? slow_count : 1)))
  if [ "$mode" = runs ] && [ "$fork" -ge 2 ]; then
    case $slow_targets in *" $1 "*) echo "$fork"; return ;; esac
  fi
  echo 1
}

run_one() {
  local name=$1 width=$2 start
  local args=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$out/artifacts/$name-")
  case $mode in
    seconds) args+=(-max_total_time="$seconds") ;;
    runs) args+=(-runs="$runs") ;;
  esac
  # Fork mode would go on past timeouts and running out of memory; they
  # are faults here as in a plain run.
  [ "$width" -gt 1 ] && args+=(-fork="$width" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0)
  mkdir -p "$out/corpus/$name" "fuzz/corpus/$name"
  start=$(date +%s)
  if [ "$mode" = merge ]; then
    "$out/${name}_fuzz" -merge=1 -timeout=10 -rss_limit_mb=2048 "fuzz/corpus/$name" "$out/corpus/$name" \
      >"$out/logs/$name$what.log" 2>&1
  else
    "$out/${name}_fuzz" "${args[@]}" "$out/corpus/$name" "fuzz/corpus/$name" >"$out/logs/$name$what.log" 2>&1
  fi
  echo $? >"$out/logs/$name$what.status"
  echo $(($(date +%s) - start)) >"$out/logs/$name$what.seconds"
}

# Every target's run, started as soon as its cores are free.
declare -A busy
free=$cores
for name in "${targets[@]}"; do
  rm -f "$out/logs/$name$what.status" "$out/logs/$name$what.seconds"
  width=$(width_of "$name")
  [ "$width" -gt "$cores" ] && width=$cores
  while [ "$free" -lt "$width" ]; do
    done_pid=
    wait -n -p done_pid || true
    [ -n "$done_pid" ] || break
    free=$((free + busy[$done_pid]))
    unset "busy[$done_pid]"
  done
  (set +e; run_one "$name" "$width") &
  busy[$!]=$width
  free=$((free - width))
done
wait

# A plain run's executions are its final stats; a forked one's, the
# parent's count over every job that finished (its last "#N:" line, or
# the "fuzzed for N iterations" it stops on).
executions() {
  sed -n -e 's/^stat::number_of_executed_units: *//p' -e 's/^#\([0-9]*\): cov:.*/\1/p' \
    -e 's/^INFO: fuzzed for \([0-9]*\) iterations.*/\1/p' "$1" | tail -1
}

failed=0
if [ "$mode" = merge ]; then
  printf '%-16s %8s %10s %8s  %s\n' target files bytes seconds result
else
  printf '%-16s %12s %8s %8s  %s\n' target executions seconds corpus result
fi
for name in "${targets[@]}"; do
  log="$out/logs/$name$what.log"
  result=ok
  if [ "$(cat "$out/logs/$name$what.status" 2>/dev/null)" != 0 ]; then
    failed=1
    result="FAULT: $(grep -m1 -E 'ERROR|SUMMARY|INFO: log from the inside' "$log" || echo "see $log")"
  fi
  took=$(cat "$out/logs/$name$what.seconds" 2>/dev/null || echo '?')
  if [ "$mode" = merge ]; then
    files=$(find "fuzz/corpus/$name" -type f | wc -l)
    bytes=$(find "fuzz/corpus/$name" -type f -printf '%s\n' | awk '{ n += $1 } END { print n + 0 }')
    printf '%-16s %8s %10s %8s  %s\n' "$name" "$files" "$bytes" "$took" "$result"
  else
    corpus=$(find "$out/corpus/$name" -type f | wc -l)
    printf '%-16s %12s %8s %8s  %s\n' "$name" "$(executions "$log")" "$took" "$corpus" "$result"
  fi
done
exit "$failed"
