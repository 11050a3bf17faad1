"""Bitmaps saved by real image editors' writers, packed by mugpack24 for each game.

A few faces of the sample game folder are split by the game's splitter (mugcut: 8-bit
bitmaps for 三国志7, mugcut24: 24-bit for 三国志6), saved again by an independent writer
(ImageMagick, GraphicsMagick, Pillow) with its options, and packed with mugpack24 against
an original that holds just those faces. A writer that keeps the colours gives the
original archive back byte for byte. A writer that changes colours (a web palette,
16-bit colour) is packed by the nearest colours: the count line and the cells are checked
against what the test works out from Pillow's reading of the same bitmaps."""

import dataclasses
import shutil
import subprocess

import pytest
from PIL import Image

from conftest import FACE_CELL_SIZE, NATIVE_BIN_DIR, archive_bytes
from mugpack24_rules import choose_index, expected_colours, palette_colours
from test_mugpack24 import SAN6, SAN7, finished

CLOSING_PROMPT = "プログラムを終了します。何かキーを押してください..."
TITLE = "三国志6・7 顔グラ結合(BMP・PNGファイル群 → kaodata.s6/kaodata.s7)\n"

# tools/install-deps installs both.
IMAGEMAGICK = shutil.which("convert") or "convert"
GRAPHICSMAGICK = shutil.which("gm") or "gm"


@dataclasses.dataclass(frozen=True)
class Game:
    folder: str        # in the sample and in the run's folder
    original: str
    palette: str
    bitmaps: str       # the splitter's and mugpack24's default folder
    archive: str
    splitter: str
    sample_count: int
    faces: tuple       # the sample's faces that the small original holds

    @property
    def original_path(self):
        return "%s\\%s" % (self.folder, self.original)


GAMES = {
    "san7": Game("SAN7", "kaodata.s7", "p_kao.s7", "KAO_BMP", "kaodata.s7", "mugcut", 678,
                 (0, 5, 300, 677)),
    "san6": Game("SAN6", "kaodata.s6", "palette.s6", "KAO_S6_24BMP", "kaodata.s6",
                 "mugcut24", 648, (1, 64, 500, 647)),
}


# --- the writers -------------------------------------------------------------------------


def imagemagick(*options, prefix=""):
    def write(source, target):
        subprocess.run([IMAGEMAGICK, str(source), *options, prefix + str(target)],
                       check=True, capture_output=True, timeout=60)
    return write


def graphicsmagick(source, target):
    subprocess.run([GRAPHICSMAGICK, "convert", str(source), str(target)], check=True,
                   capture_output=True, timeout=60)


def pillow(mode):
    def write(source, target):
        with Image.open(source) as image:
            image.load()
            if mode == "P" and image.mode != "P":
                # The faces have far fewer than 256 colours: the adaptive palette holds
                # each of them exactly, in Pillow's own order.
                converted = image.convert("RGB").quantize(colors=256,
                                                         method=Image.Quantize.MEDIANCUT)
                assert converted.convert("RGB").tobytes() == image.convert("RGB").tobytes()
            else:
                converted = image.convert(mode)
            converted.save(target, "BMP")
    return write


# Each writer: (how it saves a bitmap, whether it keeps every colour).
WRITERS = {
    "imagemagick-default": (imagemagick(), True),
    "imagemagick-BMP2": (imagemagick(prefix="BMP2:"), True),
    "imagemagick-BMP3": (imagemagick(prefix="BMP3:"), True),
    "imagemagick-type-Palette": (imagemagick("-type", "Palette"), True),
    "imagemagick-type-Palette-compress-None": (imagemagick("-type", "Palette", "-compress",
                                                           "None"), True),
    "imagemagick-type-TrueColor": (imagemagick("-type", "TrueColor"), True),
    "imagemagick-alpha-set": (imagemagick("-alpha", "set"), True),
    "imagemagick-compress-RLE": (imagemagick("-compress", "RLE"), True),
    "imagemagick-compress-None": (imagemagick("-compress", "None"), True),
    "graphicsmagick-default": (graphicsmagick, True),
    "pillow-P": (pillow("P"), True),
    "pillow-RGB": (pillow("RGB"), True),
    "pillow-RGBA": (pillow("RGBA"), True),
    "imagemagick-remap-netscape": (imagemagick("-remap", "netscape:"), False),
    "imagemagick-remap-netscape-compress-None": (imagemagick("-remap", "netscape:",
                                                             "-compress", "None"), False),
    "imagemagick-RGB565": (imagemagick("-type", "TrueColor", "-define", "bmp:subtype=RGB565"),
                           False),
}

# --- the faces and their original ----------------------------------------------------------


def cell_of_sample(archive, count, face):
    start = 4 + 16 * count + FACE_CELL_SIZE * face
    return archive[start:start + FACE_CELL_SIZE]


@dataclasses.dataclass
class GameFaces:
    original: bytes        # the small original archive
    palette: bytes
    sources: list          # the splitter's bitmaps of its faces, as files


