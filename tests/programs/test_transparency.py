"""mugpack24 lays a picture saved with transparency over the face it repaints: a pixel of
alpha 0 keeps the original face's index, a partly transparent pixel is its colour blended
over the original face's colour before the three colour rules. Alpha of every kind that
the writers save: PNG RGBA (8 and 16 bits), grey + alpha, tRNS for palette, grey and RGB
pictures, a 32-bit bitmap with an alpha mask; a 32-bit bitmap whose alpha is 0 everywhere
is opaque, as is one without an alpha mask. Zoomed and scaled pictures keep the face
beneath their transparent areas. The console names the faces that had transparent
pixels; the changes page shows their saved pictures over a checkerboard. What each run
must give is worked out here apart from the program."""

import base64
import html.parser
import io
import pathlib
import struct
import subprocess
import tempfile

import pytest
from PIL import Image

from conftest import FACE_CELL_SIZE, FACE_HEIGHT, FACE_WIDTH
from test_mugpack24 import COLOURS, FOLDER, SMALL_COUNT, ZOOMED, archive_of, cells_of, \
    changed_line, console, expected_cell, make_game, masked_bitmap, packed_stdout, \
    painted_colours, run, small_cells

FACE = 1
TRANSPARENT_LINE = ("透明なドットのある画像 = %d (%s) 透明なところは元の顔グラのまま、"
                    "半透明なところは元の顔グラに重ねました\n")
ARGB_MASKS = [0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000]


def transparent_line(faces):
    return TRANSPARENT_LINE % (len(faces), ", ".join("No.%03d" % n for n in faces))


# --- the pictures ----------------------------------------------------------------------
# Rows 0-29 transparent (over colours that an editor keeps there), rows 30-59 half
# transparent red, the rest opaque and painted.

HIDDEN = (9, 9, 9)
HALF_RED = (250, 10, 10)


def band(y):
    return 0 if y < 30 else 1 if y < 60 else 2


def design_rgba(grey=False):
    """The picture as RGBA bytes, top row first."""
    painted = painted_colours(5)
    out = bytearray()
    for y in range(FACE_HEIGHT):
        for x in range(FACE_WIDTH):
            kind = band(y)
            if kind == 0:
                out += bytes(HIDDEN) + b"\x00"
            elif kind == 1:
                out += bytes((200, 200, 200) if grey else HALF_RED) + b"\x80"
            else:
                i = y * FACE_WIDTH + x
                colour = tuple(painted[3 * i:3 * i + 3])
                if grey:
                    level = 10 + (x + y) % 200
                    colour = (level, level, level)
                out += bytes(colour) + b"\xFF"
    return bytes(out)


def rgba_image(rgba, size=(FACE_WIDTH, FACE_HEIGHT)):
    return Image.frombytes("RGBA", size, rgba)


def png_of(image, **options):
    out = io.BytesIO()
    image.save(out, "PNG", **options)
    return out.getvalue()


def keyed(rgba):
    """The picture with its alpha made 0 or 255: what a tRNS key can say."""
    out = bytearray(rgba)
    for i in range(3, len(out), 4):
        out[i] = 0 if out[i] == 0 else 255
    return bytes(out)


