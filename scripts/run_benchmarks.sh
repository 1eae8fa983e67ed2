#!/bin/sh
# Prints the benchmark figures used in the README: BC7 encoder quality and speed per picture,
# then every format x quality through the encoding pipeline, then the PNG reader beside stb.
# Run from the repository root after a release build (make bench does both).
set -eu
cd "$(dirname "$0")/.."
build=build/release
echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), commit $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
"$build/bc7/bc7_bench" samples
"$build/imaging/imaging_bench" samples
"$build/imaging/png_bench" samples/*.png
