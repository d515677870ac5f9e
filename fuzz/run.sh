#!/usr/bin/env bash
# Runs every fuzz target for SECONDS seconds (default 60), as many at once
# as the machine has cores, and prints each target's executions and what
# it found. Builds the fuzz tree (build-fuzz/) first.
#
#   fuzz/run.sh [SECONDS]
#
# Exits 1 when a target found a fault: its input is in
# build-fuzz/fuzz/artifacts/, its output in build-fuzz/fuzz/logs/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz/run.sh: clang++ is not installed (Debian: clang, libclang-rt-dev); nothing was fuzzed" >&2
  exit 1
fi
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVX_FUZZ=ON -DVX_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_targets >/dev/null

out=build-fuzz/fuzz
mkdir -p "$out/logs" "$out/artifacts"
targets=()
for exe in "$out"/*_fuzz; do
  [ -x "$exe" ] && targets+=("$(basename "$exe" _fuzz)")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz/run.sh: no fuzz targets were built (see the CMake warning); nothing was fuzzed" >&2
  exit 1
fi

run_one() {
  local name=$1
  mkdir -p "$out/corpus/$name"
  "$out/${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/$name-" "$out/corpus/$name" "fuzz/corpus/$name" \
    >"$out/logs/$name.log" 2>&1
  echo $? >"$out/logs/$name.status"
}

running=0
for name in "${targets[@]}"; do
  rm -f "$out/logs/$name.status"
  (set +e; run_one "$name") &
  running=$((running + 1))
  if [ "$running" -ge "$(nproc)" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=0
printf '%-16s %14s %10s  %s\n' target executions new-units result
for name in "${targets[@]}"; do
  log="$out/logs/$name.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  added=$(sed -n 's/^stat::new_units_added: *//p' "$log" | tail -1)
  result=ok
  if [ "$(cat "$out/logs/$name.status" 2>/dev/null)" != 0 ]; then
    failed=1
    result="FAULT: $(grep -m1 -E 'ERROR|SUMMARY' "$log" || echo "see $log")"
  fi
  printf '%-16s %14s %10s  %s\n' "$name" "${runs:-?}" "${added:-?}" "$result"
done
exit "$failed"
