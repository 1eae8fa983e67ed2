#!/bin/sh
# Cost of a full mip chain against level 0 alone, by the release tool, on two SIDE x SIDE
# pictures (default 4096): samples/retina.jpg scaled up ("scaled": smooth, so its level 0 costs
# less per block than the levels below it) and TILE_SOURCE repeated ("tiled", default
# samples/horse.png: the same detail at every level, as a game texture has). For BC7 and ASTC
# 4x4 at the default effort: wall time with one worker (pinned to CPU 0) and with the CPUs of
# CPU_LIST (default every online CPU), the chain's time as a multiple of level 0's (wall and
# CPU time), and the peak
# resident memory of both runs (/usr/bin/time -v's maximum resident set) with the chain's extra
# per texel of level 0. Each time is the best of RUNS runs (default 1); CPU_SETS (default
# "0 CPU_LIST") picks which of the two rows to run. Checks that the chain's
# level 0 is the single-level payload. Run from the repository root after a release build;
# prints figures, fails only if a run fails.
#
#   scripts/measure_mip_chain.sh [SIDE]
set -eu
cd "$(dirname "$0")/.."
tool=build/release/tools/asset_compiler/tarnwick_asset_compiler
maker=build/release/tools/asset_compiler/make_bench_picture
side=${1:-4096}
runs=${RUNS:-1}
all=${CPU_LIST:-0-$(($(getconf _NPROCESSORS_ONLN) - 1))}
sets=${CPU_SETS:-0 $all}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$maker" samples/retina.jpg "$side" "$work/scaled.tga"
"$maker" "${TILE_SOURCE:-samples/horse.png}" "$side" "$work/tiled.tga" tile

# Runs the tool pinned to the CPU list $1 on the rest of the arguments, RUNS times; prints the
# best run's "wall-seconds KiB cpu-seconds" (CPU time: user + system, which on one worker is the
# work itself even when other programs share the CPU).
timed() {
  cpu_list=$1
  shift
  best=""
  i=0
  while [ "$i" -lt "$runs" ]; do
    /usr/bin/time -f "%e %M %U %S" -o "$work/time" taskset -c "$cpu_list" "$tool" "$@" >/dev/null
    best=$(printf '%s\n%s\n' "$best" "$(cat "$work/time")" |
      awk 'NF { if (b == "" || $1 < b) { b = $1; m = $2; c = (NF == 4 ? $3 + $4 : $3) } }
           END { print b, m, c }')
    i=$((i + 1))
  done
  echo "$best"
}

echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), CPUs $all, commit $(git rev-parse --short HEAD 2>/dev/null || echo unknown), ${side}x${side}"
printf '%-7s %-5s %-6s %10s %10s %6s %9s %9s %6s %9s %9s %8s\n' picture fmt CPUs "level 0" "chain" ratio \
  "CPU 0" "CPU chain" ratio "RSS 0" "RSS chain" "B/texel"
for picture in scaled tiled; do
  for format in bc7 astc; do
    for cpus in $sets; do
      one=$(timed "$cpus" "$work/$picture.tga" "$work/one.ktx" --format "$format")
      full=$(timed "$cpus" "$work/$picture.tga" "$work/full.ktx" --format "$format" --mips full)
      size=$(($(stat -c %s "$work/one.ktx") - 68))
      tail -c +69 "$work/one.ktx" > "$work/a"
      tail -c +69 "$work/full.ktx" | head -c "$size" > "$work/b"
      cmp -s "$work/a" "$work/b" || echo "LEVEL 0 DIFFERS: $picture $format $cpus"
      echo "$one $full" | awk -v p="$picture" -v f="$format" -v c="$cpus" -v s="$side" '{
        printf "%-7s %-5s %-6s %9.2fs %9.2fs %5.2fx %8.2fs %8.2fs %5.2fx %5.1f MiB %5.1f MiB %8.2f\n",
               p, f, c, $1, $4, $4 / $1, $3, $6, $6 / $3, $2 / 1024, $5 / 1024,
               ($5 - $2) * 1024 / (s * s) }'
    done
  done
done