@pytest.fixture(scope="module")
def game_faces(tmp_path_factory):
    """For each game: a small original of a few of the sample's faces, its palette, and the
    bitmaps that the game's splitter (the native build) makes of it."""
    sample = tmp_path_factory.mktemp("sample")
    subprocess.run([str(NATIVE_BIN_DIR / "make_sample"), str(sample)], check=True,
                   capture_output=True, timeout=60)
    made = {}
    for key, game in GAMES.items():
        archive = (sample / game.folder / game.original).read_bytes()
        cells = [cell_of_sample(archive, game.sample_count, face) for face in game.faces]
        folder = tmp_path_factory.mktemp("split_" + key)
        (folder / game.folder).mkdir()
        original = archive_bytes(cells)
        palette = (sample / game.folder / game.palette).read_bytes()
        (folder / game.folder / game.original).write_bytes(original)
        (folder / game.folder / game.palette).write_bytes(palette)
        split = subprocess.run([str(NATIVE_BIN_DIR / game.splitter)],
                               input=game.original_path.encode() + b"\n\n", cwd=folder,
                               capture_output=True, timeout=60, start_new_session=True)
        assert split.returncode == 0, split.stderr
        sources = [folder / game.bitmaps / ("kao%03d.bmp" % n) for n in range(len(cells))]
        made[key] = GameFaces(original, palette, sources)
    return made


@pytest.fixture(scope="module")
def resaved(tmp_path_factory, game_faces):
    """The bitmaps of a game's faces as a writer saves them, each made once."""
    made = {}

    def bitmaps(game, writer):
        if (game, writer) not in made:
            folder = tmp_path_factory.mktemp("%s_%s" % (game, writer))
            write, _ = WRITERS[writer]
            for source in game_faces[game].sources:
                write(source, folder / source.name)
            made[(game, writer)] = [(folder / source.name).read_bytes()
                                    for source in game_faces[game].sources]
        return made[(game, writer)]
    return bitmaps


# --- what the packing must give ------------------------------------------------------------


def packed_cell(colours, data, original_cell):
    """The cell for a bitmap as mugpack24 must read it, and its number of nearest
    pixels."""
    rgb = expected_colours(data)
    cell = bytearray(FACE_CELL_SIZE)
    nearest = 0
    memo = {}
    for i in range(FACE_CELL_SIZE):
        key = (rgb[3 * i:3 * i + 3], original_cell[i])
        if key not in memo:
            memo[key] = choose_index(colours, tuple(key[0]), original_cell[i])
        cell[i], took_nearest = memo[key]
        nearest += took_nearest
    return bytes(cell), nearest


def expected_packing(faces, bitmaps):
    """The archive and the nearest count that the bitmaps must give."""
    colours = palette_colours(faces.palette)
    count = len(faces.sources)
    start = 4 + 16 * count
    cells = []
    nearest = 0
    for n, data in enumerate(bitmaps):
        original_cell = faces.original[start + n * FACE_CELL_SIZE:start + (n + 1) * FACE_CELL_SIZE]
        cell, took = packed_cell(colours, data, original_cell)
        cells.append(cell)
        nearest += took
    return archive_bytes(cells), nearest


def cell_at(archive, count, n):
    start = 4 + 16 * count + n * FACE_CELL_SIZE
    return archive[start:start + FACE_CELL_SIZE]


def console(launcher, text):
    return launcher.text(text)


def counted_stdout(game, count):
    # The run's folder holds this game's archive alone, the first question's default.
    return (TITLE + "元の顔グラファイル名( %s )>" % game.original_path
            + "kaodata InputFilePath = %s\n" % game.original_path
            + "BMP・PNGファイルのフォルダ( %s )>" % game.bitmaps
            + "BMP・PNG FilePath = %s\\kao???.bmp, kao???.png\n" % game.bitmaps
            + "kaodata OutputFilePath = %s\\%s\n" % (game.bitmaps, game.archive)
            + "BMP・PNGファイル数 = %d (顔グラNo = 0 ～ %d)\n" % (count, count - 1))


def progress(path, marks=10, finished=True):
    return "%s ..........    \r%s %s%s" % (path, path, "o" * marks, " ok\r" if finished else "")


# --- the table -----------------------------------------------------------------------------


@pytest.mark.parametrize("game", list(GAMES))
@pytest.mark.parametrize("writer", list(WRITERS))
def test_writer_bitmaps_pack_into_the_archive(launcher, tmp_path, game_faces, resaved, game,
                                              writer):
    faces = game_faces[game]
    bitmaps = resaved(game, writer)
    settings = GAMES[game]
    (tmp_path / settings.folder).mkdir()
    (tmp_path / settings.folder / settings.original).write_bytes(faces.original)
    (tmp_path / settings.folder / settings.palette).write_bytes(faces.palette)
    (tmp_path / settings.bitmaps).mkdir()
    for n, data in enumerate(bitmaps):
        (tmp_path / settings.bitmaps / ("kao%03d.bmp" % n)).write_bytes(data)
    count = len(bitmaps)

    result = launcher.run("mugpack24", settings.original_path.encode() + b"\n\n",
                          cwd=tmp_path)

    archive = tmp_path / settings.bitmaps / settings.archive
    _, keeps_colours = WRITERS[writer]
    expected_archive, nearest = expected_packing(faces, bitmaps)
    if keeps_colours:
        assert nearest == 0
        assert expected_archive == faces.original
    else:
        assert nearest > 0
    faces_done = "".join(progress("%s\\kao%03d.bmp" % (settings.bitmaps, n))
                         for n in range(count))
    changed = [n for n in range(count) if cell_at(expected_archive, count, n)
               != cell_at(faces.original, count, n)]
    assert result.stdout == console(launcher, counted_stdout(settings, count) + faces_done
                                    + finished(nearest, changed, settings.bitmaps,
                                               SAN7 if game == "san7" else SAN6))
    assert result.stderr == console(launcher, CLOSING_PROMPT)
    assert result.returncode == 0
    assert archive.read_bytes() == expected_archive
