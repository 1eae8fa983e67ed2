#!/usr/bin/python3
"""Makes the pictures scripts/measure_parallel.sh measures on, into OUT_DIR:

  photo.png      3840 x 2160, samples/retina.jpg scaled up (a photograph's smooth detail)
  busy.png       3840 x 2160, generated: noise, rings and a fractal, with a varied alpha
  atlas2048.png  2048 x 2048 and atlas1024x2048.png 1024 x 2048: a grid of 256 x 256 cells,
                 each one picture of GAMES_DIR scaled to the cell, taken in turn (only when
                 GAMES_DIR is given)

usage: make_measure_pictures.py OUT_DIR [GAMES_DIR]

The same inputs always give the same pictures (the noise has a fixed seed)."""
import glob, math, os, random, sys
from PIL import Image, ImageChops

if len(sys.argv) not in (2, 3):
    sys.exit(__doc__)
out = sys.argv[1]
root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
W, H = 3840, 2160

photo = Image.open(os.path.join(root, "samples", "retina.jpg")).convert("RGB")
photo.resize((W, H), Image.LANCZOS).save(os.path.join(out, "photo.png"))

# Busy: every channel full of detail, so that each block is hard work for either encoder.
rng = random.Random(17)
noise = Image.frombytes("L", (W, H), bytes(rng.getrandbits(8) for _ in range(W * H)))
rings = Image.radial_gradient("L").resize((W, H), Image.BILINEAR).point(
    lambda v: int(127.5 + 127.5 * math.sin(v * 0.9)))
fractal = Image.effect_mandelbrot((W, H), (-2.2, -1.2, 1.0, 1.2), 200)
alpha = ImageChops.add(rings.point(lambda v: v // 2), noise.point(lambda v: v // 2))
Image.merge("RGBA", (fractal, noise, rings, alpha)).save(os.path.join(out, "busy.png"))

if len(sys.argv) == 3:
    games = [Image.open(p).convert("RGBA").resize((256, 256), Image.LANCZOS)
             for p in sorted(glob.glob(os.path.join(sys.argv[2], "*.png")))]
    if not games:
        sys.exit("no .png pictures in " + sys.argv[2])
    for name, (w, h) in (("atlas2048.png", (2048, 2048)), ("atlas1024x2048.png", (1024, 2048))):
        atlas = Image.new("RGBA", (w, h))
        cells = (w // 256) * (h // 256)
        for k in range(cells):
            # Offset each row by 3 cells so that no column repeats one picture.
            y, x = divmod(k, w // 256)
            atlas.paste(games[(k + 3 * y) % len(games)], (x * 256, y * 256))
        atlas.save(os.path.join(out, name))
