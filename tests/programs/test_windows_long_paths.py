"""Paths longer than the Windows file functions take, in the Windows programs under
Wine: such a path is refused with the message of its step, never cut short to another
path. Wine cut a path of more than 32767 UTF-16 units to its first units modulo 32768:
an output folder of SAN6\\kaodata.s6 and 32753 letters wrote every bitmap into one file
SAN6\\kaodat and the index page over the game's SAN6\\kaodata.s6."""

import os
import shutil

import pytest

from conftest import WINDOWS_BIN_DIR, Launcher, archive_bytes, cell_of, palette_file_bytes

pytestmark = [
    pytest.mark.wine,
    pytest.mark.skipif(not WINDOWS_BIN_DIR, reason="no Windows build to test under Wine"),
]

CLOSING_PROMPT = "プログラムを終了します。何かキーを押してください..."
SPLITTERS = {
    "mugcut": ("三国志7 顔グラ分割(kaoadata.s7 → 8bitBMPファイル)\n", "SAN7", "kaodata.s7",
               "p_kao.s7", "KAO_BMP", False),
    "mugcut24": ("三国志6 顔グラ分割(kaodata.s6 → 24bitBMPファイル)\n", "SAN6", "kaodata.s6",
                 "palette.s6", "KAO_S6_24BMP", True),
}


@pytest.fixture
def wine():
    command = shutil.which("wine64") or shutil.which("wine")
    return Launcher("wine", WINDOWS_BIN_DIR, ".exe", [command], b"\r\n")


def game_files(root, game):
    return {name: (root / game / name).read_bytes() for name in sorted(os.listdir(root / game))}


@pytest.mark.parametrize("program", sorted(SPLITTERS))
def test_output_folder_too_long_for_the_system(wine, tmp_path, program):
    title, game, archive, palette, default_folder, prompt_on_stdout = SPLITTERS[program]
    (tmp_path / game).mkdir()
    (tmp_path / game / archive).write_bytes(archive_bytes([cell_of(n) for n in range(3)]))
    (tmp_path / game / palette).write_bytes(palette_file_bytes(seed=1))
    before = game_files(tmp_path, game)
    # As in the report: the game's archive path and letters, 32768 characters in all.
    folder = "%s\\%s" % (game, archive) + "a" * 32753

    result = wine.run(program, b"\n" + folder.encode("ascii") + b"\n", cwd=tmp_path)

    archive_path = "%s\\%s" % (game, archive)
    stdout = wine.text(title + "顔グラファイル名( %s )>InputFilePath = %s\n" % (
        archive_path, archive_path) + "出力フォルダ( %s )>OutputFilePath = %s\n" % (
        default_folder, folder) + "顔グラNo = 0 ～ 2\n")
    stderr = wine.text("Error:BMPファイル %s\\kao000.bmp を作成できません\n" % folder)
    prompt = wine.text(CLOSING_PROMPT)
    if prompt_on_stdout:
        stdout += prompt
    else:
        stderr += prompt
    assert result.stdout == stdout
    assert result.stderr == stderr
    assert result.returncode == 2
    # The game's files are untouched, and nothing else was written anywhere.
    assert game_files(tmp_path, game) == before
    assert sorted(os.listdir(tmp_path)) == [game]
