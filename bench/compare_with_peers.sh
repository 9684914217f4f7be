#!/usr/bin/env bash
# Times the same 16 MiB jobs with this tool's formats driver and with its peers, side by side
# in one run:
#   Intel HEX of a 16 MiB flash image: formats_cli hex  vs  objcopy -I binary -O ihex  vs  srec_cat
#   upgrade package export and import of 16 MiB: formats_cli kbx-export / kbx-import  vs  cp of a 16 MiB file
# Usage: bench/compare_with_peers.sh [build-dir] [runs]   (default: build, 7 runs; the median is reported)
# Targets: HEX at least 2x faster than objcopy; KBX export and import within 2x of the copy.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
runs="${2:-7}"
cli="$build/bench/formats_cli"
[[ -x "$cli" ]] || { echo "formats_cli not found in $build/bench (build the target formats_cli)" >&2; exit 2; }
for tool in objcopy srec_cat; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (Debian packages binutils, srecord)" >&2; exit 2; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
head -c 16777216 /dev/urandom >"$work/image.bin"
"$cli" make-areas "$work/code.bin" "$work/const.bin"
"$cli" kbx-export "$work/code.bin" "$work/const.bin" "$work/in.kbx"

# The jobs run in rounds, each round every job once, so a change of load on the machine touches
# every job alike; after one warm-up round the median wall time of each job is reported in ms.
jobs=(hex_ours hex_objcopy hex_srec kbx_export kbx_import copy)
run_job() {
    case "$1" in
    hex_ours) "$cli" hex "$work/image.bin" "$work/ours.hex" ;;
    hex_objcopy) objcopy -I binary -O ihex "$work/image.bin" "$work/objcopy.hex" ;;
    hex_srec) srec_cat "$work/image.bin" -Binary -o "$work/srec.hex" -Intel ;;
    kbx_export) "$cli" kbx-export "$work/code.bin" "$work/const.bin" "$work/out.kbx" ;;
    kbx_import) "$cli" kbx-import "$work/in.kbx" ;;
    copy) cp "$work/image.bin" "$work/copy.bin" ;;
    esac
}
declare -A samples
for ((round = 0; round <= runs; round++)); do
    for job in "${jobs[@]}"; do
        start=$(date +%s%N)
        run_job "$job" >/dev/null 2>&1 || { echo "failed: $job" >&2; exit 1; }
        end=$(date +%s%N)
        ((round == 0)) || samples[$job]+="$(((end - start) / 1000)) "
    done
done
median_ms() { tr ' ' '\n' <<<"${samples[$1]}" | grep . | sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)]/1000}'; }
hex_ours=$(median_ms hex_ours)
hex_objcopy=$(median_ms hex_objcopy)
hex_srec=$(median_ms hex_srec)
kbx_export=$(median_ms kbx_export)
kbx_import=$(median_ms kbx_import)
copy=$(median_ms copy)

# The HEX texts carry the same data: objcopy's read back must give the image again.
objcopy -I ihex -O binary "$work/ours.hex" "$work/back.bin"
cmp -s "$work/back.bin" "$work/image.bin" || { echo "our HEX does not read back to the image" >&2; exit 1; }

verdict() { awk -v ok="$1" 'BEGIN { print (ok ? "met" : "MISSED") }'; }
echo "16 MiB jobs, median of $runs runs, wall time in ms"
printf '%-34s %9s\n' "job" "ms"
printf '%-34s %9s\n' "HEX: formats_cli hex" "$hex_ours"
printf '%-34s %9s\n' "HEX: objcopy -I binary -O ihex" "$hex_objcopy"
printf '%-34s %9s\n' "HEX: srec_cat -Binary -o -Intel" "$hex_srec"
printf '%-34s %9s\n' "KBX: formats_cli kbx-export" "$kbx_export"
printf '%-34s %9s\n' "KBX: formats_cli kbx-import" "$kbx_import"
printf '%-34s %9s\n' "copy: cp 16 MiB" "$copy"
echo
ok=1
r=$(awk -v a="$hex_objcopy" -v b="$hex_ours" 'BEGIN { printf "%.1f", a / b }')
m=$(awk -v r="$r" 'BEGIN { print (r >= 2) }')
echo "HEX export is ${r}x faster than objcopy (target at least 2x): $(verdict "$m")"
[[ $m == 1 ]] || ok=0
r=$(awk -v a="$hex_srec" -v b="$hex_ours" 'BEGIN { printf "%.1f", a / b }')
echo "HEX export is ${r}x faster than srec_cat"
for job in export import; do
    t=$([[ $job == export ]] && echo "$kbx_export" || echo "$kbx_import")
    r=$(awk -v a="$t" -v b="$copy" 'BEGIN { printf "%.2f", a / b }')
    m=$(awk -v r="$r" 'BEGIN { print (r <= 2) }')
    echo "KBX $job takes ${r}x the copy (target at most 2x): $(verdict "$m")"
    [[ $m == 1 ]] || ok=0
done
[[ $ok == 1 ]]
