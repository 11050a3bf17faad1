"""mugpack24's report of what a run changes in the game: the console lines after the
count of off-palette pixels, and the page kao_changes.html beside the new archive, whose
pictures are decoded with Pillow and compared with the cells in the palette's colours,
and which a headless Chromium shows.

Run as a script, this file saves a screenshot of the page for two repainted faces of the
sample game folder to docs/changes_page.png:

    /usr/bin/python3 tests/programs/test_changes_report.py
"""

import base64
import dataclasses
import html.parser
import io
import os
import pathlib
import random
import re
import resource
import subprocess
import sys
import tempfile

import pytest
from PIL import Image

from conftest import FACE_CELL_SIZE, FACE_HEIGHT, FACE_WIDTH, NATIVE_BIN_DIR, REPO, \
    archive_bytes, cell_of, program_environment
from test_gallery import browser_reports, chromium, make_sample
from test_mugpack24 import CLOSING_PROMPT, COLOURS, NOT_A_FACE_NAME, NOT_BMP, OLDER, PALETTE, \
    SAN6, SAN7, ZOOMED, bitmap_bytes, cell_colours, cells_of, changed_line, console, counted, \
    expected_cell, faces_done, files_under, make_game, packed_stdout, with_lock

PAGE = "kao_changes.html"
RED = (255, 0, 0)
PAGE_MESSAGE = "Error:変更一覧HTML %s\\kao_changes.html を作成できません\n"


# --- the faces of a run ------------------------------------------------------------------


def swapped_colours(rgb):
    """The colours with red and blue swapped, as a careless colour conversion leaves
    them."""
    return b"".join(bytes((rgb[i + 2], rgb[i + 1], rgb[i])) for i in range(0, len(rgb), 3))


def repainted_block(rgb, seed):
    """The colours with a block painted over in one colour the palette lacks and one it
    has."""
    rgb = bytearray(rgb)
    for row in range(30 + seed, 50 + seed):
        for x in range(20, 60):
            at = 3 * (row * FACE_WIDTH + x)
            rgb[at:at + 3] = bytes((250, 10 * seed % 256, 30)) if x < 40 else bytes(COLOURS[77])
    return bytes(rgb)


@dataclasses.dataclass
class Faces:
    """A run's original cells and the colours of the bitmaps it packs."""
    cells: list
    colours: list    # RGB bytes, top row first, one for each face


def unchanged(count):
    cells = [cell_of(90 + n) for n in range(count)]
    return Faces(cells, [cell_colours(cell) for cell in cells])


def two_repainted():
    faces = unchanged(12)
    for n in (5, 10):
        faces.colours[n] = repainted_block(faces.colours[n], n)
    return faces


def every_face_recoloured():
    faces = unchanged(25)
    faces.colours = [swapped_colours(rgb) for rgb in faces.colours]
    return faces


def noisy_face():
    """One face of random indices, repainted with other random palette colours: the page's
    pictures hardly compress."""
    chance = random.Random(18)
    cell = chance.randbytes(FACE_CELL_SIZE)
    painted = bytes(chance.randrange(160) for _ in range(FACE_CELL_SIZE))
    return Faces([cell], [cell_colours(painted)])


# (faces, game, names of other images beside the bitmaps, the order they are named in)
RUNS = {
    "nothing-changed": (lambda: unchanged(3), SAN6, [], []),
    "two-faces-repainted": (two_repainted, SAN7, [], []),
    "every-face-recoloured": (every_face_recoloured, SAN6, [], []),
    "other-formats-beside-the-bitmaps": (
        lambda: unchanged(3), SAN7,
        ["KAO002.JPG", "kao000.Tiff", "kao0001.png", "kao1.jpeg", "kao2.GIF", "kao3.webp",
         "kao001.bmp.png", "kao.tif"],
        ["kao.tif", "kao000.Tiff", ("kao0001.png", "kao001.png"), ("kao001.bmp.png", "kao001.png"),
         "KAO002.JPG", "kao1.jpeg", "kao2.GIF", "kao3.webp"]),
}


