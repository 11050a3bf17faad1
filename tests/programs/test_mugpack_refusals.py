"""mugpack packs only bitmaps whose bytes are the face in the game's colours, and both
packers name every file whose name begins like a face's but is none.

The faces come from a real cut: mugcut splits an archive of 678 faces once per module, and
each test repaints copies of its bitmaps with real writers (Pillow, ImageMagick,
GraphicsMagick) or by hand. A bitmap that mugpack would turn into noise (24 or 32 bits,
RLE8, another size, rows stored top-down, a colour table that is not the palette the cut
wrote beside the faces, a PNG under a bitmap's name) and a face repainted into a PNG after
its bitmap are each named, all in one run, with a line that points to mugpack24; nothing
is written and an archive from before stays. Bitmaps that keep the game's palette pack as
they always did."""

import os
import pathlib
import shutil
import struct
import subprocess

import pytest
from PIL import Image

from conftest import FACE_CELL_SIZE, FACE_HEIGHT, FACE_WIDTH, LOCK_NAME, NATIVE_BIN_DIR, \
    archive_bytes, cell_of, palette_file_bytes, program_environment, rows_bottom_first
from test_mugpack import CLOSING_PROMPT, NO_BITMAPS, PK_COUNT, console, edition_line, \
    opening, packed_stdout, pk_names, stopped_stdout, tree, tree_after_run
import test_mugpack24 as pack24

IMAGEMAGICK = shutil.which("convert") or "convert"
GRAPHICSMAGICK = shutil.which("gm") or "gm"

FORM = "\nError:BMPファイル KAO_BMP\\%s %sのBMPです(96×120・8bit・無圧縮のBMPのみ)\n"
PALETTE = ("\nError:BMPファイル KAO_BMP\\%s BMPパレットの色番号%dの色が KAO_BMP\\san7_kao_palette.act"
           " と違います(パレットの並びが変わっています)\n")
PNG_INSIDE = "\nError:BMPファイル KAO_BMP\\%s 中身がPNGの画像です\n"
REPAINT = "\nError:PNGファイル KAO_BMP\\%s %sを描き直した画像ですが、mugpackはPNGを読めません\n"
OTHER_PACKER = "\nこれらの画像はmugpack24なら色から顔グラに戻して結合できます\n"
MORE_PROBLEMS = "\nほかに%d個の画像にも問題があります(最初の20個を示しました)\n"
NOT_A_FACE_NAME = "KAO_BMP\\%s は顔グラの名前ではないので使われません(使うなら名前を%sに)\n"
NO_FACE_NAME_FITS = ("KAO_BMP\\%s は顔グラの名前ではないので使われません"
                     "(顔グラの名前はkao000～kao999)\n")
OLDER = "KAO_BMP\\%s は同じ顔グラの%sより古いので使われません\n"
MORE_UNUSED = "ほかに%d個の使われない画像があります(最初の20個を示しました)\n"


@pytest.fixture(scope="module")
def cut(tmp_path_factory):
    """KAO_BMP as mugcut writes it for an archive of 678 faces: the bitmaps, the page and
    the palette files. Returns the folder and the faces' cells."""
    root = tmp_path_factory.mktemp("cut")
    cells = [cell_of(n) for n in range(PK_COUNT)]
    (root / "SAN7").mkdir()
    (root / "SAN7" / "kaodata.s7").write_bytes(archive_bytes(cells))
    (root / "SAN7" / "p_kao.s7").write_bytes(palette_file_bytes(11))
    result = subprocess.run([str(NATIVE_BIN_DIR / "mugcut")], input=b"\n\n", cwd=root,
                            capture_output=True, timeout=120, start_new_session=True,
                            env=program_environment())
    assert result.returncode == 0, result.stderr
    (root / "KAO_BMP" / LOCK_NAME).unlink()
    assert (root / "KAO_BMP" / "san7_kao_palette.act").stat().st_size == 768
    yield root / "KAO_BMP", cells
    shutil.rmtree(root, ignore_errors=True)


@pytest.fixture(autouse=True)
def drop_folders_after_test(tmp_path):
    yield
    shutil.rmtree(tmp_path, ignore_errors=True)


def copy_of_cut(cut, tmp_path):
    folder = tmp_path / "KAO_BMP"
    shutil.copytree(cut[0], folder)
    return folder, list(cut[1])


