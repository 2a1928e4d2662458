#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/*.cpp) with clang into build-fuzz/ and runs each one for a
# bounded number of inputs, starting from its seeds in fuzz/corpus/<target>/.
#   scripts/fuzz.sh [runs per target]        (default 300000)
#   FUZZ_SECONDS=60 scripts/fuzz.sh          (a time limit per target instead)
# A finding stops the run and is saved as build-fuzz/findings/<target>/crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."

runs="${1:-300000}"
limit=(-runs="$runs")
if [ -n "${FUZZ_SECONDS:-}" ]; then
    limit=(-max_total_time="$FUZZ_SECONDS")
fi

# Warnings are the GCC build's business; here clang looks for crashes and undefined behaviour.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUELMOR_FUZZ=ON -DQUELMOR_TESTS=OFF -DQUELMOR_BENCH=OFF -DQUELMOR_WERROR=OFF >/dev/null

targets=()
for src in fuzz/*.cpp; do
    targets+=("$(basename "$src" .cpp)")
done
cmake --build build-fuzz --parallel "$(nproc)" --target "${targets[@]}"

export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
for t in "${targets[@]}"; do
    corpus="build-fuzz/corpus/$t"
    findings="build-fuzz/findings/$t"
    mkdir -p "$corpus" "$findings"
    seeds=()
    if [ -d "fuzz/corpus/$t" ]; then
        seeds=("fuzz/corpus/$t")
    fi
    echo "== $t: ${limit[*]}"
    "build-fuzz/fuzz/$t" "${limit[@]}" -max_len=4096 -print_final_stats=1 \
        -artifact_prefix="$findings/" "$corpus" "${seeds[@]}"
done
