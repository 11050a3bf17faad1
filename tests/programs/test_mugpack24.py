"""Whole-program runs of mugpack24: the round trip from mugcut24, the colours of edited
bitmaps, the forms of bitmap it reads (checked against Pillow's reading of the same
files) and refuses, every failure with its message, status and the files it leaves, and
the game that the original's path chooses: 三国志7 for a name ending in .s7, else 三国志6.

mugpack24 takes any face count that the original archive gives, so most runs use a
small original; the round trip uses 648 faces."""

import dataclasses

import io
import os
import pathlib
import re
import resource
import shutil
import struct
import subprocess
import tempfile
import time

import pytest
from PIL import Image

from conftest import FACE_CELL_SIZE, FACE_HEIGHT, FACE_WIDTH, NATIVE_BIN_DIR, \
    LOCK_NAME, STREAM_BUFFER_SIZE, Launcher, archive_bytes, cell_of, split_bitmap24
from mugpack24_rules import choose_index, expected_colours, form_of, palette_colours

TITLE = "三国志6・7 顔グラ結合(BMP・PNGファイル群 → kaodata.s6/kaodata.s7)\n"
CLOSING_PROMPT = "プログラムを終了します。何かキーを押してください..."
ORIGINAL = "SAN6\\kaodata.s6"
FOLDER = "KAO_S6_24BMP"
ARCHIVE = FOLDER + "\\kaodata.s6"
NORMAL_COUNT = 648
SMALL_COUNT = 3
CELL_MESSAGE = "\nError:顔グラファイル %s ビットマップデータ書き込み失敗\n" % ARCHIVE


@dataclasses.dataclass(frozen=True)
class Game:
    """Where a game keeps its files, and what mugpack24 calls them."""
    folder: str            # the game's folder, with the original and its palette
    original: str
    palette: str
    bitmaps: str           # the folder that the game's splitter writes
    archive: str           # the new archive's name, in the bitmaps' folder
    palette_message: str
    count_message: str

    @property
    def original_path(self):
        return "%s\\%s" % (self.folder, self.original)

    @property
    def archive_path(self):
        return "%s\\%s" % (self.bitmaps, self.archive)


SAN6 = Game("SAN6", "kaodata.s6", "palette.s6", FOLDER, "kaodata.s6",
            "Error:palette.s6ファイルからパレット情報を読めません\n",
            "Error:kaodata.s6ファイルから顔グラ個数を読めません\n")
SAN7 = Game("SAN7", "kaodata.s7", "p_kao.s7", "KAO_BMP", "kaodata.s7",
            "Error:p_kao.s7ファイルからパレット情報を読めません\n",
            "Error:kaodata.s7ファイルから顔グラ個数を読めません\n")
GAMES = {"san6": SAN6, "san7": SAN7}


def duplicate_palette_file():
    """A palette file whose indices 160 to 255 repeat the colours of 0 to 95, as game
    palettes repeat theirs; colours 0 to 159 all differ (their red parts do). The extra
    bytes differ everywhere and play no part."""
    entries = b"".join(bytes((3 * (i % 160) % 256, 7 * (i % 160) % 256, 11 * (i % 160) % 256,
                              i ^ 0xA5)) for i in range(256))
    return b"PAL\x06" + entries


PALETTE = duplicate_palette_file()


COLOURS = palette_colours(PALETTE)
assert len(set(COLOURS)) == 160


def expected_cell(rgb, original_cell, colours=COLOURS):
    """The cell for colours given top row first as RGB bytes, and the number of pixels
    that took the nearest colour."""
    cell = bytearray(FACE_CELL_SIZE)
    nearest = 0
    memo = {}
    for i in range(FACE_CELL_SIZE):
        colour = tuple(rgb[3 * i:3 * i + 3])
        key = (colour, original_cell[i])
        if key not in memo:
            memo[key] = choose_index(colours, colour, original_cell[i])
        cell[i], took_nearest = memo[key]
        nearest += took_nearest
    return bytes(cell), nearest


def cell_colours(cell, colours=COLOURS):
    """The RGB bytes, top row first, of a cell's indices."""
    return b"".join(bytes(colours[index]) for index in cell)


# --- bitmaps ---------------------------------------------------------------------------


def bitmap_bytes(rgb, bits=24, info_size=40, top_down=False, colours_used=0, gap=0,
                 width=FACE_WIDTH, height=FACE_HEIGHT, fill=b"\xEE"):
    """A Windows bitmap of colours given top row first: 24-bit, or 8-bit with a colour
    table of the picture's colours in order of appearance (colours_used entries when not
    0, else 256). Rows carry their fill; gap bytes stand before the pixel data."""
    pixels = [tuple(rgb[3 * i:3 * i + 3]) for i in range(width * height)]
    row_size = (width * bits + 31) // 32 * 4
    rows_top_first = [pixels[r * width:(r + 1) * width] for r in range(height)]
    table = b""
    if bits == 8:
        order = list(dict.fromkeys(pixels))
        entries = colours_used or 256
        assert len(order) <= entries
        index = {colour: n for n, colour in enumerate(order)}
        table = b"".join(bytes((b, g, r, 0)) for r, g, b in order).ljust(4 * entries, b"\x7F")
        encode = lambda row: bytes(index[c] for c in row)
    else:
        encode = lambda row: b"".join(bytes((b, g, r)) for r, g, b in row)
    file_rows = rows_top_first if top_down else list(reversed(rows_top_first))
    data = b"".join(encode(row).ljust(row_size, fill) for row in file_rows)
    offset = 14 + info_size + len(table) + gap
    file_header = b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", info_size, width, -height if top_down else height, 1,
                       bits, 0, len(data), 2835, 2835, colours_used, 0)
    # The fields of the larger headers: masks, colour space, intent, profile.
    info += bytes((n * 37) % 256 for n in range(info_size - 40))
    return file_header + info + table + b"\x00" * gap + data


def mask_part(part, width):
    """A colour part in a mask of that many bits: its top bits; in a mask of more than 8
    bits (up to 16), the part as the top 8 and below them its own top bits again, as a
    writer of 10 bits a colour scales 0-255 to 0-1023."""
    if width <= 8:
        return part >> (8 - width)
    return part << (width - 8) | part >> (16 - width)


def masked_bitmap(rgb, bits, masks, info_size=40, compression=3, top_down=False):
    """A 16 or 32-bit bitmap of colours given top row first, each part kept in its mask
    (red, green, blue and an alpha mask if given), every other bit set. The masks follow
    a 40-byte header, else stand in the header's fields; none are written without bit
    fields."""
    row_size = (FACE_WIDTH * bits + 31) // 32 * 4
    used = 0
    for mask in masks:
        used |= mask
    rows_top_first = []
    for row in range(FACE_HEIGHT):
        line = b""
        for x in range(FACE_WIDTH):
            parts = rgb[3 * (row * FACE_WIDTH + x):3 * (row * FACE_WIDTH + x) + 3]
            value = ~used & ((1 << bits) - 1)
            for part, mask in zip(parts, masks[:3]):
                shift = (mask & -mask).bit_length() - 1
                value |= mask_part(part, bin(mask).count("1")) << shift
            line += struct.pack("<H" if bits == 16 else "<I", value)
        rows_top_first.append(line.ljust(row_size, b"\xEE"))
    data = b"".join(rows_top_first if top_down else reversed(rows_top_first))
    written_masks = struct.pack("<%dI" % len(masks), *masks) if compression == 3 else b""
    info = struct.pack("<IiiHHIIiiII", info_size, FACE_WIDTH,
                       -FACE_HEIGHT if top_down else FACE_HEIGHT, 1, bits, compression,
                       len(data), 2835, 2835, 0, 0)
    after_info = b""
    if info_size == 40:
        after_info = written_masks
    else:
        info += written_masks.ljust(info_size - 40, b"\x00")
    offset = 14 + len(info) + len(after_info)
    file_header = b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset)
    return file_header + info + after_info + data


def pillow_bitmap(rgb, mode):
    """The bitmap that Pillow saves for the colours in a mode: "RGB" (24-bit), "P" (8-bit
    with a 256-colour table)."""
    image = Image.frombytes("RGB", (FACE_WIDTH, FACE_HEIGHT), rgb)
    if mode == "P":
        image = image.quantize(colors=256, method=Image.Quantize.MEDIANCUT)
    out = io.BytesIO()
    image.save(out, "BMP")
    return out.getvalue()