def run(launcher, cwd):
    return launcher.run("mugpack", b"\n", cwd=cwd)


def set_older(path, seconds=100):
    """Sets the file's modification time seconds into the past."""
    status = path.stat()
    os.utime(path, ns=(status.st_atime_ns, status.st_mtime_ns - seconds * 1_000_000_000))


# --- writers that turn a face bitmap into one mugpack must refuse ----------------------
# Each rewrites the bitmap at the path and returns the message that names it.


def pillow_24_bits(path):
    Image.open(path).convert("RGB").save(path, "BMP")
    return FORM % (path.name, "24bit")


def pillow_32_bits(path):
    Image.open(path).convert("RGBA").save(path, "BMP")
    return FORM % (path.name, "32bit")


def graphicsmagick_default(path):
    # GraphicsMagick writes an 8-bit picture run-length encoded.
    subprocess.run([GRAPHICSMAGICK, "convert", str(path), str(path)], check=True, timeout=60)
    return FORM % (path.name, "RLE8")


def imagemagick_stroke(path):
    # A stroke makes ImageMagick write the colours themselves, in 32 bits with bit masks.
    subprocess.run([IMAGEMAGICK, str(path), "-fill", "#102030", "-draw", "line 5,5 40,60",
                    str(path)], check=True, timeout=60)
    return FORM % (path.name, "32bit・ビットフィールド")


def pillow_zoom(path):
    image = Image.open(path)
    image.resize((2 * FACE_WIDTH, 2 * FACE_HEIGHT), Image.NEAREST).save(path, "BMP")
    return FORM % (path.name, "192×240")


def pillow_zoom_24_bits(path):
    image = Image.open(path).convert("RGB")
    image.resize((2 * FACE_WIDTH, 2 * FACE_HEIGHT), Image.NEAREST).save(path, "BMP")
    return FORM % (path.name, "192×240・24bit")


def rows_top_down(path):
    data = path.read_bytes()
    rows = [data[1078 + r * FACE_WIDTH:1078 + (r + 1) * FACE_WIDTH] for r in range(FACE_HEIGHT)]
    head = data[:22] + struct.pack("<i", -FACE_HEIGHT) + data[26:1078]
    path.write_bytes(head + b"".join(reversed(rows)))
    return FORM % (path.name, "上から下への並び")


def palette_reversed(path):
    # What an editor that sorts or compacts the palette writes: the same picture with
    # other indices.
    Image.open(path).remap_palette(list(range(255, -1, -1))).save(path, "BMP")
    return PALETTE % (path.name, 0)


def one_colour_moved(path):
    data = bytearray(path.read_bytes())
    data[54 + 4 * 200:54 + 4 * 200 + 3] = bytes((1, 2, 3))
    path.write_bytes(bytes(data))
    return PALETTE % (path.name, 200)


def png_under_bitmap_name(path):
    Image.open(path).save(path, "PNG")
    return PNG_INSIDE % path.name


def newer_png(path):
    Image.open(path).convert("RGB").save(path.with_suffix(".png"), "PNG")
    set_older(path)
    return REPAINT % (path.with_suffix(".png").name, path.name)


REFUSING_WRITERS = [pillow_24_bits, pillow_32_bits, graphicsmagick_default, imagemagick_stroke,
                    pillow_zoom, pillow_zoom_24_bits, rows_top_down, palette_reversed,
                    one_colour_moved, png_under_bitmap_name, newer_png]


def refused_stdout(launcher):
    return opening(launcher, "KAO_BMP") + console(launcher, edition_line(PK_COUNT))


def test_every_refused_bitmap_is_named_in_one_run(launcher, cut, tmp_path):
    folder, _ = copy_of_cut(cut, tmp_path)
    messages = ""
    for n, write in enumerate(REFUSING_WRITERS):
        messages += write(folder / ("kao%03d.bmp" % (5 + 50 * n)))
    (folder / "kaodata.s7").write_bytes(b"old archive")
    before = tree(tmp_path)

    result = run(launcher, tmp_path)

    assert result.stdout == refused_stdout(launcher)
    assert result.stderr == console(launcher, messages + OTHER_PACKER + CLOSING_PROMPT)
    assert result.returncode == 1
    # Nothing written: the archive from before is there as it was.
    assert tree_after_run(tmp_path) == before


