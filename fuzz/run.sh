#!/usr/bin/env bash
# Builds the libFuzzer harness over the native entry points (clang, with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs it.
#
#   fuzz/run.sh [seconds]      default 60, as in CI (.ci/reliability.sh)
#   fuzz/run.sh 3600           a longer run: one hour
#
# The seeds in fuzz/corpus are only read; what the run finds goes to
# <build>/corpus, a crash, hang or leak to <build>/artifacts (and the script
# fails).  To fold a long run's finds back into the seeds:
#   <build>/fuzz_entry_points -merge=1 fuzz/corpus <build>/corpus
# KOLVEX_FUZZ_BUILD names the build directory (default build-fuzz; a
# configuration that cannot serve again, its virtual environment gone, is made
# anew).
set -euo pipefail

seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=.ci/lib.sh
. "$root/.ci/lib.sh"
build=${KOLVEX_FUZZ_BUILD:-$root/build-fuzz}

cxx=$(command -v clang++ || command -v clang++-14 || true)
if [[ -z $cxx ]]; then
  echo "fuzz/run.sh: clang++ not found (apt-get install -y clang libclang-rt-14-dev)" >&2
  exit 1
fi

generator=$(cmake_generator)
cmake_fresh "$build" "$generator"
cmake -S "$root/fuzz" -B "$build" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzz_entry_points

mkdir -p "$build/corpus" "$build/artifacts"
# A function of the catalogue with no seed of its own starts from its name
# alone (every value then decodes as 0).
for name in $(sed -n 's/^KOLVEX_FUNCTION(\([a-z0-9]*\),.*/\1/p' "$root/include/kolvex/catalogue.def"); do
  if [[ ! -e $root/fuzz/corpus/$name && ! -e $build/corpus/$name ]]; then
    printf '%s:' "$name" >"$build/corpus/$name"
  fi
done
# A call that takes more than 5 s counts as a hang; the slowest legitimate
# input, fspens at 1, takes about 0.2 s a call here.
UBSAN_OPTIONS=print_stacktrace=1 \
"$build/fuzz_entry_points" \
  -max_total_time="$seconds" -timeout=5 -max_len=128 -print_final_stats=1 \
  -artifact_prefix="$build/artifacts/" \
  "$build/corpus" "$root/fuzz/corpus"
