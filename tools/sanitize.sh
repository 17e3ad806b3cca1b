#!/usr/bin/env bash
# Builds the native library and the extension module(s) with AddressSanitizer
# and UndefinedBehaviorSanitizer (g++) and runs the test suite on them, the
# ASan runtime preloaded into the interpreter.
#
#   tools/sanitize.sh [pytest arguments]     default: -q
#
# The tests marked `no_sanitizer` are left out: they build or run other programs
# (native clients, fused builds, the stub and generated-file checks, the
# fingerprint tool, Sphinx) or read files (the benchmark page): no sanitized code.
# Leak detection is off because the interpreter itself keeps memory until
# exit; tests/boundary/test_leaks.py measures the module's own leaks.  Python objects
# are allocated with malloc, so ASan sees them too.  Any report ends the run.
# KOLVEX_SANITIZE_BUILD names the build directory (default build-sanitize; a
# configuration that cannot serve again, its virtual environment gone, is
# made anew).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=.ci/lib.sh
. "$root/.ci/lib.sh"
build=${KOLVEX_SANITIZE_BUILD:-$root/build-sanitize}
flags="-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer"

generator=$(cmake_generator)
cmake_fresh "$build" "$generator"
cmake -S "$root" -B "$build" -G "$generator" -DKOLVEX_BUILD_PYTHON=ON \
  -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$build"

cd "$root"
# libstdc++ beside the ASan runtime: ASan finds the C++ runtime's exception
# functions when it starts, and the interpreter itself links no C++; without
# it the first C++ exception (the C++ layers report bad input by throwing)
# aborts the run.
# shellcheck disable=SC2046  # pytest_workers: an option and its value, or nothing
LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libstdc++.so)" \
ASAN_OPTIONS=detect_leaks=0 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
PYTHONMALLOC=malloc \
PYTHONPATH="$build${PYTHONPATH:+:$PYTHONPATH}" \
  python -m pytest -p no:cacheprovider -m "not no_sanitizer" $(pytest_workers) "${@:--q}"