def test_the_first_twenty_then_how_many_more(launcher, cut, tmp_path):
    folder, _ = copy_of_cut(cut, tmp_path)
    messages = [pillow_24_bits(folder / ("kao%03d.bmp" % n)) for n in range(600, 625)]
    before = tree(tmp_path)

    result = run(launcher, tmp_path)

    assert result.stdout == refused_stdout(launcher)
    assert result.stderr == console(launcher, "".join(messages[:20]) + MORE_PROBLEMS % 5
                                    + OTHER_PACKER + CLOSING_PROMPT)
    assert result.returncode == 1
    assert tree_after_run(tmp_path) == before


# --- bitmaps that keep the game's palette still pack --------------------------------------
# Each rewrites the bitmap at the path and returns the cell it holds now.


def pillow_stroke(path):
    image = Image.open(path)
    image.load()
    image = image.copy()
    for x in range(10, 60):
        image.putpixel((x, 30), 77)
    image.save(path, "BMP")
    cell = bytearray(image.tobytes())
    return bytes(cell)


def imagemagick_bmp3(path):
    # ImageMagick keeps the colour table but writes 0 into each entry's fourth byte.
    subprocess.run([IMAGEMAGICK, str(path), "-compress", "None", "BMP3:" + str(path)],
                   check=True, timeout=60)
    return Image.open(path).tobytes()


def imagemagick_version_5_header(path):
    subprocess.run([IMAGEMAGICK, str(path), "-compress", "None", str(path)], check=True,
                   timeout=60)
    assert struct.unpack("<I", path.read_bytes()[14:18])[0] == 124
    return Image.open(path).tobytes()


def older_png_beside(path):
    png = path.with_suffix(".png")
    Image.open(path).convert("RGB").save(png, "PNG")
    set_older(png)
    return Image.open(path).tobytes()


@pytest.mark.parametrize("write", [pillow_stroke, imagemagick_bmp3,
                                   imagemagick_version_5_header, older_png_beside])
def test_bitmaps_with_the_game_palette_pack(launcher, cut, tmp_path, write):
    folder, cells = copy_of_cut(cut, tmp_path)
    cells[7] = write(folder / "kao007.bmp")

    result = run(launcher, tmp_path)

    stdout = packed_stdout(launcher, "KAO_BMP", pk_names())
    if write is older_png_beside:
        stdout = stdout.replace(console(launcher, "\n完了.\n"),
                                console(launcher, "\n" + OLDER % ("kao007.png", "kao007.bmp")
                                        + "完了.\n"))
    assert result.stdout == stdout
    assert result.stderr == console(launcher, CLOSING_PROMPT)
    assert result.returncode == 0
    assert (folder / "kaodata.s7").read_bytes() == archive_bytes(cells)


def test_without_the_palette_file_only_the_form_counts(launcher, cut, tmp_path):
    # With no colour table of the cut to compare with, a bitmap's own table is not
    # judged; its form still is.
    folder, cells = copy_of_cut(cut, tmp_path)
    (folder / "san7_kao_palette.act").unlink()
    palette_reversed(folder / "kao003.bmp")
    cells[3] = Image.open(folder / "kao003.bmp").tobytes()

    result = run(launcher, tmp_path)

    assert result.returncode == 0, result.stderr
    assert (folder / "kaodata.s7").read_bytes() == archive_bytes(cells)

    message = pillow_24_bits(folder / "kao004.bmp")
    result = run(launcher, tmp_path)

    assert result.stderr == console(launcher, message + OTHER_PACKER + CLOSING_PROMPT)
    assert result.returncode == 1


def test_colour_table_with_fewer_entries_of_the_palette_packs(launcher, cut, tmp_path):
    # A table of the first 200 colours, each the game's, with the pixels moved up to it.
    folder, cells = copy_of_cut(cut, tmp_path)
    data = (folder / "kao009.bmp").read_bytes()
    shorter = (b"BM" + struct.pack("<IHHI", len(data) - 224, 0, 0, 1078 - 224) + data[14:46]
               + struct.pack("<I", 200) + data[50:54 + 4 * 200] + data[1078:])
    (folder / "kao009.bmp").write_bytes(shorter)

    result = run(launcher, tmp_path)

    assert result.returncode == 0, result.stderr
    assert (folder / "kaodata.s7").read_bytes() == archive_bytes(cells)


# --- names that begin like a face's ---------------------------------------------------


def name_bytes(launcher, name):
    """A file name as the program shows it: the file system's bytes natively, CP932 under
    Wine."""
    return name.encode("cp932") if launcher.name == "wine" else os.fsencode(name)


