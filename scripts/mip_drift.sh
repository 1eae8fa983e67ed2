#!/bin/sh
# Mean drift of every level of 8x8 or more, as the GPU sees it: the sparse cut-out of
# mip_drift_bench through the compiler (--mips full, BC7 and ASTC, linear and sRGB), each level
# decoded by tarnwick_ktx, its premultiplied mean against level 0's, in 8-bit steps.
#   scripts/mip_drift.sh [BUILD_DIR]     (default build/release, built with benchmarks)
set -eu
build=${1:-build/release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/imaging/mip_drift_bench" --write-cutout "$work/cutout.png"
for format in bc7 astc; do
    for space in linear srgb; do
        "$build/tools/asset_compiler/tarnwick_asset_compiler" "$work/cutout.png" \
            "$work/chain.ktx" --format "$format" --mips full --colorspace "$space" >/dev/null
        levels=""
        for level in 1 2 3 4 5 6; do
            "$build/tools/ktx/tarnwick_ktx" decode "$work/chain.ktx" "$work/level$level.png" \
                --level "$level" >/dev/null
            levels="$levels $work/level$level.png"
        done
        flag=""
        [ "$space" = srgb ] && flag=--srgb
        printf '%-5s %-7s' "$format" "$space"
        # shellcheck disable=SC2086
        "$build/imaging/mip_drift_bench" $flag --levels "$work/cutout.png" $levels
    done
done
