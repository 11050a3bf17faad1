"""What a package's readme names of the package: the paths of its files and folders and the
names of its programs and documents, to be checked against what the package holds."""

import pathlib
import re

# The first folder of every path a readme may give inside a package, or of this source
# tree, which a package does not hold (tools/demo, build/bin/make_sample, docs/...).
PACKAGE_FOLDERS = {"bin", "share", "docs", "tools", "build", "dist", "sample", "demo", "tests"}
# The kinds of file the packages and this tree hold, as against the games' files and the
# programs' output (kaodata.s7, kao000.bmp, kao_bmp.html), which a readme names too.
PACKAGE_FILE = re.compile(r"[\w.-]+\.(?:exe|txt|md|png|ico|zip|gz)|LICENSE|README|mugtools")
# The faces, pages and palettes the programs read and write: kao000.bmp, kao020.png,
# kao_bmp.html, san7_kao_palette_000-095.txt.
FACE_FILE = re.compile(r"(?:san[67]_)?kao[\w-]*\.[\w.]+")
TOKEN = re.compile(r"[\w~./\\-]+")
EXPLORER_COPY = re.compile(r"(kao\w*) - (コピー)")


def mentioned(text):
    """The paths inside a package (from its top folder, mugtools/) and the bare file names
    that a text mentions."""
    paths, names = set(), set()
    # Explorer's name for a copy of a face ("kao100 - コピー.png"), which the guide shows
    # as a name the packers do not use, is one face-like name, not a file "コピー.png".
    text = EXPLORER_COPY.sub(r"\1-\2", text)
    for token in TOKEN.findall(text):
        token = token.rstrip(".").replace("\\", "/")
        parts = [part for part in token.split("/") if part not in ("", "~", ".")]
        if parts and parts[0] == "mugtools":
            parts = parts[1:]
        if len(parts) > 1 and parts[0] in PACKAGE_FOLDERS:
            paths.add("/".join(parts))
        elif parts and PACKAGE_FILE.fullmatch(parts[-1]) and not FACE_FILE.fullmatch(parts[-1]):
            names.add(parts[-1])
    return paths, names


def missing_from(text, top, package_name):
    """What the text mentions that the package unpacked at top (its mugtools/ folder) does
    not hold: paths not there, and names that no file or folder in it has (the package's
    own file name and its top folder are there)."""
    paths, names = mentioned(text)
    held = {p.name for p in top.rglob("*")} | {package_name, top.name}
    return sorted(p for p in paths if not (top / p).exists()) + \
        sorted(n for n in names if n not in held)
