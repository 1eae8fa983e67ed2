#!/bin/sh
# Peak memory of one encode_to_ktx call beyond the caller's decoded pixels, per sample picture
# and format (every quality for ASTC, whose encoder tables depend on it; one for BC7, whose
# output does not), against 2 bytes per texel plus 1 MiB. Run from the repository root after a
# release build; prints figures and fails only if the measuring program cannot run.
set -eu
cd "$(dirname "$0")/.."
measure=build/release/tools/asset_compiler/texture_encoder_peak_memory
for picture in samples/retina.jpg samples/horse.png samples/cell.png samples/microaneurysms.png; do
  "$measure" "$picture" bc7 default
  for quality in fastest default highest; do
    "$measure" "$picture" astc "$quality"
  done
done
