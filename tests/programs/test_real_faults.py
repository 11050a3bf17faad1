"""Failures that the operating system itself brings about, with the normal build: a full
disk under an output file, and a folder where an output file should be; and links to a
full device at the output files' names, which are replaced rather than written through.

test_mugpack.py and test_splitters.py already cover the file size limits of the archive,
a bitmap and the page; a bitmap and the page on a full device; an output folder that is
a file; the archive, the palette file, kaodata.s7 and the page as folders; and a folder
named like a bitmap in mugpack's folder. What they leave out is here."""

import os
import pathlib
import stat

import pytest

from conftest import LOCK_NAME, PALETTE_FILE_NAMES, archive_bytes, cell_of, palette_file_bytes, \
    split_bitmap8, split_bitmap24
from small_disk import needs_namespace, pages_of, run_with_small_disk

CLOSING_PROMPT = "プログラムを終了します。何かキーを押してください..."
FULL_DEVICE = pathlib.Path("/dev/full")


def console(launcher, *texts):
    return b"".join(launcher.text(text) for text in texts)


# --- mugpack: a link to a full device in the archive's place ----------------------------


@pytest.mark.parametrize("count", [648, 678])
def test_link_to_full_device_is_replaced(native, face_stock, tmp_path, count):
    """The new archive takes the link's own name: nothing is written through it, so the
    full device behind it makes no failure. test_archive_replacement.py fills a real
    disk."""
    folder = tmp_path / "KAO_BMP"
    cells = face_stock.fill(folder, count)
    (folder / "kaodata.s7").symlink_to(FULL_DEVICE)

    result = native.run("mugpack", b"\n", cwd=tmp_path)

    assert result.stdout.startswith(pack_stdout(native, count))
    assert result.stdout.endswith(native.text("\n完了.\n"))
    assert result.stderr == console(native, CLOSING_PROMPT)
    assert result.returncode == 0
    assert stat.S_ISREG(os.lstat(folder / "kaodata.s7").st_mode)
    assert (folder / "kaodata.s7").read_bytes() == archive_bytes(cells)
    assert sorted(os.listdir(folder)) == ["kao%03d.bmp" % n for n in range(count)] + [
        "kaodata.s7", LOCK_NAME]
    assert stat.S_ISCHR(os.stat(FULL_DEVICE).st_mode)


def pack_stdout(launcher, count):
    """Standard output up to the edition line."""
    mark = "[PK版]" if count == 678 else "[通常版]"
    text = ("三国志7 顔グラ結合(8bitBMPファイル群 → kaodata.s7)\n"
            "BMPファイルのフォルダ( KAO_BMP )>BMP FilePath = KAO_BMP\\kao???.bmp\n"
            "kaodata OutputFilePath = KAO_BMP\\kaodata.s7\n"
            "%sBMPファイル数 = %d (顔グラNo = 0 ～ %d)\n" % (mark, count, count - 1))
    return launcher.text(text)


# --- splitters: a folder where a bitmap should be ----------------------------------------

SPLITTERS = {
    "mugcut": ("三国志7 顔グラ分割(kaoadata.s7 → 8bitBMPファイル)", "SAN7", "kaodata.s7",
               "p_kao.s7", "KAO_BMP", split_bitmap8, False),
    "mugcut24": ("三国志6 顔グラ分割(kaodata.s6 → 24bitBMPファイル)", "SAN6", "kaodata.s6",
                 "palette.s6", "KAO_S6_24BMP", split_bitmap24, True),
}


def split_console(launcher, program, count, faces_done, tail, message):
    """Standard output and standard error of a splitter run over an archive of count
    faces that failed with the message after faces_done bitmaps and the tail text."""
    title, game, archive, _, out, _, prompt_on_stdout = SPLITTERS[program]
    stdout = console(launcher, title + "\n", "顔グラファイル名( %s\\%s )>" % (game, archive),
                     "InputFilePath = %s\\%s\n" % (game, archive),
                     "出力フォルダ( %s )>OutputFilePath = %s\n" % (out, out),
                     "顔グラNo = 0 ～ %d\n" % (count - 1))
    for n in range(faces_done):
        done = "%s\\kao%03d.bmp" % (out, n)
        stdout += console(launcher, "%s ..........    \r%s  %s ok \r" % (done, done, "o" * 10))
    stdout += console(launcher, tail)
    stderr = console(launcher, message)
    if prompt_on_stdout:
        stdout += console(launcher, CLOSING_PROMPT)
    else:
        stderr += console(launcher, CLOSING_PROMPT)
    return stdout, stderr


