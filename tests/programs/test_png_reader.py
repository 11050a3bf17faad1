"""The programs' PNG reader against PNG files that real writers produce.

Small pictures made by the test are saved by Pillow, ImageMagick, pngcrush and optipng in
every colour type and bit depth they write, interlaced where they can; each file's form
(colour type, bit depth, interlace) is checked, then png_dump (the reader, built with the
tests) must give, pixel for pixel, the colours that Pillow's decoding of the same file gives:
alpha left out, 16-bit samples by their high byte, grey of 1, 2 and 4 bits stretched to
0-255; and the alpha that Pillow's decoding gives, of an alpha channel or of a tRNS chunk
(palette, grey and RGB). Faulty files give the programs' message for each fault, exact
bytes, status 1."""

import dataclasses
import shutil
import struct
import subprocess
import zlib

import pytest
from PIL import Image

from conftest import NATIVE_BIN_DIR

PNG_DUMP = NATIVE_BIN_DIR / "png_dump"
# tools/install-deps installs them.
IMAGEMAGICK = shutil.which("convert") or "convert"
PNGCRUSH = shutil.which("pngcrush") or "pngcrush"
OPTIPNG = shutil.which("optipng") or "optipng"

WIDTH = 37   # rows that end inside a byte at every depth below 8,
HEIGHT = 29  # and every Adam7 pass with pixels


# --- the pictures the writers start from --------------------------------------------------


def colour_picture():
    """Many colours: gradients crossed with a pattern, so that neighbours differ."""
    picture = Image.new("RGB", (WIDTH, HEIGHT))
    picture.putdata([((x * 7 + y) % 256, (y * 9) % 256, ((x * y) % 7) * 37)
                     for y in range(HEIGHT) for x in range(WIDTH)])
    return picture


def alpha_picture():
    """The colours under an alpha of every kind, fully transparent included."""
    picture = colour_picture().convert("RGBA")
    picture.putalpha(Image.frombytes("L", (WIDTH, HEIGHT),
                                     bytes((x * 29 + y * 3) % 256 if x % 5 else 0
                                           for y in range(HEIGHT) for x in range(WIDTH))))
    return picture


def few_colours(count):
    """A picture of at most `count` colours, in RGB."""
    return colour_picture().quantize(count).convert("RGB")


def grey16_picture():
    """Grey of 16 bits whose low bytes differ from their high bytes."""
    picture = Image.new("I;16", (WIDTH, HEIGHT))
    picture.putdata([(x * 1777 + y * 911) % 65536 for y in range(HEIGHT) for x in range(WIDTH)])
    return picture


def ppm48(path):
    """RGB of 16 bits a sample, as a PPM for ImageMagick, low bytes unlike high ones."""
    samples = b"".join(struct.pack(">HHH", (x * 1777 + 5) % 65536, (y * 2311 + 7) % 65536,
                                   (x * y * 97 + 300) % 65536)
                       for y in range(HEIGHT) for x in range(WIDTH))
    path.write_bytes(b"P6\n%d %d\n65535\n" % (WIDTH, HEIGHT) + samples)


# --- the writers ---------------------------------------------------------------------------


def pillow(make, mode=None, **options):
    def write(folder, target):
        picture = make()
        if mode:
            picture = picture.convert(mode)
        picture.save(target, **options)
    return write


def pillow_palette(bits):
    def write(folder, target):
        colour_picture().quantize(1 << bits).save(target, bits=bits)
    return write


def pillow_keyed(make, mode, at):
    """Pillow's picture with a tRNS chunk that makes the colour of the pixel at `at`, and
    every pixel of that colour, transparent."""
    def write(folder, target):
        picture = make()
        if mode:
            picture = picture.convert(mode)
        picture.save(target, transparency=picture.getpixel(at))
    return write


def imagemagick(*options, source="colours.png"):
    def write(folder, target):
        subprocess.run([IMAGEMAGICK, str(folder / source), *options[:-1],
                        options[-1] + str(target)], check=True, capture_output=True, timeout=60)
    return write


def grey_defines(depth, colour_type=0):
    alpha = ["-alpha", "on"] if colour_type == 4 else []
    return ["-colorspace", "Gray", *alpha, "-define", "png:color-type=%d" % colour_type,
            "-define", "png:bit-depth=%d" % depth]


def pngcrush(*options, source="colours.png"):
    def write(folder, target):
        subprocess.run([PNGCRUSH, "-q", "-force", *options, str(folder / source), str(target)],
                       check=True, capture_output=True, timeout=60)
    return write