def listing_order(names, launcher):
    def folded(name):
        return bytes(b - 32 if 0x61 <= b <= 0x7A else b for b in name_bytes(launcher, name))
    return sorted(names, key=folded)


# Each near miss with the name the console gives it (None: no face name fits).
NEAR_MISSES = {
    "kao100 - コピー.png": "kao100.png",
    "kao100 (2).bmp": "kao100.bmp",
    "kao100.png.png": "kao100.png",
    "kao1000.bmp": None,
    "KAO0005.BMP": "kao005.BMP",
    "kao7_old.bmp": "kao007.bmp",
}


def near_miss_line(launcher, name):
    given = NEAR_MISSES.get(name, "kao%s.bmp" % name[3:6])
    template = NO_FACE_NAME_FITS if given is None else NOT_A_FACE_NAME
    parts = template.split("%s")
    text = console(launcher, parts[0]) + name_bytes(launcher, name) + console(launcher, parts[1])
    if given is not None:
        text += console(launcher, given) + console(launcher, parts[2])
    return text


def test_near_miss_names_are_named_by_mugpack(launcher, cut, tmp_path):
    folder, cells = copy_of_cut(cut, tmp_path)
    for name in NEAR_MISSES:
        shutil.copyfile(folder / "kao100.bmp", folder / name)
    # Names that begin like no face's are not named.
    for name in ("kao_notes.bmp", "kaodata.png", "face100.bmp", "kao100.bmp.bak"):
        (folder / name).write_bytes(b"x")

    result = run(launcher, tmp_path)

    lines = b"".join(near_miss_line(launcher, name)
                     for name in listing_order(NEAR_MISSES, launcher))
    stdout = packed_stdout(launcher, "KAO_BMP", pk_names())
    done = console(launcher, "\n完了.\n")
    assert result.stdout == stdout.replace(done, console(launcher, "\n") + lines
                                           + console(launcher, "完了.\n"))
    assert result.stderr == console(launcher, CLOSING_PROMPT)
    assert result.returncode == 0
    assert (folder / "kaodata.s7").read_bytes() == archive_bytes(cells)


def test_thousands_of_near_misses_name_the_first_twenty(native, cut, tmp_path):
    folder, _ = copy_of_cut(cut, tmp_path)
    names = ["kao%03d (%d).bmp" % (n % 678, n) for n in range(3000)]
    for name in names:
        (folder / name).write_bytes(b"")

    result = run(native, tmp_path)

    first = listing_order(names, native)[:20]
    lines = b"".join(near_miss_line(native, name) for name in first)
    lines += console(native, MORE_UNUSED % (len(names) - 20))
    assert result.stdout.endswith(console(native, "\n") + lines + console(native, "完了.\n"))
    assert result.returncode == 0


# --- near misses in the runs that stop -------------------------------------------------
# A near miss may be the very face that is missing or unchanged: a run that stops after the
# listing names them too, after its message (a wrong count: in it), before the prompt.


STOPPING_NEAR_MISSES = ["kao100 (2).bmp", "kao100.png.png", "kao1000.bmp"]


def near_miss_lines(launcher, names):
    return b"".join(near_miss_line(launcher, name) for name in listing_order(names, launcher))


def add_near_misses(folder, names=STOPPING_NEAR_MISSES):
    for name in names:
        shutil.copyfile(folder / "kao100.bmp", folder / name)


def refuse_kao005(folder):
    return pillow_24_bits(folder / "kao005.bmp") + OTHER_PACKER


def archive_is_a_folder(folder):
    (folder / "kaodata.s7").mkdir()
    (folder / "kaodata.s7" / "inside").write_bytes(b"kept")
    return "Error:KAO_BMP\\kaodata.s7ファイルが作成できません\n"


def header_cut_short(folder):
    # Passed by the check before anything is written, it stops the packing at face 2.
    (folder / "kao002.bmp").write_bytes((folder / "kao002.bmp").read_bytes()[:13])
    return "\nError:BMPファイル KAO_BMP\\kao002.bmp BMPヘッダ読み込み失敗\n"


# (damage giving the message, standard output up to the stop, status)
MUGPACK_STOPS = {
    "refused": (refuse_kao005, refused_stdout, 1),
    "archive-is-a-folder": (archive_is_a_folder, refused_stdout, 2),
    "header-cut-short": (header_cut_short,
                         lambda launcher: stopped_stdout(launcher, "KAO_BMP", pk_names(), 2,
                                                         marks=0), 1),
}


