#!/usr/bin/env bash
# Builds the program and runs a sample request in ./sample, showing what
# the user's port received, the local console and the request log.
set -euo pipefail
cd "$(dirname "$0")"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target vxqth vxcfg >/dev/null

rm -rf sample
mkdir -p sample/logs
build/tools/vxcfg/vxcfg write sample/vxcfg.bin --echo on --data calls.dat --log-prefix logs/
cd sample

echo "== vxqth 1 N0CALL time"
echo "-- local console (echo):"
set +e
../build/request/vxqth 1 N0CALL time 3>port.bin
status=$?
set -e
echo "-- exit status: $status"
echo "-- port driver records on fd 3 (AX DX, little-endian):"
od -An -tx1 -w16 port.bin | head -4
echo "-- request log logs/port1vx.log:"
cat logs/port1vx.log
