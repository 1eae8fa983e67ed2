#!/bin/sh
# Runs each libFuzzer target for a bounded time and fails on any finding.
#
# Usage: scripts/run_fuzzers.sh [seconds per target, default 60] [build dir, default build/fuzz]
#
# The seed corpus is generated afresh into fuzz/corpus/seeds/<target>/ (small files, the same on
# every run); what a target discovers is kept in fuzz/corpus/<target>/ for the next run, and the
# inputs of findings go to fuzz/artifacts/<target>/. A crash, a sanitizer report, a leak, an input
# running longer than the timeout, more than 2 GiB in one allocation or more than 2.5 GiB resident
# all make libFuzzer stop with a non-zero status; this script then runs the remaining targets
# and exits 1. Undefined behaviour inside the stb decoder is reported without stopping the run
# (see fuzz/CMakeLists.txt); any such report whose source location is not listed in
# fuzz/decoder_ub/known_reports.txt also fails the run. Logs: <build dir>/fuzz-logs/<target>.log.
set -eu

seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${2:-$root/build/fuzz}
case "$build" in /*) ;; *) build=$root/$build ;; esac

# target name, corpus folder, extra seed folder (optional)
targets="tarnwick_fuzz_road:road:tools/asset_compiler/tests/regression
tarnwick_fuzz_bc7_decode:bc7_decode:
tarnwick_fuzz_bc7_roundtrip:bc7_roundtrip:
tarnwick_fuzz_bcn_roundtrip:bcn_roundtrip:
tarnwick_fuzz_ktx:ktx:tools/ktx/tests/regression
tarnwick_fuzz_png_reader:png_reader:imaging/tests/png/data
tarnwick_fuzz_pipelined:pipelined:samples"

seeds=$root/fuzz/corpus/seeds
known_ub=$root/fuzz/decoder_ub/known_reports.txt
/usr/bin/python3 "$root/scripts/make_seed_corpus.py" "$seeds"

# Keep going past the first report only inside libFuzzer; stack traces make findings readable.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

mkdir -p "$build/fuzz-logs"
failed=""
old_ifs=$IFS
IFS='
'
for entry in $targets; do
  IFS=$old_ifs
  name=${entry%%:*}
  rest=${entry#*:}
  corpus=${rest%%:*}
  extra=${rest#*:}
  binary=$build/fuzz/$name
  log=$build/fuzz-logs/$name.log
  if [ ! -x "$binary" ]; then
    echo "run_fuzzers: $binary is missing (was the fuzz preset built?)" >&2
    failed="$failed $name"
    continue
  fi
  mkdir -p "$root/fuzz/corpus/$corpus" "$root/fuzz/artifacts/$corpus" "$seeds/$corpus"
  set -- "$root/fuzz/corpus/$corpus" "$seeds/$corpus"
  if [ -n "$extra" ] && [ -d "$root/$extra" ]; then
    set -- "$@" "$root/$extra"
  fi
  if [ -f "$root/fuzz/$corpus.dict" ]; then
    set -- -dict="$root/fuzz/$corpus.dict" "$@"
  fi
  echo "== $name: $seconds s"
  status=0
  # libFuzzer counts a request of exactly its limit as over it; the limit is "above 2 GiB", as
  # allocation_guard.cpp has it, since the decoder asks for exactly 2 GiB when a corrupt PNG
  # chunk length doubles its buffer up to 2^31 bytes (untouched: it then finds the data missing).
  "$binary" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 -malloc_limit_mb=2049 \
    -print_final_stats=1 -artifact_prefix="$root/fuzz/artifacts/$corpus/" "$@" >"$log" 2>&1 \
    || status=$?
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|Done )' "$log" || true
  if [ "$status" -ne 0 ]; then
    echo "run_fuzzers: $name failed (status $status); last lines of $log:" >&2
    tail -n 40 "$log" >&2
    failed="$failed $name"
  fi
  # Reports of undefined behaviour inside the decoder do not stop libFuzzer; each must be one
  # that fuzz/decoder_ub/known_reports.txt lists.
  unlisted=$(grep -o '[A-Za-z0-9_./-]*:[0-9]*:[0-9]*: runtime error' "$log" | sed 's/: runtime error$//' |
    sed 's|.*/||' | sort -u | while read -r location; do
      grep -q "^$location " "$known_ub" || echo "$location"
    done)
  if [ -n "$unlisted" ]; then
    echo "run_fuzzers: $name: undefined behaviour not in $known_ub:" $unlisted >&2
    grep -F -e "$(echo "$unlisted" | head -n 1)" "$log" | head -n 3 >&2
    failed="$failed $name"
  fi
  IFS='
'
done
IFS=$old_ifs

if [ -n "$failed" ]; then
  echo "run_fuzzers: findings or failures in:$failed" >&2
  exit 1
fi
echo "run_fuzzers: no findings"