def painted_colours(seed):
    """Colours of a repainted face: palette colours, some of them at duplicate indices,
    next to colours the palette lacks, in blocks, at most 200 colours in all."""
    rgb = bytearray()
    for row in range(FACE_HEIGHT):
        for x in range(FACE_WIDTH):
            block = (row // 8 * 13 + x // 8 + seed) % 100
            if block < 60:
                rgb += bytes(COLOURS[(block * 17) % 256])
            else:
                rgb += bytes(((block * 41) % 256, (block * 7 + 1) % 256, (block * 3 + 2) % 256))
    return bytes(rgb)


# --- the game folder and the runs -------------------------------------------------------


def make_game(root, cells, palette=PALETTE, bitmaps=True, old_archive=None, game=SAN6):
    """The game's folder (SAN6) with the original archive of the cells and its palette;
    its bitmaps' folder (KAO_S6_24BMP) with the bitmaps that mugcut24 would write for
    them, and an old archive (kaodata.s6) when given."""
    root = pathlib.Path(root)
    (root / game.folder).mkdir(parents=True)
    (root / game.folder / game.original).write_bytes(archive_bytes(cells))
    (root / game.folder / game.palette).write_bytes(palette)
    if bitmaps:
        (root / game.bitmaps).mkdir()
        for n, cell in enumerate(cells):
            (root / game.bitmaps / ("kao%03d.bmp" % n)).write_bytes(split_bitmap24(cell, palette))
    if old_archive is not None:
        (root / game.bitmaps / game.archive).write_bytes(old_archive)


def small_cells():
    return [cell_of(60 + n) for n in range(SMALL_COUNT)]


def files_under(root):
    """Every file under root with its bytes, every folder as None, every link as its
    target, every FIFO as "fifo" (unread: reading it would wait)."""
    found = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            path = pathlib.Path(dirpath) / name
            key = path.relative_to(root).as_posix()
            if path.is_symlink():
                found[key] = "-> " + os.readlink(path)
            elif path.is_dir():
                found[key] = None
            elif path.is_fifo():
                found[key] = "fifo"
            else:
                found[key] = path.read_bytes()
    return found


def with_lock(files, root, folder=FOLDER):
    """The files as a run that held the folder leaves them: with its empty lock file there,
    when the folder exists."""
    if (pathlib.Path(root) / folder).is_dir():
        return {**files, "%s/%s" % (folder, LOCK_NAME): b""}
    return files


def run(launcher, cwd, answers=b"\n\n"):
    return launcher.run("mugpack24", answers, cwd=cwd)


def console(launcher, *parts):
    return b"".join(part if isinstance(part, bytes) else launcher.text(part) for part in parts)


def is_file_at(root, path):
    """Whether the program path (backslashes) names a plain file under root, each name
    found in any letter case where it does not exist as typed, as the programs find it
    on every platform."""
    place = pathlib.Path(root)
    for name in path.split("\\"):
        if place.is_dir() and not (place / name).exists():
            name = next((entry for entry in sorted(os.listdir(place))
                         if entry.lower() == name.lower()), name)
        place = place / name
    return place.is_file()


FACE_PICTURE = re.compile(r"kao[^.]{0,3}\.(bmp|png)", re.IGNORECASE)


def latest_face_picture(root, folder):
    """The latest modification time (ns) of a face picture in the folder, or None."""
    folder = pathlib.Path(root) / folder
    times = [entry.stat().st_mtime_ns for entry in folder.iterdir()
             if FACE_PICTURE.fullmatch(entry.name) and entry.is_file()] \
        if folder.is_dir() else []
    return max(times, default=None)


# The index page that each game's splitter writes in the bitmaps' folder after the faces.
INDEX_PAGES = {"SAN6": "kao_s6bmp.html", "SAN7": "kao_bmp.html"}


def latest_repaint(root, game):
    """The latest time (ns) of a face picture in the game's bitmaps' folder changed after
    the folder's cut (its index page's time), or None."""
    page = pathlib.Path(root) / game.bitmaps / INDEX_PAGES[game.folder]
    latest = latest_face_picture(root, game.bitmaps)
    if not page.is_file() or latest is None:
        return None
    return latest if latest > page.stat().st_mtime_ns else None


def latest_of(times):
    """Which of 三国志6's and 三国志7's times is the later: SAN7 only when strictly later;
    None when neither has one."""
    if times[1] is not None and (times[0] is None or times[1] > times[0]):
        return SAN7
    return SAN6 if times[0] is not None else None


def question_default(root):
    """The first question's default for a run in root: the archive of the one game that
    has it there; with both games', the one whose bitmaps' folder holds the latest picture
    changed after that folder's cut; with none such, the one whose folder holds the face
    picture saved last; 三国志6's on a tie or with no picture; with neither, 三国志6's."""
    present = [game for game in (SAN6, SAN7) if is_file_at(root, game.original_path)]
    if len(present) < 2:
        return (present or [SAN6])[0].original_path
    chosen = latest_of([latest_repaint(root, game) for game in present]) \
        or latest_of([latest_face_picture(root, game.bitmaps) for game in present]) or SAN6
    return chosen.original_path


def opening(original=ORIGINAL, default=ORIGINAL):
    return (TITLE + "元の顔グラファイル名( %s )>" % default
            + "kaodata InputFilePath = %s\n" % original)


def listed(original=ORIGINAL, folder=FOLDER, game=SAN6, default=ORIGINAL):
    return (opening(original, default) + "BMP・PNGファイルのフォルダ( %s )>" % game.bitmaps
            + "BMP・PNG FilePath = %s\\kao???.bmp, kao???.png\n" % folder
            + "kaodata OutputFilePath = %s\\%s\n" % (folder, game.archive))


def counted(count, original=ORIGINAL, folder=FOLDER, game=SAN6, default=ORIGINAL):
    return listed(original, folder, game, default) + "BMP・PNGファイル数 = %d (顔グラNo = 0 ～ %d)\n" % (
        count, count - 1)


def progress(path, marks=10, finished=True):
    return "%s ..........    \r%s %s%s" % (path, path, "o" * marks, " ok\r" if finished else "")


def faces_done(count, folder=FOLDER):
    return "".join(progress("%s\\kao%03d.bmp" % (folder, n)) for n in range(count))


NO_CHANGE = ("変更された顔グラ = 0 (どの顔グラも元のままです。描き直した顔グラを別の名前や"
             "BMP・PNG以外の形式で保存していませんか)\n")
NOT_BMP = "%s\\%s はBMPでもPNGでもないので使われません(PNGかBMPで保存してください)\n"
# The older of two pictures of one face (folder, its name, the newer one's name).
OLDER = "%s\\%s は同じ顔グラの%sより古いので使われません\n"
# A name that begins like a face's but is none (folder, its name, the name to give it).
NOT_A_FACE_NAME = "%s\\%s は顔グラの名前ではないので使われません(使うなら名前を%sに)\n"
# A face made from a picture of another size (folder, name, width, height, zoom).
ZOOMED = "%s\\%s %d×%d → 96×120 (%d倍の拡大から縮小)\n"
SCALED = ("%s\\%s %d×%d → 96×120 (縦横比を保って拡大縮小、はみ出しは切り取り、"
          "誤差拡散でパレットの色に)\n")


def changed_line(changed):
    """The count of the changed faces and the numbers of the first twenty."""
    changed = list(changed)
    if not changed:
        return NO_CHANGE
    numbers = ", ".join("No.%03d" % n for n in changed[:20])
    if len(changed) > 20:
        numbers += ", ほか%d個" % (len(changed) - 20)
    return "変更された顔グラ = %d (%s)\n" % (len(changed), numbers)


def finished(nearest, changed=(), folder=FOLDER, game=SAN6, not_bmp=(), notes=""):
    """The lines after the faces: the counts, the files not used (those of other formats
    named in not_bmp; other lines of pictures not used and of faces made from another
    size in notes), where the page and the new archive are and where the archive goes."""
    return ("\nパレットにない色のドット数 = %d (最も近い色に置き換え)\n" % nearest
            + changed_line(changed)
            + "".join(NOT_BMP % (folder, name) for name in not_bmp) + notes
            + "変更一覧HTML = %s\\kao_changes.html\n" % folder
            + "新しい顔グラファイル = %s\\%s\n" % (folder, game.archive)
            + "元に戻せるよう、ゲームの%sフォルダをフォルダごと別の場所に控えてから、"
            "新しい%sをそこへコピーしてください\n" % (game.folder, game.archive)
            + "完了.\n")


def packed_stdout(count, nearest=0, original=ORIGINAL, folder=FOLDER, game=SAN6, changed=(),
                  default=ORIGINAL, not_bmp=(), notes="", names=None):
    """A complete run's standard output; names gives the pictures' names when they are not
    kao000.bmp and on."""
    done = faces_done(count, folder) if names is None else "".join(
        progress("%s\\%s" % (folder, name)) for name in names)
    return (counted(count, original, folder, game, default) + done
            + finished(nearest, changed, folder, game, not_bmp, notes))


def archive_of(root, game=SAN6):
    return (pathlib.Path(root) / game.bitmaps / game.archive).read_bytes()


def cells_of(archive):
    count = struct.unpack("<i", archive[:4])[0]
    start = 4 + 16 * count
    return [archive[start + n * FACE_CELL_SIZE:start + (n + 1) * FACE_CELL_SIZE]
            for n in range(count)]


@pytest.fixture(autouse=True)
def drop_folders_after_test(tmp_path):
    yield
    shutil.rmtree(tmp_path, ignore_errors=True)


# --- the round trip --------------------------------------------------------------------


def test_round_trip_from_mugcut24_gives_the_archive_back(launcher, tmp_path):
    # Every index 0 to 255 appears in the cells, so every duplicate colour of the palette
    # is met at both of its indices.
    cells = [cell_of(n) for n in range(NORMAL_COUNT)]
    original = archive_bytes(cells)
    make_game(tmp_path, cells, bitmaps=False)
    split = launcher.run("mugcut24", b"\n\n", cwd=tmp_path)
    assert split.returncode == 0, split.stderr
    before = files_under(tmp_path / "SAN6")

    result = run(launcher, tmp_path)

    assert result.stdout == console(launcher, packed_stdout(NORMAL_COUNT))
    assert result.stderr == console(launcher, CLOSING_PROMPT)
    assert result.returncode == 0
    assert archive_of(tmp_path) == original
    assert len(original) == 7475332
    assert files_under(tmp_path / "SAN6") == before


def test_old_archive_in_the_folder_is_replaced(launcher, tmp_path):
    cells = small_cells()
    make_game(tmp_path, cells, old_archive=b"\x55" * 100_000)

    result = run(launcher, tmp_path)

    assert result.returncode == 0, result.stderr
    assert archive_of(tmp_path) == archive_bytes(cells)


@pytest.mark.parametrize("answers, original, folder, game, output", [
    (b"game\\SAN6\\kaodata.s6\nout\\\n", "game\\SAN6\\kaodata.s6", "out\\KAO_S6_24BMP",
     "game", "out"),
    (b"\r\nfaces\r\n", ORIGINAL, "faces", ".", "."),
    (b"", ORIGINAL, FOLDER, ".", "."),
], ids=["typed-paths", "cr-lf", "no-input"])
def test_answers_name_the_original_and_the_folder(launcher, tmp_path, answers, original,
                                                  folder, game, output):
    cells = small_cells()
    make_game(tmp_path / game, cells, bitmaps=False)
    bitmaps = tmp_path / output / folder.split("\\")[-1]
    bitmaps.mkdir(parents=True)
    for n, cell in enumerate(cells):
        (bitmaps / ("kao%03d.bmp" % n)).write_bytes(split_bitmap24(cell, PALETTE))

    result = run(launcher, tmp_path, answers)

    assert result.stdout == console(launcher, packed_stdout(SMALL_COUNT, 0, original, folder))
    assert result.returncode == 0
    assert (bitmaps / "kaodata.s6").read_bytes() == archive_bytes(cells)


# --- the game that the original's path chooses ---------------------------------------------

# The answer for the original; the game it chooses; the original's folder and name on
# disk and its palette's name beside it (the palette base name with the original's own
# extension).
CHOICES = {
    "s7": ("SAN7\\kaodata.s7", SAN7, "SAN7", "kaodata.s7", "p_kao.s7"),
    "upper-case-S7": ("SAN7\\KAODATA.S7", SAN7, "SAN7", "KAODATA.S7", "p_kao.S7"),
    "mixed-case-s7-other-name": ("game\\faces.S7", SAN7, "game", "faces.S7", "p_kao.S7"),
    "s7-in-the-current-folder": ("kaodata.s7", SAN7, ".", "kaodata.s7", "p_kao.s7"),
    "s7-only-in-a-folder-name": ("old.s7\\kaodata", SAN6, "old.s7", "kaodata", "palette"),
    "s7-then-more": ("SAN7\\kaodata.s7.bak", SAN6, "SAN7", "kaodata.s7.bak", "palette.bak"),
    "s6-default": ("", SAN6, "SAN6", "kaodata.s6", "palette.s6"),
    # With no 三国志6 archive there, 三国志7's is the default.
    "s7-default": ("", SAN7, "SAN7", "kaodata.s7", "p_kao.s7"),
}


def other_palette():
    """A palette whose colours are PALETTE's in reverse order: packing the bitmaps with it
    gives other indices."""
    return PALETTE[:4] + b"".join(PALETTE[4 + 4 * i:8 + 4 * i] for i in reversed(range(256)))


@pytest.mark.parametrize("choice", list(CHOICES))
def test_original_path_chooses_the_game(launcher, tmp_path, choice):
    answer, game, folder, name, palette = CHOICES[choice]
    cells = small_cells()
    (tmp_path / folder).mkdir(exist_ok=True)
    (tmp_path / folder / name).write_bytes(archive_bytes(cells))
    (tmp_path / folder / palette).write_bytes(PALETTE)
    # The other game's palette beside it, which must not be taken.
    other = "palette" if game is SAN7 else "p_kao"
    (tmp_path / folder / (other + palette[palette.index("."):] if "." in palette else other)
     ).write_bytes(other_palette())
    (tmp_path / game.bitmaps).mkdir()
    for n, cell in enumerate(cells):
        (tmp_path / game.bitmaps / ("kao%03d.bmp" % n)).write_bytes(split_bitmap24(cell, PALETTE))

    default = question_default(tmp_path)
    result = run(launcher, tmp_path, answer.encode() + b"\n\n")

    original = answer or default
    assert result.stdout == console(launcher, packed_stdout(SMALL_COUNT, 0, original,
                                                            game.bitmaps, game, default=default))
    assert result.stderr == console(launcher, CLOSING_PROMPT)
    assert result.returncode == 0
    assert archive_of(tmp_path, game) == archive_bytes(cells)
    assert sorted(os.listdir(tmp_path / game.bitmaps)) == sorted(
        ["kao%03d.bmp" % n for n in range(SMALL_COUNT)] + [game.archive, "kao_changes.html",
                                                           LOCK_NAME])


def set_time(path, seconds):
    os.utime(path, ns=(seconds * 1_000_000_000, seconds * 1_000_000_000))


@pytest.mark.parametrize("saved_last", ["san6", "san7", "tie", "neither-folder"])
def test_default_is_the_game_whose_faces_were_saved_last(launcher, tmp_path, saved_last):
    # Both games' archives in the work folder: Enter twice packs the game whose faces
    # the player saved last.
    cells = small_cells()
    with_folders = saved_last != "neither-folder"
    for game in (SAN6, SAN7):
        make_game(tmp_path, cells, game=game, bitmaps=with_folders)
        if with_folders:
            for name in os.listdir(tmp_path / game.bitmaps):
                set_time(tmp_path / game.bitmaps / name, 1_700_000_000)
            # Newer files that are not face pictures do not count; kao0001.bmp is named
            # as not used.
            for name in ("notes.txt", "san6_kao_palette.gpl", "kao0001.bmp"):
                (tmp_path / game.bitmaps / name).write_bytes(b"x")
                set_time(tmp_path / game.bitmaps / name, 1_800_000_000)
    repainted = {"san6": [SAN6], "san7": [SAN7], "tie": [SAN6, SAN7]}.get(saved_last, [])
    for game in repainted:
        set_time(tmp_path / game.bitmaps / "kao001.bmp", 1_700_000_100)
    expected = SAN7 if saved_last == "san7" else SAN6
    assert question_default(tmp_path) == expected.original_path

    result = run(launcher, tmp_path)

    if with_folders:
        assert result.stdout == console(launcher, packed_stdout(
            SMALL_COUNT, 0, expected.original_path, expected.bitmaps, expected,
            default=expected.original_path,
            notes=NOT_A_FACE_NAME % (expected.bitmaps, "kao0001.bmp", "kao001.bmp")))
        assert result.returncode == 0
        assert archive_of(tmp_path, expected) == archive_bytes(cells)
    else:
        assert result.stdout.startswith(console(launcher, opening(SAN6.original_path,
                                                                  SAN6.original_path)))


def test_a_look_only_cut_of_the_other_game_leaves_the_repainted_game_the_default(launcher,
                                                                                 tmp_path):
    # The player cuts 三国志7, repaints a face, then runs mugcut24 only to look at 三国志6's
    # faces: its bitmaps are now the newest files, yet Enter twice packs 三国志7.
    cells = small_cells()
    for game in (SAN6, SAN7):
        make_game(tmp_path, cells, game=game, bitmaps=False)
    assert launcher.run("mugcut", b"\n\n", cwd=tmp_path).returncode == 0
    folder = tmp_path / SAN7.bitmaps
    repaint = bytearray((folder / "kao001.bmp").read_bytes())
    repaint[1078:1078 + FACE_WIDTH * 10] = (folder / "kao002.bmp").read_bytes()[
        1078:1078 + FACE_WIDTH * 10]
    (folder / "kao001.bmp").write_bytes(bytes(repaint))
    # Cut two minutes ago, repainted one minute ago.
    now = time.time()
    for entry in folder.iterdir():
        os.utime(entry, (now - 120, now - 120))
    os.utime(folder / "kao001.bmp", (now - 60, now - 60))
    assert launcher.run("mugcut24", b"\n\n", cwd=tmp_path).returncode == 0
    assert latest_face_picture(tmp_path, SAN6.bitmaps) > latest_face_picture(tmp_path,
                                                                              SAN7.bitmaps)
    assert question_default(tmp_path) == SAN7.original_path

    result = run(launcher, tmp_path)

    assert result.stdout.startswith(console(launcher, opening(SAN7.original_path,
                                                              SAN7.original_path)))
    assert result.returncode == 0, result.stderr
    packed = (folder / SAN7.archive).read_bytes()
    start = 4 + 16 * len(cells)
    assert packed[:start] == archive_bytes(cells)[:start]
    packed_cells = [packed[start + n * FACE_CELL_SIZE:start + (n + 1) * FACE_CELL_SIZE]
                    for n in range(len(cells))]
    assert packed_cells[1] != cells[1]
    assert packed_cells[:1] + packed_cells[2:] == cells[:1] + cells[2:]
    assert not (tmp_path / SAN6.bitmaps / SAN6.archive).exists()


def test_s7_palette_message_names_p_kao_s7_whatever_its_path(launcher, tmp_path):
    # As mugcut writes it: the palette found beside KAODATA.S7 is p_kao.S7.
    make_game(tmp_path, small_cells(), game=SAN7)
    (tmp_path / "SAN7" / "kaodata.s7").rename(tmp_path / "SAN7" / "KAODATA.S7")
    (tmp_path / "SAN7" / "p_kao.s7").rename(tmp_path / "SAN7" / "p_kao.S7")
    (tmp_path / "SAN7" / "p_kao.S7").write_bytes(PALETTE[:1000])
    default = question_default(tmp_path)

    result = run(launcher, tmp_path, b"SAN7\\KAODATA.S7\n\n")

    assert result.stdout == console(launcher, opening("SAN7\\KAODATA.S7", default))
    assert result.stderr == console(launcher, SAN7.palette_message, CLOSING_PROMPT)
    assert result.returncode == 1


def test_s7_round_trip_from_mugcut_gives_the_archive_back(launcher, tmp_path):
    # mugcut writes 8-bit bitmaps with the palette in its colour table; mugpack24 packs
    # them by their colours. Every index 0 to 255 appears, so every duplicate colour of
    # the palette is met at both of its indices.
    cells = [cell_of(n) for n in range(40)]
    make_game(tmp_path, cells, bitmaps=False, game=SAN7)
    split = launcher.run("mugcut", b"\n\n", cwd=tmp_path)
    assert split.returncode == 0, split.stderr

    result = run(launcher, tmp_path, b"SAN7\\kaodata.s7\n\n")

    assert result.stdout == console(launcher, packed_stdout(40, 0, SAN7.original_path,
                                                            "KAO_BMP", SAN7,
                                                            default=SAN7.original_path))
    assert result.returncode == 0
    assert archive_of(tmp_path, SAN7) == archive_bytes(cells)


# --- colours to indices ----------------------------------------------------------------

# Pixels of face 1 repainted, as (row, column, colour, the index it must become, nearest):
# the colour at a duplicate pair 10 / 170 over an original index of 170 keeps 170 (rule
# 1); the same colour over another index takes 10 (rule 2); a colour found once takes its
# index (rule 2); colours the palette lacks take the nearest (rule 3), a tie the lowest.
EDITS = [
    (0, 0, COLOURS[10], None, False),
    (5, 7, COLOURS[10], 10, False),
    (6, 7, COLOURS[120], 120, False),
    (7, 7, COLOURS[250], 90, False),
    (119, 95, (COLOURS[33][0] + 1, COLOURS[33][1], COLOURS[33][2]), 33, True),
    (60, 30, (255, 255, 255), None, True),
]


def test_edited_bitmap_maps_by_the_three_rules(launcher, tmp_path):
    cells = [bytearray(cell) for cell in small_cells()]
    # Rule 1 needs the original at the upper index of the duplicate pair.
    cells[1][0] = 170
    cells = [bytes(cell) for cell in cells]
    make_game(tmp_path, cells)
    rgb = bytearray(cell_colours(cells[1]))
    expected = bytearray(cells[1])
    for row, x, colour, index, nearest in EDITS:
        at = row * FACE_WIDTH + x
        rgb[3 * at:3 * at + 3] = bytes(colour)
        want, took_nearest = choose_index(COLOURS, colour, cells[1][at])
        assert took_nearest == nearest
        assert index is None or want == index
        expected[at] = want
    assert expected[0] == 170
    (tmp_path / FOLDER / "kao001.bmp").write_bytes(bitmap_bytes(bytes(rgb)))

    result = run(launcher, tmp_path)

    assert result.stdout == console(launcher, packed_stdout(SMALL_COUNT, nearest=2, changed=[1]))
    assert result.returncode == 0
    packed = cells_of(archive_of(tmp_path))
    assert packed == [cells[0], bytes(expected), cells[2]]
    changed = [n for n in range(FACE_CELL_SIZE) if packed[1][n] != cells[1][n]]
    assert changed == sorted(r * FACE_WIDTH + x for r, x, _, _, _ in EDITS[1:])


def test_repainted_face_counts_every_nearest_pixel(launcher, tmp_path):
    cells = small_cells()
    make_game(tmp_path, cells)
    rgb = painted_colours(seed=4)
    (tmp_path / FOLDER / "kao002.bmp").write_bytes(bitmap_bytes(rgb))
    cell, nearest = expected_cell(rgb, cells[2])
    assert 0 < nearest < FACE_CELL_SIZE

    result = run(launcher, tmp_path)

    assert result.stdout == console(launcher, packed_stdout(SMALL_COUNT, nearest, changed=[2]))
    assert cells_of(archive_of(tmp_path)) == [cells[0], cells[1], cell]


# --- the forms of bitmap ---------------------------------------------------------------


def recoloured(seed):
    """Colours for the forms: the face's own colours with a block repainted."""
    rgb = bytearray(cell_colours(cell_of(80 + seed)))
    painted = painted_colours(seed)
    for row in range(30, 70):
        start = 3 * (row * FACE_WIDTH + 20)
        rgb[start:start + 3 * 50] = painted[start:start + 3 * 50]
    return bytes(rgb)


FEW_COLOURS = bytes(COLOURS[(n // 7) % 20 * 11 + 3][k] for n in range(FACE_CELL_SIZE)
                    for k in range(3))


def written_by(program, rgb, *arguments):
    """The bitmap that ImageMagick ("convert") or GraphicsMagick ("gm convert") writes
    for the colours, given as a PNG, with the arguments before the output name."""
    with tempfile.TemporaryDirectory() as folder:
        source = pathlib.Path(folder) / "face.png"
        Image.frombytes("RGB", (FACE_WIDTH, FACE_HEIGHT), rgb).save(source)
        command = ["gm", "convert"] if program == "gm" else ["convert"]
        output = arguments[-1].split(":")[0] + ":" + str(pathlib.Path(folder) / "face.bmp")
        subprocess.run(command + [str(source)] + list(arguments[:-1]) + [output], check=True)
        return (pathlib.Path(folder) / "face.bmp").read_bytes()


def pillow_mode(rgb, mode):
    """The bitmap that Pillow saves for the colours converted to a mode."""
    image = Image.frombytes("RGB", (FACE_WIDTH, FACE_HEIGHT), rgb).convert(mode)
    if mode == "RGBA":
        image.putalpha(Image.frombytes("L", (FACE_WIDTH, FACE_HEIGHT),
                                       bytes(n % 256 for n in range(FACE_CELL_SIZE))))
    out = io.BytesIO()
    image.save(out, "BMP")
    return out.getvalue()


# Each accepted form: how to make it, and the form that it must be, so that a change in a
# writer cannot make a test of another form out of it.
ACCEPTED_FORMS = {
    "24-bit, as mugcut24 writes": (lambda rgb: bitmap_bytes(rgb), (40, 24, 0)),
    "24-bit top-down": (lambda rgb: bitmap_bytes(rgb, top_down=True), (40, 24, 0)),
    "24-bit, 108-byte header": (lambda rgb: bitmap_bytes(rgb, info_size=108), (108, 24, 0)),
    "24-bit, 124-byte header, top-down": (
        lambda rgb: bitmap_bytes(rgb, info_size=124, top_down=True), (124, 24, 0)),
    "24-bit, a gap before the pixels": (lambda rgb: bitmap_bytes(rgb, gap=4), (40, 24, 0)),
    "24-bit, bytes after the pixels": (lambda rgb: bitmap_bytes(rgb) + b"\x00\x01" * 5000,
                                       (40, 24, 0)),
    "24-bit, saved by Pillow": (lambda rgb: pillow_bitmap(rgb, "RGB"), (40, 24, 0)),
    "8-bit, saved by Pillow": (lambda rgb: pillow_bitmap(rgb, "P"), (40, 8, 0)),
    "8-bit grey, saved by Pillow": (lambda rgb: pillow_mode(rgb, "L"), (40, 8, 0)),
    "1-bit, saved by Pillow": (lambda rgb: pillow_mode(rgb, "1"), (40, 1, 0)),
    "32-bit with alpha, saved by Pillow": (lambda rgb: pillow_mode(rgb, "RGBA"), (40, 32, 0)),
    "8-bit top-down": (lambda rgb: bitmap_bytes(FEW_COLOURS, bits=8, top_down=True),
                       (40, 8, 0)),
    "8-bit, 20 colours, 124-byte header": (
        lambda rgb: bitmap_bytes(FEW_COLOURS, bits=8, info_size=124, colours_used=20),
        (124, 8, 0)),
    "8-bit, 108-byte header, gap before the pixels": (
        lambda rgb: bitmap_bytes(FEW_COLOURS, bits=8, info_size=108, colours_used=32, gap=40),
        (108, 8, 0)),
    "8-bit, full table, long gap before the pixels": (
        lambda rgb: bitmap_bytes(FEW_COLOURS, bits=8, gap=3000), (40, 8, 0)),
    "24-bit, ImageMagick BMP2 (12-byte header)": (
        lambda rgb: written_by("convert", rgb, "BMP2:"), (12, 24, 0)),
    "8-bit, ImageMagick BMP2 (12-byte header, 3-byte table)": (
        lambda rgb: written_by("convert", rgb, "-type", "Palette", "BMP2:"), (12, 8, 0)),
    "8-bit RLE8, ImageMagick": (
        lambda rgb: written_by("convert", rgb, "-type", "Palette", "-compress", "RLE", "BMP3:"),
        (40, 8, 1)),
    "8-bit RLE8 of few colours, ImageMagick": (
        lambda rgb: written_by("convert", FEW_COLOURS, "-compress", "RLE", "-type", "Palette",
                               "BMP3:"), (40, 8, 1)),
    "8-bit, ImageMagick uncompressed": (
        lambda rgb: written_by("convert", rgb, "-type", "Palette", "-compress", "None",
                               "BMP3:"), (40, 8, 0)),
    "4-bit, ImageMagick": (lambda rgb: written_by("convert", rgb, "-colors", "16", "BMP3:"),
                           (40, 4, 0)),
    "1-bit, ImageMagick (108-byte header)": (
        lambda rgb: written_by("convert", rgb, "-type", "Bilevel", "BMP:"), (108, 1, 0)),
    "32-bit bit fields with alpha, ImageMagick": (
        lambda rgb: written_by("convert", rgb, "-alpha", "set", "BMP:"), (124, 32, 3)),
    "16-bit bit fields 5-6-5, ImageMagick": (
        lambda rgb: written_by("convert", rgb, "-define", "bmp:subtype=RGB565", "BMP:"),
        (124, 16, 3)),
    "16-bit bit fields 5-5-5, ImageMagick": (
        lambda rgb: written_by("convert", rgb, "-define", "bmp:subtype=RGB555", "BMP:"),
        (124, 16, 3)),
    "8-bit RLE8, GraphicsMagick": (
        lambda rgb: written_by("gm", rgb, "-type", "Palette", "-compress", "RLE", "BMP3:"),
        (40, 8, 1)),
    "8-bit, GraphicsMagick BMP2": (
        lambda rgb: written_by("gm", rgb, "-type", "Palette", "BMP2:"), (12, 8, 0)),
    "32-bit bit fields with alpha, GraphicsMagick (108-byte header)": (
        lambda rgb: written_by("gm", rgb, "-type", "TrueColorMatte", "BMP:"), (108, 32, 3)),
    "16-bit 5-5-5 without bit fields": (
        lambda rgb: masked_bitmap(rgb, 16, (0x7C00, 0x03E0, 0x001F), compression=0),
        (40, 16, 0)),
    "16-bit bit fields 5-6-5 after a 40-byte header, top-down": (
        lambda rgb: masked_bitmap(rgb, 16, (0xF800, 0x07E0, 0x001F), top_down=True),
        (40, 16, 3)),
    "32-bit bit fields after a 40-byte header": (
        lambda rgb: masked_bitmap(rgb, 32, (0xFF0000, 0x00FF00, 0x0000FF)), (40, 32, 3)),
    "32-bit without bit fields, top-down": (
        lambda rgb: masked_bitmap(rgb, 32, (0xFF0000, 0x00FF00, 0x0000FF), compression=0,
                                  top_down=True), (40, 32, 0)),
    "32-bit bit fields in the high bytes, 52-byte header (read by ImageMagick)": (
        lambda rgb: masked_bitmap(rgb, 32, (0x0000FF00, 0x00FF0000, 0xFF000000), info_size=52),
        (52, 32, 3)),
    "32-bit bit fields with alpha, 56-byte header (read by ImageMagick)": (
        lambda rgb: masked_bitmap(rgb, 32, (0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000),
                                  info_size=56), (56, 32, 3)),
    "16-bit bit fields 5-6-5, 56-byte header, top-down (read by ImageMagick)": (
        lambda rgb: masked_bitmap(rgb, 16, (0xF800, 0x07E0, 0x001F, 0), info_size=56,
                                  top_down=True), (56, 16, 3)),
}


@pytest.mark.parametrize("form", sorted(ACCEPTED_FORMS))
def test_accepted_form_is_read_as_pillow_reads_it(launcher, tmp_path, form):
    cells = [cell_of(80 + n) for n in range(2)]
    make_game(tmp_path, cells)
    make, expected_form = ACCEPTED_FORMS[form]
    data = make(recoloured(1))
    assert form_of(data) == expected_form
    (tmp_path / FOLDER / "kao001.bmp").write_bytes(data)
    cell, nearest = expected_cell(expected_colours(data), cells[1])

    result = run(launcher, tmp_path)

    assert result.stdout == console(launcher, packed_stdout(2, nearest, changed=[1]))
    assert result.stderr == console(launcher, CLOSING_PROMPT)
    assert result.returncode == 0
    assert cells_of(archive_of(tmp_path)) == [cells[0], cell]


def with_field(data, at, fmt, value):
    return data[:at] + struct.pack(fmt, value) + data[at + struct.calcsize(fmt):]


def good24():
    return bitmap_bytes(cell_colours(cell_of(61)))


def good8(colours_used=0):
    return bitmap_bytes(FEW_COLOURS, bits=8, colours_used=colours_used)


def pillow_saved(mode):
    image = Image.frombytes("RGB", (FACE_WIDTH, FACE_HEIGHT), cell_colours(cell_of(61)))
    out = io.BytesIO()
    if mode == "PNG":
        image.save(out, "PNG")
    else:
        image.convert(mode).save(out, "BMP")
    return out.getvalue()


def rle8(data):
    """An 8-bit run-length bitmap of 20 colours with the data given."""
    plain = good8(20)
    offset = 14 + 40 + 80
    header = with_field(with_field(plain[:offset], 30, "<I", 1), 2, "<I", offset + len(data))
    return header + data


ALL_ROWS_RLE8 = b"".join(bytes((96, row % 20, 0, 0)) for row in range(120)) + b"\x00\x01"

PATH = FOLDER + "\\kao001.bmp"
SIZE_REFUSED = "大きさ(%d×%d)に対応していません(縦横とも16～8192ドット)"
REJECTED_FORMS = {
    "empty": (lambda: b"", "BMPファイルではありません"),
    "two-planes": (lambda: with_field(good24(), 26, "<H", 2), "BMPファイルではありません"),
    "13-bytes": (lambda: good24()[:13], "BMPヘッダ読み込み失敗"),
    "cut-in-info-header": (lambda: good24()[:50], "BMPヘッダ読み込み失敗"),
    "cut-in-masks": (lambda: with_field(with_field(good24(), 28, "<H", 16), 30, "<I", 3)[:60],
                     "BMPヘッダ読み込み失敗"),
    "64-byte-header": (lambda: with_field(good24(), 14, "<I", 64),
                       "BMP情報の形式に対応していません(64バイト)"),
    # Sizes that no face is made from.
    "15-wide": (lambda: with_field(good24(), 18, "<i", 15), SIZE_REFUSED % (15, 120)),
    "0-wide": (lambda: with_field(good24(), 18, "<i", 0), SIZE_REFUSED % (0, 120)),
    "negative-width": (lambda: with_field(good24(), 18, "<i", -96), SIZE_REFUSED % (-96, 120)),
    "15-tall-top-down": (lambda: with_field(good24(), 22, "<i", -15), SIZE_REFUSED % (96, 15)),
    "8193-wide": (lambda: with_field(good24(), 18, "<i", 8193), SIZE_REFUSED % (8193, 120)),
    # Another size is read as the size it gives: 121 rows are one more than the file has.
    "121-tall-top-down": (lambda: with_field(good24(), 22, "<i", -121),
                          "ビットマップデータ読み込み失敗"),
    "2-bit": (lambda: with_field(good8(), 28, "<H", 2),
              "2bitのBMPには対応していません(1,4,8,16,24,32bitのみ)"),
    "64-bit": (lambda: with_field(good24(), 28, "<H", 64),
               "64bitのBMPには対応していません(1,4,8,16,24,32bitのみ)"),
    "jpeg-inside": (lambda: with_field(good24(), 30, "<I", 4), "圧縮形式(4)に対応していません"),
    "png-inside": (lambda: with_field(good24(), 30, "<I", 5), "圧縮形式(5)に対応していません"),
    "bit-fields-of-24-bits": (lambda: with_field(good24(), 30, "<I", 3),
                              "圧縮形式(3)は24bitのBMPには使えません"),
    "rle4-of-8-bits": (lambda: with_field(good8(), 30, "<I", 2),
                       "圧縮形式(2)は8bitのBMPには使えません"),
    "rle8-top-down": (lambda: with_field(rle8(ALL_ROWS_RLE8), 22, "<i", -120),
                      "圧縮形式(1)のBMPは上から下への並びにできません"),
    "mask-with-a-gap": (lambda: with_field(with_field(good24(), 28, "<H", 16), 30, "<I", 3)
                        [:54] + struct.pack("<III", 0xF400, 0x03E0, 0x1F)
                        + bytes(2 * FACE_CELL_SIZE),
                        "色のビットマスクが正しくありません"),
    "257-colours": (lambda: with_field(good8(), 46, "<I", 257), "BMPパレットが正しくありません"),
    "pixels-inside-table": (lambda: with_field(good8(20), 10, "<I", 14 + 40 + 4 * 19),
                            "BMPパレットが正しくありません"),
    "24-bit-pixels-inside-header": (lambda: with_field(good24(), 10, "<I", 50),
                                    "ビットマップデータの位置が正しくありません"),
    "last-row-short": (lambda: good24()[:-1], "ビットマップデータ読み込み失敗"),
    "headers-only": (lambda: good24()[:54], "ビットマップデータ読み込み失敗"),
    "rle8-cut-short": (lambda: rle8(ALL_ROWS_RLE8[:-10]),
                       "圧縮されたビットマップデータが途中で切れています"),
    "rle8-past-its-row": (lambda: rle8(b"\x61\x01\x00\x01"),
                          "圧縮されたビットマップデータが画像の範囲を超えています"),
    "rle8-past-the-last-row": (lambda: rle8(ALL_ROWS_RLE8[:-2] + b"\x01\x01\x00\x01"),
                               "圧縮されたビットマップデータが画像の範囲を超えています"),
    "index-beyond-table": (lambda: with_field(good8(20), 14 + 40 + 80 + 5, "<B", 20),
                           "BMPパレットにない色番号があります(20)"),
    "rle8-index-beyond-table": (lambda: rle8(b"\x05\x15\x00\x01"),
                                "BMPパレットにない色番号があります(21)"),
}


@pytest.mark.parametrize("form", sorted(REJECTED_FORMS))
def test_rejected_form_ends_the_run(launcher, tmp_path, form):
    make, problem = REJECTED_FORMS[form]
    cells = small_cells()
    make_game(tmp_path, cells, old_archive=b"old archive")
    (tmp_path / FOLDER / "kao001.bmp").write_bytes(make())
    before = files_under(tmp_path)

    result = run(launcher, tmp_path)

    # Every picture is read before anything is written.
    assert result.stdout == console(launcher, counted(SMALL_COUNT))
    assert result.stderr == console(launcher, "\nError:BMPファイル %s %s\n" % (PATH, problem),
                                    CLOSING_PROMPT)
    assert result.returncode == 1
    # The new archive is gone; the old one stays as it was.
    assert files_under(tmp_path) == with_lock(before, tmp_path)


# Valid forms that Pillow does not read, each with a form of the same colours that it
# reads: the run must be the same with either.
SAME_AS = {
    "32-bit bit fields 10-10-10-2": (
        lambda rgb: masked_bitmap(rgb, 32, (0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000),
                                  info_size=124),
        lambda rgb: masked_bitmap(rgb, 32, (0xFF0000, 0x00FF00, 0x0000FF))),
    "32-bit bit fields of 12, 11 and 9 bits after a 40-byte header": (
        lambda rgb: masked_bitmap(rgb, 32, (0xFFF00000, 0x000FFE00, 0x000001FF)),
        lambda rgb: masked_bitmap(rgb, 32, (0xFF0000, 0x00FF00, 0x0000FF))),
    "RLE8 ending right after the last pixel, without end of line or end of bitmap": (
        lambda rgb: rle8(ALL_ROWS_RLE8[:-4]), lambda rgb: rle8(ALL_ROWS_RLE8)),
}


@pytest.mark.parametrize("form", sorted(SAME_AS))
def test_form_is_read_as_its_plain_counterpart(launcher, tmp_path, form):
    cells = [cell_of(80 + n) for n in range(2)]
    outcomes = []
    for make in SAME_AS[form]:
        root = tmp_path / str(len(outcomes))
        make_game(root, cells)
        (root / FOLDER / "kao001.bmp").write_bytes(make(recoloured(1)))
        result = run(launcher, root)
        assert result.returncode == 0
        outcomes.append((result.stdout, result.stderr, archive_of(root)))
    assert outcomes[0] == outcomes[1]
    # Not the original face: the picture's own colours were packed.
    assert cells_of(outcomes[0][2])[1] != cells[1]


def test_texts_follow_a_utf8_locale(native, tmp_path):
    # The same characters in UTF-8, the file's path as the bytes it is.
    make_game(tmp_path, small_cells())
    complete = native.run("mugpack24", b"\n\n", cwd=tmp_path, env={"LC_ALL": "C.UTF-8"})
    assert complete.stdout == packed_stdout(SMALL_COUNT).encode("utf-8")
    assert complete.stderr == CLOSING_PROMPT.encode("utf-8")

    (tmp_path / FOLDER / "kao001.bmp").write_bytes(REJECTED_FORMS["8193-wide"][0]())
    rejected = native.run("mugpack24", b"\n\n", cwd=tmp_path, env={"LC_ALL": "C.UTF-8"})
    message = "\nError:BMPファイル %s %s\n" % (PATH, SIZE_REFUSED % (8193, 120))
    assert rejected.stderr == (message + CLOSING_PROMPT).encode("utf-8")
    assert rejected.returncode == 1


# --- failures ----------------------------------------------------------------------------


def original_of(root, game):
    return root / game.folder / game.original


def no_original(root, game):
    original_of(root, game).unlink()


def original_is_a_folder(root, game):
    no_original(root, game)
    original_of(root, game).mkdir()


def original_is_a_fifo(root, game):
    # Nothing writes to it: it reads as an empty file, and the run does not wait.
    no_original(root, game)
    os.mkfifo(original_of(root, game))


def palette_is_a_fifo(root, game):
    (root / game.folder / game.palette).unlink()
    os.mkfifo(root / game.folder / game.palette)


def no_palette(root, game):
    (root / game.folder / game.palette).unlink()


def short_palette(root, game):
    (root / game.folder / game.palette).write_bytes(PALETTE[:1027])


def short_count(root, game):
    original_of(root, game).write_bytes(b"\x03\x00\x00")


def last_face_short(root, game):
    original_of(root, game).write_bytes(original_of(root, game).read_bytes()[:-1])


def count_says_more(root, game):
    path = original_of(root, game)
    path.write_bytes(struct.pack("<i", 4) + path.read_bytes()[4:])


def no_folder(root, game):
    shutil.rmtree(root / game.bitmaps)


def empty_folder(root, game):
    no_folder(root, game)
    (root / game.bitmaps).mkdir()


def two_bitmaps(root, game):
    (root / game.bitmaps / "kao002.bmp").unlink()


def four_bitmaps(root, game):
    shutil.copyfile(root / game.bitmaps / "kao002.bmp", root / game.bitmaps / "kao003.bmp")


def count_zero(root, game):
    original_of(root, game).write_bytes(struct.pack("<i", 0))


def count_negative(root, game):
    original_of(root, game).write_bytes(struct.pack("<i", -1) + b"\x00" * 64)


def archive_is_a_folder(root, game):
    archive = root / game.bitmaps / game.archive
    archive.unlink()
    archive.mkdir()
    (archive / "inside").write_bytes(b"kept")


def original_in_the_folder(root, game):
    # Answered as the original: the archive to be written.
    (root / game.bitmaps / game.archive).unlink()
    shutil.move(original_of(root, game), root / game.bitmaps / game.archive)
    shutil.move(root / game.folder / game.palette, root / game.bitmaps / game.palette)


def original_linked_into_the_folder(root, game):
    (root / game.bitmaps / game.archive).unlink()
    os.link(original_of(root, game), root / game.bitmaps / game.archive)


def original_symlinked_into_the_folder(root, game):
    (root / game.bitmaps / game.archive).unlink()
    (root / game.bitmaps / game.archive).symlink_to("../%s/%s" % (game.folder, game.original))


WRONG_COUNT = "Error:顔グラファイル数が正しくありません(%d:元の顔グラ=%d)\n"
# After the count message: the face numbers that no picture's name gives, and the pictures
# whose names give no face number of the original.
NO_PICTURE = "画像のない顔グラ = %s\n"
NO_NUMBER = "顔グラの番号にない画像 = %s\n"
LAST_FACE = "Error:元の顔グラファイル %s から顔No.%03dのビットマップデータを正しく読めません\n"
MISSING = "Error:%s ファイルがありません\n"
IS_ORIGINAL = "Error:%sファイルは元の顔グラファイルなので作成できません\n"


# An original of no faces has no face number that a picture's name could give.
ALL_THREE = "kao000.bmp, kao001.bmp, kao002.bmp"


def original_answer(game):
    """What the run is told of the original: Enter for 三国志6's default, the path for
    三国志7."""
    return b"" if game is SAN6 else game.original_path.encode()


# (damage, stage of standard output, message, status, native only). The stages and the
# messages are functions of the game; in "original-in-the-folder" the original is
# answered with the new archive's path.
FAILURES = {
    "no-original": (no_original, opening, lambda g: MISSING % g.original_path, 1, False),
    "original-is-a-folder": (original_is_a_folder, opening,
                             lambda g: MISSING % g.original_path, 1, False),
    "original-is-a-fifo": (original_is_a_fifo, opening, lambda g: g.count_message, 1, True),
    "palette-is-a-fifo": (palette_is_a_fifo, opening, lambda g: g.palette_message, 1, True),
    "no-palette": (no_palette, opening,
                   lambda g: MISSING % ("%s\\%s" % (g.folder, g.palette)), 1, False),
    "palette-1027-bytes": (short_palette, opening, lambda g: g.palette_message, 1, False),
    "original-3-bytes": (short_count, opening, lambda g: g.count_message, 1, False),
    "no-folder": (no_folder, listed, lambda g: "Error:BMP・PNGファイルがありません\n", 1, False),
    "empty-folder": (empty_folder, listed, lambda g: "Error:BMP・PNGファイルがありません\n", 1,
                     False),
    "two-bitmaps": (two_bitmaps, listed,
                    lambda g: WRONG_COUNT % (2, 3) + NO_PICTURE % "No.002", 2, False),
    "four-bitmaps": (four_bitmaps, listed,
                     lambda g: WRONG_COUNT % (4, 3) + NO_NUMBER % "kao003.bmp", 2, False),
    "count-zero": (count_zero, listed,
                   lambda g: WRONG_COUNT % (3, 0) + NO_NUMBER % ALL_THREE, 2, False),
    "count-negative": (count_negative, listed,
                       lambda g: WRONG_COUNT % (3, -1) + NO_NUMBER % ALL_THREE, 2, False),
    "last-face-short": (last_face_short, counted, lambda g: LAST_FACE % (g.original_path, 2),
                        1, False),
    "count-says-more": (count_says_more, listed,
                        lambda g: WRONG_COUNT % (3, 4) + NO_PICTURE % "No.003", 2, False),
    "archive-is-a-folder": (archive_is_a_folder, counted,
                            lambda g: "Error:%sファイルが作成できません\n" % g.archive_path, 2,
                            False),
    "original-in-the-folder": (original_in_the_folder, counted,
                               lambda g: IS_ORIGINAL % g.archive_path, 2, False),
    "original-hard-linked": (original_linked_into_the_folder, counted,
                             lambda g: IS_ORIGINAL % g.archive_path, 2, True),
    "original-symlinked": (original_symlinked_into_the_folder, counted,
                           lambda g: IS_ORIGINAL % g.archive_path, 2, True),
}


def stage_stdout(stage, game, original, default):
    if stage is opening:
        return opening(original, default)
    if stage is listed:
        return listed(original, game.bitmaps, game, default)
    return counted(SMALL_COUNT, original, game.bitmaps, game, default)


@pytest.mark.parametrize("game", list(GAMES))
@pytest.mark.parametrize("case", list(FAILURES))
def test_failure_before_the_archive_is_written(launcher, tmp_path, case, game):
    damage, stage, message, status, native_only = FAILURES[case]
    if native_only and launcher.name != "native":
        pytest.skip("POSIX file system case")
    game = GAMES[game]
    make_game(tmp_path, small_cells(), old_archive=b"old archive", game=game)
    damage(tmp_path, game)
    before = files_under(tmp_path)
    original = game.archive_path if case == "original-in-the-folder" else game.original_path
    answer = original.encode() if case == "original-in-the-folder" else original_answer(game)
    default = question_default(tmp_path)

    result = run(launcher, tmp_path, answer + b"\n\n")

    assert result.stdout == console(launcher, stage_stdout(stage, game, original, default))
    assert result.stderr == console(launcher, message(game), CLOSING_PROMPT)
    assert result.returncode == status
    # A run that came to the folder's question holds the folder.
    held = before if stage is opening else with_lock(before, tmp_path, game.bitmaps)
    assert files_under(tmp_path) == held


def test_original_at_the_archives_temporary_name_is_not_replaced(launcher, tmp_path):
    """The new archive is first written under its name + ".partial", in place of whatever
    has that name: an original whose only name that is (its palette beside it takes the
    same extension) would be gone. The message names it."""
    game = SAN6
    make_game(tmp_path, small_cells(), old_archive=b"old archive", game=game)
    original = "%s\\%s.partial" % (game.bitmaps, game.archive)
    shutil.move(original_of(tmp_path, game), tmp_path / game.bitmaps / (game.archive + ".partial"))
    shutil.move(tmp_path / game.folder / game.palette, tmp_path / game.bitmaps / "palette.partial")
    before = files_under(tmp_path)

    result = run(launcher, tmp_path, original.encode() + b"\n\n")

    assert result.stdout == console(launcher, counted(SMALL_COUNT, original, game.bitmaps, game))
    assert result.stderr == console(launcher, IS_ORIGINAL % original, CLOSING_PROMPT)
    assert result.returncode == 2
    assert files_under(tmp_path) == with_lock(before, tmp_path, game.bitmaps)


def symlink_to(target):
    return lambda path: path.symlink_to(os.path.relpath(target, path.parent))


def hard_link_to(target):
    return lambda path: os.link(target, path)


# What a run that ended may have left at a temporary name: links to the original (the
# game's archive), to the final files, outside, or to nothing.
LEFTOVER_LINKS = {
    "symlink-to-the-original": lambda root, final: symlink_to(original_of(root, SAN6)),
    "hard-link-to-the-original": lambda root, final: hard_link_to(original_of(root, SAN6)),
    "symlink-to-the-final-file": lambda root, final: symlink_to(final),
    "hard-link-to-the-final-file": lambda root, final: hard_link_to(final),
    "symlink-outside": lambda root, final: symlink_to(root / "users-file"),
    "hard-link-outside": lambda root, final: hard_link_to(root / "users-file"),
    "dangling-symlink": lambda root, final: symlink_to(root / "missing" / "file"),
}


@pytest.mark.parametrize("name", ["kaodata.s6", "kao_changes.html"])
@pytest.mark.parametrize("leftover", sorted(LEFTOVER_LINKS))
def test_leftover_link_at_a_temporary_name_is_removed(launcher, tmp_path, leftover, name):
    """The link is removed as a leftover, never followed: what it leads to stays as it was,
    and the run completes. Under Wine a POSIX symbolic link cannot be removed without what
    it leads to, or not be seen at all when it leads nowhere: the Windows program leaves
    it and names it for the player to delete, with everything as it was."""
    cells = small_cells()
    make_game(tmp_path, cells, old_archive=b"old archive")
    final = tmp_path / FOLDER / name
    if name == "kao_changes.html":
        final.write_bytes(b"an earlier page")
    (tmp_path / "users-file").write_bytes(b"a file of the user's")
    LEFTOVER_LINKS[leftover](tmp_path, final)(tmp_path / FOLDER / (name + ".partial"))
    before = files_under(tmp_path)
    outside = {key: data for key, data in before.items() if not key.startswith(FOLDER)}

    result = run(launcher, tmp_path)

    # Wine also shows a hard link to the original, which the run has open, by the
    # original's name: it is refused too. A symbolic link to the original at the
    # archive's temporary name is the original's only name as far as Wine shows.
    if launcher.name == "wine" and (leftover.startswith(("symlink", "dangling"))
                                    or leftover == "hard-link-to-the-original"):
        message = "Error:一時ファイル %s\\%s.partial を削除できません\n" % (FOLDER, name)
        if (leftover, name) == ("symlink-to-the-original", "kaodata.s6"):
            message = IS_ORIGINAL % ("%s\\%s.partial" % (FOLDER, name))
        assert result.stderr == console(launcher, message, CLOSING_PROMPT)
        assert result.returncode == 2
        assert files_under(tmp_path) == with_lock(before, tmp_path)
        return
    assert result.returncode == 0
    assert result.stdout == console(launcher, packed_stdout(SMALL_COUNT))
    after = files_under(tmp_path)
    assert archive_of(tmp_path, SAN6) == archive_bytes(cells)
    assert after[FOLDER + "/kao_changes.html"].startswith(b"<!DOCTYPE")
    assert sorted(os.listdir(tmp_path / FOLDER)) == sorted(
        ["kao%03d.bmp" % n for n in range(SMALL_COUNT)] + ["kaodata.s6", "kao_changes.html",
                                                           LOCK_NAME])
    # What the link led to outside the folder (the original, the user's file) is as it was.
    assert {key: data for key, data in after.items() if not key.startswith(FOLDER)} == outside


# --- an original cut short ---------------------------------------------------------------

CELLS_START = 4 + 16 * SMALL_COUNT

# Where the original ends (its size), and the face that both the splitter and mugpack24
# name: the first whose cell it does not hold whole, face 0 when it ends in its index.
CUTS = {
    "inside-face-0": (CELLS_START + 1, 0),
    "inside-face-1": (CELLS_START + FACE_CELL_SIZE + 5000, 1),
    "at-the-end-of-face-1": (CELLS_START + 2 * FACE_CELL_SIZE, 2),
    "one-byte-short": (CELLS_START + 3 * FACE_CELL_SIZE - 1, 2),
    "at-the-end-of-the-index": (CELLS_START, 0),
    "inside-the-index": (CELLS_START - 1, 0),
    "the-count-alone": (4, 0),
}

SPLITTERS = {SAN6: ("mugcut24", "KAO_S6_24BMP"), SAN7: ("mugcut", "KAO_BMP")}


def cut_original(root, game, size):
    original_of(root, game).write_bytes(original_of(root, game).read_bytes()[:size])


@pytest.mark.parametrize("game", list(GAMES))
@pytest.mark.parametrize("cut", list(CUTS))
def test_cut_original_names_the_face_the_splitter_names(launcher, tmp_path, cut, game):
    game = GAMES[game]
    size, face = CUTS[cut]
    make_game(tmp_path / "pack", small_cells(), old_archive=b"old archive", game=game)
    cut_original(tmp_path / "pack", game, size)
    before = files_under(tmp_path / "pack")
    default = question_default(tmp_path / "pack")

    result = run(launcher, tmp_path / "pack", original_answer(game) + b"\n\n")

    original = game.original_path
    assert result.stdout == console(launcher, counted(SMALL_COUNT, original, game.bitmaps,
                                                      game, default))
    assert result.stderr == console(launcher, LAST_FACE % (original, face), CLOSING_PROMPT)
    assert result.returncode == 1
    assert files_under(tmp_path / "pack") == with_lock(before, tmp_path / "pack", game.bitmaps)

    # The game's splitter, on the same original, stops at the same face.
    make_game(tmp_path / "split", small_cells(), bitmaps=False, game=game)
    cut_original(tmp_path / "split", game, size)
    splitter, output = SPLITTERS[game]
    split = launcher.run(splitter, original.encode() + b"\n\n", cwd=tmp_path / "split")
    assert split.stderr.startswith(console(
        launcher, "Error:顔No.%03dのビットマップデータを正しく読めません\n" % face))
    assert split.returncode == 1
    assert sorted(os.listdir(tmp_path / "split" / output)) == [
        "kao%03d.bmp" % n for n in range(face)] + [LOCK_NAME]


def test_original_fifo_with_data_fails_at_face_0(native, tmp_path):
    # A FIFO tells no size and cannot seek: the first cell cannot be read, as in mugcut24.
    # The test holds the FIFO open for reading and writing, so the archive waits in it.
    cells = small_cells()
    make_game(tmp_path, cells, old_archive=b"old archive")
    fifo = tmp_path / "SAN6" / "kaodata.s6"
    fifo.unlink()
    os.mkfifo(fifo)
    held = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
    try:
        assert os.write(held, archive_bytes(cells)) == len(archive_bytes(cells))
        before = files_under(tmp_path)

        result = run(native, tmp_path)
    finally:
        os.close(held)

    assert result.stdout == console(native, counted(SMALL_COUNT))
    assert result.stderr == console(native, LAST_FACE % (ORIGINAL, 0), CLOSING_PROMPT)
    assert result.returncode == 1
    assert files_under(tmp_path) == with_lock(before, tmp_path)


FAULT_BIN_DIR = NATIVE_BIN_DIR / "fault-injection"


@pytest.mark.skipif(not (FAULT_BIN_DIR / "mugpack24").exists(),
                    reason="the fault-injection build is missing")
@pytest.mark.parametrize("cut", [None, "inside-face-1"])
def test_original_without_a_size_is_read_face_by_face(tmp_path, cut):
    # The fault plan makes asking for the original's size fail: its cells are then read in
    # turn before anything is written, with the same outcome.
    cells = small_cells()
    make_game(tmp_path, cells, old_archive=b"old archive")
    if cut is not None:
        cut_original(tmp_path, SAN6, CUTS[cut][0])
    trace = tmp_path.parent / (tmp_path.name + "-trace.txt")
    faulty = Launcher("fault-injection", FAULT_BIN_DIR, "", [], b"\n")

    result = faulty.run("mugpack24", b"\n\n", cwd=tmp_path,
                        env={"MUG_IO_FAULTS": "size:1", "MUG_IO_TRACE": str(trace)})

    # Trace lines are "kind ordinal path", with " FAIL" on the failed one. Before the new
    # archive is created, the original is opened, its count read, its size asked for,
    # then the cells read in turn up to the first that it does not hold whole.
    lines = trace.read_bytes().decode("cp932").splitlines()
    trace.unlink()
    created = [n for n, line in enumerate(lines) if line.startswith("create ")]
    before_writing = [line.split(" ", 2) for line in lines[:created[0] if created else None]]
    on_original = [(kind, rest) for kind, _, rest in before_writing
                   if rest in (ORIGINAL, ORIGINAL + " FAIL")]
    assert on_original[:3] == [("open", ORIGINAL), ("read", ORIGINAL),
                               ("size", ORIGINAL + " FAIL")]
    checked = SMALL_COUNT if cut is None else CUTS[cut][1] + 1
    # When every cell is whole, each is read once more as its picture is matched, also
    # before anything is written.
    matched = SMALL_COUNT if cut is None else 0
    assert [kind for kind, _ in on_original[3:]].count("seek") == checked + matched
    if cut is None:
        assert result.stdout == console(faulty, packed_stdout(SMALL_COUNT))
        assert result.returncode == 0
        assert archive_of(tmp_path) == archive_bytes(cells)
        return
    assert result.stdout == console(faulty, counted(SMALL_COUNT))
    assert result.stderr == console(faulty, LAST_FACE % (ORIGINAL, 1), CLOSING_PROMPT)
    assert result.returncode == 1
    assert archive_of(tmp_path) == b"old archive"


def test_bitmap_that_cannot_be_opened(native, tmp_path):
    # A name holding a backslash is listed, but its path leads into a folder kao1 that
    # does not exist. It comes last in the listing.
    cells = small_cells()
    make_game(tmp_path, cells, old_archive=b"old archive")
    (tmp_path / FOLDER / "kao001.bmp").rename(tmp_path / FOLDER / "kao1\\.bmp")
    before = files_under(tmp_path)

    result = run(native, tmp_path)

    assert result.stdout == console(native, counted(3))
    assert result.stderr == console(
        native, "Error:BMPファイル %s\\kao1\\.bmp がありません\n" % FOLDER, CLOSING_PROMPT)
    assert result.returncode == 1
    assert files_under(tmp_path) == with_lock(before, tmp_path)


def first_failed_write(face_count, limit):
    """Where a file size limit stops the archive: (face, row) of the cell write whose
    buffer cannot be written out, "close", or None. The buffer of 64 KiB is written out
    when a write does not fit in it, and at the close."""
    written = held = 0
    writes = [(None, None, 4)] + [(None, None, 16)] * face_count + [
        (face, row, FACE_WIDTH) for face in range(face_count) for row in range(FACE_HEIGHT)]
    for face, row, length in writes:
        if held + length > STREAM_BUFFER_SIZE:
            if written + STREAM_BUFFER_SIZE > limit:
                assert face is not None
                return face, row
            written += STREAM_BUFFER_SIZE
            held = held + length - STREAM_BUFFER_SIZE
        else:
            held += length
    return "close" if written + held > limit else None


def limited_file_size(limit):
    """Sets the file size limit of the program. SIGXFSZ keeps its default action, which
    ends the process: the program itself must ignore it."""
    def limit_in_child():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return limit_in_child


TEN_FACES_SIZE = 4 + (16 + FACE_CELL_SIZE) * 10


@pytest.mark.parametrize("limit, piece", [
    # The count and the index fit in the first buffer, so a size limit stops a cell at
    # a flush, or the close.
    (0, "cell"),
    (STREAM_BUFFER_SIZE - 1, "cell"),
    (STREAM_BUFFER_SIZE, "close"),
    (TEN_FACES_SIZE - 1, "close"),
    (TEN_FACES_SIZE, None),
])
def test_archive_write_fails(native, tmp_path, limit, piece):
    cells = [cell_of(n) for n in range(10)]
    make_game(tmp_path, cells)
    failed = first_failed_write(10, limit)
    assert (failed if failed in (None, "close") else "cell") == piece

    result = subprocess.run(native.command("mugpack24"), input=b"\n\n", capture_output=True,
                            cwd=tmp_path, timeout=60, start_new_session=True,
                            preexec_fn=limited_file_size(limit), env=native.environment())

    archive = tmp_path / FOLDER / "kaodata.s6"
    if piece is None:
        assert result.stdout == console(native, packed_stdout(10))
        assert result.returncode == 0
        assert archive.read_bytes() == archive_bytes(cells)
        return
    if piece == "close":
        stdout = counted(10) + faces_done(10)
    else:
        face, row = failed
        stdout = counted(10) + faces_done(face) + progress(
            "%s\\kao%03d.bmp" % (FOLDER, face), row // 12, False)
    assert result.stdout == console(native, stdout)
    assert result.stderr == console(native, CELL_MESSAGE, CLOSING_PROMPT)
    assert result.returncode == 1
    assert not archive.exists()
