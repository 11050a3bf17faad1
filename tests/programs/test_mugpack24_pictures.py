"""mugpack24's pictures beyond 96 x 120 bitmaps: faces saved as PNG by the usual writers,
a PNG under a .bmp name, a .bmp and a .png of one face, faces drawn zoomed, pictures of
any other size scaled and dithered into the palette, sizes that make no face, every bad
picture of a run named in that run, and a bitmap whose pixel data start after the first
MiB. What each run must give is worked out here apart from the program: the zoom's
blocks, the area average of a scaled picture."""

import io
import os
import pathlib
import shutil
import struct
import subprocess
import tempfile

import pytest
from PIL import Image

from conftest import FACE_CELL_SIZE, FACE_HEIGHT, FACE_WIDTH, archive_bytes, cell_of
from test_mugpack24 import CLOSING_PROMPT, COLOURS, FOLDER, OLDER, SCALED, SMALL_COUNT, \
    ZOOMED, archive_of, bitmap_bytes, cell_colours, cells_of, console, counted, \
    expected_cell, files_under, make_game, packed_stdout, painted_colours, run, small_cells, \
    with_lock

SIZE_REFUSED = "\nError:%sファイル %s 大きさ(%d×%d)に対応していません(縦横とも16～8192ドット)\n"
MORE_PROBLEMS = "\nほかに%d個の画像にも問題があります(最初の20個を示しました)\n"


def face_image(cell, colours=COLOURS):
    return Image.frombytes("RGB", (FACE_WIDTH, FACE_HEIGHT), cell_colours(cell, colours))


def png_of(image, **options):
    out = io.BytesIO()
    image.save(out, "PNG", **options)
    return out.getvalue()


def names_with(face, name, count=SMALL_COUNT):
    """The pictures' names of a run whose face `face` has the name given."""
    return [name if n == face else "kao%03d.bmp" % n for n in range(count)]


def replace_picture(root, face, name, data, drop_bitmap=True):
    folder = pathlib.Path(root) / FOLDER
    if drop_bitmap:
        (folder / ("kao%03d.bmp" % face)).unlink()
    (folder / name).write_bytes(data)


# --- PNG faces as the writers save them ------------------------------------------------


def grey_palette_file():
    """A game palette of 256 greys: a face in it is a grey picture that a grey PNG holds
    exactly."""
    return b"PAL\x06" + b"".join(bytes((i, i, i, 0)) for i in range(256))


def palette_mode(cell):
    """The face as a palette picture of the game's colours, its indices those of the cell."""
    image = Image.frombytes("P", (FACE_WIDTH, FACE_HEIGHT), bytes(cell))
    image.putpalette(b"".join(bytes(colour) for colour in COLOURS))
    return png_of(image)


def rgba_mode(cell):
    """The face with an alpha channel, every pixel opaque (test_transparency.py has the
    transparent ones)."""
    return png_of(face_image(cell).convert("RGBA"))


def grey_16_bits(cell):
    """A grey face of 16-bit samples whose low bytes differ from the high: the high bytes
    count."""
    samples = b"".join(struct.pack("<H", value << 8 | 0x5A) for value in cell)
    image = Image.frombytes("I;16", (FACE_WIDTH, FACE_HEIGHT), samples)
    return png_of(image)


def converted(data, *arguments, output="png:-"):
    """A PNG rewritten by ImageMagick with the arguments."""
    return subprocess.run(["convert", "png:-", *arguments, output], input=data, check=True,
                          capture_output=True).stdout


def optimised(program, data, *arguments):
    with tempfile.TemporaryDirectory() as folder:
        source = pathlib.Path(folder) / "in.png"
        target = pathlib.Path(folder) / "out.png"
        source.write_bytes(data)
        if program == "pngcrush":
            subprocess.run(["pngcrush", "-q", *arguments, str(source), str(target)], check=True,
                           capture_output=True)
        else:
            shutil.copy(source, target)
            subprocess.run(["optipng", "-quiet", *arguments, str(target)], check=True,
                           capture_output=True)
        return target.read_bytes()


