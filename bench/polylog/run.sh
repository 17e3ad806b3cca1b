#!/bin/sh
# Benchmark of the polylogarithms against GSL's real dilogarithm, in one
# command: installs libgsl-dev if missing, builds kolvex and the benchmark in a
# scratch directory, prints ns per call with the ratio gsl/ddilog.  The
# accuracy of the polylogarithms is measured by python -m tools.accuracy.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

if ! dpkg -s libgsl-dev >/dev/null 2>&1; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq libgsl-dev >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S "$root" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DKOLVEX_BUILD_PYTHON=OFF >/dev/null
cmake --build "$work/build" --target kolvex >/dev/null
g++ -O2 -std=c++17 -I"$root" "$here/bench.cpp" -o "$work/bench" \
    -L"$work/build" -lkolvex -Wl,-rpath,"$work/build" -lgsl -lgslcblas -lm

"$work/bench"
