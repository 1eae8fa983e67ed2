#!/usr/bin/python3
"""The manual page tarnwick_asset_compiler(1) in a staged install of this build.

Checks what a user of the installed tree (or of the Debian package, which holds the same files)
gets:
  - share/man/man1/tarnwick_asset_compiler.1.gz is there, compressed as Debian ships manual
    pages (gzip with no file name and no time in its header, so builds give the same bytes);
  - `man tarnwick_asset_compiler` finds that page when the prefix's share/man is on MANPATH, and
    renders it; groff reports no warning on it;
  - the page names this build's version, every option the compiler's command line knows, every
    --format value, every log message the compiler prints and every decode reason of its own,
    read from the compiler's source, so an option, a format or a message added without a word in
    the page fails here.

usage: man_page_test.py <staging prefix> <source dir> <version>
"""

import gzip
import os
import re
import subprocess
import sys

PAGE = "tarnwick_asset_compiler"
SOURCES = "tools/asset_compiler/src"
# A printf conversion, which the page writes as a word in italics (path, value, ...).
CONVERSION = re.compile(r"%[-+ #0]*[0-9]*(?:\.[0-9]+)?(?:hh|h|ll|l|z|j|t)?[diouxXscp]")


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def source_text(source_dir, name):
    with open(os.path.join(source_dir, SOURCES, name), encoding="utf-8") as f:
        return f.read()


def compiler_words(source_dir):
    """The options, log-message pieces and decode reasons of the compiler, from its source."""
    options = set(re.findall(r'"(--?[a-z][a-z-]*)"', source_text(source_dir, "command_line.cpp")))
    pieces = set()
    for name in sorted(os.listdir(os.path.join(source_dir, SOURCES))):
        if not name.endswith(".cpp"):
            continue
        for message in re.findall(r'TW_LOG_[A-Z]+\(\s*"((?:[^"\\]|\\.)*)"', source_text(source_dir, name)):
            # The literal text between conversions; a piece of one or two characters, such as
            # " (" or "x", says nothing on its own.
            pieces.update(p.strip() for p in CONVERSION.split(message) if len(p.strip()) > 2)
    reasons = set(re.findall(r'k_reason_\w+ = "([^"]+)"', source_text(source_dir, "conversion.cpp")))
    # The --format values: the second field of each row of the format table, and "astc".
    formats = set(re.findall(r'\{CompressFormat::\w+, "([a-z0-9]+)"',
                             source_text(source_dir, "format_facts.cpp"))) | {"astc", "auto"}
    return options, pieces, reasons, formats


def rendered(prefix):
    """The page as `man` shows it, wide and plain, with words broken at line ends joined again."""
    environment = dict(os.environ, MANPATH=os.path.join(prefix, "share", "man"), MANWIDTH="200",
                       LC_ALL="C.UTF-8", MANPAGER="cat", PAGER="cat")
    where = subprocess.run(["man", "-w", PAGE], env=environment, capture_output=True, text=True)
    check(where.returncode == 0, "man -w found no page:\n" + where.stderr)
    expected = os.path.join(prefix, "share", "man", "man1", PAGE + ".1.gz")
    check(os.path.realpath(where.stdout.strip()) == os.path.realpath(expected),
          f"man -w found {where.stdout.strip()}, not {expected}")
    shown = subprocess.run(["man", "-P", "cat", PAGE], env=environment, capture_output=True,
                           text=True)
    check(shown.returncode == 0 and shown.stdout, "man failed:\n" + shown.stderr)
    # grotty marks a hyphenation point with U+2010 at the end of the line.
    text = re.sub("\u2010\n\\s*", "", shown.stdout)
    return " ".join(text.split())


def test(prefix, source_dir, version):
    path = os.path.join(prefix, "share", "man", "man1", PAGE + ".1.gz")
    check(os.path.isfile(path), f"{path} is not installed")
    with open(path, "rb") as f:
        header = f.read(10)
    check(header[:3] == b"\x1f\x8b\x08", f"{path} is not gzip data")
    check(header[3] & 0x08 == 0, f"{path} stores a file name (compress with gzip -n)")
    check(header[4:8] == b"\0\0\0\0", f"{path} stores a time (compress with gzip -n)")
    with gzip.open(path, "rt", encoding="utf-8") as f:
        source = f.read()
    title = re.search(r'^\.TH TARNWICK_ASSET_COMPILER 1 "[^"]*" "([^"]*)"', source, re.MULTILINE)
    check(title and title.group(1) == f"{PAGE} {version}", f"title line: {title}")

    warnings = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z"], input=source,
                              capture_output=True, text=True)
    check(warnings.returncode == 0 and warnings.stderr == "", "groff warns:\n" + warnings.stderr)

    text = rendered(prefix)
    options, pieces, reasons, formats = compiler_words(source_dir)
    check("--format" in options and "Unknown option:" in pieces and "file truncated" in reasons
          and "astc12x12" in formats,
          f"the compiler's source was not read: {options} {pieces} {reasons} {formats}")
    for value in sorted(formats):
        check(re.search(r"(?<![\w-])" + re.escape(value) + r"(?![\w-])", text),
              f"the page does not name the --format value {value}")
    for option in sorted(options):
        check(re.search(r"(?<![\w-])" + re.escape(option) + r"(?![\w-])", text),
              f"the page does not name the option {option}")
    for piece in sorted(pieces | reasons):
        check(piece in text, f"the page does not hold the text '{piece}'")
    check(f"{PAGE} {version}" in text, "the rendered page does not name the version")


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        test(*argv[1:])
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    print("manual page: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
