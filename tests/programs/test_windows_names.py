"""Japanese folder and file names, and paths beyond the classic limit of 260 characters,
in the Windows programs under Wine.

The Windows programs take every path as CP932 and hand it to the wide file functions,
whatever the system's code page. The Wine suite runs under a Japanese and under an
English system locale, and these runs expect the same bytes and the same files under
both. Wine keeps the names on the Linux side in UTF-8, so the tests make and read the
files by their characters, and type and expect the paths as CP932 bytes."""

import os
import shutil

import pytest

from conftest import LOCK_NAME, Launcher, PALETTE_FILE_NAMES, WINDOWS_BIN_DIR, archive_bytes, \
    cell_of, palette_file_bytes
from test_mugpack import (CLOSING_PROMPT, NO_BITMAPS, NORMAL_COUNT, PK_COUNT, console,
                          failure_stderr, packed_stdout, pk_names, tree, tree_after_run)
from test_mugpack import opening as packer_opening
from test_splitters import MUGCUT, MUGCUT24, assert_bitmaps, assert_page, \
    assert_palette_files, closing, split_stdout

pytestmark = [
    pytest.mark.wine,
    pytest.mark.skipif(not WINDOWS_BIN_DIR, reason="no Windows build to test under Wine"),
]


@pytest.fixture
def wine():
    command = shutil.which("wine64") or shutil.which("wine")
    return Launcher("wine", WINDOWS_BIN_DIR, ".exe", [command], b"\r\n")


@pytest.fixture(autouse=True)
def drop_folders_after_test(tmp_path):
    """The folders of a test hold megabytes of bitmaps; none is kept for later runs."""
    yield
    shutil.rmtree(tmp_path, ignore_errors=True)


@pytest.fixture(params=[MUGCUT, MUGCUT24], ids=["mugcut", "mugcut24"])
def splitter(request):
    return request.param


def typed(path):
    """The bytes a player types for a program path on a Japanese system."""
    return path.encode("cp932")


def on_disk(root, path):
    """Where a program path lands: every backslash separates folders."""
    return root.joinpath(*path.split("\\"))


def listing_order(names):
    """CP932 names in byte order after folding a-z to A-Z."""
    return sorted(names, key=lambda name: bytes(b - 32 if 0x61 <= b <= 0x7A else b
                                                for b in name))


# Folder levels of 64 characters, three of every four with 5C as their second byte.
LONG_LEVELS = ["階層%d-" % n + "表ソ能顔" * 15 for n in range(5)]


# --- mugpack -------------------------------------------------------------------------------

# Names of face bitmaps on the disk, with the CP932 bytes they are listed as: every kind of
# CP932 character.
JAPANESE_NAMES = [
    ("kaoあ.bmp", b"kao\x82\xa0.bmp"),
    ("kaoｱ.bmp", b"kao\xb1.bmp"),
    ("kao表.bmp", b"kao\x95\x5c.bmp"),
    ("kaoソ能表.bmp", b"kao\x83\x5c\x94\x5c\x95\x5c.bmp"),
    ("kao熙.bmp", b"kao\xea\xa4.bmp"),
    ("kao①.bmp", b"kao\x87\x40.bmp"),
    # An IBM extension with 5C as its second byte; Windows lists it in the IBM form,
    # never the NEC-selected one (ED 40).
    ("kao纊.bmp", b"kao\xfa\x5c.bmp"),
]


def test_japanese_folder_and_names_are_packed(wine, face_stock, tmp_path):
    folder = "デスクトップ\\顔グラ"
    names = [name for name, _ in JAPANESE_NAMES] + pk_names(
        first=100, count=PK_COUNT - len(JAPANESE_NAMES))
    listed = [listed for _, listed in JAPANESE_NAMES] + [
        name.encode() for name in names[len(JAPANESE_NAMES):]]
    cells = dict(zip(listed, face_stock.fill(on_disk(tmp_path, folder), names=names)))
    order = listing_order(listed)

    result = wine.run("mugpack", typed(folder) + b"\r\n", cwd=tmp_path)

    assert result.stdout == packed_stdout(wine, typed(folder), order)
    assert result.stderr == console(wine, CLOSING_PROMPT)
    assert result.returncode == 0
    archive = on_disk(tmp_path, folder) / "kaodata.s7"
    assert archive.read_bytes() == archive_bytes([cells[name] for name in order])


@pytest.mark.parametrize("name", ["kaoあいうえ.bmp", "kaoソ能表ソ.bmp", "kaoｱｲｳｴ.bmp"],
                         ids=["four-characters", "four-with-5c", "four-half-width"])
def test_long_japanese_name_is_not_counted(wine, face_stock, tmp_path, name):
    folder = tmp_path / "KAO_BMP"
    face_stock.fill(folder, names=pk_names(count=PK_COUNT - 1) + [name])
    before = tree(tmp_path)

    result = wine.run("mugpack", b"\n", cwd=tmp_path)

    assert result.stdout == packer_opening(wine, "KAO_BMP")
    assert result.stderr == failure_stderr(
        wine, "Error:顔グラファイル数が正しくありません(677:PK=678,通常=648)\n")
    assert result.returncode == 2
    assert tree_after_run(tmp_path) == before


@pytest.mark.parametrize("name", ["kao\u00e9.bmp", "kao\u00a5.bmp", "kao\u301c.bmp",
                                  "kao\U0001f600.bmp"],
                         ids=["e-acute", "yen-sign", "wave-dash", "beyond-bmp"])
