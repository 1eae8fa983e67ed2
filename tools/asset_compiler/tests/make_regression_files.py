#!/usr/bin/python3
"""Writes the hostile picture files of regression/, byte by byte from the format definitions.

Every file here must make the tool fail cleanly: exit status 1, one error line, no output file,
quickly and in little memory. The replay test runs every file it finds in regression/, so files
that the fuzzers find can be dropped in beside these. Run from anywhere:
    /usr/bin/python3 tools/asset_compiler/tests/make_regression_files.py
"""

import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "regression")


def jpeg_segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


def jpeg_undefined_huffman_tables():
    # Baseline JPEG whose scan names Huffman tables 0 that no DHT segment ever defined: the
    # decoder walks tables it never built. The file ends inside the scan, without EOI.
    dqt = jpeg_segment(0xDB, bytes([0x00]) + bytes([1] * 64))
    # SOF0: 8-bit samples, 8 x 8, one component (id 1, 1x1 sampling, quant table 0).
    sof0 = jpeg_segment(0xC0, struct.pack(">BHHB", 8, 8, 8, 1) + bytes([1, 0x11, 0]))
    # SOS: one component, DC table 0 / AC table 0, spectral 0..63, no approximation.
    sos = jpeg_segment(0xDA, bytes([1, 1, 0x00, 0, 63, 0]))
    return b"\xFF\xD8" + dqt + sof0 + sos + bytes([0x12, 0x34, 0x56, 0x78])


def jpeg_huffman_table_of_510_codes():
    # A DHT segment whose first table counts 255 codes of length 1 and 255 of length 2: the
    # decoder writes 510 code lengths into its 257-entry array while reading the header.
    dht = jpeg_segment(0xC4, bytes([0x00, 255, 255]) + bytes(14))
    return b"\xFF\xD8" + dht


def ppm_width_beyond_32_bits():
    # The width 9999999999 overflows the decoder's int while it reads the header digits.
    return b"P6\n9999999999 1\n255\n" + bytes(3)


def pgm_16_bit():
    # Binary PGM with maxval 65535: two bytes per sample, which stb 2.27 narrows wrongly.
    return b"P5\n2 2\n65535\n" + bytes([0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0])


def hdr_truncated_rle():
    # Radiance RGBE with one run-length scanline of 16 texels whose data stops after its header:
    # at the end of input the decoder reads zero-length dumps forever.
    header = b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 16\n"
    return header + bytes([2, 2, 0, 16, 0, 0])


def png_chunk(kind, payload):
    crc = zlib.crc32(kind + payload) & 0xFFFFFFFF
    return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", crc)


def png_claims_60000_square():
    # A well-formed PNG header for 60000 x 60000 RGB (3.6e9 texels, beyond BC7's 2^28) with a
    # few bytes of compressed data. The decoder's own header check refuses this one.
    ihdr = struct.pack(">IIBBBBB", 60000, 60000, 8, 2, 0, 0, 0)
    idat = zlib.compress(bytes(64))
    return b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"IDAT", idat) + \
        png_chunk(b"IEND", b"")


def png_idat_claims_2_gib():
    # A 1 x 1 RGBA PNG whose one IDAT chunk claims 0x7FFFF000 bytes but holds 16: the decoder
    # sizes its buffer from the claim before it finds the data missing.
    ihdr = struct.pack(">IIBBBBB", 1, 1, 8, 6, 0, 0, 0)
    idat = struct.pack(">I", 0x7FFFF000) + b"IDAT" + zlib.compress(bytes(5))[:16]
    return b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + idat


def bmp_claims_60000_square():
    # A BMP header for 60000 x 60000 texels of 24 bits, followed by 16 bytes of pixel data.
    info = struct.pack("<IiiHHIIiiII", 40, 60000, 60000, 1, 24, 0, 0, 2835, 2835, 0, 0)
    file_header = b"BM" + struct.pack("<IHHI", 14 + len(info) + 16, 0, 0, 14 + len(info))
    return file_header + info + bytes(16)


def tga_claims_23000_square():
    # Uncompressed true-colour TGA (type 2) of 23000 x 23000 texels with 16 bytes of data:
    # within the decoder's own size checks, so decoding it would fill 3.6 GB for 15 s.
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, 23000, 23000, 24, 0)
    return header + bytes(16)


def tga_truncated_palette():
    # Colour-mapped TGA (type 1), 4 x 4, 256 palette entries of 24 bits, cut off inside the
    # palette.
    header = struct.pack("<BBBHHBHHHHBB", 0, 1, 1, 0, 256, 24, 0, 0, 4, 4, 8, 0)
    return header + bytes(range(30))


