"""What mugpack24 must make of a bitmap, worked out apart from it.

Its colours: Pillow's reading (ImageMagick's for the info headers of 52 and 56 bytes,
which Pillow does not read), except for 16-bit pixels, whose colour parts mugpack24
widens to 8 bits by repeating their bits (31 of 5 bits is 255), where Pillow cuts them
down (31 is 248). The index of each colour: the three rules of choose_index."""

import io
import pathlib
import struct
import subprocess
import tempfile

from PIL import Image

from conftest import FACE_HEIGHT, FACE_WIDTH

PLAIN_16_BIT_MASKS = (0x7C00, 0x03E0, 0x001F)
# Info header sizes that Pillow refuses to read.
NOT_READ_BY_PILLOW = (52, 56)


def pillow_colours(data):
    """Pillow's reading of a bitmap: RGB bytes, top row first."""
    with Image.open(io.BytesIO(data)) as image:
        assert image.size == (FACE_WIDTH, FACE_HEIGHT)
        return image.convert("RGB").tobytes()


def imagemagick_colours(data):
    """ImageMagick's reading of a bitmap: RGB bytes, top row first."""
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "face.bmp"
        path.write_bytes(data)
        rgb = subprocess.run(["convert", "bmp:%s" % path, "-depth", "8", "rgb:-"],
                             check=True, capture_output=True).stdout
    assert len(rgb) == 3 * FACE_WIDTH * FACE_HEIGHT
    return rgb


def form_of(data):
    """(info header size, bits per pixel, compression) of a bitmap."""
    info_size = struct.unpack("<I", data[14:18])[0]
    if info_size == 12:
        return info_size, struct.unpack("<H", data[24:26])[0], 0
    return (info_size,) + struct.unpack("<HI", data[28:34])


def repeated_bits(value, width):
    """An n-bit colour part made 8 bits wide by repeating its bits (5 bits abcde:
    abcdeabc), as mugpack24 reads 16-bit pixels."""
    bits = format(value, "0%db" % width) * 8
    return int(bits[:8], 2)


def colours_of_16_bits(data):
    """A 16-bit bitmap read the plain way: RGB bytes, top row first. Its masks follow
    the 40-byte part of the info header when it has bit fields; else it is 5-5-5."""
    offset = struct.unpack("<I", data[10:14])[0]
    height = struct.unpack("<i", data[22:26])[0]
    masks = struct.unpack("<III", data[54:66]) if form_of(data)[2] == 3 else PLAIN_16_BIT_MASKS
    row_size = (FACE_WIDTH * 16 + 31) // 32 * 4
    rgb = bytearray()
    for row in range(FACE_HEIGHT):
        file_row = row if height < 0 else FACE_HEIGHT - 1 - row
        for x in range(FACE_WIDTH):
            at = offset + file_row * row_size + 2 * x
            pixel = struct.unpack("<H", data[at:at + 2])[0]
            for mask in masks:
                shift = (mask & -mask).bit_length() - 1
                rgb.append(repeated_bits((pixel & mask) >> shift, bin(mask).count("1")))
    return bytes(rgb)


def expected_colours(data):
    """The colours mugpack24 must read from a bitmap: RGB bytes, top row first. Those
    of 16-bit pixels differ from Pillow's by at most 1 (Pillow cuts the bits down), and
    from ImageMagick's by at most 1 either way (ImageMagick rounds)."""
    by_imagemagick = form_of(data)[0] in NOT_READ_BY_PILLOW
    reference = imagemagick_colours(data) if by_imagemagick else pillow_colours(data)
    if form_of(data)[1] != 16:
        return reference
    plain = colours_of_16_bits(data)
    lowest = -1 if by_imagemagick else 0
    assert all(lowest <= a - b <= 1 for a, b in zip(plain, reference))
    return plain


def palette_colours(palette_file):
    """The 256 colours of a palette file, as (red, green, blue)."""
    return [tuple(palette_file[4 + 4 * i:7 + 4 * i]) for i in range(256)]


def choose_index(colours, colour, original):
    """The three rules: the original's index when its colour is exact; the lowest exact
    index; the nearest colour, ties to the lowest index. Returns (index, nearest)."""
    if colours[original] == colour:
        return original, False
    if colour in colours:
        return colours.index(colour), False
    distance = [sum((a - b) ** 2 for a, b in zip(c, colour)) for c in colours]
    return distance.index(min(distance)), True
