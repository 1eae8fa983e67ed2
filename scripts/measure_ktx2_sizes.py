#!/usr/bin/python3
"""File sizes of KTX 1, KTX 2.0 and KTX 2.0 with Zstandard, and what Zstandard costs in time.

For each picture and block format, runs the compiler of a build three ways (the default KTX 1,
--container ktx2, and --container ktx2 --zstd LEVEL) with the same other options, checks with
tarnwick_ktx that each KTX 2.0 file is valid, and prints one Markdown row of the three sizes;
then the total per format. Each KTX 2.0 conversion is timed (best of --runs, wall clock), with
and without Zstandard: the difference is the time Zstandard adds to a conversion.

usage: measure_ktx2_sizes.py [--build build/release] [--formats bc7,astc] [--zstd 19]
                             [--runs 3] [--option WORD ...] PICTURE...
e.g.   scripts/measure_ktx2_sizes.py --option --mips --option full samples/*.png
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time


def convert(compiler, picture, output, options):
    started = time.perf_counter()
    result = subprocess.run([compiler, picture, output] + options, capture_output=True, text=True)
    elapsed = time.perf_counter() - started
    if result.returncode != 0:
        sys.exit(f"conversion failed: {picture} {' '.join(options)}\n{result.stderr}")
    return elapsed


def best_time(compiler, picture, output, options, runs):
    return min(convert(compiler, picture, output, options) for _ in range(runs))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--formats", default="bc7,astc")
    parser.add_argument("--zstd", default="19")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--option", action="append", default=[],
                        help="one word passed to the compiler (repeat for each word)")
    parser.add_argument("pictures", nargs="+")
    args = parser.parse_args()
    compiler = os.path.join(args.build, "tools", "asset_compiler", "tarnwick_asset_compiler")
    inspector = os.path.join(args.build, "tools", "ktx", "tarnwick_ktx")

    with tempfile.TemporaryDirectory() as work:
        print(f"options: {' '.join(args.option) or '(defaults)'}; zstd level {args.zstd}; "
              f"best of {args.runs} runs")
        print()
        print("| picture | format | KTX 1 | KTX 2.0 | KTX 2.0 + zstd %s | ratio | time | "
              "time with zstd |" % args.zstd)
        print("|---|---|---:|---:|---:|---:|---:|---:|")
        totals = {}
        for fmt in args.formats.split(","):
            for picture in args.pictures:
                base = ["--format", fmt] + args.option
                paths = [os.path.join(work, name) for name in ("a.ktx", "b.ktx2", "c.ktx2")]
                convert(compiler, picture, paths[0], base)
                plain = best_time(compiler, picture, paths[1], base + ["--container", "ktx2"],
                                  args.runs)
                packed = best_time(compiler, picture, paths[2],
                                   base + ["--container", "ktx2", "--zstd", args.zstd], args.runs)
                for path in paths[1:]:
                    check = subprocess.run([inspector, "validate", path], capture_output=True,
                                           text=True)
                    if check.returncode != 0:
                        sys.exit(f"{path} of {picture} is not valid:\n{check.stdout}")
                sizes = [os.path.getsize(path) for path in paths]
                total = totals.setdefault(fmt, [0, 0, 0, 0.0, 0.0])
                for i in range(3):
                    total[i] += sizes[i]
                total[3] += plain
                total[4] += packed
                print(f"| {os.path.basename(picture)} | {fmt} | {sizes[0]} | {sizes[1]} | "
                      f"{sizes[2]} | {sizes[2] / sizes[0]:.2f} | {plain * 1000:.0f} ms | "
                      f"{packed * 1000:.0f} ms |")
        for fmt, (ktx1, ktx2, zstd, plain, packed) in totals.items():
            print(f"| **all {len(args.pictures)}** | {fmt} | {ktx1} | {ktx2} | {zstd} | "
                  f"{zstd / ktx1:.2f} | {plain * 1000:.0f} ms | {packed * 1000:.0f} ms |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