def png_bytes(rgb, factor=1):
    image = Image.frombytes("RGB", (FACE_WIDTH, FACE_HEIGHT), rgb)
    if factor > 1:
        image = image.resize((FACE_WIDTH * factor, FACE_HEIGHT * factor),
                             Image.Resampling.NEAREST)
    out = io.BytesIO()
    image.save(out, "PNG")
    return out.getvalue()


def write_faces(root, faces, game, other_images=()):
    """The game folder with the original of the cells, the bitmaps of the colours (24-bit)
    in the bitmaps' folder, and the other images (bytes of a PNG) beside them."""
    make_game(root, faces.cells, game=game)
    folder = pathlib.Path(root) / game.bitmaps
    for n, rgb in enumerate(faces.colours):
        (folder / ("kao%03d.bmp" % n)).write_bytes(bitmap_bytes(rgb))
    for name in other_images:
        (folder / name).write_bytes(png_bytes(faces.colours[0]))


def add_new_parts(root, faces, game):
    """What the page lists besides the changed faces: face 10, repainted, saved again as
    kao010.png, newer than its kao010.bmp; face 3 saved as a twofold zoom; a JPEG. Returns
    the console lines of the pictures not used and of the zoom, and the names packed."""
    folder = pathlib.Path(root) / game.bitmaps
    (folder / "kao010.png").write_bytes(png_bytes(faces.colours[10]))
    os.utime(folder / "kao010.bmp", (1_000_000_000, 1_000_000_000))
    (folder / "kao003.bmp").unlink()
    (folder / "kao003.png").write_bytes(png_bytes(faces.colours[3], 2))
    (folder / "kao004.jpg").write_bytes(b"not read")
    notes = (NOT_BMP % (game.bitmaps, "kao004.jpg") + OLDER % (game.bitmaps, "kao010.bmp",
                                                                "kao010.png")
             + ZOOMED % (game.bitmaps, "kao003.png", 192, 240, 2))
    names = ["kao%03d.bmp" % n for n in range(len(faces.cells))]
    names[3], names[10] = "kao003.png", "kao010.png"
    return notes, names


def expected_faces(faces):
    """Each face's packed cell and its number of pixels that took the nearest colour."""
    return [expected_cell(rgb, cell) for rgb, cell in zip(faces.colours, faces.cells)]


def answers(game):
    return game.original_path.encode() + b"\n\n"


# --- the page -----------------------------------------------------------------------------

VOID_ELEMENTS = {"meta", "img", "br", "wbr"}


class Structure(html.parser.HTMLParser):
    """Checks that every element the page opens is closed in order."""

    def __init__(self):
        super().__init__()
        self.open = []
        self.problems = []
        self.declaration = None

    def handle_decl(self, decl):
        self.declaration = decl

    def handle_starttag(self, tag, attrs):
        if tag not in VOID_ELEMENTS:
            self.open.append(tag)

    def handle_endtag(self, tag):
        if not self.open or self.open.pop() != tag:
            self.problems.append(tag)


def check_structure(text):
    parser = Structure()
    parser.feed(text)
    parser.close()
    assert parser.declaration == "DOCTYPE html"
    assert parser.problems == [] and parser.open == []


@dataclasses.dataclass
class PageRow:
    number: int
    caption: str
    pictures: list   # before, saved, after, marks: (mode, size, RGB bytes top row first)
    changed: int
    nearest: int