@pytest.mark.parametrize("program", sorted(SPLITTERS))
@pytest.mark.parametrize("face", [0, 1])
def test_folder_in_place_of_bitmap(launcher, tmp_path, program, face):
    title, game, archive, palette_name, out, bitmap, prompt_on_stdout = SPLITTERS[program]
    cells = [cell_of(20 + n) for n in range(3)]
    palette = palette_file_bytes(seed=5)
    (tmp_path / game).mkdir()
    (tmp_path / game / archive).write_bytes(archive_bytes(cells))
    (tmp_path / game / palette_name).write_bytes(palette)
    folder = tmp_path / out
    (folder / ("kao%03d.bmp" % face)).mkdir(parents=True)
    (folder / ("kao%03d.bmp" % face) / "inside").write_bytes(b"kept")

    result = launcher.run(program, b"\n\n", cwd=tmp_path)

    path = "%s\\kao%03d.bmp" % (out, face)
    stdout, stderr = split_console(launcher, program, 3, face, "",
                                   "Error:BMPファイル %s を作成できません\n" % path)
    assert result.stdout == stdout
    assert result.stderr == stderr
    assert result.returncode == 2
    # The bitmaps before it stay complete; the folder is left as it was; no page.
    assert sorted(os.listdir(folder)) == ["kao%03d.bmp" % n for n in range(face + 1)] + [
        LOCK_NAME]
    for n in range(face):
        assert (folder / ("kao%03d.bmp" % n)).read_bytes() == bitmap(cells[n], palette)
    assert os.listdir(folder / ("kao%03d.bmp" % face)) == ["inside"]
    assert (folder / ("kao%03d.bmp" % face) / "inside").read_bytes() == b"kept"


# --- splitters: the last bytes of a file lost at its close -------------------------------


@needs_namespace
@pytest.mark.parametrize("program", sorted(SPLITTERS))
@pytest.mark.parametrize("target", ["bitmap", "page"])
def test_output_on_full_disk_fails_at_close(native, tmp_path, program, target):
    """A bitmap and a small page fit in the stream's buffer, so a full disk shows only
    when the close writes them out; it must not pass as success, and only the temporary
    file, deleted after the key press, held the short bytes.

    Natively only: Wine's server, which renames files for the Windows programs, runs
    outside the run's mount namespace and does not see the small disk there."""
    launcher = native
    title, game, archive, palette_name, out, bitmap, prompt_on_stdout = SPLITTERS[program]
    cells = [cell_of(30 + n) for n in range(2)]
    (tmp_path / game).mkdir()
    (tmp_path / game / archive).write_bytes(archive_bytes(cells))
    (tmp_path / game / palette_name).write_bytes(palette_file_bytes(seed=9))
    page_name = "kao_bmp.html" if program == "mugcut" else "kao_s6bmp.html"
    bitmap_pages = pages_of(len(bitmap(cells[0], palette_file_bytes(seed=9))))
    pages = bitmap_pages - 1 if target == "bitmap" else 2 * bitmap_pages

    result = run_with_small_disk(launcher, program, b"\n\n", tmp_path, out, pages)

    if target == "bitmap":
        path = "%s\\kao000.bmp" % out
        stdout, stderr = split_console(
            launcher, program, 2, 0, "%s ..........    \r%s  %s" % (path, path, "o" * 10),
            "\nError:BMPファイル %s ビットマップデータ書き込み失敗\n" % path)
        assert result.left == {LOCK_NAME: b""}
    else:
        stdout, stderr = split_console(
            launcher, program, 2, 2, "\n",
            "Error:顔グラ一覧HTML %s\\%s を作成できません\n" % (out, page_name))
        assert sorted(result.left) == ["kao000.bmp", "kao001.bmp", LOCK_NAME]
        for n in range(2):
            assert result.left["kao%03d.bmp" % n] == bitmap(cells[n], palette_file_bytes(seed=9))
    assert result.stdout == stdout
    assert result.stderr == stderr
    assert result.returncode == 2


@pytest.mark.parametrize("program", sorted(SPLITTERS))
@pytest.mark.parametrize("target", ["bitmap", "page", "palette"])
def test_link_to_full_device_at_final_name_is_replaced(native, tmp_path, program, target):
    """A bitmap, the page or a palette file takes the link's own name, as the archive
    does: nothing is written through it, so the full device behind it makes no failure.
    A POSIX link to a device has no Windows counterpart: natively only."""
    launcher = native
    title, game, archive, palette_name, out, bitmap, prompt_on_stdout = SPLITTERS[program]
    cells = [cell_of(30 + n) for n in range(2)]
    (tmp_path / game).mkdir()
    (tmp_path / game / archive).write_bytes(archive_bytes(cells))
    (tmp_path / game / palette_name).write_bytes(palette_file_bytes(seed=9))
    folder = tmp_path / out
    folder.mkdir()
    page_name = "kao_bmp.html" if program == "mugcut" else "kao_s6bmp.html"
    target_name = {"bitmap": "kao000.bmp", "page": page_name,
                   "palette": PALETTE_FILE_NAMES[program][0]}[target]
    (folder / target_name).symlink_to(FULL_DEVICE)

    result = launcher.run(program, b"\n\n", cwd=tmp_path)

    assert result.returncode == 0
    assert result.stdout.startswith(launcher.text(title + "\n"))
    assert stat.S_ISREG(os.lstat(folder / target_name).st_mode)
    assert sorted(os.listdir(folder)) == sorted(["kao000.bmp", "kao001.bmp", page_name]
                                                + list(PALETTE_FILE_NAMES[program]) + [LOCK_NAME])
    for n in range(2):
        assert (folder / ("kao%03d.bmp" % n)).read_bytes() == \
            bitmap(cells[n], palette_file_bytes(seed=9))
    assert (folder / page_name).read_bytes().startswith(b"<!DOCTYPE HTML")
    assert stat.S_ISCHR(os.stat(FULL_DEVICE).st_mode)
