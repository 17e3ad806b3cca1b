#!/usr/bin/env bash
# Builds the native library and the C++ programs that run threads
# (tests/native: thread_check, every entry point from 8 threads; sample_check,
# threads sharing one envelope; decay_check, threads sharing one decay
# generator) with ThreadSanitizer (g++), installs the library into the build
# directory and runs them; any report ends the run.
#
#   tools/thread_sanitize.sh
#
# KOLVEX_TSAN_BUILD names the build directory (default build-tsan; a
# configuration that cannot serve again, its virtual environment gone, is made
# anew).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=.ci/lib.sh
. "$root/.ci/lib.sh"
build=${KOLVEX_TSAN_BUILD:-$root/build-tsan}
flags="-fsanitize=thread -fno-omit-frame-pointer"

generator=$(cmake_generator)
cmake_fresh "$build/library" "$generator"
cmake_fresh "$build/programs" "$generator"
cmake -S "$root" -B "$build/library" -G "$generator" -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$build/library"
cmake --install "$build/library" --prefix "$build/prefix" >/dev/null
cmake -S "$root/tests/native" -B "$build/programs" -G "$generator" -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_PREFIX_PATH="$build/prefix" >/dev/null
cmake --build "$build/programs" --target thread_check sample_check decay_check

export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
"$build/programs/thread_check" "$root/tests/reference.txt"
"$build/programs/sample_check"
"$build/programs/decay_check"
