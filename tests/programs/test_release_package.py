"""The release package for players: a zip of the four Windows programs, stripped, the
Japanese guide and the licence, named after the release's version, which heads the
guide. The programs must run from it under Wine with no other file beside them.
tools/package makes the zip; the test command runs it first."""

import os
import pathlib
import re
import shutil
import subprocess
import zipfile

import pytest

from conftest import (REPO, WINDOWS_BIN_DIR, Launcher, archive_bytes, cell_of,
                      palette_file_bytes, release_version, split_bitmap24)

pytestmark = [
    pytest.mark.wine,
    pytest.mark.skipif(not WINDOWS_BIN_DIR, reason="no Windows build to test under Wine"),
]

PACKAGE = REPO / "dist" / ("mugtools-%s-windows.zip" % release_version())
PROGRAMS = ["mugcut.exe", "mugcut24.exe", "mugpack.exe", "mugpack24.exe"]
CLOSING_PROMPT = "プログラムを終了します。何かキーを押してください..."
# Windows' own libraries, there on every Windows.
SYSTEM_LIBRARIES = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll", "ntdll.dll"}


@pytest.fixture(scope="module")
def unpacked(tmp_path_factory):
    assert PACKAGE.is_file(), "run tools/package first"
    folder = tmp_path_factory.mktemp("package")
    with zipfile.ZipFile(PACKAGE) as package:
        package.extractall(folder)
    return folder / "mugtools"


@pytest.fixture(scope="module")
def packaged(unpacked):
    wine = shutil.which("wine64") or shutil.which("wine")
    return Launcher("wine", unpacked, ".exe", [wine], b"\r\n")


def windows_text(text):
    """A text as a player's Windows tools expect it: CP932 with CR LF line ends."""
    return text.encode("cp932").replace(b"\n", b"\r\n")


def test_package_holds_the_programs_the_guide_and_the_licence(unpacked):
    assert sorted(p.name for p in unpacked.iterdir()) == sorted(PROGRAMS + ["readme.txt",
                                                                            "LICENSE.txt"])
    guide = (unpacked / "readme.txt").read_bytes()
    text = guide.decode("cp932")
    assert guide.count(b"\r\n") == guide.count(b"\n") > 0
    for program in PROGRAMS:
        assert program in text
    assert "Error:顔グラファイル数が正しくありません" in text
    # The guide, headed by the version the package is named after.
    assert guide == windows_text("mugtools %s\n\n" % release_version()
                                 + (REPO / "docs" / "guide-ja.txt").read_text(encoding="utf-8"))
    licence = (unpacked / "LICENSE.txt").read_bytes()
    assert licence == windows_text((REPO / "LICENSE").read_text(encoding="ascii"))
    assert b"MIT License\r\n\r\nCopyright (c) 2026 the mugtools developers\r\n" in licence


def test_version_is_a_release_number():
    assert re.fullmatch(r"[0-9]+\.[0-9]+\.[0-9]+", release_version())


@pytest.mark.parametrize("program", PROGRAMS)
def test_programs_are_stripped(unpacked, program):
    binary = str(unpacked / program)
    sections = subprocess.run(["x86_64-w64-mingw32-objdump", "-h", binary],
                              capture_output=True, text=True, check=True).stdout
    assert ".text" in sections
    assert ".debug" not in sections
    # Under LC_ALL=C: objdump says it in the locale's language.
    symbols = subprocess.run(["x86_64-w64-mingw32-objdump", "-t", binary],
                             capture_output=True, text=True, check=True,
                             env=dict(os.environ, LC_ALL="C")).stdout
    assert "no symbols" in symbols


@pytest.mark.parametrize("program", PROGRAMS)
def test_programs_need_only_system_libraries(unpacked, program):
    headers = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", str(unpacked / program)],
                             capture_output=True, text=True, check=True).stdout
    imported = re.findall(r"^\s*DLL Name: (\S+)$", headers, re.MULTILINE)
    assert imported
    assert {name.lower() for name in imported} <= SYSTEM_LIBRARIES


@pytest.mark.parametrize("program, folder, archive, palette, depth", [
    ("mugcut", "SAN7", "kaodata.s7", "p_kao.s7", 8),
    ("mugcut24", "SAN6", "kaodata.s6", "palette.s6", 24),
])
def test_splitters_run_from_the_package(packaged, tmp_path, program, folder, archive, palette,
                                        depth):
    game = tmp_path / folder
    game.mkdir()
    (game / archive).write_bytes(archive_bytes([cell_of(n) for n in range(3)]))
    (game / palette).write_bytes(palette_file_bytes())
    result = packaged.run(program, b"\n\n", cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    output = next(p for p in tmp_path.iterdir() if p.is_dir() and p.name != folder)
    sizes = {p.name: p.stat().st_size for p in output.iterdir()}
    bitmap_size = 12598 if depth == 8 else 34614
    assert {name: sizes[name] for name in ("kao000.bmp", "kao001.bmp", "kao002.bmp")} == dict.fromkeys(
        ("kao000.bmp", "kao001.bmp", "kao002.bmp"), bitmap_size)
    assert packaged.text("完了.\n") in result.stdout


def test_packer_runs_from_the_package(packaged, tmp_path):
    result = packaged.run("mugpack", b"\n", cwd=tmp_path)
    assert result.returncode == 1
    assert result.stderr == packaged.text("Error:BMPファイルがありません\n" + CLOSING_PROMPT)


def test_colour_packer_runs_from_the_package(packaged, tmp_path):
    (tmp_path / "SAN6").mkdir()
    cells = [cell_of(n) for n in range(3)]
    (tmp_path / "SAN6" / "kaodata.s6").write_bytes(archive_bytes(cells))
    (tmp_path / "SAN6" / "palette.s6").write_bytes(palette_file_bytes())
    (tmp_path / "KAO_S6_24BMP").mkdir()
    for n, cell in enumerate(cells):
        (tmp_path / "KAO_S6_24BMP" / ("kao%03d.bmp" % n)).write_bytes(
            split_bitmap24(cell, palette_file_bytes()))
    result = packaged.run("mugpack24", b"\n\n", cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert (tmp_path / "KAO_S6_24BMP" / "kaodata.s6").read_bytes() == archive_bytes(cells)
