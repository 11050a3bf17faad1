"""Shared fixtures of the whole-program tests.

Every program runs in a new session, without a controlling terminal, so that
its closing key wait returns at once; the key-wait tests drive a program
through a pseudo-terminal instead (see terminal.py).

The suite runs once for each way of starting the programs that is available:
the native build, and the Windows build under Wine when MUG_WINDOWS_BIN_DIR
names it.

The native programs write their console texts in the locale's encoding; they run
under LC_ALL=C, where that is CP932, unless a test asks for another locale.
"""

import os
import pathlib
import re
import shutil
import struct
import subprocess

import pytest

REPO = pathlib.Path(__file__).resolve().parents[2]
NATIVE_BIN_DIR = pathlib.Path(os.environ.get("MUG_BIN_DIR", REPO / "build" / "bin"))
WINDOWS_BIN_DIR = os.environ.get("MUG_WINDOWS_BIN_DIR")

FACE_WIDTH = 96
FACE_HEIGHT = 120
FACE_CELL_SIZE = FACE_WIDTH * FACE_HEIGHT
# A run holds the folder it writes into by a lock on this file in it, which it makes there
# when the folder exists, empty, and which stays after the run.
LOCK_NAME = "mugtools.lock"
# The programs give every file stream a buffer of 64 KiB: what they write reaches the
# file only when a write does not fit in what is left of the buffer, and at the close.
# So a full disk or a file size limit shows at those writes.
STREAM_BUFFER_SIZE = 65536


# A splitter names at most this many of the repainted faces it moved into a kept folder.
MOST_KEPT_FACES_NAMED = 30


def path_as_shown(launcher, path):
    """A program path (backslashes) as the player's system writes paths: with '/' for a
    native program on POSIX, as it is under Wine."""
    return path if launcher.prefix else path.replace("\\", "/")


def kept_faces_lines(kept_folder, faces):
    """The lines after a splitter's faces when it moved repainted faces into a kept folder:
    how many and where (the folder as the system writes paths), then their numbers, the
    first 30 and how many others."""
    numbers = " ".join("%03d" % n for n in faces[:MOST_KEPT_FACES_NAMED])
    others = len(faces) - MOST_KEPT_FACES_NAMED
    return "描き直された顔グラ %d 個を %s に移しました\n  顔No.%s%s\n" % (
        len(faces), kept_folder, numbers, " ほか %d 個" % others if others > 0 else "")


def release_version():
    """The version of the release, as CMakeLists.txt gives it in project(): the one place
    it is kept, which tools/package reads too."""
    found = re.search(r"^project\(mugtools VERSION ([0-9][0-9.]*) ",
                      (REPO / "CMakeLists.txt").read_text(), re.MULTILINE)
    assert found, "no version in project() of CMakeLists.txt"
    return found.group(1)


def changed_environment(base, changes):
    """A copy of the base environment with the changes made; a change to None removes the
    variable."""
    environment = dict(base)
    for name, value in (changes or {}).items():
        if value is None:
            environment.pop(name, None)
        else:
            environment[name] = value
    return environment


def program_environment(changes=None):
    """The environment of a native program: the tests' own under LC_ALL=C, so that its
    console texts are CP932 whatever locale the tests run in, with the changes made."""
    return changed_environment(changed_environment(os.environ, {"LC_ALL": "C"}), changes)


def wine_lost_the_status(result):
    """True when Wine's own loader failed as the process ended, so that the status is
    Wine's, not the program's."""
    return result.returncode == 127 and b"Inconsistency detected by ld.so" in result.stderr


class Launcher:
    """How the programs are started, and what their console line end is."""

    def __init__(self, name, bin_dir, suffix, prefix, newline):
        self.name = name
        self.bin_dir = pathlib.Path(bin_dir)
        self.suffix = suffix
        self.prefix = prefix
        self.newline = newline

    def command(self, program):
        return self.prefix + [str(self.bin_dir / (program + self.suffix))]

    def environment(self, changes=None):
        """The environment a program runs in, with the changes made: under LC_ALL=C for a
        native program, the tests' own for a program under Wine."""
        if self.prefix:
            return changed_environment(os.environ, changes)
        return program_environment(changes)

    def text(self, text):
        """The console bytes of a program text: CP932, with its line ends."""
        return text.encode("cp932").replace(b"\n", self.newline)

    def run(self, program, answers=b"", cwd=None, timeout=60, env=None):
        """Runs a program with the answers on standard input, in a new session; env holds
        changes to the environment (see environment).

        Every program writes its title first. A run under Wine with no standard output at
        all never reached the program: Wine failed to start it, as it rarely does under
        load (seen once in a whole suite). A run whose Wine loader failed its own check
        as the process ended (status 127, "Inconsistency detected by ld.so" on standard
        error, seen once in a whole suite under load) lost the program's status to Wine.
        Such a run is started again, at most twice, and said so; a program that really
        writes nothing does so every time and still fails its test, and none of ours ends
        with 127 or writes that text. A native run is never repeated."""
        for attempt in range(3):
            result = subprocess.run(
                self.command(program),
                input=answers,
                capture_output=True,
                cwd=cwd,
                timeout=timeout,
                start_new_session=True,
                env=self.environment(env),
            )
            if not self.prefix or (result.stdout and not wine_lost_the_status(result)):
                return result
            print("Wine failed to run %s (status %r, standard error %r), attempt %d"
                  % (program, result.returncode, result.stderr[:300], attempt + 1))
        return result