def optipng(*options, source="colours.png"):
    def write(folder, target):
        subprocess.run([OPTIPNG, "-quiet", *options, "-out", str(target), str(folder / source)],
                       check=True, capture_output=True, timeout=60)
    return write


def sources(folder):
    """The pictures that ImageMagick, pngcrush and optipng start from."""
    colour_picture().save(folder / "colours.png")
    alpha_picture().save(folder / "alpha.png")
    grey16_picture().save(folder / "grey16.png")
    few_colours(4).save(folder / "four.png")
    few_colours(2).save(folder / "two.png")
    few_colours(16).save(folder / "sixteen.png")
    grey = Image.new("L", (WIDTH, HEIGHT))
    grey.putdata([((x + 2 * y) % 16) * 17 for y in range(HEIGHT) for x in range(WIDTH)])
    grey.convert("RGB").save(folder / "grey_levels.png")
    ppm48(folder / "colours48.ppm")
    subprocess.run([IMAGEMAGICK, str(folder / "colours.png"), "-interlace", "PNG",
                    "PNG24:" + str(folder / "interlaced.png")], check=True, capture_output=True,
                   timeout=60)


@dataclasses.dataclass(frozen=True)
class Writer:
    name: str
    write: object
    form: tuple  # colour type, bit depth, interlace of the file it writes


def both_interlaces(name, form, *options, source="colours.png"):
    """An ImageMagick form written plain and interlaced."""
    return [Writer(name, imagemagick(*options, source=source), form + (0,)),
            Writer(name + " interlaced", imagemagick("-interlace", "PNG", *options, source=source),
                   form + (1,))]


# Pillow writes no interlaced PNG; ImageMagick, pngcrush (which keeps the input's interlace)
# and optipng do.
WRITERS = [
    Writer("Pillow 1", pillow(colour_picture, "1"), (0, 1, 0)),
    Writer("Pillow L", pillow(colour_picture, "L"), (0, 8, 0)),
    Writer("Pillow LA", pillow(alpha_picture, "LA"), (4, 8, 0)),
    Writer("Pillow I;16", pillow(grey16_picture), (0, 16, 0)),
    Writer("Pillow P 1 bit", pillow_palette(1), (3, 1, 0)),
    Writer("Pillow P 2 bits", pillow_palette(2), (3, 2, 0)),
    Writer("Pillow P 4 bits", pillow_palette(4), (3, 4, 0)),
    Writer("Pillow P", pillow(lambda: colour_picture().quantize(256)), (3, 8, 0)),
    Writer("Pillow P with transparency",
           pillow(lambda: colour_picture().quantize(256), transparency=3), (3, 8, 0)),
    Writer("Pillow RGB", pillow(colour_picture), (2, 8, 0)),
    Writer("Pillow RGB optimized", pillow(colour_picture, optimize=True), (2, 8, 0)),
    Writer("Pillow RGB level 0", pillow(colour_picture, compress_level=0), (2, 8, 0)),
    Writer("Pillow RGBA", pillow(alpha_picture), (6, 8, 0)),
    Writer("Pillow L with transparency", pillow_keyed(colour_picture, "L", (3, 2)), (0, 8, 0)),
    Writer("Pillow RGB with transparency", pillow_keyed(colour_picture, None, (1, 0)),
           (2, 8, 0)),
    *both_interlaces("ImageMagick PNG8 with alpha", (3, 8), "PNG8:", source="alpha.png"),
    *both_interlaces("ImageMagick PNG8", (3, 8), "PNG8:"),
    *both_interlaces("ImageMagick PNG24", (2, 8), "PNG24:"),
    *both_interlaces("ImageMagick PNG32", (6, 8), "PNG32:", source="alpha.png"),
    *both_interlaces("ImageMagick PNG48", (2, 16), "PNG48:", source="colours48.ppm"),
    *both_interlaces("ImageMagick PNG64", (6, 16), "-alpha", "on", "PNG64:",
                     source="colours48.ppm"),
    *both_interlaces("ImageMagick grey 1", (0, 1), *grey_defines(1), "PNG:"),
    *both_interlaces("ImageMagick grey 2", (0, 2), *grey_defines(2), "PNG:"),
    *both_interlaces("ImageMagick grey 4", (0, 4), *grey_defines(4), "PNG:"),
    *both_interlaces("ImageMagick grey 8", (0, 8), *grey_defines(8), "PNG:"),
    *both_interlaces("ImageMagick grey 16", (0, 16), *grey_defines(16), "PNG:",
                     source="grey16.png"),
    *both_interlaces("ImageMagick grey alpha 8", (4, 8), *grey_defines(8, 4), "PNG:",
                     source="alpha.png"),
    *both_interlaces("ImageMagick grey alpha 16", (4, 16), *grey_defines(16, 4), "PNG:",
                     source="alpha.png"),
    Writer("pngcrush", pngcrush(), (2, 8, 0)),
    Writer("pngcrush interlaced", pngcrush(source="interlaced.png"), (2, 8, 1)),
    Writer("pngcrush grey", pngcrush("-c", "0"), (0, 8, 0)),
    Writer("pngcrush grey alpha", pngcrush("-c", "4"), (4, 8, 0)),
    Writer("pngcrush RGBA interlaced", pngcrush("-c", "6", source="interlaced.png"), (6, 8, 1)),
    Writer("pngcrush brute", pngcrush("-brute", source="alpha.png"), (6, 8, 0)),
    Writer("optipng", optipng(), (2, 8, 0)),
    Writer("optipng interlaced", optipng("-i1"), (2, 8, 1)),
    Writer("optipng 2 colours", optipng(source="two.png"), (3, 1, 0)),
    Writer("optipng 2 colours interlaced", optipng("-i1", source="two.png"), (3, 1, 1)),
    Writer("optipng 4 colours", optipng(source="four.png"), (3, 2, 0)),
    Writer("optipng 4 colours interlaced", optipng("-i1", source="four.png"), (3, 2, 1)),
    Writer("optipng 16 colours", optipng(source="sixteen.png"), (3, 4, 0)),
    Writer("optipng 16 colours interlaced", optipng("-i1", source="sixteen.png"), (3, 4, 1)),
    Writer("optipng 16 greys interlaced", optipng("-i1", source="grey_levels.png"), (3, 4, 1)),
    Writer("optipng RGBA interlaced", optipng("-i1", source="alpha.png"), (6, 8, 1)),
]


