#!/usr/bin/python3
"""Makes three of the example game's textures from the repository's samples.

textures/foliage/branches.png, a cut-out, from samples/retina.jpg: the retina's blood vessels branch like twigs: a crop of the photograph keeps its colours, and its
alpha is how much darker each texel is than its blurred surroundings, so the vessels are opaque
with soft edges and the rest is fully transparent (the rest's colour stays underneath, as in a
painted cut-out). The 640 x 640 crop is box-filtered to 128 x 128, which leaves branches one or
two texels wide: the case where a mip chain without coverage care thins out to nothing.

textures/world/cell_wall_normal.png, a tangent-space normal map, from textures/world/cell wall.png
taken as a height field (its greys stretched to the full range): each texel's normal is (-dh/dx, -dh/dy, 1) scaled to unit length, with
differences taken across the opposite edge, so the map tiles as the picture would.

textures/world/cell_wall_roughness.png, a one-channel roughness mask for the same wall: the
height field inverted (the raised wall is smooth, the grooves rough), kept grey.

usage: make_textures.py [<repository root>]   (Python 3 with Pillow)
"""

import math
import os
import sys

from PIL import Image, ImageChops, ImageFilter, ImageOps

SIZE = 128
CROP = (60, 130, 700, 770)  # inside the photograph's disc, around the optic nerve's branches
BACKGROUND_BLUR = 12        # texels of the crop: wider than the widest vessel
DARKER_FROM = 6             # darkness (0-255 of green) where alpha starts to rise
DARKNESS_GAIN = 24          # alpha per step of darkness above that: opaque at 6 + 11 steps
DISC_MARGIN = 31            # texels kept clear of the disc's dark rim (a min filter's width)
BUMP = 6.0                  # height per grey level is BUMP / 255 texels: a clearly raised wall


def make_cutout(root):
    photo = Image.open(os.path.join(root, "samples", "retina.jpg")).convert("RGB")
    crop = photo.crop(CROP)
    # Green shows the vessels best: they absorb it, the background does not.
    green = crop.getchannel("G")
    surroundings = green.filter(ImageFilter.GaussianBlur(BACKGROUND_BLUR))
    darkness = ImageChops.subtract(surroundings, green)
    alpha = darkness.point(lambda d: max(0, min(255, (d - DARKER_FROM) * DARKNESS_GAIN)))
    # The black rim outside the photograph's disc is dark too; keep it transparent.
    disc = crop.getchannel("R").point(lambda r: 255 if r > 60 else 0)
    alpha = ImageChops.multiply(alpha, disc.filter(ImageFilter.MinFilter(DISC_MARGIN)))
    crop.putalpha(alpha)
    texture = crop.resize((SIZE, SIZE), Image.BOX)
    out = os.path.join(root, "examples", "game", "textures", "foliage", "branches.png")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    texture.save(out, optimize=True)
    print(out)


def make_normal_map(root):
    folder = os.path.join(root, "examples", "game", "textures", "world")
    # The crop's greys span a narrow range: stretched to 0-255 first, so BUMP sets the relief.
    heights = ImageOps.autocontrast(Image.open(os.path.join(folder, "cell wall.png")).convert("L"))
    width, height = heights.size
    h = heights.load()
    normals = Image.new("RGB", heights.size)
    n = normals.load()
    for y in range(height):
        for x in range(width):
            dx = (h[(x + 1) % width, y] - h[(x - 1) % width, y]) * BUMP / (2 * 255)
            dy = (h[x, (y + 1) % height] - h[x, (y - 1) % height]) * BUMP / (2 * 255)
            length = math.sqrt(dx * dx + dy * dy + 1)
            n[x, y] = tuple(round((c / length + 1) * 127.5) for c in (-dx, -dy, 1))
    out = os.path.join(folder, "cell_wall_normal.png")
    normals.save(out, optimize=True)
    print(out)


def make_roughness_mask(root):
    folder = os.path.join(root, "examples", "game", "textures", "world")
    heights = ImageOps.autocontrast(Image.open(os.path.join(folder, "cell wall.png")).convert("L"))
    out = os.path.join(folder, "cell_wall_roughness.png")
    ImageOps.invert(heights).save(out, optimize=True)
    print(out)


if __name__ == "__main__":
    root = (sys.argv[1] if len(sys.argv) > 1 else
            os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")))
    make_cutout(root)
    make_normal_map(root)
    make_roughness_mask(root)