def _launchers():
    found = [pytest.param(Launcher("native", NATIVE_BIN_DIR, "", [], b"\n"), id="native")]
    if WINDOWS_BIN_DIR:
        wine = shutil.which("wine64") or shutil.which("wine")
        found.append(
            pytest.param(
                Launcher("wine", WINDOWS_BIN_DIR, ".exe", [wine], b"\r\n"),
                id="wine",
                marks=pytest.mark.wine,
            )
        )
    return found


@pytest.fixture(params=_launchers())
def launcher(request):
    return request.param


@pytest.fixture(scope="session", autouse=True)
def wine_kept_running():
    """Keeps Wine's server and the services of its prefix running for the whole session.

    When no Wine program runs, the next one starts them, and they keep its standard
    streams open until they stop, a few seconds after the last program ends: a test that
    reads a program's output to its end waits for that, two to three seconds a run. One
    Wine process that waits on its input for the whole session keeps them running, with
    none of the tests' streams; closing its input ends it, and Wine stops by itself."""
    if not WINDOWS_BIN_DIR:
        yield
        return
    wine = shutil.which("wine64") or shutil.which("wine")
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    keeper = subprocess.Popen([wine, "cmd.exe"], stdin=subprocess.PIPE, **quiet)
    # Once this has run, the server and the services are up.
    subprocess.run([wine, "cmd.exe", "/c", "exit"], stdin=subprocess.DEVNULL, timeout=120,
                   **quiet)
    yield
    keeper.stdin.close()
    try:
        keeper.wait(timeout=60)
    except subprocess.TimeoutExpired:
        keeper.kill()
        keeper.wait()


@pytest.fixture
def native():
    return Launcher("native", NATIVE_BIN_DIR, "", [], b"\n")


def cell_of(seed):
    """A face cell (top row first) whose bytes depend on the seed and the position:
    (seed * 7 + row * 3 + column) % 256."""
    shift = seed * 7 % 256
    return _CELL_PATTERN.translate(bytes((b + shift) % 256 for b in range(256)))


_CELL_PATTERN = bytes((row * 3 + column) % 256 for row in range(FACE_HEIGHT)
                      for column in range(FACE_WIDTH))


def rows_bottom_first(cell):
    rows = [cell[r * FACE_WIDTH:(r + 1) * FACE_WIDTH] for r in range(FACE_HEIGHT)]
    return b"".join(reversed(rows))


def bitmap_bytes(cell, offset=1078):
    """An 8-bit face bitmap of the cell whose pixel data starts at the offset."""
    file_header = b"BM" + struct.pack("<IHHI", offset + FACE_CELL_SIZE, 0, 0, offset)
    info_header = struct.pack("<IiiHHIIiiII", 40, FACE_WIDTH, FACE_HEIGHT, 1, 8, 0,
                              FACE_CELL_SIZE, 0, 0, 0, 0)
    head = (file_header + info_header).ljust(offset, b"\0")[:offset]
    return head + rows_bottom_first(cell)


def make_face_folder(folder, count, names=None):
    """A folder of face bitmaps kao000.bmp ... whose cells are cell_of(n).

    Returns the cells in face-number order."""
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    names = names or ["kao%03d.bmp" % n for n in range(count)]
    cells = []
    for n, name in enumerate(names):
        cell = cell_of(n)
        (folder / name).write_bytes(bitmap_bytes(cell))
        cells.append(cell)
    return cells


class FaceStock:
    """A folder of the 678 bitmaps kao000.bmp ... kao677.bmp made once, to copy from."""

    def __init__(self, folder):
        self.folder = pathlib.Path(folder)
        self.cells = make_face_folder(self.folder, 678)

    def bitmap(self, n):
        return self.folder / ("kao%03d.bmp" % n)

    def fill(self, folder, count=None, names=None):
        """Copies bitmap n of the stock (n modulo 678) to the n-th name, kao000.bmp ...
        by default.

        Returns the cells in the order of the names."""
        folder = pathlib.Path(folder)
        folder.mkdir(parents=True, exist_ok=True)
        names = names if names is not None else ["kao%03d.bmp" % n for n in range(count)]
        cells = []
        for n, name in enumerate(names):
            shutil.copyfile(self.bitmap(n % len(self.cells)), folder / name)
            cells.append(self.cells[n % len(self.cells)])
        return cells


@pytest.fixture(scope="session")
def face_stock(tmp_path_factory):
    return FaceStock(tmp_path_factory.mktemp("face_stock") / "KAO_BMP")