# Each writer's PNG of an untouched face: (the PNG of a cell, whether the game's palette
# is all greys).
PNG_WRITERS = {
    "pillow-rgb": (lambda cell: png_of(face_image(cell)), False),
    "pillow-rgb-optimised": (lambda cell: png_of(face_image(cell), optimize=True), False),
    "pillow-palette": (palette_mode, False),
    "pillow-rgba": (rgba_mode, False),
    "pillow-grey": (lambda cell: png_of(Image.frombytes("L", (FACE_WIDTH, FACE_HEIGHT),
                                                        bytes(cell))), True),
    "pillow-grey-16-bits": (grey_16_bits, True),
    "imagemagick-default": (lambda cell: converted(png_of(face_image(cell))), False),
    "imagemagick-interlaced": (lambda cell: converted(png_of(face_image(cell)), "-interlace",
                                                      "PNG"), False),
    "imagemagick-palette": (lambda cell: converted(png_of(face_image(cell)),
                                                   output="png8:-"), False),
    "imagemagick-rgb-48-bits": (lambda cell: converted(png_of(face_image(cell)), "-depth", "16",
                                                       "-define", "png:color-type=2"), False),
    "pngcrush": (lambda cell: optimised("pngcrush", png_of(face_image(cell)), "-brute"), False),
    "optipng-interlaced": (lambda cell: optimised("optipng", png_of(face_image(cell)), "-o2",
                                                  "-i1"), False),
}


@pytest.mark.parametrize("writer", list(PNG_WRITERS))
def test_untouched_png_face_packs_back_byte_for_byte(launcher, tmp_path, writer):
    make_png, grey = PNG_WRITERS[writer]
    cells = small_cells()
    palette = grey_palette_file()
    if grey:
        make_game(tmp_path, cells, palette=palette)
    else:
        make_game(tmp_path, cells)
    replace_picture(tmp_path, 1, "kao001.png", make_png(cells[1]))

    result = run(launcher, tmp_path)

    assert result.stdout == console(launcher, packed_stdout(
        SMALL_COUNT, names=names_with(1, "kao001.png")))
    assert result.stderr == console(launcher, CLOSING_PROMPT)
    assert result.returncode == 0
    assert archive_of(tmp_path) == archive_bytes(cells)


@pytest.mark.parametrize("name", ["kao001.png", "KAO001.PNG", "kao001.Png"])
def test_repainted_face_saved_as_png_is_packed_and_reported(launcher, tmp_path, name):
    cells = small_cells()
    make_game(tmp_path, cells)
    painted = painted_colours(3)
    image = Image.frombytes("RGB", (FACE_WIDTH, FACE_HEIGHT), painted)
    replace_picture(tmp_path, 1, name, png_of(image))
    cell, nearest = expected_cell(painted, cells[1])
    assert cell != cells[1] and nearest > 0

    result = run(launcher, tmp_path)

    assert result.stdout == console(launcher, packed_stdout(
        SMALL_COUNT, nearest, changed=[1], names=names_with(1, name)))
    assert result.returncode == 0
    assert cells_of(archive_of(tmp_path)) == [cells[0], cell, cells[2]]


def test_png_saved_under_a_bmp_name_is_read_as_png(launcher, tmp_path):
    cells = small_cells()
    make_game(tmp_path, cells)
    replace_picture(tmp_path, 1, "kao001.bmp", png_of(face_image(cells[1])), drop_bitmap=False)

    result = run(launcher, tmp_path)

    assert result.stdout == console(launcher, packed_stdout(SMALL_COUNT))
    assert result.returncode == 0
    assert archive_of(tmp_path) == archive_bytes(cells)


def set_time(path, seconds):
    os.utime(path, (seconds, seconds))


@pytest.mark.parametrize("newer", ["png", "bmp"])
def test_the_newer_of_a_bmp_and_a_png_of_one_face_is_packed(launcher, tmp_path, newer):
    cells = small_cells()
    make_game(tmp_path, cells, old_archive=b"old archive")
    painted = painted_colours(5)
    folder = tmp_path / FOLDER
    (folder / "KAO001.png").write_bytes(png_of(Image.frombytes("RGB", (FACE_WIDTH, FACE_HEIGHT),
                                                               painted)))
    set_time(folder / "KAO001.png", 2_000_000_000 if newer == "png" else 1_000_000_000)
    set_time(folder / "kao001.bmp", 1_500_000_000)
    cell, nearest = expected_cell(painted, cells[1])

    result = run(launcher, tmp_path)

    if newer == "png":
        expected = packed_stdout(SMALL_COUNT, nearest, changed=[1],
                                 names=names_with(1, "KAO001.png"),
                                 notes=OLDER % (FOLDER, "kao001.bmp", "KAO001.png"))
        packed = [cells[0], cell, cells[2]]
    else:
        expected = packed_stdout(SMALL_COUNT, notes=OLDER % (FOLDER, "KAO001.png", "kao001.bmp"))
        packed = cells
    assert result.stdout == console(launcher, expected)
    assert result.returncode == 0
    assert cells_of(archive_of(tmp_path)) == packed


