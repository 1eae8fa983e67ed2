#!/bin/sh
# Parallel scaling of one conversion by the release tool. First the machine's ceiling: the
# throughput of N copies of the tool started at once, each pinned to its own core, against one
# copy alone, on a small picture (N = every online CPU). Then, per picture given, for BC7 and
# ASTC 4x4 at each effort: wall time with one worker (pinned to CPU 0), with every CPU, the
# speed-up, its share of the ceiling, and the peak resident memory of both runs
# (/usr/bin/time -v's maximum resident set). Run from the repository root after a release
# build; prints figures and fails only if the tool cannot run.
#
#   scripts/measure_parallel.sh [picture ...]
set -eu
cd "$(dirname "$0")/.."
tool=build/release/tools/asset_compiler/tarnwick_asset_compiler
small=${SMALL_PICTURE:-samples/retina.jpg}
cpus=$(getconf _NPROCESSORS_ONLN)
last=$((cpus - 1))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
# Runs the tool pinned to the CPU list $1 on the rest of the arguments; prints "seconds KiB".
timed() {
  cpu_list=$1
  shift
  /usr/bin/time -f "%e %M" -o "$work/time" taskset -c "$cpu_list" "$tool" "$@" >/dev/null
  cat "$work/time"
}

echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $cpus CPUs, commit $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
for format in bc7 astc; do
  alone=$(timed 0 "$small" "$work/alone.ktx" --format "$format" | cut -d' ' -f1)
  start=$(now)
  cpu=0
  while [ "$cpu" -le "$last" ]; do
    taskset -c "$cpu" "$tool" "$small" "$work/copy$cpu.ktx" --format "$format" >/dev/null &
    cpu=$((cpu + 1))
  done
  wait
  batch=$(awk -v s="$start" -v e="$(now)" 'BEGIN { printf "%.2f", e - s }')
  ceiling=$(awk -v n="$cpus" -v a="$alone" -v b="$batch" 'BEGIN { printf "%.2f", n * a / b }')
  echo "ceiling $format ($small, default effort): one copy alone $alone s, $cpus pinned copies at once $batch s: ${ceiling}x"
  eval "ceiling_$format=$ceiling"
done

printf '%-22s %-5s %-8s %9s %9s %8s %9s %10s %10s\n' picture fmt quality "1 worker" "$cpus CPUs" speed-up "ceiling" "RSS 1 MiB" "RSS N MiB"
for picture in "$@"; do
  for setting in "bc7 fastest" "bc7 default" "bc7 highest" "astc fastest" "astc default" "astc highest"; do
    set -- $setting
    one=$(timed 0 "$picture" "$work/one.ktx" --format "$1" --quality "$2")
    all=$(timed "0-$last" "$picture" "$work/all.ktx" --format "$1" --quality "$2")
    cmp -s "$work/one.ktx" "$work/all.ktx" || echo "DIFFERENT BYTES: $picture $1 $2"
    eval "ceiling=\$ceiling_$1"
    echo "$one $all" | awk -v p="$(basename "$picture")" -v f="$1" -v q="$2" -v c="$ceiling" '{
      printf "%-22s %-5s %-8s %8.2fs %8.2fs %7.2fx %8.0f%% %10.1f %10.1f\n", p, f, q, $1, $3, $1 / $3,
             100 * $1 / $3 / c, $2 / 1024, $4 / 1024 }'
  done
done
