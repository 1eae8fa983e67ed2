#!/usr/bin/python3
"""Writes the seed corpus of the fuzz targets: small pictures of every format the decoder reads,
BC7 blocks of every mode, 4x4 RGBA tiles and small KTX 1 and KTX 2.0 files.

Usage: make_seed_corpus.py <corpus_dir>

Creates <corpus_dir>/road (pictures), <corpus_dir>/bc7_decode (16-byte blocks),
<corpus_dir>/bc7_roundtrip and <corpus_dir>/bcn_roundtrip (64-byte tiles) and <corpus_dir>/ktx
(KTX 1 and KTX 2.0 files). The output is the same on every run: pictures are small crops of the
sample pictures or fixed patterns, and every random choice uses a fixed seed.
Pillow writes the formats it can; PNG variants it cannot write (16-bit RGB, Adam7 interlaced),
Softimage PIC, Radiance HDR, Photoshop PSD and 16-bit PGM are written byte by byte here.
"""

import io
import os
import random
import struct
import sys
import zlib

from PIL import Image

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples")


def sample_crop(name, box, mode):
    with Image.open(os.path.join(SAMPLES, name)) as picture:
        return picture.convert(mode).crop(box)


def pattern(mode, width, height):
    """A picture with gradients, a hard edge and (for alpha modes) a soft cut-out."""
    picture = Image.new(mode, (width, height))
    pixels = picture.load()
    for y in range(height):
        for x in range(width):
            r = (x * 255) // max(1, width - 1)
            g = (y * 255) // max(1, height - 1)
            b = 255 if (x + y) % 7 < 3 else 16
            a = max(0, 255 - 24 * abs(x - width // 2) - 24 * abs(y - height // 2))
            values = {"L": (r + g) // 2, "LA": ((r + g) // 2, a), "RGB": (r, g, b),
                      "RGBA": (r, g, b, a), "I;16": (r * 257 + g) & 0xFFFF}
            pixels[x, y] = values[mode]
    return picture


def pillow_bytes(picture, file_format, **options):
    out = io.BytesIO()
    picture.save(out, format=file_format, **options)
    return out.getvalue()


# --- PNG written by hand (variants Pillow does not write) -------------------------------------

def png_chunk(kind, payload):
    body = kind + payload
    return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body))


def png_file(width, height, bit_depth, colour_type, raw_scanlines, interlace=0):
    header = struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, interlace)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
            + png_chunk(b"IDAT", zlib.compress(raw_scanlines, 9)) + png_chunk(b"IEND", b""))


def png_rgb16(width, height):
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # filter: none
        for x in range(width):
            rows += struct.pack(">HHH", x * 4000, y * 5000, (x * y * 997) & 0xFFFF)
    return png_file(width, height, 16, 2, bytes(rows))


def png_adam7_rgba(width, height):
    # Adam7 passes: (x start, y start, x step, y step).
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
              (0, 1, 1, 2)]
    rows = bytearray()
    for x0, y0, dx, dy in passes:
        xs = range(x0, width, dx)
        for y in range(y0, height, dy):
            if not xs:
                break
            rows.append(1 if y % 2 else 0)  # alternate filters none / sub
            previous = (0, 0, 0, 0)
            for x in xs:
                texel = ((x * 30) & 255, (y * 30) & 255, ((x ^ y) * 17) & 255, 255 - x * 8)
                if y % 2:
                    rows += bytes((t - p) & 255 for t, p in zip(texel, previous))
                else:
                    rows += bytes(texel)
                previous = texel
    return png_file(width, height, 8, 6, bytes(rows), interlace=1)


# --- Radiance HDR ---------------------------------------------------------------------------

def hdr_header(width, height):
    return b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n" % (height, width)


def rgbe(x, y):
    return bytes(((x * 40) & 255 | 1, (y * 40) & 255, 128, 128 + (x + y) % 3))


def hdr_flat(width, height):
    # Widths below 8 are stored as plain RGBE quadruples.
    return hdr_header(width, height) + b"".join(rgbe(x, y) for y in range(height)
                                                for x in range(width))


def hdr_rle(width, height):
    # Each scanline: 2, 2, width (16-bit big-endian), then each component as runs (count > 128:
    # repeat the next byte count - 128 times) and dumps (count <= 128 literal bytes).
    out = bytearray(hdr_header(width, height))
    for y in range(height):
        out += bytes((2, 2, width >> 8, width & 255))
        line = [rgbe(x, y) for x in range(width)]
        for component in range(4):
            values = [texel[component] for texel in line]
            half = width // 2
            out += bytes((half,)) + bytes(values[:half])          # dump
            out += bytes((128 + width - half, values[half]))      # run
    return bytes(out)


