#!/usr/bin/python3
"""Writes the small PNG fixtures of the PNG reader's tests into imaging/tests/png/data/.

Usage: make_png_fixtures.py [output_dir]

Each file is written byte by byte here (chunks, filters and zlib streams chosen per file) or by
Pillow, so that the reader meets the zlib levels and strategies real files use: stored, fixed
and dynamic Huffman blocks, literal-only streams, run-length streams of distance-1 matches,
long matches, many IDAT chunks, every filter type, every 8-bit colour type and tRNS. The output
is the same on every run (fixed seeds).
"""

import io
import os
import random
import struct
import sys
import zlib

from PIL import Image

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "imaging", "tests", "png",
                   "data")
SAMPLES_PER_PIXEL = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xffffffff)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_rows(rows, bpp, filters):
    """Filters each row (bytes of samples) with filters[y % len(filters)]."""
    out = bytearray()
    previous = bytes(len(rows[0]))
    for y, row in enumerate(rows):
        kind = filters[y % len(filters)]
        out.append(kind)
        for i, value in enumerate(row):
            a = row[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            predictor = [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]
            out.append((value - predictor) & 255)
        previous = row
    return bytes(out)


def png(width, height, colour_type, rows, filters=(0, 1, 2, 3, 4), level=6,
        strategy=zlib.Z_DEFAULT_STRATEGY, idat_size=None, before=b"", after=b"", depth=8):
    bpp = SAMPLES_PER_PIXEL[colour_type] if depth == 8 else 1
    compressor = zlib.compressobj(level, zlib.DEFLATED, 15, 9, strategy)
    stream = compressor.compress(filter_rows(rows, bpp, filters)) + compressor.flush()
    idat_size = idat_size or len(stream)
    idats = b"".join(chunk(b"IDAT", stream[i:i + idat_size])
                     for i in range(0, len(stream), idat_size))
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + before + idats + after +
            chunk(b"IEND", b""))


def packed_rows(width, height, depth, levels, seed):
    """Samples of depth bits below levels, packed most significant first; padding bits set."""
    generator = random.Random(seed)
    rows = []
    for _ in range(height):
        bits = "".join(format(generator.randrange(levels), "0%db" % depth) for _ in range(width))
        bits += "1" * (-len(bits) % 8)
        rows.append(bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8)))
    return rows


def noisy_rows(width, height, samples, seed, flat=0.0):
    """Gradients with noise; flat is the share of rows that repeat one value (long runs)."""
    generator = random.Random(seed)
    rows = []
    for y in range(height):
        if generator.random() < flat:
            rows.append(bytes([generator.randrange(256)]) * (width * samples))
            continue
        row = bytearray()
        for x in range(width):
            for s in range(samples):
                row.append((x * 7 + y * 3 + s * 50 + generator.randrange(24)) & 255)
        rows.append(bytes(row))
    return rows


def pillow(mode, size, seed, **options):
    generator = random.Random(seed)
    picture = Image.new(mode, size)
    picture.putdata([tuple(generator.randrange(256) if mode != "P" else generator.randrange(40)
                           for _ in range(len(mode)))
                     if mode not in ("L", "P") else
                     (generator.randrange(40) if mode == "P" else (x * 5 + generator.randrange(9)) & 255)
                     for x in range(size[0] * size[1])])
    if mode == "P":
        picture.putpalette([(i * 37 + c * 91) & 255 for i in range(40) for c in range(3)])
    buffer = io.BytesIO()
    picture.save(buffer, "PNG", **options)
    return buffer.getvalue()


