#!/usr/bin/env bash
# A fuzz campaign: builds the harnesses under tools/fuzz-* with Clang, libFuzzer, ASan and UBSan
# in a build folder of their own, then runs each harness (or the one named) for SECONDS on a copy
# of its seed corpus and prints what each did. Needs `scripts/install-deps.sh --fuzz`.
#
#   scripts/fuzz.sh [NAME|all] [SECONDS]       (default: all harnesses, 60 s each)
#
# Environment: TIRNA_FUZZ_BUILD (build folder, default build-fuzz), TIRNA_FUZZ_OUT (where the run
# folders go, default fuzz-runs), TIRNA_FUZZ_JOBS (compile jobs), CCACHE_PROGRAM (compiler
# launcher), TIRNA_FUZZ_TIMEOUT (seconds one input may take, default 5), TIRNA_FUZZ_RSS_MB
# (memory one harness may use, default 2048).
set -euo pipefail
cd "$(dirname "$0")/.."

name=${1:-all}
seconds=${2:-60}
build=${TIRNA_FUZZ_BUILD:-build-fuzz}
per_input_timeout=${TIRNA_FUZZ_TIMEOUT:-5}
rss_mb=${TIRNA_FUZZ_RSS_MB:-2048}

configure=(-S . -B "$build" -G Ninja
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16
  -DTIRNA_FUZZ=ON -DTIRNA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
  -DTIRNA_BENCHMARKS=OFF -DTIRNA_HEADER_CHECK=OFF)
if [ -n "${CCACHE_PROGRAM:-}" ]; then configure+=(-DCCACHE_PROGRAM="$CCACHE_PROGRAM"); fi
# Campaigns started together build one after the other.
mkdir -p "$build"
exec {lock}>"$build/.fuzz-build-lock"
flock "$lock"
cmake "${configure[@]}" >/dev/null
cmake --build "$build" -j"${TIRNA_FUZZ_JOBS:-$(nproc)}" --target tirna_fuzz_harnesses
flock -u "$lock"

export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-/usr/lib/llvm-16/bin/llvm-symbolizer}
run_dir=${TIRNA_FUZZ_OUT:-fuzz-runs}/$(date -u +%Y%m%d-%H%M%S)-$name
mkdir -p "$run_dir"
found=0
summary=()
while read -r harness program seeds max_len; do
  if [ "$name" != all ] && [ "$name" != "$harness" ]; then continue; fi
  found=1
  out=$run_dir/$harness
  mkdir -p "$out/corpus" "$out/artifacts"
  cp "$seeds"/* "$out/corpus/"
  echo "fuzz: $harness for ${seconds}s, corpus and findings in $out"
  status=0
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions=$PWD/$build/lsan-suppressions.txt \
    "$program" -max_total_time="$seconds" -max_len="$max_len" -timeout="$per_input_timeout" \
    -rss_limit_mb="$rss_mb" -print_final_stats=1 -artifact_prefix="$out/artifacts/" \
    "$out/corpus" </dev/null >"$out/log" 2>&1 || status=$?
  # Coverage once the seeds are read (INITED) and at the last status line.
  seeds_cov=$(sed -n 's/.*INITED cov: \([0-9]*\).*/\1/p' "$out/log" | head -n 1)
  end_cov=$(sed -n 's/^#[0-9]*.* cov: \([0-9]*\).*/\1/p' "$out/log" | tail -n 1)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/log" | tail -n 1)
  findings=$(find "$out/artifacts" -type f | wc -l)
  summary+=("$(printf '%-12s %12s %10s %10s %9s %7s' "$harness" "${execs:-?}" "${seeds_cov:-?}" \
    "${end_cov:-?}" "$findings" "$status")")
done <"$build/fuzz-harnesses.txt"
if [ "$found" = 0 ]; then
  echo "fuzz: no harness named $name; there are: $(cut -d' ' -f1 "$build/fuzz-harnesses.txt" | tr '\n' ' ')" >&2
  exit 2
fi

echo
printf '%-12s %12s %10s %10s %9s %7s\n' harness executions cov-seeds cov-end findings status
printf '%s\n' "${summary[@]}"
echo "run folder: $run_dir (each harness: log, corpus, artifacts)"