def pillow_palette_trns():
    """A palette picture whose entries 0 and 1 are transparent and half so by tRNS."""
    rgba = design_rgba()
    entries = [HIDDEN, HALF_RED]
    indices = bytearray()
    for i in range(FACE_CELL_SIZE):
        colour = tuple(rgba[4 * i:4 * i + 3])
        kind = band(i // FACE_WIDTH)
        if kind < 2:
            indices.append(kind)
            continue
        if colour not in entries[2:]:
            entries.append(colour)
        indices.append(entries.index(colour, 2))
    image = Image.frombytes("P", (FACE_WIDTH, FACE_HEIGHT), bytes(indices))
    image.putpalette(b"".join(bytes(c) for c in entries))
    return png_of(image, transparency=bytes((0, 128))), rgba


def pillow_grey_trns():
    rgba = keyed(design_rgba(grey=True))
    grey = bytes(rgba[4 * i] for i in range(FACE_CELL_SIZE))
    image = Image.frombytes("L", (FACE_WIDTH, FACE_HEIGHT), grey)
    return png_of(image, transparency=HIDDEN[0]), rgba


def pillow_rgb_trns():
    rgba = keyed(design_rgba())
    return png_of(rgba_image(rgba).convert("RGB"), transparency=HIDDEN), rgba


def pillow_grey_alpha():
    rgba = design_rgba(grey=True)
    return png_of(rgba_image(rgba).convert("LA")), rgba


def imagemagick(data, *arguments, output="png:-"):
    return subprocess.run(["convert", "-", *arguments, output], input=data, check=True,
                          capture_output=True, timeout=60).stdout


def gimp_layer(folder):
    """GIMP's export of a layer that a player painted over nothing: transparent, a band
    painted at 50% opacity, a band painted opaque. What it holds is read back by
    Pillow."""
    target = pathlib.Path(folder) / "gimp.png"
    script = """
(let* ((image (car (gimp-image-new 96 120 RGB)))
       (layer (car (gimp-layer-new image 96 120 RGBA-IMAGE "hat" 100 LAYER-MODE-NORMAL))))
  (gimp-image-insert-layer image layer 0 0)
  (gimp-drawable-fill layer FILL-TRANSPARENT)
  (gimp-context-set-foreground '(250 10 10))
  (gimp-context-set-opacity 50)
  (gimp-image-select-rectangle image CHANNEL-OP-REPLACE 0 30 96 30)
  (gimp-drawable-edit-fill layer FILL-FOREGROUND)
  (gimp-context-set-opacity 100)
  (gimp-context-set-foreground '(20 120 220))
  (gimp-image-select-rectangle image CHANNEL-OP-REPLACE 8 60 80 60)
  (gimp-drawable-edit-fill layer FILL-FOREGROUND)
  (gimp-selection-none image)
  (file-png-save-defaults RUN-NONINTERACTIVE image layer "%s" "%s")
  (gimp-quit 0))
""" % (target, target)
    subprocess.run(["gimp", "-i", "-d", "-f", "-b", script], check=True, capture_output=True,
                   timeout=300, cwd=folder)
    data = target.read_bytes()
    with Image.open(io.BytesIO(data)) as image:
        assert image.mode == "RGBA"
        return data, image.tobytes()


# Each writer: its file's name, and how it makes (the file's bytes, the RGBA it holds).
WRITERS = {
    "pillow-rgba": ("kao001.png", lambda folder: (png_of(rgba_image(design_rgba())),
                                                  design_rgba())),
    "pillow-grey-alpha": ("kao001.png", lambda folder: pillow_grey_alpha()),
    "pillow-palette-trns": ("kao001.png", lambda folder: pillow_palette_trns()),
    "pillow-grey-trns": ("kao001.png", lambda folder: pillow_grey_trns()),
    "pillow-rgb-trns": ("kao001.png", lambda folder: pillow_rgb_trns()),
    "imagemagick-rgba-16-bits": ("kao001.png", lambda folder: (
        imagemagick(png_of(rgba_image(design_rgba())), "-depth", "16", output="png64:-"),
        design_rgba())),
    "imagemagick-grey-alpha": ("kao001.png", lambda folder: (
        imagemagick(pillow_grey_alpha()[0], "-define", "png:color-type=4"),
        design_rgba(grey=True))),
    "imagemagick-bmp-alpha": ("kao001.bmp", lambda folder: (
        imagemagick(png_of(rgba_image(design_rgba())), output="bmp:-"), design_rgba())),
    "gimp-layer": ("kao001.png", gimp_layer),
}


def laid_over(rgba, original_cell):
    """The picture's colours laid over the original face, as RGB bytes."""
    out = bytearray()
    for i in range(FACE_CELL_SIZE):
        alpha = rgba[4 * i + 3]
        under = COLOURS[original_cell[i]]
        for c in range(3):
            out.append((rgba[4 * i + c] * alpha + under[c] * (255 - alpha) + 127) // 255)
    return bytes(out)


def place(root, name, data):
    folder = pathlib.Path(root) / FOLDER
    (folder / ("kao%03d.bmp" % FACE)).unlink()
    (folder / name).write_bytes(data)


def names_with(name):
    return [name if n == FACE else "kao%03d.bmp" % n for n in range(SMALL_COUNT)]


def with_transparent_line(stdout_text, changed, faces):
    line = changed_line(changed)
    assert stdout_text.count(line) == 1
    return stdout_text.replace(line, line + transparent_line(faces))


@pytest.mark.parametrize("writer", list(WRITERS))
def test_transparent_picture_lays_over_the_face(launcher, tmp_path, writer):
    name, make = WRITERS[writer]
    with tempfile.TemporaryDirectory() as folder:
        data, rgba = make(folder)
    assert any(rgba[i] != 255 for i in range(3, len(rgba), 4))
    cells = small_cells()
    make_game(tmp_path, cells)
    place(tmp_path, name, data)

    result = run(launcher, tmp_path)

    cell, nearest = expected_cell(laid_over(rgba, cells[FACE]), cells[FACE])
    assert result.returncode == 0, result.stdout
    assert cells_of(archive_of(tmp_path)) == [cells[0], cell, cells[2]]
    # Where the picture is transparent, the face is as it was.
    transparent = [i for i in range(FACE_CELL_SIZE) if rgba[4 * i + 3] == 0]
    assert transparent and all(cell[i] == cells[FACE][i] for i in transparent)
    assert result.stdout == console(launcher, with_transparent_line(
        packed_stdout(SMALL_COUNT, nearest, changed=[FACE], names=names_with(name)),
        [FACE], [FACE]))


def alpha_bit_fields(bitmap):
    """A bitmap of bit fields with four masks after its 40-byte header made one of
    BI_ALPHABITFIELDS, which says that the fourth is the alpha mask."""
    assert struct.unpack("<I", bitmap[30:34]) == (3,)
    return bitmap[:30] + struct.pack("<I", 6) + bitmap[34:]


def opaque_bitmaps(cell):
    """32-bit bitmaps of the face that say nothing of transparency: an alpha mask whose
    bits are 0 everywhere (a writer that does not use alpha), and Pillow's RGBA bitmap,
    which has no alpha mask, its fourth bytes all but opaque."""
    rgb = b"".join(bytes(COLOURS[index]) for index in cell)
    rgba = b"".join(rgb[3 * i:3 * i + 3] + bytes((i % 7,)) for i in range(FACE_CELL_SIZE))
    out = io.BytesIO()
    rgba_image(rgba).save(out, "BMP")
    return {"alpha mask, alpha 0 everywhere": masked_bitmap(rgb, 32, ARGB_MASKS, info_size=124),
            "alpha mask, alpha 0 everywhere, 40-byte header": alpha_bit_fields(
                masked_bitmap(rgb, 32, ARGB_MASKS, info_size=40)),
            "pillow-rgba-bitmap": out.getvalue()}


@pytest.mark.parametrize("form", ["alpha mask, alpha 0 everywhere",
                                  "alpha mask, alpha 0 everywhere, 40-byte header",
                                  "pillow-rgba-bitmap"])
def test_bitmap_without_transparency_packs_as_opaque(launcher, tmp_path, form):
    cells = small_cells()
    make_game(tmp_path, cells)
    place(tmp_path, "kao001.bmp", opaque_bitmaps(cells[FACE])[form])

    result = run(launcher, tmp_path)

    assert result.returncode == 0
    assert cells_of(archive_of(tmp_path)) == cells
    assert result.stdout == console(launcher, packed_stdout(SMALL_COUNT))


def test_zoomed_transparent_picture_lays_over_the_face(launcher, tmp_path):
    """A nearest-neighbour zoom of 2 of the transparent picture gives the face that the
    picture itself gives."""
    rgba = design_rgba()
    zoomed = rgba_image(rgba).resize((2 * FACE_WIDTH, 2 * FACE_HEIGHT), Image.NEAREST)
    cells = small_cells()
    make_game(tmp_path, cells)
    place(tmp_path, "kao001.png", png_of(zoomed))

    result = run(launcher, tmp_path)

    cell, nearest = expected_cell(laid_over(rgba, cells[FACE]), cells[FACE])
    assert result.returncode == 0
    assert cells_of(archive_of(tmp_path)) == [cells[0], cell, cells[2]]
    assert result.stdout == console(launcher, with_transparent_line(
        packed_stdout(SMALL_COUNT, nearest, changed=[FACE], names=names_with("kao001.png"),
                      notes=ZOOMED % (FOLDER, "kao001.png", 192, 240, 2)),
        [FACE], [FACE]))


def test_scaled_transparent_picture_keeps_the_face_beneath(launcher, tmp_path):
    """A picture of 144 x 180 (1.5 times the face), transparent but for an opaque red
    rectangle over picture pixels 60-89 across and 60-119 down: each face pixel covers
    1.5 x 1.5 picture pixels, so face pixels 40-59 across and 40-79 down lie wholly on
    the rectangle, and every face pixel off 39-60 across or 39-80 down wholly on the
    transparent area, where the face stays as it was."""
    image = Image.new("RGBA", (144, 180), (0, 0, 255, 0))
    image.paste((255, 0, 0, 255), (60, 60, 90, 120))
    cells = small_cells()
    make_game(tmp_path, cells)
    place(tmp_path, "kao001.png", png_of(image))

    result = run(launcher, tmp_path)

    assert result.returncode == 0
    packed = cells_of(archive_of(tmp_path))
    assert packed[0] == cells[0] and packed[2] == cells[2]
    original = cells[FACE]
    for y in range(FACE_HEIGHT):
        for x in range(FACE_WIDTH):
            i = y * FACE_WIDTH + x
            if not (39 <= x <= 60 and 39 <= y <= 80):
                assert packed[FACE][i] == original[i], (x, y)
    red = [i for i in range(FACE_CELL_SIZE)
           if 40 <= i % FACE_WIDTH <= 59 and 40 <= i // FACE_WIDTH <= 79]
    assert all(COLOURS[packed[FACE][i]][0] > 150 for i in red)
    assert launcher.text(transparent_line([FACE])) in result.stdout


# --- the changes page --------------------------------------------------------------------


class Images(html.parser.HTMLParser):
    """The page's images by their alt text, with their class; and its style sheet."""

    def __init__(self):
        super().__init__()
        self.images = {}
        self.style = ""
        self.in_style = False

    def handle_starttag(self, tag, attrs):
        attributes = dict(attrs)
        if tag == "img":
            self.images[attributes["alt"]] = attributes
        self.in_style = tag == "style"

    def handle_endtag(self, tag):
        self.in_style = False

    def handle_data(self, data):
        if self.in_style:
            self.style += data


def decoded_png(source):
    prefix = "data:image/png;base64,"
    assert source.startswith(prefix)
    return Image.open(io.BytesIO(base64.b64decode(source[len(prefix):])))


def css_rules(style):
    rules = {}
    for rule in style.split("}"):
        if "{" in rule:
            selector, body = rule.split("{", 1)
            declarations = [d.strip() for d in body.split(";") if d.strip()]
            rules[selector.strip()] = dict(d.split(":", 1) for d in declarations)
    return {selector: {k.strip(): v.strip() for k, v in body.items()}
            for selector, body in rules.items()}


def test_page_shows_the_transparent_picture_over_a_checkerboard(native, tmp_path):
    rgba = design_rgba()
    cells = small_cells()
    make_game(tmp_path, cells)
    place(tmp_path, "kao001.png", png_of(rgba_image(rgba)))
    # Face 2 repainted opaque, as a 24-bit bitmap.
    painted = painted_colours(9)
    (tmp_path / FOLDER / "kao002.bmp").unlink()
    Image.frombytes("RGB", (FACE_WIDTH, FACE_HEIGHT), painted).save(
        tmp_path / FOLDER / "kao002.bmp")

    result = run(native, tmp_path)
    assert result.returncode == 0
    page = Images()
    page.feed((tmp_path / FOLDER / "kao_changes.html").read_text(encoding="utf-8"))

    checker = css_rules(page.style)["img.transparent"]
    assert checker["background-image"].count("linear-gradient(45deg") == 2
    assert checker["background-size"] == "16px 16px"
    assert checker["background-position"] == "0 0, 8px 8px"

    saved = page.images["顔No.001 保存された画像"]
    assert saved.get("class") == "transparent"
    with decoded_png(saved["src"]) as image:
        assert image.mode == "RGBA"
        assert image.tobytes() == rgba
    opaque = page.images["顔No.002 保存された画像"]
    assert "class" not in opaque
    with decoded_png(opaque["src"]) as image:
        assert image.mode == "RGB"
        assert image.tobytes() == painted
    # The faces before and after are never transparent.
    assert "class" not in page.images["顔No.001 新しい顔グラ"]
    assert "市松模様" in (tmp_path / FOLDER / "kao_changes.html").read_text(encoding="utf-8")