ROW = re.compile(r'<tr><td>顔No\.(\d{3,})(?:<br>([^<]*))?</td>'
                 r'<td><img src="data:image/png;base64,([A-Za-z0-9+/=]+)" width="96" '
                 r'height="120" alt="顔No\.\1 元の顔グラ"></td>'
                 r'<td><img src="data:image/png;base64,([A-Za-z0-9+/=]+)" width="96" '
                 r'height="120" alt="顔No\.\1 保存された画像"></td>'
                 r'<td><img src="data:image/png;base64,([A-Za-z0-9+/=]+)" width="96" '
                 r'height="120" alt="顔No\.\1 新しい顔グラ"></td>'
                 r'<td><img src="data:image/png;base64,([A-Za-z0-9+/=]+)" width="96" '
                 r'height="120" alt="顔No\.\1 変わったドット"></td>'
                 r'<td>(\d+)</td><td>(\d+)</td></tr>\n')


def decoded(data):
    with Image.open(io.BytesIO(base64.b64decode(data, validate=True))) as image:
        assert image.format == "PNG"
        return image.mode, image.size, image.convert("RGB").tobytes()


def read_page(path):
    """The page's text, checked for structure, and its rows."""
    data = pathlib.Path(path).read_bytes()
    text = data.decode("utf-8")
    check_structure(text)
    assert text.startswith('<!DOCTYPE html>\n<html lang="ja">\n<head>\n<meta charset="utf-8">\n')
    rows = []
    for found in ROW.finditer(text):
        rows.append(PageRow(int(found.group(1)), found.group(2),
                            [decoded(found.group(k)) for k in (3, 4, 5, 6)],
                            int(found.group(7)), int(found.group(8))))
    assert text.count("<tr>") == len(rows) + (1 if rows else 0)
    return text, rows


def mugcut_captions(root, game):
    """The captions of mugcut's index page for the game's archive, by face number."""
    if game is not SAN7:
        return None
    result = subprocess.run([str(NATIVE_BIN_DIR / "mugcut")], input=b"SAN7\\kaodata.s7\nINDEX\n", capture_output=True, cwd=root,
                            timeout=60, start_new_session=True,
                            env=program_environment())
    assert result.returncode == 0, result.stderr
    page = (pathlib.Path(root) / "INDEX" / "kao_bmp.html").read_bytes().decode("cp932")
    return dict((int(n), caption) for n, caption in
                re.findall(r"<br>顔No\.(\d+)<br>([^<]*)</td>", page))


COUNTS_NOTE = ("パレットにない色のドット数が変わったドット数より多いことがあります。パレットにない"
               "色のドットも、最も近いパレットの色が元の色番号と同じならそのドットは変わらない"
               "からです。")
NEW_PARTS_ITEMS = [
    "kao004.jpg: BMPでもPNGでもないので使われません。PNGかBMPで保存してください。",
    "kao010.bmp: 同じ顔グラのkao010.pngより古いので使われません。",
    "顔No.003 kao003.png: 192×240 → 96×120 (2倍に拡大された顔グラとして、2×2ドットごとに"
    "いちばん多い色を取って縮小)",
]
NEW_PARTS_HEADINGS = ["使われなかった画像", "ほかの大きさの画像から作った顔グラ"]


def page_lists(text):
    """The headings of the page's lists and their items."""
    return re.findall(r"<h2>([^<]*)</h2>", text), re.findall(r"<li>([^<]*)</li>", text)


def check_page(root, game, faces, packed):
    text, rows = read_page(pathlib.Path(root) / game.bitmaps / PAGE)
    changed = [n for n, (cell, _) in enumerate(packed) if cell != faces.cells[n]]
    assert ("%s の変更された顔グラ: %d" % (game.archive, len(changed))) in text
    assert [row.number for row in rows] == changed
    if not changed:
        assert "どの顔グラも元の顔グラファイルと同じです" in text
    else:
        assert COUNTS_NOTE in text
    captions = mugcut_captions(root, game)
    for row in rows:
        before, (cell, nearest) = faces.cells[row.number], packed[row.number]
        assert row.caption == (captions[row.number] if captions else None)
        differ = [before[i] != cell[i] for i in range(FACE_CELL_SIZE)]
        assert (row.changed, row.nearest) == (sum(differ), nearest)
        # The picture as saved is in its own colours; the others in the palette's.
        assert [(mode, size) for mode, size, _ in row.pictures] == [
            (mode, (FACE_WIDTH, FACE_HEIGHT)) for mode in ("P", "RGB", "P", "P")]
        assert row.pictures[0][2] == cell_colours(before)
        assert row.pictures[1][2] == faces.colours[row.number]
        assert row.pictures[2][2] == cell_colours(cell)
        marks = row.pictures[3][2]
        for i in range(FACE_CELL_SIZE):
            shown = tuple(marks[3 * i:3 * i + 3])
            if differ[i]:
                assert shown == RED, i
            else:
                assert shown[0] == shown[1] == shown[2] >= 128, i
    return rows