def form_of(path):
    data = path.read_bytes()
    assert data[12:16] == b"IHDR"
    return data[25], data[24], data[28]


def pillow_colours(path):
    """The colours Pillow decodes, alpha left out, 16-bit grey by its high byte."""
    with Image.open(path) as picture:
        picture.load()
        if picture.mode in ("I;16", "I;16B", "I"):
            return b"".join(bytes((value >> 8,) * 3) for value in picture.getdata())
        return picture.convert("RGB").tobytes()


def pillow_alpha(path):
    """The alpha Pillow decodes: of an alpha channel or of a tRNS chunk, 16-bit grey's
    transparent value compared whole; 255 everywhere without either."""
    with Image.open(path) as picture:
        picture.load()
        if picture.mode in ("I;16", "I;16B", "I"):
            key = picture.info.get("transparency")
            return bytes(0 if value == key else 255 for value in picture.getdata())
        if "A" in picture.mode or "transparency" in picture.info:
            return picture.convert("RGBA").getchannel("A").tobytes()
        return b"\xFF" * (WIDTH * HEIGHT)


def dump(path, *options):
    result = subprocess.run([str(PNG_DUMP), *options, str(path)], capture_output=True,
                            timeout=60)
    return result


def ppm_pixels(output):
    """The size and the pixels of png_dump's PPM: three header lines, then the samples."""
    header, size, maximum, pixels = output.split(b"\n", 3)
    assert header == b"P6" and maximum == b"255"
    width, height = size.split()
    return int(width), int(height), pixels


@pytest.fixture(scope="module")
def source_folder(tmp_path_factory):
    folder = tmp_path_factory.mktemp("sources")
    sources(folder)
    return folder


@pytest.mark.parametrize("writer", WRITERS, ids=lambda writer: writer.name)
def test_real_writers_decode_as_pillow_decodes(writer, source_folder, tmp_path):
    target = tmp_path / "kao000.png"
    writer.write(source_folder, target)
    assert form_of(target) == writer.form
    result = dump(target)
    assert result.returncode == 0, result.stderr
    width, height, pixels = ppm_pixels(result.stdout)
    assert (width, height) == (WIDTH, HEIGHT)
    assert pixels == pillow_colours(target)


@pytest.mark.parametrize("writer", WRITERS, ids=lambda writer: writer.name)
def test_real_writers_alpha_as_pillow_decodes_it(writer, source_folder, tmp_path):
    target = tmp_path / "kao000.png"
    writer.write(source_folder, target)
    result = dump(target, "--alpha")
    assert result.returncode == 0, result.stderr
    header, size, maximum, alpha = result.stdout.split(b"\n", 3)
    assert (header, size, maximum) == (b"P5", b"%d %d" % (WIDTH, HEIGHT), b"255")
    assert alpha == pillow_alpha(target)


