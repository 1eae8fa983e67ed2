#!/bin/sh
# Whether a mip chain costs more than its levels alone: on a SIDE x SIDE PNG (default 4096,
# TILE_SOURCE repeated, default samples/horse.png, written by write_mip_levels with every level
# of its chain as a PNG of its own), the time of `--mips full` against level 0 alone plus each
# lower level encoded alone, each of those less the process cost of a 1x1 run (which leaves in
# their PNG decodes, a third of level 0's, that the chain does not pay). BC7 and ASTC 4x4 at the
# default effort, on every online CPU (or CPU_LIST) and on CPU 0; each time the best of RUNS runs
# (default 3), wall and CPU. BUILD (default build/release) picks the tool. Run from the
# repository root after a release build with benchmarks; prints figures, fails only if a run
# fails.
#
#   scripts/measure_chain_pipelining.sh [SIDE]
set -eu
cd "$(dirname "$0")/.."
build=${BUILD:-build/release}
tool=$build/tools/asset_compiler/tarnwick_asset_compiler
maker=build/release/tools/asset_compiler/make_bench_picture
levels_tool=build/release/tools/asset_compiler/write_mip_levels
side=${1:-4096}
runs=${RUNS:-3}
all=${CPU_LIST:-0-$(($(getconf _NPROCESSORS_ONLN) - 1))}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$maker" "${TILE_SOURCE:-samples/horse.png}" "$side" "$work/tiled.tga" tile
# The chain's own levels (not decoded blocks, which the BC7 encoder fits faster), in PNGs.
levels=$("$levels_tool" "$work/tiled.tga" "$work/level")

# Best wall time and best CPU time (user + system: on one CPU the work itself, even when other
# programs share that CPU) of RUNS runs of the tool pinned to CPU list $1 on the rest of the
# arguments.
best() {
  cpus=$1
  shift
  b=""
  i=0
  while [ "$i" -lt "$runs" ]; do
    /usr/bin/time -f "%e %U %S" -o "$work/time" taskset -c "$cpus" "$tool" "$@" >/dev/null
    b=$(printf '%s\n%s\n' "$b" "$(cat "$work/time")" | awk 'NF {
        c = NF == 3 ? $2 + $3 : $2
        if (w == "" || $1 < w) w = $1
        if (u == "" || c < u) u = c
      } END { print w, u }')
    i=$((i + 1))
  done
  echo "$b"
}

echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), CPUs $all, tool $tool, commit $(git rev-parse --short HEAD 2>/dev/null || echo unknown), ${side}x${side}, $levels levels"
printf '%-5s %-6s %-5s %9s %9s %9s %9s %7s\n' fmt CPUs time chain "level 0" lower "1x1" ratio
for format in bc7 astc; do
  for cpus in "$all" 0; do
    chain=$(best "$cpus" "$work/level0.png" "$work/out.ktx" --format "$format" --mips full)
    top=$(best "$cpus" "$work/level0.png" "$work/out.ktx" --format "$format")
    tiny=$(best "$cpus" "$work/level$((levels - 1)).png" "$work/out.ktx" --format "$format")
    lower="0 0"
    level=1
    while [ "$level" -lt "$levels" ]; do
      t=$(best "$cpus" "$work/level$level.png" "$work/out.ktx" --format "$format")
      lower=$(echo "$lower $t $tiny" | awk '{ print $1 + $3 - $5, $2 + $4 - $6 }')
      level=$((level + 1))
    done
    echo "$chain $top $lower $tiny" | awk -v f="$format" -v c="$cpus" '{
      printf "%-5s %-6s %-5s %8.2fs %8.2fs %8.2fs %8.3fs %6.3fx\n", f, c, "wall", $1, $3, $5, $7, $1 / ($3 + $5)
      printf "%-5s %-6s %-5s %8.2fs %8.2fs %8.2fs %8.3fs %6.3fx\n", f, c, "CPU", $2, $4, $6, $8, $2 / ($4 + $6) }'
  done
done
