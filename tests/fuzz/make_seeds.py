#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz harnesses into corpus/<harness>/.

The seeds are checked in; run this again only to change them. Every seed is
small: a few bytes, or one face bitmap or archive at most.
"""

import shutil
import struct
import zlib
from pathlib import Path

CORPUS = Path(__file__).resolve().parent / "corpus"

FACE_WIDTH = 96
FACE_HEIGHT = 120
CELL_SIZE = FACE_WIDTH * FACE_HEIGHT


def cell_bytes(seed):
    """A portrait whose rows all differ, as stored in an archive."""
    return bytes((row * 3 + column * 7 + seed) % 256
                 for row in range(FACE_HEIGHT) for column in range(FACE_WIDTH))


def palette_file():
    """A palette file: the unused header, then red, green, blue, extra."""
    entries = b"".join(bytes((i, 255 - i, (i * 5) % 256, 0)) for i in range(256))
    return b"\x00\x01\x00\x00" + entries


def bitmap8(cell):
    """An 8-bit face bitmap as the splitter writes it, bottom row first."""
    rows = b"".join(cell[row * FACE_WIDTH:(row + 1) * FACE_WIDTH]
                    for row in reversed(range(FACE_HEIGHT)))
    colour_table = b"".join(bytes((i, i, i, 0)) for i in range(256))
    offset = 14 + 40 + len(colour_table)
    file_header = b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset)
    info_header = struct.pack("<IiiHHIIiiII", 40, FACE_WIDTH, FACE_HEIGHT, 1, 8, 0,
                              len(rows), 0, 0, 0, 0)
    return file_header + info_header + colour_table + rows


def bitmap_header(offset, file_size=0):
    return b"BM" + struct.pack("<IHHI", file_size, 0, 0, offset)


def colour_bitmap(width, height, bits, info_size=40, top_down=False, colours_used=0,
                  table_entries=256, gap=0):
    """A bitmap whose pixels are a pattern of indices (8-bit, with a table of greys) or
    colours (24-bit), rows with their fill."""
    row_size = (width * bits + 31) // 32 * 4
    rows = b""
    for row in range(height):
        if bits == 8:
            line = bytes((row * 5 + x) % max(table_entries, 1) for x in range(width))
        else:
            line = b"".join(bytes(((row + x) % 256, (row * 7) % 256, (x * 3) % 256))
                            for x in range(width))
        rows += line.ljust(row_size, b"\0")
    table = b"".join(bytes((i, i, i, 0)) for i in range(table_entries)) if bits == 8 else b""
    offset = 14 + info_size + len(table) + gap
    file_header = b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", info_size, width, -height if top_down else height, 1,
                       bits, 0, len(rows), 0, 0, colours_used, 0)
    info = info.ljust(info_size, b"\x11")
    return file_header + info + table + b"\0" * gap + rows


def any_bitmap(width, height, bits, info_size=40, compression=0, masks=(), table_entries=0,
               gap=0, top_down=False, data=None):
    """A bitmap of any form: the masks after a 40-byte header or within a larger one, a
    table of greys (3-byte entries after a 12-byte header), a gap, then the data given or
    rows of a pattern of bytes."""
    if data is None:
        row_size = (width * bits + 31) // 32 * 4
        data = bytes((row * 7 + n * 3) % max(min(table_entries, 256), 1) if bits <= 8
                     else (row * 7 + n * 3) % 256
                     for row in range(height) for n in range(row_size))
    entry = 3 if info_size == 12 else 4
    table = b"".join(bytes((i, i, i, 0)[:entry]) for i in range(table_entries))
    if info_size == 12:
        info = struct.pack("<IHHHH", 12, width, height, 1, bits)
    else:
        colours_used = table_entries if bits <= 8 and table_entries < 1 << bits else 0
        info = struct.pack("<IiiHHIIiiII", info_size, width, -height if top_down else height,
                           1, bits, compression, len(data), 0, 0, colours_used, 0)
        mask_bytes = b"".join(struct.pack("<I", m) for m in masks)
        if info_size == 40:
            info += mask_bytes
        else:
            info = (info + mask_bytes).ljust(info_size, b"\x11")
    offset = 14 + len(info) + len(table) + gap
    file_header = b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset)
    return file_header + info + table + b"\0" * gap + data


def rle_rows(width, height, bits):
    """Run-length data of every escape: each row a run and an absolute run, a delta on
    the second row, end of line, end of bitmap."""
    data = b""
    for row in range(height):
        if row == 1:
            data += b"\x00\x02\x01\x00"
            data += bytes((width - 1, 0x35 if bits == 4 else 5)) + b"\x00\x00"
            continue
        half = width // 2
        data += bytes((half, 0x12 if bits == 4 else row % 16))
        rest = width - half
        if rest >= 3:
            values = bytes((n * 17) % 256 if bits == 4 else n % 16 for n in range(rest))
            body = values[:(rest + 1) // 2] if bits == 4 else values
            data += bytes((0, rest)) + body + (b"\x00" if len(body) % 2 else b"")
        else:
            data += bytes((rest, 3))
        data += b"\x00\x00"
    return data + b"\x00\x01"


PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
PNG_CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
ADAM7 = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
         (0, 1, 1, 2))


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_rows(width, height, colour_type, depth, interlaced):
    """The filtered rows of every pass: bytes of a pattern, the filters 0-4 in turn (the
    pattern is what the rows hold after filtering; any bytes are a picture)."""
    bits = PNG_CHANNELS[colour_type] * depth
    passes = ADAM7 if interlaced else ((0, 0, 1, 1),)
    rows = b""
    count = 0
    for x0, y0, dx, dy in passes:
        columns = (width - x0 + dx - 1) // dx if width > x0 else 0
        lines = (height - y0 + dy - 1) // dy if height > y0 else 0
        if columns == 0:
            continue
        size = (columns * bits + 7) // 8
        for _ in range(lines):
            rows += bytes((count % 5,)) + bytes((count * 31 + n * 7) % 256 for n in range(size))
            count += 1
    return rows


def png_file(width, height, colour_type, depth, interlaced=False, idat_size=1 << 20,
             extra=b"", trns=None, after=b""):
    """A PNG of the form given: IHDR, a text chunk, a palette of 2^depth entries (of every
    index) for colour type 3, a tRNS chunk (of two palette entries for colour type 3 unless
    given), the zlib stream over IDAT chunks of idat_size bytes, the chunks `after`,
    IEND."""
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, int(interlaced))
    data = PNG_SIGNATURE + png_chunk(b"IHDR", header) + png_chunk(b"tEXt", b"Title\0kao")
    if colour_type == 3:
        data += png_chunk(b"PLTE", bytes((i * 3) % 256 for i in range(3 << depth)))
        if trns is None:
            trns = b"\x00\x80"
    if trns is not None:
        data += png_chunk(b"tRNS", trns)
    data += extra
    stream = zlib.compress(png_rows(width, height, colour_type, depth, interlaced), 9)
    for at in range(0, len(stream), idat_size):
        data += png_chunk(b"IDAT", stream[at:at + idat_size])
    return data + after + png_chunk(b"IEND", b"")


def png_seeds():
    seeds = {}
    for colour_type, depths in ((0, (1, 2, 4, 8, 16)), (2, (8, 16)), (3, (1, 2, 4, 8)),
                                (4, (8, 16)), (6, (8, 16))):
        for depth in depths:
            name = "type%d_%dbit" % (colour_type, depth)
            seeds[name] = png_file(5, 3, colour_type, depth)
            seeds[name + "_interlaced"] = png_file(9, 10, colour_type, depth, interlaced=True)
    # Transparent colours of grey and RGB pictures, whole palettes of alpha, and tRNS
    # chunks that tell nothing: too long, after the image data.
    seeds["type0_1bit_trns"] = png_file(5, 3, 0, 1, trns=b"\x00\x01")
    seeds["type0_2bit_trns_interlaced"] = png_file(9, 10, 0, 2, interlaced=True,
                                                   trns=b"\x00\x02")
    seeds["type0_16bit_trns"] = png_file(5, 3, 0, 16, trns=b"\x07\x1f")
    seeds["type2_8bit_trns"] = png_file(5, 3, 2, 8, trns=b"\x00\x07\x00\x0e\x00\x15")
    seeds["type2_16bit_trns_interlaced"] = png_file(9, 10, 2, 16, interlaced=True,
                                                    trns=b"\x01\x02\x03\x04\x05\x06")
    seeds["type3_8bit_trns_whole"] = png_file(5, 3, 3, 8, trns=bytes(range(256)))
    seeds["type3_2bit_trns_too_long"] = png_file(5, 3, 3, 2, trns=b"\x00" * 5)
    seeds["type0_8bit_trns_after_data"] = png_file(5, 3, 0, 8,
                                                   after=png_chunk(b"tRNS", b"\x00\x00"))
    seeds["type6_8bit_trns"] = png_file(5, 3, 6, 8, trns=b"\x00\x07\x00\x0e\x00\x15")
    seeds["face_rgb_split"] = png_file(FACE_WIDTH, FACE_HEIGHT, 2, 8, idat_size=1000)
    seeds["one_pixel"] = png_file(1, 1, 6, 16, interlaced=True)
    seeds["unknown_critical"] = png_file(2, 2, 2, 8, extra=png_chunk(b"MUGS", b"\x01"))
    good = png_file(3, 2, 2, 8)
    seeds["no_iend"] = good[:-12]
    seeds["bad_crc"] = good[:20] + b"\xff" + good[21:]
    seeds["signature_only"] = PNG_SIGNATURE
    return seeds


def archive(face_count, cells):
    index = b"".join(struct.pack("<IIII", n * CELL_SIZE, CELL_SIZE, FACE_WIDTH, FACE_HEIGHT)
                     for n in range(max(face_count, 0)))
    return struct.pack("<i", face_count) + index + b"".join(cells)


def seeds():
    yield "fuzz_path_answer", {
        "crlf": b"D:\\games\\kaodata.s7\r\n",
        "empty_lines": b"\r\n\n\r\r\nC:\r\n",
        "backslash_ending": b"C:\\SAN7\\\n\\\n",
        "sjis_so": b"\x83\x5c\n\x83\x5c\\\r\n",
        "ctrl_z": b"abc\x1a\ndef\n",
        "ctrl_z_first": b"\x1a",
        "no_line_feed": b"kaodata.s7",
        "carriage_returns_only": b"x\n\r\r",
        "copied_as_path": b"\"C:\\Program Files (x86)\\SAN7\\kaodata.s7\"\r\n\"D:\"\r\n",
        "dropped_in_terminal": b"'/home/p/SAN7/kaodata.s7' \n'' \t\n\"SAN7\\\" \n",
        "quotes_unpaired": b"\"a\" \"b\"\n'\"x\"'\n\"\n'x\"\n",
        "dropped_with_apostrophes": b"'/home/p/it'\\''s/SAN7/kaodata.s7' \n''\\''kao'\\'''\n"
                                    b"'it's'\n'it\\'s'\n\"it'\\''s\"\n",
    }
    yield "fuzz_palette_path", {
        "drive_directory": b"D:\\games\\kaodata.s7",
        "drive_only": b"C:kaodata.s7",
        "relative": b"SAN7\\kaodata.s7",
        "slashes": b"dir/sub.d/name",
        "dot_file": b".hidden",
        "parent": b"..\\..",
        "sjis_so_directory": b"\x83\x5c\\kao.s7",
        "sjis_so_name": b"kao\x83\x5c.\x83\x5cs7",
        "lead_byte_colon": b"\x81:\x81\\x",
        "lone_lead_byte": b"\x81",
    }
    yield "fuzz_listing_names", {
        "plain": b"kao001.bmp\nKAO002.BMP\nkao.bmp\nkao1234.bmp\nKao_a.Bmp",
        "cases": b"kaoa.bmp\nKAOA.bmp\nkao_.bmp\nKAO_.BMP\nkao[.bmp",
        "utf8": "kaoあいう.bmp\nkaoあいうえ.bmp\nkao.d.bmp".encode("utf-8"),
        "high_bytes": b"kao\xff.bmp\nkao\x80\x80\x80\x80.bmp\n\n",
    }
    yield "fuzz_face_bitmap_reader", {
        "whole_bitmap8": bitmap8(cell_bytes(0)),
        "rows_after_header": bitmap_header(14) + cell_bytes(1),
        "header_only": bitmap_header(1078, 12598),
        "short_header": b"BM\x36\x31\x00\x00",
        "offset_far_away": bitmap_header(0xFFFFFFF0) + b"\x00" * 64,
        "offset_at_end": bitmap_header(100) + b"\x01" * 86,
    }
    # The start of bitmaps as mugpack's check reads it: 1162 bytes at most.
    yield "fuzz_index_bitmap_check", {
        "bitmap8": bitmap8(cell_bytes(0))[:1162],
        "bitmap8_core": any_bitmap(FACE_WIDTH, FACE_HEIGHT, 8, info_size=12,
                                   table_entries=256)[:1162],
        "face24": colour_bitmap(FACE_WIDTH, FACE_HEIGHT, 24)[:1162],
        "face_rle8": any_bitmap(FACE_WIDTH, FACE_HEIGHT, 8, compression=1, table_entries=16,
                                data=rle_rows(FACE_WIDTH, FACE_HEIGHT, 8))[:1162],
        "png": png_file(3, 2, 2, 8)[:64],
    }
    yield "fuzz_bitmap_colours", {
        "face24": colour_bitmap(FACE_WIDTH, FACE_HEIGHT, 24),
        "face8_top_down": colour_bitmap(FACE_WIDTH, FACE_HEIGHT, 8, top_down=True),
        "small24": colour_bitmap(3, 2, 24),
        "small24_v5_top_down": colour_bitmap(3, 2, 24, info_size=124, top_down=True),
        "small8": colour_bitmap(3, 2, 8),
        "small8_v4_few_colours": colour_bitmap(3, 2, 8, info_size=108, colours_used=4,
                                               table_entries=4, gap=2),
        "small8_longest_gap": colour_bitmap(3, 2, 8, gap=3),
        "small_core_header": colour_bitmap(3, 2, 24, info_size=12),
        "small_rle": colour_bitmap(3, 2, 8)[:30] + b"\x01" + colour_bitmap(3, 2, 8)[31:],
        "small8_core": any_bitmap(3, 2, 8, info_size=12, table_entries=5),
        "small24_52_gap": any_bitmap(3, 2, 24, info_size=52, gap=5),
        "small4": any_bitmap(3, 2, 4, table_entries=16),
        "small1_v4_top_down": any_bitmap(3, 2, 1, info_size=108, table_entries=2, top_down=True),
        "small16_565": any_bitmap(3, 2, 16, compression=3, masks=(0xF800, 0x07E0, 0x001F)),
        "small16_56_fields": any_bitmap(3, 2, 16, info_size=56, compression=3,
                                        masks=(0x7C00, 0x03E0, 0x001F, 0x8000)),
        "small32_alpha_fields": any_bitmap(3, 2, 32, compression=6,
                                           masks=(0xFF, 0xFF00, 0xFF0000, 0xFF000000)),
        "small32_v5": any_bitmap(3, 2, 32, info_size=124, table_entries=2),
        "small_rle8": any_bitmap(3, 2, 8, compression=1, table_entries=16,
                                 data=rle_rows(3, 2, 8)),
        "small_rle4": any_bitmap(3, 2, 4, compression=2, table_entries=16,
                                 data=rle_rows(3, 2, 4)),
        "face_rle8": any_bitmap(FACE_WIDTH, FACE_HEIGHT, 8, compression=1, table_entries=16,
                                data=rle_rows(FACE_WIDTH, FACE_HEIGHT, 8)),
        "face32_v4_fields": any_bitmap(FACE_WIDTH, FACE_HEIGHT, 32, info_size=108, compression=3,
                                       masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000)),
        "small32_10bit_fields": any_bitmap(3, 2, 32, compression=3,
                                           masks=(0x3FF00000, 0x000FFC00, 0x000003FF)),
        "small_rle8_no_escapes": any_bitmap(3, 2, 8, compression=1, table_entries=16,
                                            data=b"\x03\x02\x00\x00\x03\x01"),
    }
    # RLE8 or RLE4 (bit 0), width - 1 (bits 1-4), height - 1, then the data.
    yield "fuzz_bitmap_rle", {
        "rle8_4x3": bytes((3 << 1, 2)) + rle_rows(4, 3, 8),
        "rle4_5x3": bytes((1 | 4 << 1, 2)) + rle_rows(5, 3, 4),
        "rle8_16x16": bytes((15 << 1, 15)) + rle_rows(16, 16, 8),
        "rle8_cut_short": bytes((3 << 1, 2)) + rle_rows(4, 3, 8)[:-5],
        "rle4_delta_past": bytes((1 | 3 << 1, 2)) + b"\x00\x02\x05\x00\x00\x01",
        "end_only": bytes((0, 0)) + b"\x00\x01",
        "rle8_no_escapes": bytes((3 << 1, 1)) + b"\x04\x01\x00\x00\x01\x02\x00\x03\x05\x06\x07",
        "rle4_unpadded_end": bytes((1 | 4 << 1, 0)) + b"\x00\x05\x12\x34\x50",
    }
    yield "fuzz_face_archive", {
        "one_face": archive(1, [cell_bytes(2)]),
        "count_only": archive(678, [])[:4],
        "count_normal": struct.pack("<i", 648),
        "truncated_face": archive(1, [cell_bytes(3)[:500]]),
        "negative_count": struct.pack("<i", -1) + b"\x00" * 32,
        "huge_count": struct.pack("<i", 0x7FFFFFFF) + b"\x00" * 16,
        "zero_count": struct.pack("<i", 0),
        "short_count": b"\x01\x00\x00",
    }
    yield "fuzz_png_reader", png_seeds()
    # A flag byte (bit 0: 24-bit), the room as two bytes, then the palette file
    # and the pixel indices.
    palette = palette_file()
    yield "fuzz_face_bitmap_writer", {
        "bitmap8_fits": b"\x00\xff\xff" + palette + bytes(range(256)),
        "bitmap24_fits": b"\x01\xff\xff" + palette + bytes(range(0, 256, 3)),
        "bitmap8_short": b"\x00\x00\x10" + palette + b"\x07",
        "bitmap24_short": b"\x01\x00\x02" + palette,
        "no_palette": b"\x00\x40\x00" + b"\x05" * 20,
    }


def main():
    for harness, files in seeds():
        folder = CORPUS / harness
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        for name, data in files.items():
            (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