# Files cut short of what their headers claim: 8192 x 8192 texels, within both encoders' limits,
# coded in a few bytes. The decoder would allocate the whole picture and fill it with black.
SIDE = 8192


def tga_rle_cut_short():
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 10, 0, 0, 0, 0, 0, SIDE, SIDE, 32, 0x20)
    return header + bytes([0xFF, 1, 2, 3, 4]) * 10  # 10 runs of 128 texels


def bmp_cut_short():
    info = struct.pack("<IiiHHIIiiII", 40, SIDE, SIDE, 1, 24, 0, 0, 2835, 2835, 0, 0)
    file_header = b"BM" + struct.pack("<IHHI", 14 + len(info) + 64, 0, 0, 14 + len(info))
    return file_header + info + bytes(64)


def ppm_cut_short():
    return b"P6\n%d %d\n255\n" % (SIDE, SIDE) + bytes(64)


def psd_cut_short(compression):
    header = b"8BPS" + struct.pack(">H6xHIIHH", 1, 3, SIDE, SIDE, 8, 3)
    sections = struct.pack(">III", 0, 0, 0)
    if compression == 0:
        return header + sections + struct.pack(">H", 0) + bytes(64)
    # PackBits: the row lengths of every row of every channel, then a few runs.
    rows = struct.pack(">H", 2) * (SIDE * 3)
    return header + sections + struct.pack(">H", 1) + rows + bytes([0x81, 0]) * 32


def pic_cut_short():
    header = b"\x53\x80\xF6\x34" + bytes(84) + b"PICT" + struct.pack(">HHIHH", SIDE, SIDE, 0, 0, 0)
    packet = bytes([0, 8, 2, 0xF0])  # last packet, 8 bits, mixed run-length, R G B A
    return header + packet + bytes([0x80, 0x20, 0x00, 1, 2, 3, 4]) * 4


def jpeg_cut_short():
    dqt = jpeg_segment(0xDB, bytes([0x00]) + bytes([1] * 64))
    sof0 = jpeg_segment(0xC0, struct.pack(">BHHB", 8, SIDE, SIDE, 1) + bytes([1, 0x11, 0]))
    # DC table: one code of one bit (category 0); AC table: one code of one bit (end of block).
    dht = jpeg_segment(0xC4, bytes([0x00, 1]) + bytes(15) + bytes([0]) +
                       bytes([0x10, 1]) + bytes(15) + bytes([0]))
    sos = jpeg_segment(0xDA, bytes([1, 1, 0x00, 0, 63, 0]))
    return b"\xFF\xD8" + dqt + sof0 + dht + sos + bytes(64) + b"\xFF\xD9"


def png_cut_short():
    ihdr = struct.pack(">IIBBBBB", SIDE, SIDE, 8, 6, 0, 0, 0)
    idat = zlib.compress(bytes(4096), 9)
    return b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"IDAT", idat) + \
        png_chunk(b"IEND", b"")


FILES = {
    "jpeg_undefined_huffman_tables.jpg": jpeg_undefined_huffman_tables,
    "jpeg_huffman_table_of_510_codes.jpg": jpeg_huffman_table_of_510_codes,
    "ppm_width_beyond_32_bits.ppm": ppm_width_beyond_32_bits,
    "pgm_16_bit.pgm": pgm_16_bit,
    "hdr_truncated_rle.hdr": hdr_truncated_rle,
    "png_claims_60000_square.png": png_claims_60000_square,
    "png_idat_claims_2_gib.png": png_idat_claims_2_gib,
    "bmp_claims_60000_square.bmp": bmp_claims_60000_square,
    "tga_claims_23000_square.tga": tga_claims_23000_square,
    "tga_truncated_palette.tga": tga_truncated_palette,
    "tga_rle_cut_short_of_8192_square.tga": tga_rle_cut_short,
    "bmp_cut_short_of_8192_square.bmp": bmp_cut_short,
    "ppm_cut_short_of_8192_square.ppm": ppm_cut_short,
    "psd_raw_cut_short_of_8192_square.psd": lambda: psd_cut_short(0),
    "psd_packbits_cut_short_of_8192_square.psd": lambda: psd_cut_short(1),
    "pic_cut_short_of_8192_square.pic": pic_cut_short,
    "jpeg_cut_short_of_8192_square.jpg": jpeg_cut_short,
    "png_cut_short_of_8192_square.png": png_cut_short,
}


def main():
    for name, make in FILES.items():
        with open(os.path.join(HERE, name), "wb") as out:
            out.write(make())


if __name__ == "__main__":
    main()