def test_name_without_cp932_form_is_skipped(wine, face_stock, tmp_path, name):
    # Code page 932's best fit would list the first two as kaoe.bmp and kao\.bmp, a 679th
    # bitmap.
    folder = tmp_path / "KAO_BMP"
    cells = face_stock.fill(folder, PK_COUNT)
    face_stock.fill(folder, names=[name])

    result = wine.run("mugpack", b"\n", cwd=tmp_path)

    assert result.stdout == packed_stdout(wine, "KAO_BMP", pk_names())
    assert result.returncode == 0
    assert (folder / "kaodata.s7").read_bytes() == archive_bytes(cells)
    assert sorted(os.listdir(folder)) == sorted(pk_names() + [name, "kaodata.s7", LOCK_NAME])


@pytest.mark.parametrize("attribute", [b"0x2", b"0x4"], ids=["hidden", "system"])
def test_hidden_and_system_bitmaps_are_skipped(wine, face_stock, tmp_path, attribute):
    folder = tmp_path / "KAO_BMP"
    cells = face_stock.fill(folder, PK_COUNT)
    extra = folder / "kao999.bmp"
    extra.write_bytes(b"not a bitmap")
    try:
        # Where Wine keeps the DOS attributes of a file.
        os.setxattr(extra, "user.DOSATTRIB", attribute)
    except OSError as error:
        pytest.skip("the file system keeps no extended attributes: %s" % error)

    result = wine.run("mugpack", b"\n", cwd=tmp_path)

    assert result.stdout == packed_stdout(wine, "KAO_BMP", pk_names())
    assert result.returncode == 0
    assert (folder / "kaodata.s7").read_bytes() == archive_bytes(cells)


@pytest.mark.parametrize("invalid, stand_in", [
    (b"\x81", "\u30fb"),
    (b"\x85\x40", "\u30fb"),
    (b"\xfd", "\uf8f1"),
], ids=["lead-byte-alone", "unassigned-code", "unused-single-byte"])
def test_bytes_that_are_no_cp932_name_no_folder(wine, face_stock, tmp_path, invalid, stand_in):
    # The folder that a lenient conversion would make of the answer.
    face_stock.fill(tmp_path / ("KAO_BMP" + stand_in), NORMAL_COUNT)
    before = tree(tmp_path)
    answer = b"KAO_BMP" + invalid

    result = wine.run("mugpack", answer + b"\n", cwd=tmp_path)

    assert result.stdout == packer_opening(wine, answer)
    assert result.stderr == failure_stderr(wine, NO_BITMAPS)
    assert result.returncode == 1
    assert tree(tmp_path) == before


def test_long_japanese_folder_is_packed(wine, face_stock, tmp_path):
    folder = "\\".join(LONG_LEVELS + ["顔グラ"])
    assert len(folder) > 300
    cells = face_stock.fill(on_disk(tmp_path, folder), NORMAL_COUNT)

    result = wine.run("mugpack", typed(folder) + b"\n", cwd=tmp_path)

    assert result.stdout == packed_stdout(wine, typed(folder), pk_names(count=NORMAL_COUNT))
    assert result.stderr == console(wine, CLOSING_PROMPT)
    assert result.returncode == 0
    archive = on_disk(tmp_path, folder) / "kaodata.s7"
    assert archive.read_bytes() == archive_bytes(cells)


# --- mugcut and mugcut24 --------------------------------------------------------------------


def make_game(root, s, archive_path, cells):
    """The archive at the program path, and a palette beside it; returns the palette."""
    archive = on_disk(root, archive_path)
    archive.parent.mkdir(parents=True, exist_ok=True)
    archive.write_bytes(archive_bytes(cells))
    palette = palette_file_bytes(5)
    (archive.parent / (s.palette_base + s.extension)).write_bytes(palette)
    return palette


@pytest.mark.parametrize("archive_folder, output_folder", [
    ("ゲーム\\表", "出力\\顔グラ"),
    ("\\".join(LONG_LEVELS), "\\".join(LONG_LEVELS + ["顔グラ出力"])),
], ids=["japanese-folders", "long-japanese-folders"])
def test_japanese_paths_are_split(wine, splitter, tmp_path, archive_folder, output_folder):
    s = splitter
    archive = archive_folder + "\\kaodata" + s.extension
    cells = [cell_of(n + 30) for n in range(3)]
    palette = make_game(tmp_path, s, archive, cells)
    # The programs make the last level of the output folder only.
    on_disk(tmp_path, output_folder).parent.mkdir(parents=True, exist_ok=True)

    result = wine.run(s.program, typed(archive) + b"\n" + typed(output_folder) + b"\n",
                      cwd=tmp_path)

    stdout = split_stdout(wine, s, output_folder, 3, archive=archive)
    assert (result.stdout, result.stderr) == closing(wine, s, stdout)
    assert result.returncode == 0
    output = on_disk(tmp_path, output_folder)
    assert sorted(os.listdir(output)) == sorted(["kao000.bmp", "kao001.bmp", "kao002.bmp",
                                                 s.page_name] + list(PALETTE_FILE_NAMES[s.program]) + [LOCK_NAME])
    assert_bitmaps(output, s, cells, palette)
    assert_page(output / s.page_name, s, 3)
    assert_palette_files(output, s, palette)
