#!/usr/bin/env bash
# Builds the program and its companion commands and runs a sample "qth"
# request in ./sample, the way a host runs it: a directory built from the
# sample table, a configuration written by vxcfg, and vxhost standing in
# for the host's port driver.
set -euo pipefail
cd "$(dirname "$0")"

scripts/need-packages libarchive-dev libconfig-dev
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target vxqth vxcfg vxdir vxhost >/dev/null

rm -rf sample
mkdir -p sample/logs
build/tools/vxdir/vxdir build examples/sample.table -o sample/calls.dat
build/tools/vxcfg/vxcfg write sample/vxcfg.bin --echo on --data calls.dat --log-prefix logs/
cd sample

echo "== vxqth 1 N0CALL qth KZ1XYZ W1XZ 12AB"
set +e
../build/tools/vxhost/vxhost ../build/request/vxqth 1 N0CALL qth KZ1XYZ W1XZ 12AB >port.txt 2>console.txt
status=$?
set -e
echo "-- exit status: $status"
echo "-- the local console (echo on):"
cat console.txt
echo "-- what the user's port received (each carriage return shown as a line end):"
tr '\r' '\n' <port.txt
echo "-- the request log, sample/logs/port1vx.log:"
cat logs/port1vx.log
