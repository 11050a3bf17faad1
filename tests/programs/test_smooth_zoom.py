"""mugpack24 on faces enlarged 2 to 8 times by editors' smooth filters and saved as they
are: GIMP's Cubic, NoHalo and LoHalo (GIMP in batch mode), Pillow's BILINEAR, BICUBIC and
LANCZOS, ImageMagick's default -resize. Faces of the sample (make_sample, 三国志6) that
nobody painted come back byte for byte; a pencil stroke on the zoomed canvas changes the
face pixels under it and no other; a block painted flat keeps its colour; an area
brightened by 5 % is paint, not the original."""

import pathlib
import shutil
import subprocess

import pytest
from PIL import Image, ImageDraw

from conftest import FACE_CELL_SIZE, FACE_HEIGHT, FACE_WIDTH, NATIVE_BIN_DIR, archive_bytes
from mugpack24_rules import choose_index, palette_colours
from test_mugpack24 import FOLDER, SAN6, archive_of, cells_of, console, make_game, \
    packed_stdout, run

# A face read against the original's smooth zooms (folder, name, width, height, zoom,
# face pixels that differ from the original).
SMOOTH = ("%s\\%s %d×%d → 96×120 (%d倍のなめらかな拡大を元の顔グラと比べて縮小、"
          "描き変え%dドット)\n")
SAMPLE_FACES = (1, 64, 500)
SAMPLE_COUNT = 648
STROKE = (250, 3, 200)

GIMP_SCALE = """
(define (zoom source interpolation width height target)
  (let* ((image (car (gimp-file-load RUN-NONINTERACTIVE source source)))
         (layer (car (gimp-image-get-active-layer image))))
    (gimp-context-set-interpolation interpolation)
    (gimp-image-scale image width height)
    (file-png-save RUN-NONINTERACTIVE image layer target target 0 9 0 0 0 0 0)
    (gimp-image-delete image)))
(define (pencil source target)
  (let* ((image (car (gimp-file-load RUN-NONINTERACTIVE source source)))
         (layer (car (gimp-image-get-active-layer image))))
    (gimp-context-set-foreground '(250 3 200))
    (gimp-context-set-brush "2. Hardness 100")
    (gimp-context-set-brush-size 3)
    (gimp-pencil layer 6 #(61.0 92.0 143.0 157.0 281.0 196.0))
    (file-png-save RUN-NONINTERACTIVE image layer target target 0 9 0 0 0 0 0)
    (gimp-image-delete image)))
"""
GIMP_INTERPOLATION = {"gimp-cubic": 2, "gimp-nohalo": 3, "gimp-lohalo": 4}


def gimp(*calls):
    """Runs script-fu calls in one GIMP in batch mode."""
    command = ["gimp", "-i", "-n", "-b", GIMP_SCALE + "".join(calls), "-b", "(gimp-quit 0)"]
    subprocess.run(command, check=True, capture_output=True, timeout=900)


def cell_of_sample(archive, face):
    start = 4 + 16 * SAMPLE_COUNT + FACE_CELL_SIZE * face
    return archive[start:start + FACE_CELL_SIZE]


