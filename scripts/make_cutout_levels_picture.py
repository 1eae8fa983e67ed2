#!/usr/bin/python3
"""Makes docs/cutout_levels.png: the mip levels of a cut-out texture as a game draws them, side by
side, without and with --alpha-cutoff.

The picture is converted twice by the built compiler (a full sRGB chain, once plain and once with
--alpha-cutoff T); every level of both files is decoded back by `tarnwick_ktx decode --level N`.
Each level is scaled up to level 0's size with nearest-neighbour (so each texel shows as a
square) and drawn with the alpha test at T over a checker: a texel whose alpha is at or above T is
drawn in its colour, any other one is not drawn at all, as in the game. Under each level stands
the share of its texels that pass the test. The same shares are printed as a table.

Everything shown comes from our own output: nothing is filtered or tested here but the alpha test
itself.

usage: make_cutout_levels_picture.py [--build DIR] [--picture PNG] [--cutoff T] [--out PNG]
  (from the repository root; Python 3 with Pillow; defaults: build/release,
  examples/game/textures/foliage/branches.png, 0.5, docs/cutout_levels.png)
"""

import argparse
import os
import struct
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw, ImageFont

CELL_GAP = 12            # pixels between two levels
ROW_LABEL_HEIGHT = 18    # the row's title above its levels
LEVEL_LABEL_HEIGHT = 30  # the two lines under each level
MARGIN = 12
CHECKER = 8              # checker squares, in pixels of the finished picture
CHECKER_COLOURS = ((236, 236, 236), (200, 200, 200))
INK = (32, 32, 32)
BACKGROUND = (255, 255, 255)


def ktx_level_count(path):
    """numberOfMipmapLevels of a little-endian KTX 1 file (the 15th header word)."""
    with open(path, "rb") as f:
        header = f.read(64)
    if len(header) != 64 or header[12:16] != b"\x01\x02\x03\x04":
        sys.exit(f"{path}: not a little-endian KTX 1 file")
    return max(1, struct.unpack_from("<I", header, 56)[0])


def run(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        sys.exit(f"{' '.join(command)} failed:\n{result.stdout}")
    return result.stdout


def decoded_levels(build, picture, options, work, name):
    """Converts picture with options and decodes every level; returns the RGBA images."""
    compiler = os.path.join(build, "tools", "asset_compiler", "tarnwick_asset_compiler")
    inspector = os.path.join(build, "tools", "ktx", "tarnwick_ktx")
    ktx = os.path.join(work, name + ".ktx")
    run([compiler, picture, ktx] + options)
    levels = []
    for level in range(ktx_level_count(ktx)):
        png = os.path.join(work, f"{name}_{level}.png")
        run([inspector, "decode", ktx, png, "--level", str(level)])
        with Image.open(png) as image:
            levels.append(image.convert("RGBA"))
    return levels


def threshold(cutoff):
    """The least 8-bit alpha that passes the test alpha / 255 >= cutoff."""
    return next(a for a in range(256) if a >= cutoff * 255)


def coverage(image, cutoff):
    alpha = image.getchannel("A").getdata()
    least = threshold(cutoff)
    return sum(1 for a in alpha if a >= least) / len(alpha)


def checker(size):
    board = Image.new("RGB", size, CHECKER_COLOURS[0])
    draw = ImageDraw.Draw(board)
    for y in range(0, size[1], CHECKER):
        for x in range(0, size[0], CHECKER):
            if (x // CHECKER + y // CHECKER) % 2:
                draw.rectangle((x, y, x + CHECKER - 1, y + CHECKER - 1), fill=CHECKER_COLOURS[1])
    return board


def alpha_tested(level, size, cutoff):
    """level scaled to size with nearest-neighbour, drawn over a checker with the alpha test."""
    scaled = level.resize(size, Image.NEAREST)
    least = threshold(cutoff)
    passes = scaled.getchannel("A").point(lambda a: 255 if a >= least else 0)
    cell = checker(size)
    cell.paste(scaled.convert("RGB"), (0, 0), passes)
    return cell


def compose(rows, cutoff):
    """rows: (title, levels) pairs; every level is drawn at the size of the first level 0."""
    font = ImageFont.load_default()
    size = rows[0][1][0].size
    columns = max(len(levels) for _, levels in rows)
    width = 2 * MARGIN + columns * size[0] + (columns - 1) * CELL_GAP
    row_height = ROW_LABEL_HEIGHT + size[1] + LEVEL_LABEL_HEIGHT
    picture = Image.new("RGB", (width, 2 * MARGIN + len(rows) * row_height), BACKGROUND)
    draw = ImageDraw.Draw(picture)
    for r, (title, levels) in enumerate(rows):
        top = MARGIN + r * row_height
        draw.text((MARGIN, top + 2), title, fill=INK, font=font)
        for i, level in enumerate(levels):
            left = MARGIN + i * (size[0] + CELL_GAP)
            picture.paste(alpha_tested(level, size, cutoff), (left, top + ROW_LABEL_HEIGHT))
            below = top + ROW_LABEL_HEIGHT + size[1] + 3
            draw.text((left, below), f"level {i}: {level.width}x{level.height}", fill=INK,
                      font=font)
            draw.text((left, below + 13), f"{100 * coverage(level, cutoff):.1f} % drawn",
                      fill=INK, font=font)
    return picture


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join("build", "release"))
    parser.add_argument("--picture", default=os.path.join(
        "examples", "game", "textures", "foliage", "branches.png"))
    parser.add_argument("--cutoff", type=float, default=0.5)
    parser.add_argument("--out", default=os.path.join("docs", "cutout_levels.png"))
    args = parser.parse_args()
    if not 0 < args.cutoff < 1:
        sys.exit("--cutoff must lie strictly between 0 and 1")

    chain = ["--mips", "full", "--colorspace", "srgb"]
    with_cutoff = chain + ["--alpha-cutoff", f"{args.cutoff:g}"]
    with tempfile.TemporaryDirectory() as work:
        plain = decoded_levels(args.build, args.picture, chain, work, "plain")
        kept = decoded_levels(args.build, args.picture, with_cutoff, work, "cutoff")
    # The cutoff changes levels 1 and below only: the two chains must agree on the rest.
    if len(plain) != len(kept) or plain[0].tobytes() != kept[0].tobytes():
        sys.exit("the chains with and without --alpha-cutoff differ in level count or level 0")
    name = os.path.basename(args.picture)
    rows = [(f"{name}: --mips full --colorspace srgb, drawn with alpha test {args.cutoff:g}",
             plain),
            (f"{name}: the same with --alpha-cutoff {args.cutoff:g}", kept)]
    compose(rows, args.cutoff).save(args.out, optimize=True)

    print(f"{name}, share of texels with alpha >= {args.cutoff:g} (alpha >= "
          f"{threshold(args.cutoff)} of 255), decoded from the compiler's BC7 output:")
    print("| level | size | without --alpha-cutoff | with --alpha-cutoff |")
    print("|---|---|---|---|")
    for i, (a, b) in enumerate(zip(plain, kept)):
        print(f"| {i} | {a.width} x {a.height} | {100 * coverage(a, args.cutoff):.1f} % "
              f"| {100 * coverage(b, args.cutoff):.1f} % |")
    print(f"wrote {args.out}")


if __name__ == "__main__":
    main()
