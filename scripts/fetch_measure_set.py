#!/usr/bin/python3
"""Builds the BC7 measuring set from the packages pick_measure_packages.sh lists.

usage: fetch_measure_set.py PACKAGE_LIST OUT_DIR [--per-package N]

Downloads each package with `apt-get download` into OUT_DIR/debs (kept, so a second run reads
no network), unpacks it with dpkg-deb, and takes from its PNG and JPEG pictures those between
k_min_pixels and k_max_pixels: up to N per package (default 4), half with a real alpha channel
and half without where the package has both, spread evenly over its sorted file list so the
same inputs always give the same set. Each chosen picture is written as OUT_DIR/NAME.png (RGBA
when it has alpha, RGB otherwise) and listed in OUT_DIR/manifest.tsv:
    name  package  kind  width  height  alpha  source_path
The pictures belong to their packages' authors: keep them out of the repo."""
import os, shutil, subprocess, sys, tempfile
from PIL import Image

k_min_pixels = 250_000
k_max_pixels = 9_300_000  # up to 3840 x 2400


def evenly(items, n):
    if n <= 0 or not items:
        return []
    if len(items) <= n:
        return list(items)
    return [items[(2 * i + 1) * len(items) // (2 * n)] for i in range(n)]


def has_alpha(im):
    if im.mode in ("RGBA", "LA") or (im.mode == "P" and "transparency" in im.info):
        return im.convert("RGBA").getchannel("A").getextrema()[0] < 255
    return False


def candidates(root):
    found = []
    for folder, _, files in os.walk(root):
        for f in files:
            if os.path.splitext(f)[1].lower() not in (".png", ".jpg", ".jpeg"):
                continue
            path = os.path.join(folder, f)
            if os.path.islink(path):
                continue
            try:
                with Image.open(path) as im:
                    w, h = im.size
                    if not k_min_pixels <= w * h <= k_max_pixels:
                        continue
                    found.append((os.path.relpath(path, root), w, h, has_alpha(im)))
            except Exception:  # a file the decoder does not take is simply not a candidate
                continue
    return sorted(found)


def main():
    args = sys.argv[1:]
    per_package = 4
    if "--per-package" in args:
        i = args.index("--per-package"); per_package = int(args[i + 1]); del args[i:i + 2]
    if len(args) != 2:
        sys.exit(__doc__)
    listing, out = args
    debs = os.path.join(out, "debs")
    os.makedirs(debs, exist_ok=True)
    os.chmod(debs, 0o777)  # apt downloads as its own user where it can
    rows = []
    taken = set()
    for line in open(listing):
        parts = line.split()
        if len(parts) < 2:
            continue
        package, kind = parts[0], parts[1]
        if not any(f.startswith(package + "_") for f in os.listdir(debs)):
            subprocess.run(["apt-get", "download", package], cwd=debs, check=True,
                           stdout=subprocess.DEVNULL)
        deb = sorted(f for f in os.listdir(debs) if f.startswith(package + "_"))[-1]
        root = tempfile.mkdtemp(prefix="measure_deb_")
        try:
            subprocess.run(["dpkg-deb", "-x", os.path.join(debs, deb), root], check=True)
            found = candidates(root)
            with_alpha = [c for c in found if c[3]]
            opaque = [c for c in found if not c[3]]
            n_alpha = min(len(with_alpha), max(per_package // 2, per_package - len(opaque)))
            chosen = evenly(with_alpha, n_alpha) + evenly(opaque, per_package - n_alpha)
            for rel, w, h, alpha in sorted(chosen):
                stem = os.path.splitext(os.path.basename(rel))[0].replace(" ", "_")
                name = "%s__%s" % (package, stem)
                k = 2
                while name in taken:  # two files of one name in different folders
                    name = "%s__%s_%d" % (package, stem, k); k += 1
                taken.add(name)
                im = Image.open(os.path.join(root, rel)).convert("RGBA" if alpha else "RGB")
                im.save(os.path.join(out, name + ".png"))
                rows.append((name, package, kind, str(w), str(h), "yes" if alpha else "no", rel))
            print("%-22s %3d candidates, %d chosen" % (package, len(found), len(chosen)))
        finally:
            shutil.rmtree(root)
    with open(os.path.join(out, "manifest.tsv"), "w") as f:
        for r in rows:
            f.write("\t".join(r) + "\n")
    print("%d pictures in %s" % (len(rows), out))


main()