class Zooms:
    """The sample's faces, their palette and their zooms, each zoom made once."""

    def __init__(self, folder):
        self.folder = folder
        subprocess.run([str(NATIVE_BIN_DIR / "make_sample"), str(folder / "sample")],
                       check=True, capture_output=True, timeout=60)
        archive = (folder / "sample" / "SAN6" / "kaodata.s6").read_bytes()
        self.palette = (folder / "sample" / "SAN6" / "palette.s6").read_bytes()
        self.colours = palette_colours(self.palette)
        self.cells = [cell_of_sample(archive, face) for face in SAMPLE_FACES]
        self.faces = [folder / ("face%d.png" % n) for n in range(len(self.cells))]
        for cell, path in zip(self.cells, self.faces):
            self.image(cell).save(path)
        self.made = {}

    def image(self, cell):
        return Image.frombytes("RGB", (FACE_WIDTH, FACE_HEIGHT),
                               b"".join(bytes(self.colours[i]) for i in cell))

    def path(self, writer, factor):
        """Face 1 zoomed."""
        return self.folder / ("%s-%d.png" % (writer, factor))

    def make(self, wanted):
        """Makes the zooms (writer, factor) of face 1 not made yet. GIMP takes seconds an
        image on a busy machine and long to start: the first GIMP zoom wanted makes all
        the module's GIMP zooms in one batch."""
        calls = []
        face = self.faces[1]
        if any(writer in GIMP_INTERPOLATION and (writer, factor) not in self.made
               for writer, factor in wanted):
            wanted = list(wanted) + GIMP_ZOOMS
        for writer, factor in wanted:
            if (writer, factor) in self.made:
                continue
            size = (FACE_WIDTH * factor, FACE_HEIGHT * factor)
            target = self.path(writer, factor)
            if writer in GIMP_INTERPOLATION:
                calls.append('(zoom "%s" %d %d %d "%s")' % (
                    face, GIMP_INTERPOLATION[writer], size[0], size[1], target))
            elif writer == "imagemagick":
                subprocess.run(["convert", str(face), "-resize", "%d%%" % (100 * factor),
                                str(target)], check=True, timeout=60)
            else:
                Image.open(face).resize(size, PILLOW[writer]).save(target)
            self.made[(writer, factor)] = True
        if calls:
            gimp(*calls)


PILLOW = {"pil-bilinear": Image.Resampling.BILINEAR, "pil-bicubic": Image.Resampling.BICUBIC,
          "pil-lanczos": Image.Resampling.LANCZOS}

UNTOUCHED = [("pil-bilinear", 2), ("pil-bilinear", 5), ("pil-bicubic", 3),
             ("pil-bicubic", 8), ("pil-lanczos", 4), ("pil-lanczos", 7), ("imagemagick", 4),
             ("imagemagick", 6), ("gimp-cubic", 4), ("gimp-cubic", 2),
             # NoHalo and LoHalo are not linear filters: LoHalo's zoom is modelled as GIMP
             # makes it, NoHalo's is read by the shades around each face pixel.
             ("gimp-nohalo", 2), ("gimp-nohalo", 4), ("gimp-nohalo", 8),
             ("gimp-lohalo", 2), ("gimp-lohalo", 3), ("gimp-lohalo", 8)]
GIMP_ZOOMS = [(writer, factor) for writer, factor in UNTOUCHED if writer in GIMP_INTERPOLATION]


@pytest.fixture(scope="module")
def zooms(tmp_path_factory):
    return Zooms(tmp_path_factory.mktemp("zooms"))


def game_with(root, zooms, pictures):
    """The game folder of the sample's faces with the pictures given (face number to PNG
    path) instead of their bitmaps."""
    make_game(root, zooms.cells, palette=zooms.palette)
    folder = pathlib.Path(root) / FOLDER
    for n, path in pictures.items():
        (folder / ("kao%03d.bmp" % n)).unlink()
        shutil.copyfile(path, folder / ("kao%03d.png" % n))


def names(pictures):
    return ["kao%03d.%s" % (n, "png" if n in pictures else "bmp")
            for n in range(len(SAMPLE_FACES))]


