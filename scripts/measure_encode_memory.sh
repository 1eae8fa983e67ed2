#!/bin/sh
# Peak memory of one encode_to_ktx call beyond the caller's decoded pixels, per sample picture
# and format (every quality for ASTC, whose encoder tables depend on it; one for BC7, whose
# output does not); each with one worker (pinned to CPU 0) and with every CPU, so that the
# difference is what the extra workers cost. BC7 rows must stay within 2 bytes per texel plus
# 1 MiB (heap and resident), and with the full mip chain ("full") 2 bytes per texel more; ASTC
# rows have no bound, since astc-encoder's context (about 33 MiB
# reserved, under 2 MiB of it touched) comes on top, and say so. Run from the repository root
# after a release build. Exits 1 if a BC7 row exceeds its bound, an encode fails or the
# measuring program cannot run; 0 otherwise.
set -eu
cd "$(dirname "$0")/.."
measure=build/release/tools/asset_compiler/texture_encoder_peak_memory
last=$(($(getconf _NPROCESSORS_ONLN) - 1))
exceeded=0
failed=0
for picture in samples/retina.jpg samples/horse.png samples/cell.png samples/microaneurysms.png; do
  for setting in "bc7 default" "bc7 default full" "astc fastest" "astc default" "astc default full" "astc highest"; do
    for cpus in 0 "0-$last"; do
      printf 'CPUs %-5s ' "$cpus"
      status=0
      # shellcheck disable=SC2086
      taskset -c "$cpus" "$measure" "$picture" $setting || status=$?
      case $status in
        0) ;;
        3) exceeded=$((exceeded + 1)) ;;
        *) failed=$((failed + 1)) ;;
      esac
    done
  done
done
if [ "$exceeded" -eq 0 ] && [ "$failed" -eq 0 ]; then
  echo "BC7 bound (2 bytes per texel + 1 MiB, 4 with the mip chain; heap and resident): holds on every row"
  exit 0
fi
echo "BC7 bound (2 bytes per texel + 1 MiB, 4 with the mip chain; heap and resident): exceeded on $exceeded row(s); $failed run(s) failed"
exit 1