# --- the runs -----------------------------------------------------------------------------


@pytest.mark.parametrize("case", list(RUNS))
def test_changes_report(launcher, tmp_path, case):
    make, game, other_images, named = RUNS[case]
    faces = make()
    write_faces(tmp_path, faces, game, other_images)
    packed = expected_faces(faces)
    changed = [n for n, (cell, _) in enumerate(packed) if cell != faces.cells[n]]

    result = launcher.run("mugpack24", answers(game), cwd=tmp_path)

    nearest = sum(count for _, count in packed)
    # In listing order: files of other formats, and names that begin like a face's
    # (with the name to give them).
    notes = "".join(NOT_A_FACE_NAME % ((game.bitmaps,) + name) if isinstance(name, tuple)
                    else NOT_BMP % (game.bitmaps, name) for name in named)
    assert result.stdout == console(launcher, packed_stdout(
        len(faces.cells), nearest, game.original_path, game.bitmaps, game, changed,
        default=game.original_path, notes=notes))
    assert result.stderr == console(launcher, CLOSING_PROMPT)
    assert result.returncode == 0
    assert cells_of((tmp_path / game.bitmaps / game.archive).read_bytes()) == [
        cell for cell, _ in packed]
    check_page(tmp_path, game, faces, packed)
    assert not [name for name in files_under(tmp_path) if name.endswith(".partial")]


def test_pictures_not_used_and_faces_made_from_another_size_are_listed(launcher, tmp_path):
    faces = two_repainted()
    write_faces(tmp_path, faces, SAN6)
    notes, names = add_new_parts(tmp_path, faces, SAN6)
    packed = expected_faces(faces)

    result = launcher.run("mugpack24", b"\n\n", cwd=tmp_path)

    assert result.stdout == console(launcher, packed_stdout(
        len(faces.cells), sum(count for _, count in packed), changed=[5, 10], notes=notes,
        names=names))
    assert result.returncode == 0
    assert cells_of((tmp_path / SAN6.bitmaps / SAN6.archive).read_bytes()) == [
        cell for cell, _ in packed]
    check_page(tmp_path, SAN6, faces, packed)
    text = (tmp_path / SAN6.bitmaps / PAGE).read_text(encoding="utf-8")
    assert page_lists(text) == (NEW_PARTS_HEADINGS, NEW_PARTS_ITEMS)


def test_page_of_no_change_lists_the_pictures_not_used(launcher, tmp_path):
    faces = unchanged(12)
    write_faces(tmp_path, faces, SAN6)
    add_new_parts(tmp_path, faces, SAN6)

    result = launcher.run("mugpack24", b"\n\n", cwd=tmp_path)

    assert result.returncode == 0
    text, rows = read_page(tmp_path / SAN6.bitmaps / PAGE)
    assert rows == [] and COUNTS_NOTE not in text
    assert "BMP・PNG以外の形式(JPEGなど)で保存していないか確かめてください" in text
    assert page_lists(text) == (NEW_PARTS_HEADINGS, NEW_PARTS_ITEMS)


