#!/usr/bin/env bash
# Builds everything and runs every test: a normal build with warnings as errors, the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, and the concurrency-heavy test programs
# under ThreadSanitizer. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" = 0 ]; then
  scripts/install-deps.sh
else
  sudo scripts/install-deps.sh
fi

# Tests talk to this machine only. Where it can (as root), CTest runs in a network namespace of
# its own with nothing but loopback up, so a test that reaches further fails instead of sending
# traffic; elsewhere the tests run on the machine's own network.
if [ "$(id -u)" = 0 ] && command -v ip >/dev/null && unshare --net true 2>/dev/null; then
  echo "== the tests run in a network namespace with only loopback up"
  offline() { unshare --net sh -c 'ip link set lo up && exec "$@"' offline "$@"; }
else
  echo "== no network namespace here (it needs root and unshare): the tests run on the machine's network"
  offline() { "$@"; }
fi

# GCC 12's ThreadSanitizer cannot place its shadow memory on kernels that randomise addresses with
# more bits than it knows; without randomisation it always can. Some containers forbid turning it off.
if setarch "$(uname -m)" -R true 2>/dev/null; then
  fixed_addresses=(setarch "$(uname -m)" -R)
else
  fixed_addresses=()
fi

jobs=$(nproc)
# Each test program runs once, as one CTest test: a process per case would pay the program's start,
# and a window test's virtual screen, again for every case.
build() {  # build <folder> <target> <cmake options...>
  local dir=$1 target=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja -DTIRNA_WERROR=ON -DTIRNA_WHOLE_TEST_PROGRAMS=ON "$@"
  cmake --build "$dir" -j "$jobs" --target "$target"
}
ctest_options=(-j "$jobs" --output-on-failure --timeout 600)

echo "== normal build"
# Nobody debugs this build's programs, and even line tables cost about a fifth of a unit's compile time.
build build all -DTIRNA_DEBUG_INFO=none
offline ctest --test-dir build "${ctest_options[@]}"

echo "== sanitizer build"
build build-sanitize all -DTIRNA_SANITIZE=ON -DTIRNA_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Debug
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
offline ctest --test-dir build-sanitize "${ctest_options[@]}"
unset ASAN_OPTIONS UBSAN_OPTIONS

echo "== thread sanitizer build"
build build-tsan tirna_tsan_tests -DTIRNA_TSAN=ON -DTIRNA_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Debug
# Only the programs of this build carry labels ending in _tests; a report fails its test.
offline "${fixed_addresses[@]}" ctest --test-dir build-tsan "${ctest_options[@]}" -L '_tests$'
