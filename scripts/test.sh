#!/usr/bin/env bash
# Installs what the build and the tests need, then runs every stage and prints the time of each:
#   build     program, tests and benchmarks (build-test), every test suite;
#   asan      every suite but the kernel test under AddressSanitizer and UndefinedBehaviorSanitizer
#             (build-asan); any finding ends the test that made it, and so the run;
#   tsan      the suites that use threads under ThreadSanitizer (build-tsan); any report fails;
#   fuzz      a short fuzzing run of each fuzz target under both sanitizers (build-fuzz).
# Exits non-zero on any failure. VZ_FUZZ_SECONDS sets the fuzzing time per target (default 30).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

timings=()
stage() {
    local name=$1 start=$SECONDS
    shift
    echo "== stage $name"
    "$@"
    timings+=("$name $((SECONDS - start)) s")
}

plain_stage() {
    cmake -S "$root" -B "$root/build-test" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build "$root/build-test" -j "$jobs"
    (cd "$root/build-test" && ctest --output-on-failure -j "$jobs")
}

# The kernel test boots a virtual machine; its code is covered by the plain stage.
asan_suites=(image_tests formats_tests program_tests encryption_tests link_tests emulator_tests app_tests soak_tests)
asan_stage() {
    cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVZ_SANITIZE=address \
        -DVZ_BUILD_BENCH=OFF >/dev/null
    cmake --build "$root/build-asan" -j "$jobs" --target "${asan_suites[@]}"
    (cd "$root/build-asan" &&
        ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1 \
            UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            ctest --output-on-failure -j "$jobs" -R "^($(IFS='|'; echo "${asan_suites[*]}"))\$")
}

tsan_suites=(link_tests emulator_tests program_tests encryption_tests app_tests)
tsan_stage() {
    cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVZ_SANITIZE=thread \
        -DVZ_BUILD_BENCH=OFF >/dev/null
    cmake --build "$root/build-tsan" -j "$jobs" --target "${tsan_suites[@]}"
    (cd "$root/build-tsan" &&
        TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:suppressions=$root/tests/sanitizers/tsan-qt.supp" \
            ctest --output-on-failure -j "$jobs" -R "^($(IFS='|'; echo "${tsan_suites[*]}"))\$")
}

total_start=$SECONDS
stage deps "$root/scripts/install-deps.sh"
stage build plain_stage
stage asan asan_stage
stage tsan tsan_stage
stage fuzz "$root/scripts/fuzz.sh" "${VZ_FUZZ_SECONDS:-30}"

echo "== times"
printf '%s\n' "${timings[@]}" "total $((SECONDS - total_start)) s"