def changed_places(before, after):
    return {(i % FACE_WIDTH, i // FACE_WIDTH) for i in range(FACE_CELL_SIZE)
            if before[i] != after[i]}


@pytest.mark.parametrize("writer, factor", UNTOUCHED)
def test_an_untouched_smooth_zoom_comes_back_exact(native, tmp_path, zooms, writer, factor):
    zooms.make([(writer, factor)])
    pictures = {1: zooms.path(writer, factor)}
    game_with(tmp_path, zooms, pictures)

    result = run(native, tmp_path)

    size = (FACE_WIDTH * factor, FACE_HEIGHT * factor)
    assert result.stdout == console(native, packed_stdout(
        len(SAMPLE_FACES), names=names(pictures),
        notes=SMOOTH % (FOLDER, "kao001.png", size[0], size[1], factor, 0)))
    assert result.returncode == 0
    assert archive_of(tmp_path) == archive_bytes(zooms.cells)


def test_the_windows_build_reads_a_smooth_zoom_the_same(launcher, tmp_path, zooms):
    zooms.make([("gimp-cubic", 4)])
    pictures = {1: zooms.path("gimp-cubic", 4)}
    game_with(tmp_path, zooms, pictures)

    result = run(launcher, tmp_path)

    assert result.stdout == console(launcher, packed_stdout(
        len(SAMPLE_FACES), names=names(pictures),
        notes=SMOOTH % (FOLDER, "kao001.png", 384, 480, 4, 0)))
    assert archive_of(tmp_path) == archive_bytes(zooms.cells)


def far_from_the_palette(zooms, colour):
    return min(max(abs(a - b) for a, b in zip(colour, c)) for c in zooms.colours) > 48


def stroked_by_gimp(writer):
    def stroke(zooms, folder):
        """GIMP's 4 x zoom of face 1 with a 3-pixel pencil stroke painted by GIMP."""
        zooms.make([(writer, 4)])
        target = folder / "stroked.png"
        gimp('(pencil "%s" "%s")' % (zooms.path(writer, 4), target))
        return zooms.path(writer, 4), target, 4
    stroke.__name__ = "stroked_by_" + writer.replace("-", "_")
    return stroke


def stroked_by_pillow(zooms, folder):
    """Pillow's LANCZOS 3 x zoom of face 1 with a 2-pixel line drawn by Pillow."""
    zooms.make([("pil-lanczos", 3)])
    image = Image.open(zooms.path("pil-lanczos", 3)).convert("RGB")
    ImageDraw.Draw(image).line([(40, 300), (150, 120), (260, 180)], fill=STROKE, width=2)
    target = folder / "stroked.png"
    image.save(target)
    return zooms.path("pil-lanczos", 3), target, 3


@pytest.mark.parametrize("stroke", [stroked_by_gimp("gimp-cubic"), stroked_by_gimp("gimp-nohalo"),
                                    stroked_by_gimp("gimp-lohalo"), stroked_by_pillow],
                         ids=lambda stroke: stroke.__name__)
def test_a_stroke_changes_only_the_face_pixels_under_it(native, tmp_path, zooms, stroke):
    assert far_from_the_palette(zooms, STROKE)
    plain, stroked, factor = stroke(zooms, tmp_path)
    before = Image.open(plain).convert("RGB")
    after = Image.open(stroked).convert("RGB")
    width, height = after.size
    touched = set()
    covered = {}
    for y in range(height):
        for x in range(width):
            if before.getpixel((x, y)) != after.getpixel((x, y)):
                touched.add((x // factor, y // factor))
                assert after.getpixel((x, y)) == STROKE
                covered[(x // factor, y // factor)] = covered.get(
                    (x // factor, y // factor), 0) + 1
    assert len(touched) > 40
    game_with(tmp_path, zooms, {1: stroked})

    result = run(native, tmp_path)

    packed = cells_of(archive_of(tmp_path))
    assert packed[0] == zooms.cells[0] and packed[2] == zooms.cells[2]
    assert changed_places(zooms.cells[1], packed[1]) == touched
    stroke_index, nearest = choose_index(zooms.colours, STROKE, 0)
    assert nearest
    assert all(packed[1][y * FACE_WIDTH + x] == stroke_index for x, y in touched)
    assert result.stdout == console(native, packed_stdout(
        len(SAMPLE_FACES), len(touched), changed=[1], names=names({1: stroked}),
        notes=SMOOTH % (FOLDER, "kao001.png", width, height, factor, len(touched))))
    assert result.returncode == 0


def blocks_of_mixed_colour(colours, cell, count):
    """Face pixels in the middle of the face whose right and lower neighbours' colours
    differ from theirs: their blocks in a smooth zoom blend colours."""
    found = []
    for y in range(30, FACE_HEIGHT - 10, 7):
        for x in range(10, FACE_WIDTH - 10):
            here = colours[cell[y * FACE_WIDTH + x]]
            if here != colours[cell[y * FACE_WIDTH + x + 1]] and \
                    here != colours[cell[(y + 1) * FACE_WIDTH + x]]:
                found.append((x, y))
                break
    assert len(found) >= count
    return found[:count]


@pytest.mark.parametrize("writer", ["pil-bicubic", "gimp-nohalo"])
def test_a_block_painted_flat_keeps_its_colour(native, tmp_path, zooms, writer):
    factor = 4
    zooms.make([(writer, factor)])
    cell = zooms.cells[1]
    image = Image.open(zooms.path(writer, factor)).convert("RGB")
    places = blocks_of_mixed_colour(zooms.colours, cell, 4)
    right = [zooms.colours[cell[y * FACE_WIDTH + x + 1]] for x, y in places]
    flats = [
        # The colour of the neighbour to its right, as a player erasing a dot paints.
        (places[0], right[0]),
        (places[1], right[1]),
        # A colour no blend gives, and the palette lacks.
        (places[2], STROKE),
        # Its own colour.
        (places[3], zooms.colours[cell[places[3][1] * FACE_WIDTH + places[3][0]]]),
    ]
    draw = ImageDraw.Draw(image)
    for (x, y), colour in flats:
        draw.rectangle([x * factor, y * factor, x * factor + factor - 1,
                        y * factor + factor - 1], fill=colour)
    target = tmp_path / "flat.png"
    image.save(target)
    game_with(tmp_path, zooms, {1: target})

    result = run(native, tmp_path)

    expected = bytearray(cell)
    for (x, y), colour in flats:
        expected[y * FACE_WIDTH + x] = choose_index(zooms.colours, colour,
                                                    cell[y * FACE_WIDTH + x])[0]
    assert cells_of(archive_of(tmp_path)) == [zooms.cells[0], bytes(expected), zooms.cells[2]]
    assert result.stdout == console(native, packed_stdout(
        len(SAMPLE_FACES), 1, changed=[1], names=names({1: target}),
        notes=SMOOTH % (FOLDER, "kao001.png", 384, 480, factor, 3)))
    assert result.returncode == 0


def brightened(colour):
    return tuple(min(255, round(1.05 * shade)) for shade in colour)


def flat_places(colours, cell, wanted):
    """Face pixels of one colour whose neighbours two pixels around have that colour too,
    in an area from rows 20 to 100: the smooth zooms keep their blocks that colour. The
    colour is the most common such one whose 5 % brightening the palette lacks and that
    takes another index than its own."""
    by_index = {}
    for y in range(20, 100):
        for x in range(2, FACE_WIDTH - 2):
            index = cell[y * FACE_WIDTH + x]
            if all(cell[(y + dy) * FACE_WIDTH + x + dx] == index
                   for dy in range(-2, 3) for dx in range(-2, 3)):
                by_index.setdefault(index, []).append((x, y))
    for index, places in sorted(by_index.items(), key=lambda item: -len(item[1])):
        bright = brightened(colours[index])
        if bright not in colours and choose_index(colours, bright, index)[0] != index:
            assert len(places) >= wanted
            return index, places
    raise AssertionError("no flat colour of the face brightens into another index")


@pytest.mark.parametrize("writer, factor", [("pil-bicubic", 4), ("gimp-nohalo", 4),
                                            ("gimp-lohalo", 8)])
def test_an_area_brightened_by_five_percent_is_paint(native, tmp_path, zooms, writer, factor):
    zooms.make([(writer, factor)])
    cell = zooms.cells[1]
    index, places = flat_places(zooms.colours, cell, 20)
    bright = brightened(zooms.colours[index])
    image = Image.open(zooms.path(writer, factor)).convert("RGB")
    for x, y in places:
        for dy in range(factor):
            for dx in range(factor):
                assert image.getpixel((x * factor + dx, y * factor + dy)) == \
                    zooms.colours[index]
                image.putpixel((x * factor + dx, y * factor + dy), bright)
    target = tmp_path / "brightened.png"
    image.save(target)
    game_with(tmp_path, zooms, {1: target})

    result = run(native, tmp_path)

    expected = bytearray(cell)
    for x, y in places:
        expected[y * FACE_WIDTH + x] = choose_index(zooms.colours, bright, index)[0]
    assert cells_of(archive_of(tmp_path)) == [zooms.cells[0], bytes(expected), zooms.cells[2]]
    assert result.stdout == console(native, packed_stdout(
        len(SAMPLE_FACES), len(places), changed=[1], names=names({1: target}),
        notes=SMOOTH % (FOLDER, "kao001.png", FACE_WIDTH * factor, FACE_HEIGHT * factor,
                        factor, len(places))))
    assert result.returncode == 0
