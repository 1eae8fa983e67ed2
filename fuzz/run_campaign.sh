#!/bin/sh
# A long fuzzing run of the road target over several cores: sanitizer workers and release workers
# side by side, each group in libFuzzer's fork mode, which keeps fuzzing past a finding and keeps
# every finding's input.
#
# Usage: fuzz/run_campaign.sh <seconds> <sanitizer workers> <release workers> [output dir]
#
# Needs build/fuzz (preset fuzz: ASan + UBSan) and build/fuzz-release (sanitizers off, see
# fuzz/README.md), each with tarnwick_fuzz_road built. Both groups start from the seed corpus, the
# regression files and fuzz/corpus/road. Output (default build/campaign-<UTC time>): corpus-asan/,
# corpus-release/, artifacts-asan/, artifacts-release/ and the two logs. At the end the new inputs
# are merged into fuzz/corpus/road and every input found is replayed for decoder UB reports
# (fuzz/find_decoder_ub.sh).
set -eu

[ $# -ge 3 ] || { echo "usage: $0 <seconds> <sanitizer workers> <release workers> [output dir]" >&2; exit 2; }
seconds=$1
asan_workers=$2
release_workers=$3
root=$(cd "$(dirname "$0")/.." && pwd)
out=${4:-$root/build/campaign-$(date -u +%Y%m%dT%H%M%S)}
asan=$root/build/fuzz/fuzz/tarnwick_fuzz_road
release=$root/build/fuzz-release/fuzz/tarnwick_fuzz_road
for binary in "$asan" "$release"; do
  [ -x "$binary" ] || { echo "$0: $binary is missing" >&2; exit 1; }
done

# Fork mode starts every job from the binary's path: run copies, so that a rebuild of the build
# trees during the campaign does not change what is being fuzzed.
mkdir -p "$out/bin"
cp "$asan" "$out/bin/tarnwick_fuzz_road_asan"
cp "$release" "$out/bin/tarnwick_fuzz_road_release"
asan=$out/bin/tarnwick_fuzz_road_asan
release=$out/bin/tarnwick_fuzz_road_release

seeds=$root/fuzz/corpus/seeds
/usr/bin/python3 "$root/scripts/make_seed_corpus.py" "$seeds"
mkdir -p "$out/corpus-asan" "$out/corpus-release" "$out/artifacts-asan" "$out/artifacts-release" \
  "$root/fuzz/corpus/road"
inputs="$seeds/road $root/tools/asset_compiler/tests/regression $root/fuzz/corpus/road"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
common="-max_total_time=$seconds -timeout=25 -rss_limit_mb=2560 -malloc_limit_mb=2048
  -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -dict=$root/fuzz/road.dict"

echo "campaign: $seconds s, $asan_workers sanitizer + $release_workers release workers, in $out"
date -u +"campaign: start %Y-%m-%dT%H:%M:%SZ"
# shellcheck disable=SC2086
"$asan" -fork="$asan_workers" $common -artifact_prefix="$out/artifacts-asan/" \
  "$out/corpus-asan" $inputs >"$out/asan.log" 2>&1 &
asan_pid=$!
# shellcheck disable=SC2086
"$release" -fork="$release_workers" $common -artifact_prefix="$out/artifacts-release/" \
  "$out/corpus-release" $inputs >"$out/release.log" 2>&1 &
release_pid=$!
asan_status=0
release_status=0
wait "$asan_pid" || asan_status=$?
wait "$release_pid" || release_status=$?
date -u +"campaign: end %Y-%m-%dT%H:%M:%SZ"

# Last progress line of each group: total executions, coverage, findings.
for group in asan release; do
  echo "campaign: $group: $(grep -E '^#[0-9]+: cov:' "$out/$group.log" | tail -n 1)"
  echo "campaign: $group findings: $(ls "$out/artifacts-$group" | wc -l)"
done
echo "campaign: exit status asan $asan_status, release $release_status"

"$release" -merge=1 "$root/fuzz/corpus/road" "$out/corpus-asan" "$out/corpus-release" \
  >"$out/merge.log" 2>&1 || echo "campaign: merge failed, see $out/merge.log"
"$root/fuzz/find_decoder_ub.sh" "$asan" "$out/decoder_ub" "$out/corpus-asan" "$out/corpus-release" \
  "$out/artifacts-asan" "$out/artifacts-release" >"$out/decoder_ub.log" 2>&1 ||
  echo "campaign: decoder UB replay failed, see $out/decoder_ub.log"
echo "campaign: decoder UB locations:"
cat "$out/decoder_ub/summary.txt" 2>/dev/null || true