def test_every_face_recoloured_is_named_twenty_and_the_rest_counted():
    assert changed_line(range(25)) == (
        "変更された顔グラ = 25 (%s, ほか5個)\n" % ", ".join("No.%03d" % n for n in range(20)))
    assert every_face_recoloured().colours[3] != unchanged(25).colours[3]


def test_all_678_faces_recoloured_make_a_page_of_bounded_size(native, tmp_path):
    """An editor that recoloured every face of 三国志7's archive: every face is on the page,
    which stays small enough to open."""
    cells = [cell_of(n) for n in range(678)]
    make_game(tmp_path, cells, game=SAN7)
    for n, cell in enumerate(cells):
        (tmp_path / "KAO_BMP" / ("kao%03d.bmp" % n)).write_bytes(
            bitmap_bytes(swapped_colours(cell_colours(cell))))

    # 2034 pictures to encode: a sanitized build under load needs more than a minute.
    result = native.run("mugpack24", answers(SAN7), cwd=tmp_path, timeout=600)

    assert result.returncode == 0, result.stderr
    assert changed_line(range(678)).encode("cp932") in result.stdout
    page = tmp_path / "KAO_BMP" / PAGE
    _, rows = read_page(page)
    assert [row.number for row in rows] == list(range(678))
    size = page.stat().st_size
    print("page of 678 changed faces: %d bytes" % size)
    assert size < 12 * 1024 * 1024


# --- a page that cannot be made --------------------------------------------------------


def page_read_only(folder, launcher):
    """The tests run as root, for whom permissions do not count: the immutable attribute
    makes the page read-only for root too. Under Wine, a file without write permission
    has the read-only attribute."""
    (folder / PAGE).write_bytes(b"earlier page")
    if launcher.name != "native":
        (folder / PAGE).chmod(0o444)
        return
    made = subprocess.run(["chattr", "+i", str(folder / PAGE)], capture_output=True)
    if made.returncode != 0:
        pytest.skip("no immutable attribute here: %s" % made.stderr.decode().strip())


def page_is_a_folder(folder, launcher):
    (folder / PAGE).mkdir()
    (folder / PAGE / "inside").write_bytes(b"kept")


PAGE_REFUSED = {"read-only-page": page_read_only, "page-is-a-folder": page_is_a_folder}


@pytest.mark.parametrize("case", list(PAGE_REFUSED))
def test_page_that_cannot_be_replaced_ends_the_run_before_writing(launcher, tmp_path, case):
    faces = two_repainted()
    write_faces(tmp_path, faces, SAN6)
    folder = tmp_path / SAN6.bitmaps
    (folder / SAN6.archive).write_bytes(b"earlier archive")
    try:
        PAGE_REFUSED[case](folder, launcher)
        before = files_under(tmp_path)

        result = launcher.run("mugpack24", b"\n\n", cwd=tmp_path)

        after = files_under(tmp_path)
    finally:
        subprocess.run(["chattr", "-i", str(folder / PAGE)], capture_output=True)

    assert result.stdout == console(launcher, counted(len(faces.cells)))
    assert result.stderr == console(launcher, PAGE_MESSAGE % SAN6.bitmaps, CLOSING_PROMPT)
    assert result.returncode == 2
    assert after == with_lock(before, tmp_path, SAN6.bitmaps)


def test_page_cut_short_by_a_full_disk_keeps_the_earlier_archive_and_page(native, tmp_path):
    # A file size limit makes the page's writes fail as on a full disk: the archive of
    # one face fits, the page of its noisy pictures does not.
    faces = noisy_face()
    write_faces(tmp_path, faces, SAN6)
    folder = tmp_path / SAN6.bitmaps
    (folder / SAN6.archive).write_bytes(b"earlier archive")
    (folder / PAGE).write_bytes(b"earlier page")
    before = files_under(tmp_path)
    limit = 20000
    assert len(archive_bytes(faces.cells)) < limit

    def limited():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    result = subprocess.run(native.command("mugpack24"), input=b"\n\n", capture_output=True,
                            cwd=tmp_path, timeout=60, start_new_session=True,
                            preexec_fn=limited, env=native.environment())

    assert result.stdout == console(native, counted(1) + faces_done(1))
    assert result.stderr == console(native, PAGE_MESSAGE % SAN6.bitmaps, CLOSING_PROMPT)
    assert result.returncode == 2
    assert files_under(tmp_path) == with_lock(before, tmp_path, SAN6.bitmaps)

    # Without the limit the same run writes the page, larger than the limit.
    complete = native.run("mugpack24", b"\n\n", cwd=tmp_path)
    assert complete.returncode == 0
    assert (folder / PAGE).stat().st_size > limit


