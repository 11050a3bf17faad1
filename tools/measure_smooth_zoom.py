#!/usr/bin/python3
"""Measures how mugpack24 reads faces zoomed by editors' smooth filters.

    tools/measure_smooth_zoom.py [--faces 0,5,100,300,677] [--factors 2,3,4,5,6,7,8]
                                 [--filters ...] [--dir PARENT] [--keep]

A few faces of the sample (make_sample, 三国志7) are enlarged k times by each filter
(Pillow BILINEAR, BICUBIC, LANCZOS; ImageMagick's default -resize; GIMP's Cubic, NoHalo
and LoHalo in batch mode) and saved as PNG; mugpack24 packs them against an original of
just those faces. For each filter and k it prints the face pixels that differ from the
original: untouched, and with a pencil stroke (3 pixels wide, a colour the palette lacks)
drawn on the zoomed canvas, split into pixels under the stroke's blocks, one face pixel
around them, and farther away (the target is 0 there). Then the issue's "scaled back"
case: GIMP Cubic 400 %, the stroke, scaled back to 96 x 120 with Cubic.
A measuring command, not a test. Needs the default build, Pillow, ImageMagick and GIMP.
"""

import argparse
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw

REPO = pathlib.Path(__file__).resolve().parent.parent
BIN = REPO / "build" / "bin"
WIDTH, HEIGHT = 96, 120
CELL = WIDTH * HEIGHT
SAMPLE_COUNT = 678
STROKE_COLOUR = (250, 3, 200)


def archive_bytes(cells):
    index = b"".join(struct.pack("<IIII", n * CELL, CELL, WIDTH, HEIGHT)
                     for n in range(len(cells)))
    return struct.pack("<i", len(cells)) + index + b"".join(cells)


def face_image(cell, colours):
    return Image.frombytes("RGB", (WIDTH, HEIGHT), b"".join(bytes(colours[i]) for i in cell))


def stroke_points(k):
    """A stroke across cheek, eye and hair, in picture pixels."""
    return [(int(x * k), int(y * k)) for x, y in ((20.3, 30.6), (47.7, 52.2), (70.1, 48.9),
                                                   (80.6, 90.4))]


def draw_stroke(image, k):
    ImageDraw.Draw(image).line(stroke_points(k), fill=STROKE_COLOUR, width=3)


