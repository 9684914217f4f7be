#!/usr/bin/env bash
# Installs what the program needs, builds it and starts it with emulated dongles, so every
# flow can be tried without hardware. Extra arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build-run" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVZ_BUILD_TESTS=OFF -DVZ_BUILD_BENCH=OFF
cmake --build "$root/build-run" --target vizovevuz
exec "$root/build-run/src/app/vizovevuz" --emulated-dongles "$@"