def archive_bytes(cells):
    """A face archive as the game keeps it."""
    count = len(cells)
    index = b"".join(struct.pack("<IIII", n * FACE_CELL_SIZE, FACE_CELL_SIZE, FACE_WIDTH,
                                 FACE_HEIGHT) for n in range(count))
    return struct.pack("<i", count) + index + b"".join(cells)


def palette_file_bytes(seed=0, size=1028):
    """A palette file as the game keeps it: a 4-byte header, then 256 entries of red,
    green, blue and an extra byte, each colour part a different function of the index.

    Longer sizes append filler bytes; shorter ones cut the file."""
    entries = b"".join(bytes(((i * 5 + seed) % 256, (255 - i + seed) % 256,
                              (i * 11 + 3 + seed) % 256, i ^ 0x5A)) for i in range(256))
    data = bytes((0x50, 0x41, 0x4C, seed % 256)) + entries
    return (data + bytes((n * 13 + 7) % 256 for n in range(max(0, size - len(data)))))[:size]


def palette_colours(palette_file):
    """The (red, green, blue) colour of each index 0 to 255 of a palette file."""
    return [tuple(palette_file[4 + 4 * i:7 + 4 * i]) for i in range(256)]


# The palette files that each splitter writes beside its page, in the order it writes
# them, named for its game so that both games' files live side by side in one painting
# program's palette folder; and the name each splitter gives its palette.
PALETTE_TAGS = {"mugcut": "san7", "mugcut24": "san6"}
PALETTE_FILE_ENDINGS = ("_kao_palette.gpl", "_kao_palette.act", "_kao_palette_000-095.txt",
                        "_kao_palette_096-191.txt", "_kao_palette_192-255.txt")
PALETTE_FILE_NAMES = {program: tuple(tag + ending for ending in PALETTE_FILE_ENDINGS)
                      for program, tag in PALETTE_TAGS.items()}
PALETTE_NAMES = {"mugcut": "SAN7 kao", "mugcut24": "SAN6 kao"}


def split_palette_files(palette_file, program):
    """The palette files of a game's palette file, by file name, laid out as each format
    has it: GIMP's header lines, then "%3d %3d %3d<tab>name" per entry, LF; Photoshop's
    colour table, 768 bytes of red, green, blue; paint.net's comment lines and AARRGGBB
    lines, CR LF, 96 colours to a file. Every entry in index order, repeats included. The
    names and the palette's name are those of the splitter."""
    name = PALETTE_NAMES[program]
    tag = PALETTE_TAGS[program]
    colours = palette_colours(palette_file)
    gpl = "GIMP Palette\nName: %s\nColumns: 16\n#\n" % name + "".join(
        "%3d %3d %3d\tIndex %d\n" % (red, green, blue, i)
        for i, (red, green, blue) in enumerate(colours))
    files = {tag + "_kao_palette.gpl": gpl.encode("ascii"),
             tag + "_kao_palette.act": b"".join(bytes(colour) for colour in colours)}
    for first, last in ((0, 95), (96, 191), (192, 255)):
        text = "; paint.net Palette File\r\n" \
               "; Game palette entries %d to %d, one per line as AARRGGBB\r\n" % (first, last)
        text += "".join("FF%02X%02X%02X\r\n" % colours[i] for i in range(first, last + 1))
        files["%s_kao_palette_%03d-%03d.txt" % (tag, first, last)] = text.encode("ascii")
    return files


# File header and info header of the face bitmaps, the same for every face.
SPLIT_BITMAP8_HEAD = bytes.fromhex("42 4D 36 31 00 00 00 00 00 00 36 04 00 00"
                                   " 28 00 00 00 60 00 00 00 78 00 00 00 01 00 08 00"
                                   " 00 00 00 00 00 2D 00 00" + " 00" * 16)
SPLIT_BITMAP24_HEAD = bytes.fromhex("42 4D 36 87 00 00 00 00 00 00 36 00 00 00"
                                    " 28 00 00 00 60 00 00 00 78 00 00 00 01 00 18 00"
                                    " 00 00 00 00 00 87 00 00" + " 00" * 16)


def split_bitmap8(cell, palette_file):
    """The 8-bit face bitmap that mugcut writes for a cell (top row first): fixed headers,
    the palette as blue, green, red, extra, then the rows bottom first."""
    table = b"".join(bytes((palette_file[6 + 4 * i], palette_file[5 + 4 * i],
                            palette_file[4 + 4 * i], palette_file[7 + 4 * i]))
                     for i in range(256))
    return SPLIT_BITMAP8_HEAD + table + rows_bottom_first(cell)


def split_bitmap24(cell, palette_file):
    """The 24-bit face bitmap that mugcut24 writes for a cell: fixed headers, then the
    rows bottom first, each pixel blue, green, red of its palette colour."""
    bgr = [bytes(reversed(colour)) for colour in palette_colours(palette_file)]
    return SPLIT_BITMAP24_HEAD + b"".join(bgr[index] for index in rows_bottom_first(cell))