# --- the page in a browser ---------------------------------------------------------------


def test_page_shows_every_image_in_a_browser(native, tmp_path):
    faces = two_repainted()
    game = tmp_path / "game"
    write_faces(game, faces, SAN7)
    add_new_parts(game, faces, SAN7)
    packed = expected_faces(faces)
    result = native.run("mugpack24", answers(SAN7), cwd=game)
    assert result.returncode == 0, result.stderr
    page = game / SAN7.bitmaps / PAGE
    rows = check_page(game, SAN7, faces, packed)
    checker = tmp_path / "checker"
    checker.mkdir()

    report = browser_reports({"changes": page}, checker)["changes"]

    assert report["charset"] == "UTF-8"
    assert report["title"] == "kaodata.s7 の変更された顔グラ (2)"
    assert len(report["images"]) == 4 * len(rows) == 8
    points = [(0, 0), (95, 0), (0, 119), (95, 119), (47, 60), (30, 40)]
    for k, image in enumerate(report["images"]):
        assert (image["complete"], image["width"], image["height"]) == (True, 96, 120), k
        shown = rows[k // 4].pictures[k % 4][2]
        expected = [list(shown[3 * (y * FACE_WIDTH + x):3 * (y * FACE_WIDTH + x) + 3]) + [255]
                    for x, y in points[:5]]
        assert image["pixels"] == expected, k
    assert report["cells"][0].startswith("顔No.005\n")
    assert report["headings"] == NEW_PARTS_HEADINGS
    assert report["items"] == NEW_PARTS_ITEMS


# --- the screenshot -------------------------------------------------------------------------


def repainted_sample(game):
    """The sample game folder, split with mugcut, faces 5 and 10 repainted (Pillow),
    packed with mugpack24 into KAO_BMP: the page's path."""
    make_sample(game)
    environment = program_environment()
    for program, typed in (("mugcut", b"\n\n"), ("mugpack24", b"SAN7\\kaodata.s7\n\n")):
        if program == "mugpack24":
            for n in (5, 10):
                path = game / "KAO_BMP" / ("kao%03d.bmp" % n)
                rgb = Image.open(path).convert("RGB").tobytes()
                Image.frombytes("RGB", (FACE_WIDTH, FACE_HEIGHT),
                                repainted_block(rgb, n)).save(path)
        result = subprocess.run([str(NATIVE_BIN_DIR / program)], input=typed,
                                capture_output=True, cwd=game, timeout=60,
                                start_new_session=True, env=environment)
        assert result.returncode == 0, result.stderr
    return game / "KAO_BMP" / PAGE


def save_changes_screenshot():
    """The sample game folder, split with mugcut, faces 5 and 10 repainted in an editor
    (Pillow), packed with mugpack24: the screenshot of its page as docs/changes_page.png."""
    with tempfile.TemporaryDirectory() as folder:
        page = repainted_sample(pathlib.Path(folder))
        png = REPO / "docs" / "changes_page.png"
        result = chromium(["--screenshot=" + str(png), "--window-size=1280,760",
                           "--virtual-time-budget=10000",
                           page.resolve().as_uri()])
        assert png.exists(), result.stderr.decode(errors="replace")
    print(png)


if __name__ == "__main__":
    sys.exit(save_changes_screenshot())
