#!/bin/sh
# Peak memory of one encode_to_ktx call beyond the caller's decoded pixels, per sample picture
# and format (every quality for ASTC, whose encoder tables depend on it; one for BC7, whose
# output does not), against 2 bytes per texel plus 1 MiB; each with one worker (pinned to CPU 0)
# and with every CPU, so that the difference is what the extra workers cost. Run from the
# repository root after a release build; prints figures and fails only if the measuring
# program cannot run.
set -eu
cd "$(dirname "$0")/.."
measure=build/release/tools/asset_compiler/texture_encoder_peak_memory
last=$(($(getconf _NPROCESSORS_ONLN) - 1))
for picture in samples/retina.jpg samples/horse.png samples/cell.png samples/microaneurysms.png; do
  for setting in "bc7 default" "astc fastest" "astc default" "astc highest"; do
    for cpus in 0 "0-$last"; do
      printf 'CPUs %-5s ' "$cpus"
      # shellcheck disable=SC2086
      taskset -c "$cpus" "$measure" "$picture" $setting
    done
  done
done
