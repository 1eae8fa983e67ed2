#!/usr/bin/python3
"""The example game (examples/game) built against an install of this build tree.

`install` installs the build into a staging prefix and checks that the package holds no path of
where it was built or installed. A test then copies that prefix to a prefix of its own (so the
package is used from elsewhere than where it was installed), copies the game into a work folder
and builds it with the given CMake generator, checking what the game's build sees of
tarnwick_add_textures:
  - the first build converts every picture, in parallel, into a folder that did not exist;
  - each file's KTX 1 header words are what the call's keywords ask for (glInternalFormat,
    numberOfMipmapLevels), its length that of its levels, and its bytes those of running the
    installed compiler by hand with the options the keywords stand for; the set the game builds
    as KTX 2.0 with Zstandard has its KTX 2.0 header, level index and supercompression, and the
    installed tarnwick_ktx finds it valid;
  - a second build converts nothing; touching one picture reconverts exactly that one, a
    newer compiler reconverts them all, and a changed option of one rule call reconverts exactly
    that call's pictures, with the new option; a MIPS count beyond a picture's chain fails its
    conversion with the compiler's line;
  - a picture the compiler refuses fails the build with the compiler's own error line and leaves
    no output file, on this build and on the next;
  - the package's library targets link into a program of the game;
  - calls the rule must refuse (a picture outside the base folder, two pictures for one output,
    a bad FORMAT or QUALITY, a format with a setting it cannot take) stop the configure step
    with the rule's message.

usage: example_game_test.py install <build dir> <staging prefix> <cmake>
       example_game_test.py <staging prefix> <example dir> <work dir> <generator> <version> <cmake>
       example_game_test.py launch <barrier dir> <command...>   (the custom-command launcher)
"""

import filecmp
import os
import re
import shutil
import struct
import subprocess
import sys
import time

JOBS = "4"
BARRIER_SECONDS = 30

# Texture (its output relative to the game's build folder, without .ktx) -> its picture
# (relative to the game's folder) and the compiler options given in the game's CMakeLists.txt.
SRGB_CHAIN = ["--mips", "full", "--colorspace", "srgb"]
NORMAL_CHAIN = ["--mips", "full", "--normal-map", "on", "--mip-edge", "wrap"]
MASK_CHAIN = ["--mips", "full", "--mip-edge", "wrap"]
RETINA = ["--quality", "fastest", "--mips", "4", "--colorspace", "srgb", "--mip-edge", "wrap"]
KTX2_ZSTD = ["--container", "ktx2", "--zstd", "19"]
DESKTOP = {
    "textures/ui/icons/horse.png": [],
    "textures/world/horse.png": SRGB_CHAIN,
    "textures/world/cell wall.png": SRGB_CHAIN,
    "textures/foliage/branches.png": SRGB_CHAIN + ["--alpha-cutoff", "0.5"],
    "textures/world/cell_wall_normal.png": ["--format", "bc5"] + NORMAL_CHAIN,
    "textures/world/cell_wall_roughness.png": ["--format", "bc4"] + MASK_CHAIN,
    "textures/terrain/retina.jpg": ["--format", "astc"] + RETINA + KTX2_ZSTD,
}


def as_astc6x6(options):
    """The mobile build's options: the desktop ones with the format ASTC 6x6, in KTX 1."""
    for option in ("--format", "--container", "--zstd"):
        if option in options:
            at = options.index(option)
            options = options[:at] + options[at + 2:]
    return ["--format", "astc6x6"] + options


TEXTURES = {}
for picture, options in DESKTOP.items():
    stem = os.path.splitext(picture)[0]
    TEXTURES["assets/" + stem] = (picture, options)
    TEXTURES["assets_mobile/" + stem] = (picture, as_astc6x6(options))
