#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything (program, tests, benchmarks)
# and runs every test suite, then a short fuzzing run of each parser under the sanitizers.
# Exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/scripts/install-deps.sh"

cmake -S "$root" -B "$root/build-test" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build-test" -j "$jobs"
(cd "$root/build-test" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs")

"$root/scripts/fuzz.sh" "${VZ_FUZZ_SECONDS:-30}"
