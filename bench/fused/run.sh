#!/bin/sh
# The fused evaluation against the entry points, in one command:
#
#   sh bench/fused/run.sh [BEFORE]
#
# Builds the library of this tree and that of the commit BEFORE (default
# 97dd813, the last one before the fused evaluation) in a scratch directory,
# the benchmark twice (timings; calls of log counted), runs both and prints
# the tables of docs/performance.md.  Timings are ratios within one run of
# one process; on a shared machine run it a few times.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
before=${1:-97dd813}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/before-src"
git -C "$root" archive "$before" | tar -x -C "$work/before-src"
for tree in "$root:after" "$work/before-src:before"; do
    cmake -S "${tree%%:*}" -B "$work/${tree##*:}" -DCMAKE_BUILD_TYPE=Release \
        -DKOLVEX_BUILD_PYTHON=OFF >/dev/null
    cmake --build "$work/${tree##*:}" --target kolvex --parallel 4 >/dev/null
done
for variant in "bench:" "count:-DKOLVEX_COUNT_LOGS"; do
    c++ -O3 -std=c++17 -ffp-contract=off ${variant#*:} -I"$root" "$here/bench.cpp" \
        -o "$work/${variant%%:*}" -L"$work/after" -lkolvex -Wl,-rpath,"$work/after" -ldl
done
"$work/bench" "$work/before/libkolvex.so" > "$work/timings.txt"
"$work/count" "$work/before/libkolvex.so" > "$work/logs.txt"
python3 "$here/report.py" "$work/timings.txt" "$work/logs.txt"
