#!/bin/sh
# Finds, for each undefined-behaviour report inside the decoder, a small input that shows it.
#
# Usage: fuzz/find_decoder_ub.sh <fuzz binary (sanitizer build)> <output dir> <corpus dir>...
# (JOBS=<n> replays on n cores, default 4.)
#
# Replays every file of the corpus folders and notes every report's source location (fuzz
# builds report decoder UB without stopping, once per location and process). For each location
# the smallest input showing it is minimised with libFuzzer (-minimize_crash=1, the report made
# fatal with UBSAN_OPTIONS=halt_on_error=1) when that location is the input's first report; a
# minimised file is kept only if it still shows the location. Writes <output dir>/<location>.bin
# and <output dir>/summary.txt ("<location> <bytes> <report text>").
set -eu

[ $# -ge 3 ] || { echo "usage: $0 <fuzz binary> <output dir> <corpus dir>..." >&2; exit 2; }
binary=$1
out=$2
shift 2
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=0

# Every report of one input, one "<location> <report text>" line each, in order.
reports() {
  UBSAN_OPTIONS=halt_on_error=0:print_stacktrace=0 "$binary" -runs=1 "$1" 2>&1 |
    grep ': runtime error: ' | sed 's|^\([^ ]*/\)\{0,1\}\([^/: ]*:[0-9]*:[0-9]*\): runtime error: |\2 |' || true
}

# Keeps file as the candidate for every location it shows, if smaller than the one kept so far.
consider() {
  reports "$1" | cut -d' ' -f1 | sort -u | while read -r location; do
    best=$work/best/$location
    if [ ! -f "$best" ] || [ "$(wc -c <"$1")" -lt "$(wc -c <"$best")" ]; then
      cp "$1" "$best"
    fi
  done
}

# Replay in parallel: one "<location> <size> <file>" line per report and input.
export binary
find "$@" -type f -print0 | xargs -0 -r -P "${JOBS:-4}" -n 1 sh -c '
  UBSAN_OPTIONS=halt_on_error=0:print_stacktrace=0 "$binary" -runs=1 "$1" 2>&1 |
    grep ": runtime error: " | sed "s|^\([^ ]*/\)\{0,1\}\([^/: ]*:[0-9]*:[0-9]*\): runtime error: .*|\2|" |
    sort -u | while read -r location; do echo "$location $(wc -c <"$1") $1"; done' _ >"$work/found"
mkdir -p "$work/best" "$work/minimised"
sort -k1,1 -k2,2n "$work/found" | while read -r location size file; do
  [ -f "$work/best/$location" ] || cp "$file" "$work/best/$location"
done

for best in "$work"/best/*; do
  [ -f "$best" ] || continue
  location=$(basename "$best")
  [ "$(reports "$best" | head -n 1 | cut -d' ' -f1)" = "$location" ] || continue
  candidate=$work/minimised/$location
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=0 "$binary" -minimize_crash=1 -runs=4000 \
    -exact_artifact_path="$candidate" "$best" >/dev/null 2>&1 || true
  [ -f "$candidate" ] && consider "$candidate"
done

: >"$out/summary.txt"
for best in "$work"/best/*; do
  [ -f "$best" ] || continue
  location=$(basename "$best")
  cp "$best" "$out/$location.bin"
  text=$(reports "$best" | grep -m 1 -F "$location " | cut -d' ' -f2-)
  echo "$location $(wc -c <"$best") $text" >>"$out/summary.txt"
done
cat "$out/summary.txt"