def pillow_bilevel(size, seed):
    """Pillow's mode "1": a 1-bit grey PNG."""
    generator = random.Random(seed)
    picture = Image.new("1", size)
    picture.putdata([generator.randrange(2) * 255 for _ in range(size[0] * size[1])])
    buffer = io.BytesIO()
    picture.save(buffer, "PNG")
    return buffer.getvalue()


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else OUT
    os.makedirs(out, exist_ok=True)
    files = {}
    files["grey_level6.png"] = png(37, 23, 0, noisy_rows(37, 23, 1, 1))
    files["grey_alpha_level1.png"] = png(29, 17, 4, noisy_rows(29, 17, 2, 2), level=1)
    files["rgb_level9.png"] = png(41, 19, 2, noisy_rows(41, 19, 3, 3), level=9)
    files["rgba_huffman_only.png"] = png(33, 21, 6, noisy_rows(33, 21, 4, 4),
                                         strategy=zlib.Z_HUFFMAN_ONLY)
    files["rgba_fixed.png"] = png(33, 21, 6, noisy_rows(33, 21, 4, 5), strategy=zlib.Z_FIXED)
    files["rgba_rle.png"] = png(64, 40, 6, noisy_rows(64, 40, 4, 6, flat=0.5), filters=(0,),
                                strategy=zlib.Z_RLE)
    files["rgb_long_matches.png"] = png(300, 12, 2, [bytes([10, 200, 30]) * 300] * 12,
                                        filters=(0,), level=9)
    files["rgb_many_idat.png"] = png(45, 30, 2, noisy_rows(45, 30, 3, 7), idat_size=97,
                                     before=chunk(b"tEXt", b"Comment\x00fixture"),
                                     after=chunk(b"tIME", bytes(7)))
    files["rgba_1x1.png"] = png(1, 1, 6, [bytes([1, 2, 3, 4])], filters=(4,))
    # tRNS: the key colours occur in the pictures.
    grey = noisy_rows(31, 9, 1, 8)
    files["grey_trns.png"] = png(31, 9, 0, grey, before=chunk(b"tRNS", bytes([0, grey[3][5]])))
    rgb = noisy_rows(27, 11, 3, 9)
    files["rgb_trns.png"] = png(27, 11, 2, rgb,
                                before=chunk(b"tRNS", bytes([0, rgb[2][0], 0, rgb[2][1], 0, rgb[2][2]])))
    generator = random.Random(10)
    indices = [bytes(generator.randrange(20) for _ in range(23)) for _ in range(13)]
    palette = chunk(b"PLTE", bytes((i * 41 + c * 77) & 255 for i in range(20) for c in range(3)))
    files["palette.png"] = png(23, 13, 3, indices, before=palette)
    files["palette_trns.png"] = png(23, 13, 3, indices,
                                    before=palette + chunk(b"tRNS", bytes(range(0, 240, 20))[:12]))
    # 1, 2 and 4 bits a sample: widths that leave padding bits in each row's last byte.
    for depth, width in ((1, 21), (2, 13), (4, 11)):
        entries = (1 << depth) - (1 if depth > 1 else 0)
        plte = chunk(b"PLTE", bytes((i * 67 + c * 29) & 255 for i in range(entries) for c in range(3)))
        files["palette_%dbit.png" % depth] = png(width, 9, 3, packed_rows(width, 9, depth, entries, depth),
                                                 before=plte, depth=depth)
        files["grey_%dbit_trns.png" % depth] = png(
            width, 7, 0, packed_rows(width, 7, depth, 1 << depth, 20 + depth),
            before=chunk(b"tRNS", bytes([0, 1])), depth=depth)
    files["palette_2bit_trns.png"] = png(
        15, 6, 3, packed_rows(15, 6, 2, 3, 30), depth=2,
        before=chunk(b"PLTE", bytes(range(40, 49))) + chunk(b"tRNS", bytes([0, 99])))
    files["pillow_palette_4bit.png"] = pillow("P", (23, 11), 14, bits=4)
    files["pillow_grey_1bit.png"] = pillow_bilevel((19, 8), 15)
    files["pillow_rgba_optimize.png"] = pillow("RGBA", (19, 15), 11, optimize=True)
    files["pillow_palette.png"] = pillow("P", (25, 14), 12, transparency=3)
    files["pillow_grey_level0.png"] = pillow("L", (21, 9), 13, compress_level=0)
    for name, data in sorted(files.items()):
        with open(os.path.join(out, name), "wb") as handle:
            handle.write(data)


if __name__ == "__main__":
    main()
