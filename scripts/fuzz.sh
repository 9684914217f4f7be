#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and UndefinedBehaviorSanitizer
# and runs each for the given number of seconds (default 30). A finding fails the script and
# leaves the crashing input (crash-*) in the build directory.
#   scripts/fuzz.sh [seconds] [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
build=${2:-$root/build-fuzz}

# target | seed folders | extra libFuzzer options
fuzzers=(
    "fuzz_user_data_file|$root/fuzz/corpus/user_data_file|-max_len=1048600 -rss_limit_mb=4096"
    "fuzz_kbx_reader|$build/fuzz/seeds/fuzz_kbx_reader|"
    "fuzz_dongle_answers|$root/fuzz/corpus/dongle_answers|-max_len=20000"
)

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVZ_BUILD_FUZZ=ON -DVZ_BUILD_TESTS=OFF -DVZ_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target $(for f in "${fuzzers[@]}"; do printf '%s ' "${f%%|*}"; done)

cd "$build"
for entry in "${fuzzers[@]}"; do
    IFS='|' read -r target seeds options <<<"$entry"
    corpus="$build/corpus/$target" # grows from run to run; the seeds stay untouched
    mkdir -p "$corpus"
    log="$build/$target.log"
    echo "== $target: ${seconds}s"
    # shellcheck disable=SC2086 # the options are separate words
    if ! "./fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 $options "$corpus" "$seeds" >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "$target: a finding (log: $log)"
        exit 1
    fi
    grep -E 'stat::number_of_executed_units' "$log"
done