# Picture -> KTX 1 header words its desktop texture's options ask for: glInternalFormat,
# glBaseInternalFormat, pixelWidth, pixelHeight, numberOfMipmapLevels (a full chain has
# floor(log2(max(w, h))) + 1 levels), and its blocks: width, height, bytes.
BPTC = (4, 4, 16)
HEADERS = {
    "textures/ui/icons/horse.png": (0x8E8C, 0x1908, 64, 64, 1, BPTC),        # BPTC_UNORM
    "textures/world/horse.png": (0x8E8D, 0x1908, 50, 41, 6, BPTC),           # SRGB_ALPHA_BPTC
    "textures/world/cell wall.png": (0x8E8D, 0x1908, 64, 48, 7, BPTC),
    "textures/foliage/branches.png": (0x8E8D, 0x1908, 128, 128, 8, BPTC),
    "textures/world/cell_wall_normal.png": (0x8DBD, 0x8227, 64, 48, 7, (4, 4, 16)),  # RG_RGTC2
    "textures/world/cell_wall_roughness.png": (0x8DBB, 0x1903, 64, 48, 7, (4, 4, 8)),  # RED_RGTC1
    "textures/terrain/retina.jpg": (0x93D0, 0x1908, 64, 64, 4, (4, 4, 16)),  # SRGB8_ALPHA8_ASTC_4x4
}
# Texture -> KTX 2.0 header words of the set the game builds as KTX 2.0: vkFormat, pixelWidth,
# pixelHeight, levelCount, supercompressionScheme (2: Zstandard).
KTX2_HEADERS = {
    "assets/textures/terrain/retina": (158, 64, 64, 4, 2),            # ASTC_4x4_SRGB_BLOCK
}
# The mobile texture of a picture: ASTC 6x6, 0x93B4, or 0x93D4 where the desktop one is sRGB.
SRGB_CODES = (0x8E8D, 0x93D0)


def header_of(texture):
    internal, base, width, height, levels, blocks = HEADERS[TEXTURES[texture][0]]
    if texture.startswith("assets_mobile/"):
        return (0x93D4 if internal in SRGB_CODES else 0x93B4, 0x1908, width, height, levels,
                (6, 6, 16))
    return internal, base, width, height, levels, blocks


COMPILER = "tarnwick_asset_compiler"
CMAKE = "cmake"  # the cmake program of the build under test, from the command line


def launch(barrier_dir, command):
    """Runs one build command. While barrier_dir exists, a compiler run first waits until a
    second one has started too: a build that runs conversions one at a time never gets past the
    first, times out and records that."""
    if os.path.basename(command[0]) == COMPILER and os.path.isdir(barrier_dir):
        open(os.path.join(barrier_dir, f"started-{os.getpid()}"), "w").close()
        deadline = time.monotonic() + BARRIER_SECONDS
        while len([n for n in os.listdir(barrier_dir) if n.startswith("started-")]) < 2:
            if time.monotonic() > deadline:
                open(os.path.join(barrier_dir, f"alone-{os.getpid()}"), "w").close()
                break
            time.sleep(0.01)
    return subprocess.call(command)


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          **kwargs)


def install(build_dir, staged):
    shutil.rmtree(staged, ignore_errors=True)
    result = run([CMAKE, "--install", build_dir, "--prefix", staged])
    check(result.returncode == 0, "cmake --install failed:\n" + result.stdout)
    package_dir = os.path.join(staged, "lib", "cmake", "tarnwick")
    for name in os.listdir(package_dir):
        with open(os.path.join(package_dir, name), encoding="utf-8") as f:
            text = f.read()
        for path in (os.path.realpath(build_dir), staged):
            check(path not in text, f"{name} holds the absolute path {path}")