# --- pictures of another size ------------------------------------------------------------


def zoomed_colours(rgb, factor, width=FACE_WIDTH):
    """Colours given top row first, each pixel made a factor x factor block."""
    height = len(rgb) // 3 // width
    rows = []
    for row in range(height):
        line = b"".join(rgb[3 * (row * width + x):3 * (row * width + x) + 3] * factor
                        for x in range(width))
        rows.extend([line] * factor)
    return b"".join(rows)


def majority_of_blocks(rgb, factor):
    """Each factor x factor block's most frequent colour, the first met on a tie: the face
    a zoomed picture gives, worked out apart from the program."""
    width = FACE_WIDTH * factor
    face = bytearray()
    for row in range(FACE_HEIGHT):
        for x in range(FACE_WIDTH):
            counts = {}
            for dy in range(factor):
                for dx in range(factor):
                    at = 3 * ((row * factor + dy) * width + x * factor + dx)
                    colour = bytes(rgb[at:at + 3])
                    counts[colour] = counts.get(colour, 0) + 1
            best = max(counts.values())
            face += next(colour for colour, count in counts.items() if count == best)
    return bytes(face)


@pytest.mark.parametrize("factor, format", [(2, "bmp"), (4, "png"), (4, "bmp"), (8, "png")])
def test_nearest_neighbour_zoom_packs_back_exact(launcher, tmp_path, factor, format):
    cells = small_cells()
    make_game(tmp_path, cells)
    rgb = zoomed_colours(cell_colours(cells[1]), factor)
    size = (FACE_WIDTH * factor, FACE_HEIGHT * factor)
    # Pillow's own nearest-neighbour zoom is the same picture.
    assert Image.frombytes("RGB", (FACE_WIDTH, FACE_HEIGHT), cell_colours(cells[1])).resize(
        size, Image.Resampling.NEAREST).tobytes() == rgb
    name = "kao001." + format
    if format == "png":
        data = png_of(Image.frombytes("RGB", size, rgb))
    else:
        data = bitmap_bytes(rgb, width=size[0], height=size[1])
    replace_picture(tmp_path, 1, name, data)

    result = run(launcher, tmp_path)

    assert result.stdout == console(launcher, packed_stdout(
        SMALL_COUNT, names=names_with(1, name),
        notes=ZOOMED % (FOLDER, name, size[0], size[1], factor)))
    assert result.returncode == 0
    assert archive_of(tmp_path) == archive_bytes(cells)


def test_repaint_on_a_zoomed_canvas_changes_only_the_repainted_blocks(launcher, tmp_path):
    factor = 4
    cells = small_cells()
    make_game(tmp_path, cells)
    rgb = bytearray(zoomed_colours(cell_colours(cells[1]), factor))
    width = FACE_WIDTH * factor
    lacking = bytes((250, 3, 200))
    assert tuple(lacking) not in COLOURS
    # Blocks (10, 20) to (13, 24) painted whole; in the blocks of row 40 only 7 of 16
    # pixels are painted, too few to change them; in row 50, 9 of 16.
    for y in range(20 * factor, 24 * factor):
        for x in range(10 * factor, 14 * factor):
            rgb[3 * (y * width + x):3 * (y * width + x) + 3] = lacking
    for row, painted in ((40, 7), (50, 9)):
        for k in range(painted):
            y, x = row * factor + k // factor, 30 * factor + k % factor
            rgb[3 * (y * width + x):3 * (y * width + x) + 3] = lacking
    rgb = bytes(rgb)
    face = majority_of_blocks(rgb, factor)
    cell, nearest = expected_cell(face, cells[1])
    changed = {i for i in range(FACE_CELL_SIZE) if cell[i] != cells[1][i]}
    assert changed == {y * FACE_WIDTH + x for y in range(20, 24) for x in range(10, 14)} | {
        50 * FACE_WIDTH + 30}
    replace_picture(tmp_path, 1, "kao001.png",
                    png_of(Image.frombytes("RGB", (width, FACE_HEIGHT * factor), rgb)))

    result = run(launcher, tmp_path)

    assert result.stdout == console(launcher, packed_stdout(
        SMALL_COUNT, nearest, changed=[1], names=names_with(1, "kao001.png"),
        notes=ZOOMED % (FOLDER, "kao001.png", width, FACE_HEIGHT * factor, factor)))
    assert cells_of(archive_of(tmp_path)) == [cells[0], cell, cells[2]]