# --- Softimage PIC --------------------------------------------------------------------------

def pic_header(width, height):
    return (b"\x53\x80\xF6\x34" + struct.pack(">f", 3.71) + b"seed".ljust(80, b"\0") + b"PICT"
            + struct.pack(">HHfHH", width, height, 1.0, 3, 0))


def pic_file(width, height, compression, with_alpha):
    # Packets: chained flag, bits per channel (8), compression, channel mask (R G B A = 80 40 20 10).
    if with_alpha:
        packets = bytes((1, 8, compression, 0xE0, 0, 8, compression, 0x10))
        masks = [3, 1]
    else:
        packets = bytes((0, 8, compression, 0xE0))
        masks = [3]
    out = bytearray(pic_header(width, height) + packets)
    for y in range(height):
        for channels in masks:
            texels = [bytes(((x * 50 + c * 90 + y * 20) & 255 for c in range(channels)))
                      for x in range(width)]
            if compression == 0:
                out += b"".join(texels)
            elif compression == 1:  # pure runs: count, value
                for texel in texels:
                    out += bytes((1,)) + texel
            else:  # mixed: a run of the first texel, then the rest raw
                out += bytes((127 + 2,)) + texels[0]
                rest = texels[2:]
                if rest:
                    out += bytes((len(rest) - 1,)) + b"".join(rest)
    return bytes(out)


# --- Photoshop PSD --------------------------------------------------------------------------

def psd_file(width, height, channels, depth, compression):
    out = bytearray(b"8BPS" + struct.pack(">H6xHIIHH", 1, channels, height, width, depth, 3))
    out += struct.pack(">III", 0, 0, 0)  # colour mode data, image resources, layers: empty
    out += struct.pack(">H", compression)
    planes = []
    for channel in range(channels):
        planes.append([(x * 37 + y * 11 + channel * 70) & 255 for y in range(height)
                       for x in range(width)])
    if compression == 0:
        for plane in planes:
            if depth == 16:
                out += b"".join(struct.pack(">H", v * 257) for v in plane)
            else:
                out += bytes(plane)
    else:
        # PackBits rows, preceded by each row's byte count.
        packed_rows = []
        for plane in planes:
            for y in range(height):
                row = plane[y * width:(y + 1) * width]
                half = width // 2
                packed = bytes((half - 1,)) + bytes(row[:half])          # literal
                packed += bytes(((257 - (width - half)) & 255, row[half]))  # repeat
                packed_rows.append(packed)
        out += b"".join(struct.pack(">H", len(p)) for p in packed_rows)
        out += b"".join(packed_rows)
    return bytes(out)


def pgm16(width, height):
    data = b"".join(struct.pack(">H", (x * 4000 + y * 300) & 0xFFFF) for y in range(height)
                    for x in range(width))
    return b"P5\n%d %d\n65535\n" % (width, height) + data


