#!/usr/bin/env bash
# The fuzz targets for longer, where the machine can spare the time: each runs for the given
# number of seconds (default 600) on the corpus that earlier runs have grown in the build
# directory, under AddressSanitizer and UndefinedBehaviorSanitizer. A finding fails the script
# and leaves the crashing input (crash-*) in the build directory.
#   scripts/fuzz-long.sh [seconds] [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec "$root/scripts/fuzz.sh" "${1:-600}" "${2:-$root/build-fuzz}"