@pytest.mark.parametrize("case", list(MUGPACK_STOPS))
def test_mugpack_names_near_misses_after_the_message_that_stops_it(launcher, cut, tmp_path,
                                                                   case):
    damage, stdout, status = MUGPACK_STOPS[case]
    folder, _ = copy_of_cut(cut, tmp_path)
    add_near_misses(folder)
    # A PNG older than its bitmap is no missing face: not named when a run stops.
    older = folder / "kao200.png"
    older.write_bytes(b"not read")
    bitmap_time = (folder / "kao200.bmp").stat().st_mtime_ns
    os.utime(older, ns=(bitmap_time, bitmap_time - 100 * 1_000_000_000))
    message = damage(folder)
    before = tree(tmp_path)

    result = run(launcher, tmp_path)

    assert result.stdout == stdout(launcher)
    assert result.stderr == console(launcher, message, "\n") \
        + near_miss_lines(launcher, STOPPING_NEAR_MISSES) + console(launcher, CLOSING_PROMPT)
    assert result.returncode == status
    assert tree_after_run(tmp_path) == before


def test_mugpack_stops_without_near_misses_as_before(launcher, cut, tmp_path):
    folder, _ = copy_of_cut(cut, tmp_path)
    message = refuse_kao005(folder)

    result = run(launcher, tmp_path)

    assert result.stderr == console(launcher, message, CLOSING_PROMPT)
    assert result.returncode == 1


def test_mugpack_count_message_names_a_face_saved_under_a_copy_name(launcher, cut, tmp_path):
    folder, _ = copy_of_cut(cut, tmp_path)
    (folder / "kao100.bmp").rename(folder / "kao100 (2).bmp")
    before = tree(tmp_path)

    result = run(launcher, tmp_path)

    assert result.stdout == opening(launcher, "KAO_BMP")
    assert result.stderr == console(
        launcher, "Error:顔グラファイル数が正しくありません(677:PK=678,通常=648)\n") \
        + near_miss_lines(launcher, ["kao100 (2).bmp"]) + console(launcher, CLOSING_PROMPT)
    assert result.returncode == 2
    assert tree_after_run(tmp_path) == before


def test_mugpack_finding_no_face_names_every_copy_name(native, cut, tmp_path):
    # Every bitmap under the copy name Explorer gives: the first twenty named, then a count.
    folder, _ = copy_of_cut(cut, tmp_path)
    names = []
    for bitmap in sorted(folder.glob("kao???.bmp")):
        names.append(bitmap.stem + " - コピー.bmp")
        bitmap.rename(folder / names[-1])

    result = run(native, tmp_path)

    first = listing_order(names, native)[:20]
    assert result.stdout == opening(native, "KAO_BMP")
    assert result.stderr == console(native, NO_BITMAPS) + near_miss_lines(native, first) \
        + console(native, MORE_UNUSED % (PK_COUNT - 20), CLOSING_PROMPT)
    assert result.returncode == 1


# --- mugpack24: the count names the faces; near misses on the console and the page ------


def pack24_failure(launcher, tmp_path, damage):
    game = pack24.SAN6
    pack24.make_game(tmp_path, pack24.small_cells(), old_archive=b"old archive", game=game)
    damage(tmp_path / game.bitmaps)
    before = pack24.files_under(tmp_path)
    result = pack24.run(launcher, tmp_path)
    assert result.stdout == console(launcher, pack24.listed())
    assert result.returncode == 2
    assert pack24.files_under(tmp_path) == pack24.with_lock(before, tmp_path)
    return result


def test_count_message_names_a_face_saved_under_a_copy_name(launcher, tmp_path):
    def explorer_copy(folder):
        (folder / "kao001.bmp").rename(folder / "kao001 - コピー.bmp")

    result = pack24_failure(launcher, tmp_path, explorer_copy)

    name = "kao001 - コピー.bmp"
    parts = ("%s\\" % pack24.FOLDER,
             " は顔グラの名前ではないので使われません(使うなら名前をkao001.bmpに)\n")
    assert result.stderr == console(
        launcher, pack24.WRONG_COUNT % (2, 3), pack24.NO_PICTURE % "No.001", parts[0],
        name_bytes(launcher, name), parts[1], CLOSING_PROMPT)


