#!/usr/bin/python3
"""Writes the small pictures of data/ that the end-to-end tests convert.

Needs Pillow (Debian's python3-pil), so run it with the system interpreter:
    /usr/bin/python3 tools/asset_compiler/tests/make_fixtures.py
Sizes are small and mostly not multiples of 4, so edge blocks are always exercised.
"""

import os

from PIL import Image

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")


def gradient(mode, width, height):
    picture = Image.new(mode, (width, height))
    bands = len(mode)
    for y in range(height):
        for x in range(width):
            values = ((x * 40 + y * 7) % 256, (y * 50) % 256, (x * y * 9) % 256, 255 - x * 20)
            picture.putpixel((x, y), values[0] if bands == 1 else values[:bands])
    return picture


def main():
    os.makedirs(HERE, exist_ok=True)
    gradient("L", 5, 3).save(os.path.join(HERE, "grey_5x3.png"))
    # 16-bit grey PNG: the decoder narrows it to 8 bits itself (unlike 16-bit PGM, refused).
    deep = Image.new("I;16", (4, 4))
    for y in range(4):
        for x in range(4):
            deep.putpixel((x, y), x * 16000 + y * 1000)
    deep.save(os.path.join(HERE, "grey16_4x4.png"))
    gradient("RGBA", 6, 5).save(os.path.join(HERE, "rgba_6x5.png"))
    gradient("RGB", 8, 8).save(os.path.join(HERE, "rgb_8x8.jpg"), quality=90)
    gradient("RGB", 9, 7).save(os.path.join(HERE, "progressive_9x7.jpg"), quality=90,
                               progressive=True)
    gradient("RGB", 7, 4).save(os.path.join(HERE, "rgb_7x4.bmp"))
    gradient("RGB", 5, 5).save(os.path.join(HERE, "rgb_5x5.tga"))
    gradient("RGB", 9, 6).convert("P", palette=Image.ADAPTIVE, colors=16).save(
        os.path.join(HERE, "palette_9x6.gif"))

    # A PNG cut off in the middle of its image data.
    with open(os.path.join(HERE, "rgba_6x5.png"), "rb") as whole:
        png = whole.read()
    with open(os.path.join(HERE, "truncated.png"), "wb") as cut:
        cut.write(png[: len(png) // 2])


if __name__ == "__main__":
    main()
