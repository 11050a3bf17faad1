"""The Windows programs on a console, under Wine: Wine makes the pseudo-terminal that a
test drives into the program's console, and shows that console on the terminal in the
Linux locale's encoding, here UTF-8.

The system locale sets the console's code page (437 for English, 936 for Chinese, 949
for Korean, 932 for Japanese). Whatever it is, the programs' texts and the paths typed on
the console must read as the same Japanese characters."""

import os
import re
import shutil
import termios
import time

import pytest

from conftest import LOCK_NAME, PALETTE_FILE_NAMES, WINDOWS_BIN_DIR, archive_bytes, bitmap_bytes, \
    cell_of, palette_file_bytes
from terminal import TerminalRun
from test_splitters import MUGCUT, split_bitmap8

pytestmark = [
    pytest.mark.wine,
    pytest.mark.skipif(not WINDOWS_BIN_DIR, reason="no Windows build to test under Wine"),
]

TITLE = "三国志7 顔グラ結合(8bitBMPファイル群 → kaodata.s7)"
QUESTION = "BMPファイルのフォルダ( KAO_BMP )>"
CLOSING_PROMPT = "プログラムを終了します。何かキーを押してください..."
# Wine takes a while to start its console, more so on a busy machine.
STARTING = 90


@pytest.fixture
def console_runs():
    """Starts Windows programs on terminals under a locale; closes them after the test."""
    runs = []
    wine = shutil.which("wine64") or shutil.which("wine")

    def start(program, cwd, locale):
        environment = dict(os.environ, LANG=locale, LC_ALL=locale, WINEDEBUG="-all")
        run = TerminalRun([wine, os.path.join(WINDOWS_BIN_DIR, program + ".exe")], cwd,
                          env=environment)
        runs.append(run)
        return run

    yield start
    for run in runs:
        run.close()


def shown(run):
    """The text on the terminal without the escape sequences that draw it."""
    return re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", run.screen).decode("utf-8", "replace")


def answer(run, question, text, timeout=20):
    """Types the answer once the question shows and Wine's console has taken the terminal
    over: until then the terminal itself would echo what is typed and turn the Enter
    key into a line feed."""
    run.read_until(question.encode("utf-8"), timeout=timeout)
    deadline = time.monotonic() + timeout
    while run.mode()[3] & (termios.ICANON | termios.ECHO):
        assert time.monotonic() < deadline, "the console never took the terminal over"
        time.sleep(0.01)
    run.type(text.encode("utf-8") + b"\r")


def end_after_key(run):
    """Waits for the closing prompt, then presses a key; returns the exit status."""
    run.read_until(CLOSING_PROMPT.encode("utf-8"), timeout=60)
    run.type(b"k")
    status = run.wait(timeout=60)
    run.drain()
    return status


@pytest.mark.parametrize("locale", ["en_US.UTF-8", "zh_CN.UTF-8", "ko_KR.UTF-8",
                                    "ja_JP.UTF-8"])
def test_texts_and_typed_folder_read_right(console_runs, tmp_path, locale):
    # One bitmap: the count message shows that the typed folder was found.
    (tmp_path / "顔グラ").mkdir()
    (tmp_path / "顔グラ" / "kao000.bmp").write_bytes(bitmap_bytes(cell_of(0)))
    run = console_runs("mugpack", tmp_path, locale)

    answer(run, QUESTION, "顔グラ", timeout=STARTING)

    assert end_after_key(run) == 2
    lines = shown(run).replace("\r", "").split("\n")
    assert lines == [TITLE, QUESTION + "顔グラ",
                     "BMP FilePath = 顔グラ\\kao???.bmp",
                     "kaodata OutputFilePath = 顔グラ\\kaodata.s7",
                     "Error:顔グラファイル数が正しくありません(1:PK=678,通常=648)",
                     CLOSING_PROMPT]


def test_typed_paths_are_split(console_runs, tmp_path):
    s = MUGCUT
    cells = [cell_of(n + 60) for n in range(3)]
    (tmp_path / "ゲーム").mkdir()
    (tmp_path / "ゲーム" / "kaodata.s7").write_bytes(archive_bytes(cells))
    palette = palette_file_bytes(8)
    (tmp_path / "ゲーム" / "p_kao.s7").write_bytes(palette)
    run = console_runs(s.program, tmp_path, "en_US.UTF-8")

    answer(run, "顔グラファイル名( SAN7\\kaodata.s7 )>", "ゲーム\\kaodata.s7", timeout=STARTING)
    answer(run, "出力フォルダ( KAO_BMP )>", "出力")

    assert end_after_key(run) == 0
    lines = shown(run).replace("\r", "").split("\n")
    assert lines[:6] == [s.title, "顔グラファイル名( SAN7\\kaodata.s7 )>ゲーム\\kaodata.s7",
                         "InputFilePath = ゲーム\\kaodata.s7", "出力フォルダ( KAO_BMP )>出力",
                         "OutputFilePath = 出力", "顔グラNo = 0 ～ 2"]
    # The console draws the progress lines over one another in its own way.
    for n in range(3):
        assert "出力\\kao%03d.bmp" % n in lines[6]
    assert lines[7:] == ["出力\\kao_bmp.html ok"] + [
        "出力\\%s ok" % name for name in PALETTE_FILE_NAMES[s.program]] + ["完了.", CLOSING_PROMPT]
    output = tmp_path / "出力"
    assert sorted(os.listdir(output)) == sorted(["kao000.bmp", "kao001.bmp", "kao002.bmp",
                                                 "kao_bmp.html"] + list(PALETTE_FILE_NAMES[s.program])
                                                + [LOCK_NAME])
    for n, cell in enumerate(cells):
        assert (output / ("kao%03d.bmp" % n)).read_bytes() == split_bitmap8(cell, palette)


def test_typed_character_without_cp932_form_names_no_folder(console_runs, tmp_path):
    # The folder that code page 932's best fit would make of the answer.
    (tmp_path / "顔e").mkdir()
    (tmp_path / "顔e" / "kao000.bmp").write_bytes(bitmap_bytes(cell_of(0)))
    run = console_runs("mugpack", tmp_path, "en_US.UTF-8")

    answer(run, QUESTION, "顔é", timeout=STARTING)

    assert end_after_key(run) == 1
    lines = shown(run).replace("\r", "").split("\n")
    assert lines[1:] == [QUESTION + "顔é", "BMP FilePath = 顔?\\kao???.bmp",
                         "kaodata OutputFilePath = 顔?\\kaodata.s7",
                         "Error:BMPファイルがありません", CLOSING_PROMPT]
    assert sorted(os.listdir(tmp_path / "顔e")) == ["kao000.bmp"]