def test_every_form_is_written():
    """The table holds every colour type and depth, and every colour type interlaced."""
    forms = {writer.form for writer in WRITERS}
    for colour_type, depths in ((0, (1, 2, 4, 8, 16)), (2, (8, 16)), (3, (1, 2, 4, 8)),
                                (4, (8, 16)), (6, (8, 16))):
        for depth in depths:
            assert (colour_type, depth, 0) in forms
        assert any((colour_type, depth, 1) in forms for depth in depths)


# --- faults ----------------------------------------------------------------------------------


def chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data
            + struct.pack(">I", zlib.crc32(kind + data)))


SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png(width=4, height=3, colour_type=2, depth=8, rows=None, extra=(), palette=None,
        stream=None):
    """A PNG made here: IHDR, the extra chunks, PLTE, one IDAT, IEND."""
    if rows is None:
        size = width * {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type] * depth // 8
        rows = b"".join(b"\x00" + bytes((y * 16 + n) % 256 for n in range(size))
                        for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    data = SIGNATURE + chunk(b"IHDR", header) + b"".join(extra)
    if palette is not None:
        data += chunk(b"PLTE", palette)
    data += chunk(b"IDAT", zlib.compress(rows) if stream is None else stream)
    return data + chunk(b"IEND", b"")


def corrupted(data, at, value):
    return data[:at] + bytes((value,)) + data[at + 1:]


GOOD = png()
IEND_AT = len(GOOD) - 12

# Each fault with the message png_dump gives for it (the programs' own), the file's
# name being "kao020.png".
FAULTS = {
    "bitmap": (b"BM" + GOOD[2:], "PNGファイルではありません"),
    "checksum": (corrupted(GOOD, 17, 9),
                 "IHDRチャンク(位置8)のCRCが合いません"),
    "cut in IEND": (GOOD[:-3], "ファイルが途中で切れています"),
    "no IEND": (GOOD[:IEND_AT], "ファイルが途中で切れています"),
    "unknown critical chunk": (png(extra=[chunk(b"MUGS", b"")]),
                               "対応していない必須チャンクMUGSがあります(位置33)"),
    "PLTE after IDAT": (GOOD[:IEND_AT] + chunk(b"PLTE", b"\x00" * 3) + GOOD[IEND_AT:],
                        "PLTEチャンク(位置%d)の順序が正しくありません" % IEND_AT),
    "header length": (SIGNATURE + chunk(b"IHDR", b"\x00" * 12) + GOOD[33:],
                      "IHDRチャンクの長さが正しくありません(12バイト)"),
    "size": (png(width=9000, height=3, rows=b""), "大きさ(9000×3)が1×1～8192×8192の範囲にありません"),
    "colour type and depth": (png(colour_type=2, depth=4, rows=b""),
                              "カラータイプ2とビット深度4の組み合わせは使えません"),
    "compression method": (SIGNATURE + chunk(b"IHDR", GOOD[16:26] + b"\x01\x00\x00")
                           + GOOD[33:], "圧縮方式(1)に対応していません"),
    "filter method": (SIGNATURE + chunk(b"IHDR", GOOD[16:26] + b"\x00\x01\x00") + GOOD[33:],
                      "フィルタ方式(1)に対応していません"),
    "interlace method": (SIGNATURE + chunk(b"IHDR", GOOD[16:26] + b"\x00\x00\x07") + GOOD[33:],
                         "インターレース方式(7)に対応していません"),
    "palette length": (png(colour_type=3, palette=b"\x00" * 4),
                       "PNGパレットが正しくありません(4バイト)"),
    "no palette": (png(colour_type=3), "PNGパレットがありません"),
    "index past the palette": (png(colour_type=3, palette=b"\x10\x20\x30" * 12),
                               "PNGパレットにない色番号があります(16、パレットは12色)"),
    "broken deflate data": (png(stream=b"\x78\x9c\xff\xff\xff\xff"),
                            "圧縮された画像データが壊れています"),
    "row filter": (png(rows=b"\x07" + bytes(12) + b"\x00" * 26), "行のフィルタ種別(7)が正しくありません"),
    "short image data": (png(rows=bytes(13 * 2)), "画像データが途中で切れています"),
    "long image data": (png(rows=bytes(13 * 3 + 1)), "画像データが画像の大きさより多くあります"),
}


@pytest.mark.parametrize("name", FAULTS)
def test_faults_give_their_messages(name, tmp_path):
    data, fault = FAULTS[name]
    target = tmp_path / "kao020.png"
    target.write_bytes(data)
    result = dump(target)
    assert result.returncode == 1
    assert result.stdout == b""
    expected = "\nError:PNGファイル %s %s\n" % (target, fault)
    assert result.stderr == expected.encode("cp932")