def pictures():
    horse = sample_crop("horse.png", (180, 120, 204, 140), "RGBA")   # 24x20, edge of the silhouette
    retina = sample_crop("retina.jpg", (600, 600, 621, 619), "RGB")  # 21x19
    cell = sample_crop("cell.png", (200, 200, 216, 216), "L")        # 16x16
    tiny = pattern("RGBA", 5, 3)

    yield "png_grey.png", pillow_bytes(cell, "PNG")
    yield "png_grey_alpha.png", pillow_bytes(pattern("LA", 9, 7), "PNG")
    yield "png_rgb.png", pillow_bytes(retina, "PNG")
    yield "png_rgba.png", pillow_bytes(horse, "PNG")
    yield "png_rgba_tiny.png", pillow_bytes(tiny, "PNG")
    yield "png_palette.png", pillow_bytes(retina.quantize(16), "PNG")
    yield "png_palette_1bit.png", pillow_bytes(cell.convert("1"), "PNG")
    yield "png_grey16.png", pillow_bytes(pattern("I;16", 12, 10), "PNG")
    yield "png_rgb16.png", png_rgb16(7, 6)
    yield "png_adam7.png", png_adam7_rgba(11, 9)
    yield "jpeg_baseline.jpg", pillow_bytes(retina, "JPEG", quality=80)
    yield "jpeg_baseline_444.jpg", pillow_bytes(retina, "JPEG", quality=90, subsampling=0)
    yield "jpeg_grey.jpg", pillow_bytes(cell, "JPEG", quality=75)
    yield "jpeg_progressive.jpg", pillow_bytes(retina, "JPEG", quality=80, progressive=True)
    yield "jpeg_progressive_grey.jpg", pillow_bytes(cell, "JPEG", progressive=True)
    yield "jpeg_optimized.jpg", pillow_bytes(pattern("RGB", 17, 9), "JPEG", optimize=True)
    yield "bmp_rgb.bmp", pillow_bytes(retina, "BMP")
    yield "bmp_rgba.bmp", pillow_bytes(horse, "BMP")
    yield "bmp_grey.bmp", pillow_bytes(cell, "BMP")
    yield "bmp_1bit.bmp", pillow_bytes(cell.convert("1"), "BMP")
    yield "tga_rgb.tga", pillow_bytes(retina, "TGA")
    yield "tga_rgba_rle.tga", pillow_bytes(horse, "TGA", compression="tga_rle")
    yield "tga_grey_rle.tga", pillow_bytes(cell, "TGA", compression="tga_rle")
    yield "tga_palette.tga", pillow_bytes(retina.quantize(8), "TGA")
    yield "gif_palette.gif", pillow_bytes(retina.quantize(32), "GIF")
    yield "gif_transparent.gif", pillow_bytes(horse.convert("P"), "GIF", transparency=0)
    frames = [pattern("RGB", 8, 8).convert("P"), retina.crop((0, 0, 8, 8)).convert("P")]
    yield "gif_animated.gif", pillow_bytes(frames[0], "GIF", save_all=True,
                                           append_images=frames[1:], duration=50, loop=0)
    yield "pnm_p5.pgm", pillow_bytes(cell, "PPM")
    yield "pnm_p6.ppm", pillow_bytes(retina, "PPM")
    yield "pnm_p5_16bit.pgm", pgm16(6, 4)
    yield "hdr_flat.hdr", hdr_flat(5, 4)
    yield "hdr_rle.hdr", hdr_rle(12, 5)
    yield "pic_raw.pic", pic_file(6, 4, 0, False)
    yield "pic_pure_rle_alpha.pic", pic_file(7, 3, 1, True)
    yield "pic_mixed_rle.pic", pic_file(9, 4, 2, False)
    yield "psd_rgb_raw.psd", psd_file(6, 5, 3, 8, 0)
    yield "psd_rgba_rle.psd", psd_file(8, 4, 4, 8, 1)
    yield "psd_rgb16_raw.psd", psd_file(4, 3, 3, 16, 0)


def bc7_blocks():
    """Blocks of every mode: the mode's unary prefix in the low bits, random bits above it."""
    rng = random.Random(7)
    for mode in range(8):
        for variant in range(4):
            value = rng.getrandbits(128)
            value = (value << (mode + 1)) | (1 << mode)
            yield "mode%d_%d.bc7" % (mode, variant), (value & ((1 << 128) - 1)).to_bytes(16, "little")
    yield "reserved.bc7", bytes(16)
    yield "all_ones.bc7", b"\xff" * 16


def tiles():
    """4x4 RGBA tiles: solid, transparent, gradients, noise, and tiles cut from the samples."""
    rng = random.Random(11)
    yield "solid_opaque.rgba", bytes((200, 100, 50, 255)) * 16
    yield "solid_transparent.rgba", bytes(64)
    yield "solid_half_alpha.rgba", bytes((10, 250, 130, 128)) * 16
    yield "gradient.rgba", b"".join(bytes((x * 85, y * 85, 255 - x * 60, 255))
                                    for y in range(4) for x in range(4))
    yield "alpha_edge.rgba", b"".join(bytes((90, 90, 90, 255 if x + y < 4 else 0))
                                      for y in range(4) for x in range(4))
    yield "two_colours.rgba", b"".join(bytes((255, 0, 0, 255) if (x ^ y) & 1 else (0, 0, 255, 255))
                                       for y in range(4) for x in range(4))
    yield "noise.rgba", bytes(rng.getrandbits(8) for _ in range(64))
    horse = sample_crop("horse.png", (188, 128, 196, 136), "RGBA").tobytes()
    retina = sample_crop("retina.jpg", (700, 700, 708, 708), "RGB").convert("RGBA").tobytes()
    for name, data in (("horse", horse), ("retina", retina)):
        for ty in range(2):
            for tx in range(2):
                tile = b"".join(data[((ty * 4 + y) * 8 + tx * 4) * 4:][:16] for y in range(4))
                yield "%s_%d%d.rgba" % (name, tx, ty), tile


# --- KTX 1 files (tarnwick_fuzz_ktx) -------------------------------------------------------------

KTX1_IDENTIFIER = bytes((0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A))