def cube_palette_file():
    """A palette like a game's: a 6 x 6 x 6 colour cube and 40 greys."""
    steps = [0, 51, 102, 153, 204, 255]
    colours = [(r, g, b) for r in steps for g in steps for b in steps]
    colours += [(6 * k + 6, 6 * k + 6, 6 * k + 6) for k in range(40)]
    return b"PAL\x06" + b"".join(bytes(colour) + b"\x00" for colour in colours)


def gradient(width, height):
    """A smooth picture: red across, green down, blue along the diagonal."""
    return bytes(value for y in range(height) for x in range(width)
                 for value in (255 * x // (width - 1), 255 * y // (height - 1),
                               255 * (x + y) // (width + height - 2)))


def area_average(rgb, width, height, column, row):
    """A face pixel of a picture scaled to cover the face, the overflow cut off equally on
    both sides: the average of the picture under it, each picture pixel weighted by the
    part of it that lies under the face pixel. Worked out in exact fractions."""
    from fractions import Fraction
    scale = max(Fraction(FACE_WIDTH, width), Fraction(FACE_HEIGHT, height))
    left = (width * scale - FACE_WIDTH) / 2
    top = (height * scale - FACE_HEIGHT) / 2
    x0, x1 = (left + column) / scale, (left + column + 1) / scale
    y0, y1 = (top + row) / scale, (top + row + 1) / scale
    total = [Fraction(0)] * 3
    for y in range(int(y0), min(height, int(y1) + 1)):
        for x in range(int(x0), min(width, int(x1) + 1)):
            weight = (min(x1, x + 1) - max(x0, x)) * (min(y1, y + 1) - max(y0, y))
            if weight <= 0:
                continue
            for k in range(3):
                total[k] += weight * rgb[3 * (y * width + x) + k]
    area = (x1 - x0) * (y1 - y0)
    return [float(value / area) for value in total]


def test_photo_sized_picture_is_cropped_scaled_and_dithered(launcher, tmp_path):
    width, height = 300, 300
    cells = small_cells()
    palette = cube_palette_file()
    make_game(tmp_path, cells, palette=palette)
    rgb = gradient(width, height)
    replace_picture(tmp_path, 1, "kao001.png", png_of(Image.frombytes("RGB", (width, height),
                                                                      rgb)))

    result = run(launcher, tmp_path)

    assert result.returncode == 0, result.stderr
    text = result.stdout.decode("cp932") if launcher.name == "native" else \
        result.stdout.replace(b"\r\n", b"\n").decode("cp932")
    assert (SCALED % (FOLDER, "kao001.png", width, height)) in text
    colours = [tuple(palette[4 + 4 * i:7 + 4 * i]) for i in range(256)]
    packed = cells_of(archive_of(tmp_path))[1]
    # The page shows the scaled picture before the palette: a few of its pixels against
    # the area average.
    from test_changes_report import read_page
    _, rows = read_page(tmp_path / FOLDER / "kao_changes.html")
    saved = rows[0].pictures[1][2]
    for column, row in [(0, 0), (95, 0), (0, 119), (95, 119), (47, 60), (13, 101)]:
        expected = area_average(rgb, width, height, column, row)
        shown = saved[3 * (row * FACE_WIDTH + column):3 * (row * FACE_WIDTH + column) + 3]
        assert all(abs(a - b) <= 0.51 for a, b in zip(shown, expected)), (column, row)
    # The crop: 300 x 300 covers 96 x 120 at 0.4, 120 x 120, 12 columns cut on each side.
    assert abs(saved[0] - area_average(rgb, width, height, 0, 0)[0]) < 1
    # Dithering keeps the shading: the mean colour of each quarter of the face, in the
    # palette's colours, is that of the scaled picture; and no row is one flat band.
    for top, left in [(0, 0), (0, 48), (60, 0), (60, 48)]:
        for k in range(3):
            picture = sum(saved[3 * (y * FACE_WIDTH + x) + k] for y in range(top, top + 60)
                          for x in range(left, left + 48)) / (60 * 48)
            face = sum(colours[packed[y * FACE_WIDTH + x]][k] for y in range(top, top + 60)
                       for x in range(left, left + 48)) / (60 * 48)
            assert abs(picture - face) < 3, (top, left, k, picture, face)
    for row in range(0, FACE_HEIGHT, 10):
        assert len(set(packed[row * FACE_WIDTH:(row + 1) * FACE_WIDTH])) > 4


def test_small_picture_is_scaled_up(launcher, tmp_path):
    cells = small_cells()
    make_game(tmp_path, cells)
    rgb = gradient(16, 20)
    replace_picture(tmp_path, 2, "kao002.bmp", bitmap_bytes(rgb, width=16, height=20),
                    drop_bitmap=False)

    result = run(launcher, tmp_path)

    assert result.returncode == 0, result.stderr
    assert console(launcher, SCALED % (FOLDER, "kao002.bmp", 16, 20)) in result.stdout


PNG_SIZES = [(15, 120), (96, 15), (8193, 16), (16, 8193)]


@pytest.mark.parametrize("size", PNG_SIZES)
def test_png_of_a_size_that_makes_no_face_is_refused(launcher, tmp_path, size):
    cells = small_cells()
    make_game(tmp_path, cells, old_archive=b"old archive")
    replace_picture(tmp_path, 1, "kao001.png", png_of(Image.new("RGB", size, (1, 2, 3))))
    before = files_under(tmp_path)

    result = run(launcher, tmp_path)

    path = FOLDER + "\\kao001.png"
    assert result.stdout == console(launcher, counted(SMALL_COUNT))
    assert result.stderr == console(launcher, SIZE_REFUSED % ("PNG", path, size[0], size[1]),
                                    CLOSING_PROMPT)
    assert result.returncode == 1
    assert files_under(tmp_path) == with_lock(before, tmp_path)


# --- every problem in one run ----------------------------------------------------------


def bad_picture(n):
    """A bad picture for face n, and the message that names it: four kinds in turn."""
    path = "%s\\kao%03d.%s" % (FOLDER, n, "png" if n % 4 == 1 else "bmp")
    good = bitmap_bytes(cell_colours(cell_of(n)))
    kind = n % 4
    if kind == 0:
        return path, good[:-1], "\nError:BMPファイル %s ビットマップデータ読み込み失敗\n" % path
    if kind == 1:
        data = png_of(Image.new("RGB", (10, 10)))
        return path, data, SIZE_REFUSED % ("PNG", path, 10, 10)
    if kind == 2:
        return path, b"GIF89a", "\nError:BMPファイル %s BMPファイルではありません\n" % path
    return path, good[:13], "\nError:BMPファイル %s BMPヘッダ読み込み失敗\n" % path


@pytest.mark.parametrize("bad", [2, 20, 23])
def test_every_bad_picture_is_named_in_one_run_before_anything_is_written(launcher, tmp_path,
                                                                          bad):
    count = 30
    cells = [cell_of(n) for n in range(count)]
    make_game(tmp_path, cells, old_archive=b"old archive")
    (tmp_path / FOLDER / "kao_changes.html").write_bytes(b"old page")
    messages = []
    for n in range(count - bad, count):
        path, data, message = bad_picture(n)
        replace_picture(tmp_path, n, pathlib.PureWindowsPath(path).name, data)
        messages.append(message)
    before = files_under(tmp_path)

    result = run(launcher, tmp_path)

    expected = "".join(messages[:20]) + (MORE_PROBLEMS % (bad - 20) if bad > 20 else "")
    assert result.stdout == console(launcher, counted(count))
    assert result.stderr == console(launcher, expected, CLOSING_PROMPT)
    assert result.returncode == 1
    assert files_under(tmp_path) == with_lock(before, tmp_path)


def test_bitmap_whose_pixel_data_start_after_the_first_mib_is_read(launcher, tmp_path):
    cells = small_cells()
    make_game(tmp_path, cells)
    data = bitmap_bytes(cell_colours(cells[1]), gap=3 * 1024 * 1024 // 2)
    assert struct.unpack("<I", data[10:14])[0] > 1024 * 1024
    replace_picture(tmp_path, 1, "kao001.bmp", data, drop_bitmap=False)

    result = run(launcher, tmp_path)

    assert result.stdout == console(launcher, packed_stdout(SMALL_COUNT))
    assert result.returncode == 0
    assert archive_of(tmp_path) == archive_bytes(cells)