class Game:
    def __init__(self, staged, example_dir, work_dir, generator, version):
        self.generator = generator
        self.version = version
        shutil.rmtree(work_dir, ignore_errors=True)
        os.makedirs(work_dir)
        self.work = work_dir
        self.prefix = os.path.join(work_dir, "prefix")
        self.source = os.path.join(work_dir, "game")
        self.build = os.path.join(work_dir, "game-build")
        self.assets = os.path.join(self.build, "assets")
        self.barrier = os.path.join(work_dir, "barrier")
        shutil.copytree(staged, self.prefix, symlinks=True)
        shutil.copytree(example_dir, self.source)
        self.compiler = os.path.join(self.prefix, "bin", COMPILER)
        self.options = {texture: list(options) for texture, (_, options) in TEXTURES.items()}

    def output_of(self, texture):
        extension = ".ktx2" if texture in KTX2_HEADERS else ".ktx"
        return os.path.join(self.build, texture + extension)

    def outputs_of_picture(self, picture):
        return sorted(self.output_of(t) for t, (p, _) in TEXTURES.items() if p == picture)

    def configure(self):
        launcher = os.path.join(self.work, "launcher.cmake")
        with open(launcher, "w", encoding="utf-8") as f:
            f.write("set_property(GLOBAL PROPERTY RULE_LAUNCH_CUSTOM "
                    f"\"{sys.executable} {os.path.abspath(__file__)} launch {self.barrier}\")\n")
        result = run([CMAKE, "-S", self.source, "-B", self.build, "-G", self.generator,
                      "-DCMAKE_BUILD_TYPE=Release", f"-DCMAKE_PREFIX_PATH={self.prefix}",
                      f"-DCMAKE_PROJECT_INCLUDE={launcher}"])
        check(result.returncode == 0, "configuring the game failed:\n" + result.stdout)
        cache = open(os.path.join(self.build, "CMakeCache.txt"), encoding="utf-8").read()
        check(f"tarnwick_DIR:PATH={self.prefix}/lib/cmake/tarnwick" in cache,
              "find_package did not take the installed package")

    def build_game(self, expect_ok=True):
        result = run([CMAKE, "--build", self.build, "-j", JOBS])
        check((result.returncode == 0) == expect_ok,
              f"build {'failed' if expect_ok else 'succeeded'} unexpectedly:\n" + result.stdout)
        return result.stdout

    @staticmethod
    def converted(log):
        """The outputs the compiler wrote in one build, from its "Output:" log lines."""
        return sorted(re.findall(r"^\[INFO\] main\.cpp:\d+ \| Output: (.*) \(\d+ bytes", log,
                                 re.MULTILINE))

    def mtimes(self):
        return {t: os.stat(self.output_of(t)).st_mtime_ns for t in self.options
                if os.path.exists(self.output_of(t))}

    def touch_after_outputs(self, path):
        # A new modification time strictly after every output's, whatever the clock's grain.
        newest = max(self.mtimes().values()) / 1e9
        while time.time() <= newest + 0.01:
            time.sleep(0.01)
        os.utime(path)

    def change_option(self, old, new, texture, old_options, new_options):
        """Rewrites the words old of the game's CMakeLists.txt as new, after every output's time,
        and the expected options of texture from old_options to new_options."""
        lists = os.path.join(self.source, "CMakeLists.txt")
        with open(lists, encoding="utf-8") as f:
            text = f.read()
        check(text.count(old) == 1, f"the game's CMakeLists.txt holds '{old}' {text.count(old)} times")
        with open(lists, "w", encoding="utf-8") as f:
            f.write(text.replace(old, new))
        self.touch_after_outputs(lists)
        options = " ".join(self.options[texture])
        check(" ".join(old_options) in options, f"{texture} has the options {options}")
        self.options[texture] = options.replace(" ".join(old_options),
                                                " ".join(new_options)).split()

    def check_headers(self):
        """Every output's KTX 1 header word by word, and its length from its levels' blocks."""
        for texture in TEXTURES:
            if texture in KTX2_HEADERS:
                continue
            internal_format, base_format, width, height, levels, blocks = header_of(texture)
            block_width, block_height, block_bytes = blocks
            path = self.output_of(texture)
            with open(path, "rb") as f:
                data = f.read()
            check(data[:12] == b"\xabKTX 11\xbb\r\n\x1a\n", f"{path}: not a KTX 1 file")
            words = struct.unpack_from("<13I", data, 12)
            # endianness, glType, glTypeSize, glFormat, glInternalFormat, glBaseInternalFormat,
            # pixelWidth, pixelHeight, pixelDepth, numberOfArrayElements, numberOfFaces,
            # numberOfMipmapLevels, bytesOfKeyValueData
            expected = (0x04030201, 0, 1, 0, internal_format, base_format, width, height, 0, 0,
                        1, levels, 0)
            check(words == expected, f"{path}: header words {[hex(w) for w in words]}, "
                  f"expected {[hex(w) for w in expected]}")
            size = 64
            for level in range(levels):
                count = (-(-max(1, width >> level) // block_width) *
                         -(-max(1, height >> level) // block_height))
                check(struct.unpack_from("<I", data, size)[0] == block_bytes * count,
                      f"{path}: imageSize of level {level}")
                size += 4 + block_bytes * count
            check(len(data) == size, f"{path}: {len(data)} bytes, expected {size}")
        for texture, (vk_format, width, height, levels, scheme) in KTX2_HEADERS.items():
            path = self.output_of(texture)
            with open(path, "rb") as f:
                data = f.read()
            check(data[:12] == b"\xabKTX 20\xbb\r\n\x1a\n", f"{path}: not a KTX 2.0 file")
            # vkFormat, typeSize, pixelWidth, pixelHeight, pixelDepth, layerCount, faceCount,
            # levelCount, supercompressionScheme
            words = struct.unpack_from("<9I", data, 12)
            expected = (vk_format, 1, width, height, 0, 0, 1, levels, scheme)
            check(words == expected, f"{path}: header words {words}, expected {expected}")
            end = 0
            for level in range(levels):
                offset, length, inflated = struct.unpack_from("<3Q", data, 80 + 24 * level)
                blocks = (-(-max(1, width >> level) // 4)) * (-(-max(1, height >> level) // 4))
                check(inflated == 16 * blocks, f"{path}: uncompressedByteLength of level {level}")
                end = max(end, offset + length)
            check(len(data) == end, f"{path}: {len(data)} bytes, level 0 ends at {end}")
            validate = run([os.path.join(self.prefix, "bin", "tarnwick_ktx"), "validate", path])
            check(validate.returncode == 0 and validate.stdout.endswith(": valid\n"),
                  f"{path}: tarnwick_ktx validate:\n" + validate.stdout)

    def check_bytes_equal_direct_runs(self):
        direct = os.path.join(self.work, "direct")
        os.makedirs(direct, exist_ok=True)
        for i, (texture, options) in enumerate(self.options.items()):
            picture = TEXTURES[texture][0]
            by_hand = os.path.join(direct, f"{i}.ktx")  # the output's name never picks the container
            result = run([self.compiler, os.path.join(self.source, picture), by_hand] + options)
            check(result.returncode == 0, f"direct run on {picture} failed:\n" + result.stdout)
            check(filecmp.cmp(by_hand, self.output_of(texture), shallow=False),
                  f"{self.output_of(texture)} differs from a direct run of the compiler")

    def test(self):
        result = run([self.compiler, "--version"])
        check(result.stdout == f"tarnwick_asset_compiler {self.version}\n",
              "installed compiler's version text: " + result.stdout)
        self.configure()
        check(not os.path.exists(self.assets), "the output folder exists before the build")

        # First build: every picture, with at least two conversions running at once.
        os.makedirs(self.barrier)
        log = self.build_game()
        waits = os.listdir(self.barrier)
        shutil.rmtree(self.barrier)
        all_outputs = sorted(self.output_of(t) for t in TEXTURES)
        check(self.converted(log) == all_outputs, "first build converted:\n" + log)
        check(len([n for n in waits if n.startswith("started-")]) == len(TEXTURES),
              f"launcher saw {waits}")
        check(not [n for n in waits if n.startswith("alone-")],
              "a conversion ran with no other one beside it:\n" + log)
        self.check_headers()
        self.check_bytes_equal_direct_runs()

        result = run([os.path.join(self.build, "show_texture"),
                      self.output_of("assets/textures/world/horse")])
        check(result.returncode == 0 and "50x41 BC7 sRGB, 6 mip levels" in result.stdout,
              "show_texture: " + result.stdout)
        # The BC5 normal map through tarnwick::bcn: X and Y stored, blue 0, opaque.
        result = run([os.path.join(self.build, "show_texture"),
                      self.output_of("assets/textures/world/cell_wall_normal")])
        check(result.returncode == 0 and "64x48 BC5, 7 mip levels" in result.stdout and
              re.search(r"first texel: \d+ \d+ 0 255", result.stdout) is not None,
              "show_texture: " + result.stdout)
        result = run([os.path.join(self.build, "show_texture"),
                      self.output_of("assets_mobile/textures/world/horse")])
        check(result.returncode == 0 and "50x41 ASTC 6x6 sRGB, 6 mip levels" in result.stdout,
              "show_texture: " + result.stdout)

        # Second build: nothing to convert, no output touched.
        before = self.mtimes()
        log = self.build_game()
        check(self.converted(log) == [] and "Converting texture" not in log,
              "second build did texture work:\n" + log)
        if self.generator == "Ninja":
            check("ninja: no work to do." in log, "second build did work:\n" + log)
        check(self.mtimes() == before, "second build rewrote outputs")

        # One touched picture (a name with a space): exactly its two textures, desktop and mobile.
        touched = "textures/world/cell wall.png"
        self.touch_after_outputs(os.path.join(self.source, touched))
        log = self.build_game()
        check(self.converted(log) == self.outputs_of_picture(touched),
              "after touching one picture the build converted:\n" + log)
        after = self.mtimes()
        for texture in self.options:
            changed = TEXTURES[texture][0] == touched
            check((after[texture] != before[texture]) == changed,
                  f"{texture} {'is unchanged' if changed else 'was rewritten'}")

        # A newer compiler: every picture again.
        self.touch_after_outputs(self.compiler)
        log = self.build_game()
        check(self.converted(log) == all_outputs, "after a newer compiler the build converted:\n"
              + log)

        # A changed option in a rule call: the build configures again and reconverts exactly
        # the pictures of that call, with the new option.
        self.change_option("FORMAT astc QUALITY fastest", "FORMAT astc QUALITY highest",
                           "assets/textures/terrain/retina", ["--quality", "fastest"],
                           ["--quality", "highest"])
        log = self.build_game()
        check(self.converted(log) == [self.output_of("assets/textures/terrain/retina")],
              "after changing one call's QUALITY the build converted:\n" + log)
        self.check_bytes_equal_direct_runs()

        # A MIPS count the rule takes but the picture has not (64 x 64 has 7 levels): the
        # compiler refuses it once decoded, failing the build with its line and no output.
        retina = "assets/textures/terrain/retina"
        self.change_option("MIPS 4 COLORSPACE", "MIPS 8 COLORSPACE", retina, ["--mips", "4"],
                           ["--mips", "8"])
        log = self.build_game(expect_ok=False)
        check(re.search(r"^\[ERROR\] main\.cpp:\d+ \| Invalid mips: 8 \(a 64x64 picture has 7 "
                        r"levels\)$", log, re.MULTILINE),
              "a count beyond the picture's chain:\n" + log)
        check(not os.path.exists(self.output_of(retina)), "a refused count left an output")
        self.change_option("MIPS 8 COLORSPACE", "MIPS 4 COLORSPACE", retina, ["--mips", "8"],
                           ["--mips", "4"])
        log = self.build_game()
        check(self.converted(log) == [self.output_of(retina)],
              "after mending the count the build converted:\n" + log)

        # A picture the compiler refuses: the build fails with the compiler's line, no output is
        # left, and the next build tries again rather than taking it for done.
        broken = "textures/world/horse.png"
        broken_path = os.path.join(self.source, broken)
        broken_outputs = self.outputs_of_picture(broken)
        original = open(broken_path, "rb").read()
        with open(broken_path, "wb") as f:
            f.write(b"this is not a picture")
        error_line = re.compile(r"^\[ERROR\] main\.cpp:\d+ \| Failed to decode image '"
                                + re.escape(broken_path) + "': ", re.MULTILINE)
        for attempt in ("first", "second"):
            log = self.build_game(expect_ok=False)
            check(error_line.search(log), f"{attempt} failed build lacks the compiler's line:\n"
                  + log)
            for output in broken_outputs:
                check(not os.path.exists(output),
                      f"a failed conversion left {output} ({attempt} build)")
        with open(broken_path, "wb") as f:
            f.write(original)
        log = self.build_game()
        check(self.converted(log) == broken_outputs,
              "after mending the picture the build converted:\n" + log)
        self.check_bytes_equal_direct_runs()

    def test_refused_calls(self):
        cases = {
            "outside": ('SOURCES ../outside.png', "is not inside"),
            "outside_base_dir": ('BASE_DIR textures/ui SOURCES textures/world/horse.png',
                                 "is not inside"),
            "same_output": ('SOURCES a.png a.jpg', "which another picture already writes"),
            "same_output_two_calls": ('SOURCES a.png)\ntarnwick_add_textures(more OUTPUT_DIR out '
                                      'SOURCES a.png', "which another picture already writes"),
            "bad_format": ('FORMAT BC7 SOURCES a.png',
                           "FORMAT must be bc7, astc, bc1, bc3, bc4, bc5 or astc<W>x<H> (4x4 to "
                           "12x12), not 'BC7'"),
            "bad_astc_size": ('FORMAT astc3x3 SOURCES a.png', "not 'astc3x3'"),
            "auto": ('FORMAT auto SOURCES a.png', "not 'auto'"),
            "bc4_srgb": ('FORMAT bc4 COLORSPACE srgb SOURCES a.png',
                         "FORMAT bc4 cannot be combined with COLORSPACE srgb (it has no sRGB form)"),
            "bc5_srgb": ('COLORSPACE srgb FORMAT bc5 SOURCES a.png',
                         "FORMAT bc5 cannot be combined with COLORSPACE srgb"),
            "bc4_normal_map": ('FORMAT bc4 NORMAL_MAP ON SOURCES a.png',
                               "FORMAT bc4 cannot be combined with NORMAL_MAP ON"),
            "bad_quality": ('QUALITY best SOURCES a.png', "QUALITY must be fastest"),
            "mips_zero": ('MIPS 0 SOURCES a.png',
                          "MIPS must be none, full or a count from 1 to 16, not '0'"),
            "mips_too_many": ('MIPS 17 SOURCES a.png', "count from 1 to 16, not '17'"),
            "mips_word": ('MIPS Full SOURCES a.png', "count from 1 to 16, not 'Full'"),
            "mips_no_value": ('SOURCES a.png MIPS', "MIPS needs a value"),
            "colorspace": ('COLORSPACE sRGB SOURCES a.png',
                           "COLORSPACE must be linear or srgb, not 'sRGB'"),
            "cutoff_one": ('ALPHA_CUTOFF 1.0 SOURCES a.png',
                           "ALPHA_CUTOFF must be a number between 0 and 1 (such as 0.5), "
                           "not '1.0'"),
            "cutoff_zero": ('ALPHA_CUTOFF 0.0 SOURCES a.png', "not '0.0'"),
            "cutoff_negative": ('ALPHA_CUTOFF -0.5 SOURCES a.png', "not '-0.5'"),
            "cutoff_word": ('ALPHA_CUTOFF half SOURCES a.png', "not 'half'"),
            "normal_map": ('NORMAL_MAP maybe SOURCES a.png',
                           "NORMAL_MAP must be ON or OFF, not 'maybe'"),
            "normal_map_srgb": ('NORMAL_MAP ON COLORSPACE srgb SOURCES a.png',
                                "NORMAL_MAP ON cannot be combined with COLORSPACE srgb"),
            "mip_edge": ('MIP_EDGE repeat SOURCES a.png',
                         "MIP_EDGE must be clamp or wrap, not 'repeat'"),
            "container": ('CONTAINER KTX2 SOURCES a.png',
                          "CONTAINER must be ktx1 or ktx2, not 'KTX2'"),
            "zstd_zero": ('CONTAINER ktx2 ZSTD 0 SOURCES a.png',
                          "ZSTD must be a level from 1 to 22, not '0'"),
            "zstd_too_high": ('CONTAINER ktx2 ZSTD 23 SOURCES a.png', "not '23'"),
            "zstd_with_ktx1": ('CONTAINER ktx1 ZSTD 19 SOURCES a.png', "ZSTD needs CONTAINER ktx2"),
            "zstd_alone": ('ZSTD 19 SOURCES a.png', "ZSTD needs CONTAINER ktx2"),
            "zstd_no_value": ('CONTAINER ktx2 SOURCES a.png ZSTD', "ZSTD needs a value"),
        }
        for name, (arguments, message) in cases.items():
            result = self.configure_rule_call("refused", name, arguments)
            # CMake wraps a long message over lines: compare with the words joined by one space.
            words = " ".join(result.stdout.split())
            check(result.returncode != 0 and message in words,
                  f"refused call {name}:\n" + result.stdout)

        # Values at the edges of what the rule takes, in the spellings CMake users write.
        accepted = {
            "mips_one": "MIPS 1", "mips_sixteen": "MIPS 16", "mips_none": "MIPS none",
            "cutoff_no_zero": "ALPHA_CUTOFF .25", "cutoff_small": "ALPHA_CUTOFF 0.001",
            "cutoff_high": "ALPHA_CUTOFF 0.999",
            "normal_map_lower": "NORMAL_MAP on COLORSPACE linear",
            "normal_map_off_srgb": "NORMAL_MAP FALSE COLORSPACE srgb",
            "bc5_normal_map": "FORMAT bc5 NORMAL_MAP ON",
            "bc4_mask": "FORMAT bc4 COLORSPACE linear NORMAL_MAP OFF",
            "bc1_cutout": "FORMAT bc1 COLORSPACE srgb ALPHA_CUTOFF 0.5",
            "astc12x12": "FORMAT astc12x12 QUALITY highest",
            "everything": "FORMAT astc MIPS full COLORSPACE srgb ALPHA_CUTOFF 0.5 NORMAL_MAP OFF "
                          "MIP_EDGE wrap CONTAINER ktx2 ZSTD 22",
            "ktx1": "CONTAINER ktx1", "ktx2_zstd_one": "CONTAINER ktx2 ZSTD 1",
        }
        for name, arguments in accepted.items():
            result = self.configure_rule_call("accepted", name, arguments + " SOURCES a.png")
            check(result.returncode == 0, f"accepted call {name}:\n" + result.stdout)

    def configure_rule_call(self, kind, name, arguments):
        """Configures a project of one tarnwick_add_textures call with the given arguments."""
        major_minor = ".".join(self.version.split(".")[:2])
        source = os.path.join(self.work, kind, name)
        os.makedirs(source)
        with open(os.path.join(source, "CMakeLists.txt"), "w", encoding="utf-8") as f:
            f.write("cmake_minimum_required(VERSION 3.25)\nproject(rule LANGUAGES NONE)\n"
                    f"find_package(tarnwick {major_minor} CONFIG REQUIRED)\n"
                    f"tarnwick_add_textures(textures OUTPUT_DIR out {arguments})\n")
        return run([CMAKE, "-S", source, "-B", os.path.join(source, "build"),
                    "-G", self.generator, f"-DCMAKE_PREFIX_PATH={self.prefix}"])

def main(argv):
    if len(argv) >= 3 and argv[1] == "launch":
        return launch(argv[2], argv[3:])
    global CMAKE
    if len(argv) == 5 and argv[1] == "install":
        CMAKE = argv[4]
        try:
            install(argv[2], argv[3])
        except Failure as failure:
            print(f"FAIL (install): {failure}", file=sys.stderr)
            return 1
        return 0
    if len(argv) != 7:
        print(__doc__, file=sys.stderr)
        return 2
    CMAKE = argv[6]
    try:
        game = Game(*argv[1:6])
        game.test()
        game.test_refused_calls()
    except Failure as failure:
        print(f"FAIL ({argv[4]}): {failure}", file=sys.stderr)
        return 1
    print(f"example game with {argv[4]}: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
