#!/usr/bin/env bash
# Reliability checks, run by .ci/run before the test suite:
#   1. the tests of sanitized code on a build with AddressSanitizer and
#      UndefinedBehaviorSanitizer (tools/sanitize.sh), and the C++ programs
#      that run threads on a build with ThreadSanitizer
#      (tools/thread_sanitize.sh);
#   2. the libFuzzer harness over the 41 native entry points for
#      KOLVEX_FUZZ_SECONDS (default 60) from the seed corpus (fuzz/run.sh),
#      beside
#   3. a plain build's long leak test (a million calls per kind of argument,
#      with the memory figures), the Python-boundary fuzzer with more examples
#      and the thread test.
# Fails on any failure.  Needs clang and its libFuzzer runtime, which it
# installs from Debian's packages when they are missing.  The build folders
# are named by KOLVEX_SANITIZE_BUILD, KOLVEX_TSAN_BUILD, KOLVEX_FUZZ_BUILD and
# KOLVEX_RELIABILITY_BUILD (.ci/run puts them in its temporary folder);
# each stage's time goes to $KOLVEX_STAGES (.ci/lib.sh, stage).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# shellcheck source=.ci/lib.sh
. .ci/lib.sh

has_libfuzzer() {
    echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }' \
        | clang++ -fsanitize=fuzzer,address -x c++ - -o /dev/null 2>/dev/null
}

clang_and_libfuzzer() {
    need clang++ clang
    if ! has_libfuzzer; then
        major=$(clang++ -dumpversion | cut -d. -f1)
        apt_install "libclang-rt-$major-dev"
    fi
}

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# The fuzzer for KOLVEX_FUZZ_SECONDS beside the plain build's long checks:
# a million calls per kind of argument, more Hypothesis examples, the threads.
fuzz_beside_long_checks() {
    fuzz/run.sh "${KOLVEX_FUZZ_SECONDS:-60}" >"$logs/fuzz" 2>&1 &
    local fuzz_pid=$! build=${KOLVEX_RELIABILITY_BUILD:-$root/build-reliability} generator
    generator=$(cmake_generator)
    cmake_fresh "$build" "$generator"
    local python_status=0
    {
        cmake -S "$root" -B "$build" -G "$generator" -DKOLVEX_BUILD_PYTHON=ON &&
        cmake --build "$build" &&
        KOLVEX_LEAK_CALLS=1000000 KOLVEX_FUZZ_EXAMPLES=100 PYTHONPATH="$build" \
            python -m pytest -q -rP -p no:cacheprovider --hypothesis-show-statistics \
            tests/boundary/test_leaks.py tests/boundary/test_fuzz_boundary.py tests/boundary/test_threads.py
    } >"$logs/python" 2>&1 || python_status=$?
    grep -E "calls, RSS" "$logs/python" || true
    # Hypothesis's statistics give "N passing examples" (older) or "N passing, ..."
    # (newer) per phase; the sum is the number of inputs tried.
    awk '{ for (i = 2; i <= NF; i++) if ($i ~ /^passing/ && $(i - 1) ~ /^[0-9]+$/) n += $(i - 1) }
         END { print "Python boundary: " n + 0 " inputs tried" }' "$logs/python"
    tail -n 1 "$logs/python"
    if [ "$python_status" -ne 0 ]; then cat "$logs/python"; fi

    local fuzz_status=0
    wait "$fuzz_pid" || fuzz_status=$?
    grep -E "^(#[0-9]+ +DONE|Done |stat::)" "$logs/fuzz" || true
    if [ "$fuzz_status" -ne 0 ]; then tail -n 80 "$logs/fuzz"; fi

    [ "$python_status" -eq 0 ] && [ "$fuzz_status" -eq 0 ]
}

stage "clang and libFuzzer" clang_and_libfuzzer
stage "sanitizer build and the tests of sanitized code" tools/sanitize.sh -q
stage "the C++ thread programs under ThreadSanitizer" tools/thread_sanitize.sh
stage "fuzzing the native entry points, beside the long Python-side checks" fuzz_beside_long_checks
