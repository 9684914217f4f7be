#!/bin/sh
# Builds the user-data file fuzzer with clang and runs it for a while (default 60 s).
#   fuzz/run_user_data_fuzz.sh [seconds] [build-dir]
# Exit status: 0 when the run ended without a finding, non-zero otherwise (the crashing input
# is left in the build directory as crash-*).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
seconds=${1:-60}
build=${2:-$here/../build-fuzz}
CC=clang CXX=clang++ cmake -S "$here/.." -B "$build" -G Ninja -DVZ_BUILD_FUZZ=ON -DVZ_BUILD_TESTS=OFF \
    -DVZ_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_user_data_file
corpus="$build/corpus/user_data_file"
mkdir -p "$corpus"
cd "$build"
exec ./fuzz/fuzz_user_data_file -max_total_time="$seconds" -max_len=1048600 -rss_limit_mb=4096 -print_final_stats=1 \
    "$corpus" "$here/corpus/user_data_file"