def stroke_blocks(k):
    """The face pixels whose block the stroke touches."""
    canvas = Image.new("L", (WIDTH * k, HEIGHT * k), 0)
    ImageDraw.Draw(canvas).line(stroke_points(k), fill=255, width=3)
    data = canvas.tobytes()
    under = set()
    for py in range(HEIGHT * k):
        for px in range(WIDTH * k):
            if data[py * WIDTH * k + px]:
                under.add((px // k, py // k))
    return under


def around(blocks):
    near = set()
    for x, y in blocks:
        for dy in (-1, 0, 1):
            for dx in (-1, 0, 1):
                near.add((x + dx, y + dy))
    return near - blocks


def pillow(method):
    def zoom(image, k, _work):
        return image.resize((WIDTH * k, HEIGHT * k), method)
    return zoom


def imagemagick(image, k, work):
    source, target = work / "im_in.png", work / "im_out.png"
    image.save(source)
    subprocess.run(["convert", str(source), "-resize", "%d%%" % (100 * k), str(target)],
                   check=True)
    return Image.open(target).convert("RGB")


GIMP_SCRIPT = """
(define (zoom-all jobs)
  (for-each
    (lambda (job)
      (let* ((image (car (gimp-file-load RUN-NONINTERACTIVE (car job) (car job))))
             (layer (car (gimp-image-get-active-layer image))))
        (gimp-context-set-interpolation (cadr job))
        (gimp-image-scale image (caddr job) (cadddr job))
        (file-png-save RUN-NONINTERACTIVE image layer (car (cddddr job)) (car (cddddr job))
                       0 9 0 0 0 0 0)
        (gimp-image-delete image)))
    jobs))
"""

GIMP_INTERPOLATION = {"gimp-cubic": 2, "gimp-nohalo": 3, "gimp-lohalo": 4}


def gimp_batch(jobs):
    """Each job: source, interpolation number, width, height, target."""
    items = " ".join('("%s" %d %d %d "%s")' % job for job in jobs)
    subprocess.run(["gimp", "-i", "-n", "-b", GIMP_SCRIPT + "(zoom-all '(%s))" % items,
                    "-b", "(gimp-quit 0)"], check=True, capture_output=True, timeout=1200)


def pack(game, folder, cells):
    answers = b"SAN7\\kaodata.s7\n" + folder.encode() + b"\n"
    result = subprocess.run(["setsid", "-w", str(BIN / "mugpack24")], input=answers,
                            cwd=game, capture_output=True, timeout=600)
    if result.returncode != 0:
        sys.exit("mugpack24 failed: %r" % result.stderr)
    packed = (game / folder / "kaodata.s7").read_bytes()
    start = 4 + 16 * len(cells)
    return [packed[start + n * CELL:start + (n + 1) * CELL] for n in range(len(cells))], \
        result.stdout


def changed(cell, packed):
    return {(i % WIDTH, i // WIDTH) for i in range(CELL) if cell[i] != packed[i]}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--faces", default="0,5,100,300,677")
    parser.add_argument("--factors", default="2,3,4,5,6,7,8")
    parser.add_argument("--filters", default="pil-bilinear,pil-bicubic,pil-lanczos,"
                        "imagemagick,gimp-cubic,gimp-nohalo,gimp-lohalo")
    parser.add_argument("--dir", default=tempfile.gettempdir())
    parser.add_argument("--keep", action="store_true")
    options = parser.parse_args()
    faces = [int(f) for f in options.faces.split(",")]
    factors = [int(k) for k in options.factors.split(",")]
    filters = options.filters.split(",")
    work = pathlib.Path(tempfile.mkdtemp(prefix="mug-zoom.", dir=options.dir))
    try:
        sample = work / "sample"
        subprocess.run([str(BIN / "make_sample"), str(sample)], check=True, capture_output=True)
        archive = (sample / "SAN7" / "kaodata.s7").read_bytes()
        palette = (sample / "SAN7" / "p_kao.s7").read_bytes()
        colours = [tuple(palette[4 + 4 * i:7 + 4 * i]) for i in range(256)]
        start = 4 + 16 * SAMPLE_COUNT
        cells = [archive[start + f * CELL:start + (f + 1) * CELL] for f in faces]
        game = work / "game"
        (game / "SAN7").mkdir(parents=True)
        (game / "SAN7" / "kaodata.s7").write_bytes(archive_bytes(cells))
        (game / "SAN7" / "p_kao.s7").write_bytes(palette)
        images = [face_image(cell, colours) for cell in cells]
        sources = work / "sources"
        sources.mkdir()
        for n, image in enumerate(images):
            image.save(sources / ("kao%03d.png" % n))
        zoomers = {"pil-bilinear": pillow(Image.Resampling.BILINEAR),
                   "pil-bicubic": pillow(Image.Resampling.BICUBIC),
                   "pil-lanczos": pillow(Image.Resampling.LANCZOS),
                   "imagemagick": imagemagick}
        gimp_jobs = []
        zoomed = {}
        for name in filters:
            for k in factors:
                folder = game / ("%s-%d" % (name, k))
                folder.mkdir()
                for n, image in enumerate(images):
                    target = folder / ("kao%03d.png" % n)
                    if name in GIMP_INTERPOLATION:
                        gimp_jobs.append((sources / ("kao%03d.png" % n),
                                          GIMP_INTERPOLATION[name], WIDTH * k, HEIGHT * k,
                                          target))
                    else:
                        zoomers[name](image, k, work).save(target)
                zoomed[(name, k)] = folder
        if gimp_jobs:
            gimp_batch(gimp_jobs)
        print("faces %s of the sample; stroke %s, 3 pixels wide" % (faces, STROKE_COLOUR))
        print("%-13s %2s  %9s  %9s %7s %7s  %s" % ("filter", "k", "untouched", "stroke:under",
                                                     "around", "beyond", "read as"))
        for (name, k), folder in zoomed.items():
            packed, stdout = pack(game, folder.name, cells)
            untouched = sum(len(changed(c, p)) for c, p in zip(cells, packed))
            smooth = stdout.count("なめらか".encode("cp932")) + stdout.count("なめらか".encode())
            stroked = game / (folder.name + "-stroke")
            stroked.mkdir()
            for n in range(len(cells)):
                image = Image.open(folder / ("kao%03d.png" % n)).convert("RGB")
                draw_stroke(image, k)
                image.save(stroked / ("kao%03d.png" % n))
            packed, _ = pack(game, stroked.name, cells)
            under_blocks = stroke_blocks(k)
            near_blocks = around(under_blocks)
            under = near = beyond = 0
            for cell, result in zip(cells, packed):
                for place in changed(cell, result):
                    if place in under_blocks:
                        under += 1
                    elif place in near_blocks:
                        near += 1
                    else:
                        beyond += 1
            print("%-13s %2d  %9d  %9d/%d %7d %7d  %d of %d smoothly" % (
                name, k, untouched, under, len(under_blocks) * len(cells), near, beyond,
                smooth, len(cells)))
        scaled_back(game, work, sources, cells)
    finally:
        if not options.keep:
            shutil.rmtree(work)
        else:
            print("kept", work)


def scaled_back(game, work, sources, cells):
    """GIMP Cubic 400 %, the stroke, back to 96 x 120 with Cubic; and without the stroke."""
    zoomed = work / "back-zoomed"
    zoomed.mkdir()
    jobs = [(sources / ("kao%03d.png" % n), 2, WIDTH * 4, HEIGHT * 4, zoomed / ("kao%03d.png" % n))
            for n in range(len(cells))]
    gimp_batch(jobs)
    plain = game / "back-plain"
    stroked = game / "back-stroke"
    stroked_big = work / "back-stroke-big"
    for folder in (plain, stroked, stroked_big):
        folder.mkdir()
    jobs = []
    for n in range(len(cells)):
        image = Image.open(zoomed / ("kao%03d.png" % n)).convert("RGB")
        draw_stroke(image, 4)
        image.save(stroked_big / ("kao%03d.png" % n))
        jobs.append((zoomed / ("kao%03d.png" % n), 2, WIDTH, HEIGHT, plain / ("kao%03d.png" % n)))
        jobs.append((stroked_big / ("kao%03d.png" % n), 2, WIDTH, HEIGHT,
                     stroked / ("kao%03d.png" % n)))
    gimp_batch(jobs)
    under_blocks = stroke_blocks(4)
    for folder in (plain, stroked):
        packed, _ = pack(game, folder.name, cells)
        total = sum(len(changed(c, p)) for c, p in zip(cells, packed))
        outside = sum(len(changed(c, p) - under_blocks - around(under_blocks))
                      for c, p in zip(cells, packed))
        print("scaled back (GIMP Cubic 400 %% and back), %s: %d changed, %d of them beyond the "
              "stroke +1" % (folder.name, total, outside))


if __name__ == "__main__":
    main()