def ktx1_file(internal, base, width, height, levels, depth=0, arrays=0, faces=1, pairs=(),
              gl_type=0, gl_format=0, type_size=1, big_endian=False):
    """A KTX 1 file; levels is a list of (imageSize, data) with data already padded, pairs a
    list of (key, value bytes)."""
    order = ">" if big_endian else "<"
    key_values = b""
    for key, value in pairs:
        entry = key.encode() + b"\0" + value
        key_values += struct.pack(order + "I", len(entry)) + entry + bytes(-len(entry) % 4)
    header = KTX1_IDENTIFIER + struct.pack(order + "13I", 0x04030201, gl_type, type_size, gl_format,
                                           internal, base, width, height, depth, arrays, faces,
                                           len(levels), len(key_values))
    body = b"".join(struct.pack(order + "I", size) + data for size, data in levels)
    return header + key_values + body


def blocks(count, seed):
    """count 16-byte blocks of random bits, each with one of the eight BC7 mode prefixes."""
    rng = random.Random(seed)
    return b"".join((((rng.getrandbits(120) << 8) | (1 << rng.randrange(8))) & ((1 << 128) - 1))
                    .to_bytes(16, "little") for _ in range(count))


def ktx_files():
    """Small KTX 1 files of BC7, ASTC 4x4, ETC2 and RGBA8: odd sizes, a mip chain, a cube map,
    an array, a 3D texture, key/value pairs and both byte orders."""
    bc7, astc, rgba = 0x8E8C, 0x93B0, 0x1908
    orientation = [("KTXorientation", b"S=r,T=d\0")]
    yield "bc7_5x3.ktx", ktx1_file(bc7, rgba, 5, 3, [(32, blocks(2, 1))])
    yield "astc_6x5.ktx", ktx1_file(astc, rgba, 6, 5, [(64, blocks(4, 2))], pairs=orientation)
    yield "bc7_big_endian.ktx", ktx1_file(bc7, rgba, 4, 4, [(16, blocks(1, 3))], big_endian=True,
                                          pairs=orientation)
    chain = [16 * ((max(1, 8 >> level) + 3) // 4) ** 2 for level in range(4)]
    yield "bc7_mips_8x8.ktx", ktx1_file(bc7, rgba, 8, 8, [(n, blocks(n // 16, 10 + level))
                                                          for level, n in enumerate(chain)])
    yield "astc_cube_4x4.ktx", ktx1_file(astc, rgba, 4, 4, [(16, blocks(6, 4))], faces=6)
    yield "bc7_array_4x4x3.ktx", ktx1_file(bc7, rgba, 4, 4, [(48, blocks(3, 5))], arrays=3)
    yield "bc7_3d_4x4x2.ktx", ktx1_file(bc7, rgba, 4, 4, [(32, blocks(2, 6))], depth=2)
    yield "etc2_5x3.ktx", ktx1_file(0x9274, 0x1907, 5, 3, [(16, bytes(range(16)))])
    yield "rgba8_3x2.ktx", ktx1_file(0x8058, rgba, 3, 2, [(24, bytes(range(24)))], gl_type=0x1401,
                                     gl_format=rgba)
    yield "rgb8_3x2_padded.ktx", ktx1_file(0x8051, 0x1907, 3, 2, [(24, bytes(24))], gl_type=0x1401,
                                           gl_format=0x1907)
    # Block mode bits 0x1FC: a constant-colour block.
    yield "astc_void_extent_4x4.ktx", ktx1_file(astc, rgba, 4, 4, [(16, bytes((0xFC, 0xFD)) +
                                                                  b"\xff" * 6 + bytes(8))])


# --- KTX 2.0 files (tarnwick_fuzz_ktx) -----------------------------------------------------------

KTX2_IDENTIFIER = bytes((0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A))


def zstd_frame(data, rle=False):
    """One Zstandard frame (RFC 8878) of a single raw block, or of one RLE block when all the
    bytes are one value: single segment, content size in the header, no checksum."""
    size = len(data)
    if size < 256:
        header = bytes((0x20, size))
    else:
        header = bytes((0x60,)) + struct.pack("<H", size - 256)
    block_type = 1 if rle else 0
    block = struct.pack("<I", 1 | block_type << 1 | size << 3)[:3]
    return struct.pack("<I", 0xFD2FB528) + header + block + (data[:1] if rle else data)


def dfd(model, srgb, width, height, block_bytes, samples):
    """A basic descriptor block; samples are (bit offset, bits, channel type)."""
    body = struct.pack("<IIBBBB4B8B", 0, 2 | (24 + 16 * len(samples)) << 16, model, 1,
                       2 if srgb else 1, 0, width - 1, height - 1, 0, 0, block_bytes,
                       0, 0, 0, 0, 0, 0, 0)
    for offset, bits, channel in samples:
        body += struct.pack("<I4BII", offset | (bits - 1) << 16 | channel << 24, 0, 0, 0, 0, 0,
                            0xFFFFFFFF)
    return struct.pack("<I", 4 + len(body)) + body


def ktx2_file(vk, descriptor, width, height, levels, block_bytes, zstd=False, claims=None):
    """A KTX 2.0 file; levels holds each level's blocks, level 0 first. With zstd each level is
    one frame; claims replaces the uncompressedByteLength values."""
    kvd = b""
    for key, value in ((b"KTXorientation", b"rd\0"), (b"KTXwriter", b"seed\0")):
        entry = key + b"\0" + value
        kvd += struct.pack("<I", len(entry)) + entry + bytes(-len(entry) % 4)
    stored = [zstd_frame(level, rle=len(set(level)) == 1) if zstd else level for level in levels]
    dfd_offset = 80 + 24 * len(levels)
    offset = dfd_offset + len(descriptor) + len(kvd)
    alignment = 1 if zstd else (block_bytes if block_bytes % 4 == 0 else 4 * block_bytes)
    offsets, body = [0] * len(levels), b""
    for index in reversed(range(len(levels))):
        padding = -offset % alignment
        body += bytes(padding)
        offset += padding
        offsets[index] = offset
        body += stored[index]
        offset += len(stored[index])
    header = KTX2_IDENTIFIER + struct.pack("<9I4I2Q", vk, 1, width, height, 0, 0, 1, len(levels),
                                           2 if zstd else 0, dfd_offset, len(descriptor),
                                           dfd_offset + len(descriptor), len(kvd), 0, 0)
    claims = claims or [len(level) for level in levels]
    index = b"".join(struct.pack("<3Q", offsets[i], len(stored[i]), claims[i])
                     for i in range(len(levels)))
    return header + index + descriptor + kvd + body


def ktx2_files():
    """KTX 2.0 files of BC7, ASTC and BC3, plain and with Zstandard (raw and RLE blocks), a mip
    chain, and one level that claims far more than its bytes can make."""
    bc7 = dfd(134, False, 4, 4, 16, [(0, 128, 0)])
    bc7_srgb = dfd(134, True, 4, 4, 16, [(0, 128, 0)])
    astc = dfd(162, False, 4, 4, 16, [(0, 128, 0)])
    bc3 = dfd(130, False, 4, 4, 16, [(0, 64, 15), (64, 64, 0)])
    yield "ktx2_bc7_5x3.ktx2", ktx2_file(145, bc7, 5, 3, [blocks(2, 20)], 16)
    yield "ktx2_bc7_5x3_zstd.ktx2", ktx2_file(145, bc7, 5, 3, [blocks(2, 21)], 16, zstd=True)
    chain = [blocks(((max(1, 8 >> level) + 3) // 4) ** 2, 22 + level) for level in range(4)]
    yield "ktx2_bc7_srgb_mips_8x8.ktx2", ktx2_file(146, bc7_srgb, 8, 8, chain, 16)
    yield "ktx2_bc7_srgb_mips_8x8_zstd.ktx2", ktx2_file(146, bc7_srgb, 8, 8, chain, 16, zstd=True)
    yield "ktx2_astc_8x4_rle_zstd.ktx2", ktx2_file(157, astc, 8, 4, [bytes([0xFC]) * 32], 16,
                                                   zstd=True)
    yield "ktx2_bc3_4x4.ktx2", ktx2_file(137, bc3, 4, 4, [bytes(range(16))], 16)
    # 1 GiB of BC7 blocks claimed from a 10-byte frame.
    yield "ktx2_bomb_claim.ktx2", ktx2_file(145, bc7, 32768, 32768, [bytes([7]) * 16], 16,
                                            zstd=True, claims=[1 << 30])


def write_all(directory, files):
    os.makedirs(directory, exist_ok=True)
    for name, data in files:
        with open(os.path.join(directory, name), "wb") as out:
            out.write(data)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: make_seed_corpus.py <corpus_dir>\n")
        return 2
    root = sys.argv[1]
    write_all(os.path.join(root, "road"), pictures())
    write_all(os.path.join(root, "bc7_decode"), bc7_blocks())
    write_all(os.path.join(root, "bc7_roundtrip"), tiles())
    write_all(os.path.join(root, "bcn_roundtrip"), tiles())
    write_all(os.path.join(root, "ktx"), ktx_files())
    write_all(os.path.join(root, "ktx"), ktx2_files())
    return 0


if __name__ == "__main__":
    sys.exit(main())
