"""Cross-checks our BC7 decoder against Pillow's: runs the block writer, then decodes each DDS
file with Pillow and compares every texel with the raw texels our decoder wrote beside it.

Pillow decodes reserved blocks (byte 0 zero) as opaque black where we give transparent black;
exactly that difference is allowed. Fails (exit 1) on any other difference, and when Pillow
or the inputs are missing: the check never passes without comparing."""
import os
import subprocess
import sys


def main():
    if len(sys.argv) != 4:
        print("usage: pillow_crosscheck.py <block writer> <samples dir> <output dir>")
        return 2
    writer, samples, out = sys.argv[1:]
    try:
        from PIL import Image
    except ImportError:
        print("FAIL: Pillow (Debian python3-pil) is not installed for " + sys.executable +
              "; scripts/install_deps.sh installs it")
        return 1
    os.makedirs(out, exist_ok=True)
    listing = subprocess.run([writer, samples, out], check=True, capture_output=True, text=True)
    sets = [line.split() for line in listing.stdout.splitlines() if line.strip()]
    if not sets:
        print("FAIL: the block writer wrote no sets")
        return 1
    failures = 0
    for name, width, height in sets:
        width, height = int(width), int(height)
        with Image.open(os.path.join(out, name + ".dds")) as image:
            if image.size != (width, height) or image.mode != "RGBA":
                print(f"FAIL {name}: Pillow read {image.size} {image.mode}")
                failures += 1
                continue
            theirs = image.tobytes()
        with open(os.path.join(out, name + ".rgba"), "rb") as f:
            ours = f.read()
        if len(ours) != len(theirs):
            print(f"FAIL {name}: {len(ours)} bytes of texels against Pillow's {len(theirs)}")
            failures += 1
            continue
        mismatches = reserved = 0
        for i in (range(0, len(ours), 4) if ours != theirs else ()):
            a, b = ours[i:i + 4], theirs[i:i + 4]
            if a == b:
                continue
            if a == b"\x00\x00\x00\x00" and b == b"\x00\x00\x00\xff":
                reserved += 1
                continue
            if mismatches < 5:
                texel = i // 4
                print(f"  {name}: texel ({texel % width}, {texel // width}) ours {tuple(a)} "
                      f"Pillow {tuple(b)}")
            mismatches += 1
        print(f"{name}: {width * height} texels, {mismatches} mismatches, "
              f"{reserved} reserved-block texels (transparent here, opaque in Pillow)")
        failures += 1 if mismatches else 0
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