def test_count_message_names_pictures_without_a_face_number(launcher, tmp_path):
    def extra_pictures(folder):
        for name in ("kao.bmp", "kao003.png", "KAO9.BMP"):
            shutil.copyfile(folder / "kao000.bmp", folder / name)

    result = pack24_failure(launcher, tmp_path, extra_pictures)

    assert result.stderr == console(
        launcher, pack24.WRONG_COUNT % (6, 3),
        pack24.NO_NUMBER % "kao.bmp, kao003.png, KAO9.BMP", CLOSING_PROMPT)


def test_count_message_names_the_first_twenty_missing_faces(launcher, tmp_path):
    def count_says_more(folder):
        original = folder.parent / "SAN6" / "kaodata.s6"
        original.write_bytes(archive_bytes(pack24.small_cells() + [cell_of(1)] * 30))

    result = pack24_failure(launcher, tmp_path, count_says_more)

    missing = ", ".join("No.%03d" % n for n in range(3, 23)) + ", ほか10個"
    assert result.stderr == console(launcher, pack24.WRONG_COUNT % (3, 33),
                                    pack24.NO_PICTURE % missing, CLOSING_PROMPT)


def test_mugpack24_names_near_misses_on_the_console_and_the_page(launcher, tmp_path):
    game = pack24.SAN6
    cells = pack24.small_cells()
    pack24.make_game(tmp_path, cells, game=game)
    shutil.copyfile(tmp_path / game.bitmaps / "kao002.bmp", tmp_path / game.bitmaps / "kao002 (2).bmp")

    result = pack24.run(launcher, tmp_path)

    note = "%s\\kao002 (2).bmp は顔グラの名前ではないので使われません(使うなら名前をkao002.bmpに)\n" \
        % pack24.FOLDER
    assert result.stdout == console(launcher, pack24.packed_stdout(len(cells), notes=note))
    assert result.returncode == 0
    page = (tmp_path / game.bitmaps / "kao_changes.html").read_bytes().decode("utf-8")
    assert ("<li>kao002 (2).bmp: 顔グラの名前ではないので使われません。"
            "使うなら名前をkao002.bmpにしてください。</li>") in page


def picture_cut_short(root, game):
    path = root / game.bitmaps / "kao001.bmp"
    path.write_bytes(path.read_bytes()[:13])
    return "\nError:BMPファイル %s\\kao001.bmp BMPヘッダ読み込み失敗\n" % game.bitmaps


def original_face_cut_short(root, game):
    path = root / game.folder / game.archive
    path.write_bytes(path.read_bytes()[:-1])
    return pack24.LAST_FACE % (game.original_path, 2)


def archive_folder_in_place(root, game):
    archive = root / game.bitmaps / game.archive
    archive.unlink()
    archive.mkdir()
    return "Error:%sファイルが作成できません\n" % game.archive_path


# (damage giving the message, status)
MUGPACK24_STOPS = {
    "picture-cut-short": (picture_cut_short, 1),
    "original-face-cut-short": (original_face_cut_short, 1),
    "archive-is-a-folder": (archive_folder_in_place, 2),
}


@pytest.mark.parametrize("case", list(MUGPACK24_STOPS))
def test_mugpack24_names_near_misses_after_the_message_that_stops_it(launcher, tmp_path, case):
    damage, status = MUGPACK24_STOPS[case]
    game = pack24.SAN6
    pack24.make_game(tmp_path, pack24.small_cells(), old_archive=b"old archive", game=game)
    folder = tmp_path / game.bitmaps
    shutil.copyfile(folder / "kao002.bmp", folder / "kao002 (2).bmp")
    # Another format is no missing face: not named when a run stops.
    shutil.copyfile(folder / "kao002.bmp", folder / "kao002.jpg")
    message = damage(tmp_path, game)
    before = pack24.files_under(tmp_path)

    result = pack24.run(launcher, tmp_path)

    near = NOT_A_FACE_NAME.replace("KAO_BMP", game.bitmaps) % ("kao002 (2).bmp", "kao002.bmp")
    assert result.stdout == console(launcher, pack24.counted(pack24.SMALL_COUNT))
    assert result.stderr == console(launcher, message, "\n", near, CLOSING_PROMPT)
    assert result.returncode == status
    assert pack24.files_under(tmp_path) == pack24.with_lock(before, tmp_path)
