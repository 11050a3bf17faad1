"""The release package for players: a zip of the four 64-bit Windows programs, stripped,
each with its icon and version resource, the Japanese guide and the licence, named after
the release's version, which heads the guide. The guide reads right in Notepad on a Windows
of any language and names only what the zip holds. The programs must run from it under Wine
with no other file beside them. tools/package makes the zip; the test command runs it
first (a build by hand without it skips these tests)."""

import os
import pathlib
import re
import shutil
import subprocess
import zipfile

import pytest

import package_contents
import pe_resources
from conftest import (REPO, WINDOWS_BIN_DIR, Launcher, archive_bytes, cell_of,
                      palette_file_bytes, release_version, split_bitmap24)

PACKAGE = REPO / "dist" / ("mugtools-%s-windows-x64.zip" % release_version())
PROGRAMS = ["mugcut.exe", "mugcut24.exe", "mugpack.exe", "mugpack24.exe"]
# What Explorer's Properties show as each program's description.
DESCRIPTIONS = {
    "mugcut.exe": "三国志7 顔グラ分割 (kaodata.s7 → 8bit BMP)",
    "mugcut24.exe": "三国志6 顔グラ分割 (kaodata.s6 → 24bit BMP)",
    "mugpack.exe": "三国志7 顔グラ結合 (8bit BMP → kaodata.s7)",
    "mugpack24.exe": "三国志6・7 顔グラ結合 (BMP・PNG → kaodata.s6/kaodata.s7)",
}
BYTE_ORDER_MARK = b"\xef\xbb\xbf"
AMD64 = 0x8664

CLOSING_PROMPT = "プログラムを終了します。何かキーを押してください..."
# Windows' own libraries, there on every Windows (shell32 splits the command line).
SYSTEM_LIBRARIES = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll", "ntdll.dll",
                    "shell32.dll"}


@pytest.fixture(scope="module")
def unpacked(tmp_path_factory):
    if not PACKAGE.is_file() and not WINDOWS_BIN_DIR:
        pytest.skip("tools/package has not been run")
    assert PACKAGE.is_file(), "run tools/package first"
    folder = tmp_path_factory.mktemp("package")
    with zipfile.ZipFile(PACKAGE) as package:
        package.extractall(folder)
    return folder / "mugtools"


@pytest.fixture(scope="module")
def packaged(unpacked):
    if not WINDOWS_BIN_DIR:
        pytest.skip("no Windows build to test under Wine")
    wine = shutil.which("wine64") or shutil.which("wine")
    return Launcher("wine", unpacked, ".exe", [wine], b"\r\n")


def test_package_holds_the_programs_the_guide_and_the_licence(unpacked):
    assert sorted(p.name for p in unpacked.iterdir()) == sorted(PROGRAMS + ["readme.txt",
                                                                            "LICENSE.txt"])
    guide = (unpacked / "readme.txt").read_bytes()
    # UTF-8 with a byte-order mark, which Notepad reads as UTF-8 on a Windows of any
    # language; every byte decodes, and every line ends in CR LF.
    assert guide.startswith(BYTE_ORDER_MARK)
    text = guide[len(BYTE_ORDER_MARK):].decode("utf-8", errors="strict")
    assert guide.count(b"\r\n") == guide.count(b"\n") > 0
    assert "\r" not in text.replace("\r\n", "")
    for program in PROGRAMS:
        assert program in text
    assert "Error:顔グラファイル数が正しくありません" in text
    assert "64bit 版の Windows" in text
    # The guide, headed by the version the package is named after.
    assert text == ("mugtools %s\n\n" % release_version()
                    + (REPO / "docs" / "guide-ja.txt").read_text(encoding="utf-8")
                    ).replace("\n", "\r\n")
    licence = (unpacked / "LICENSE.txt").read_bytes()
    assert licence == (REPO / "LICENSE").read_bytes().replace(b"\n", b"\r\n")
    assert b"MIT License\r\n\r\nCopyright (c) 2026 the mugtools developers\r\n" in licence


def test_guide_names_only_what_the_package_holds(unpacked):
    guide = (unpacked / "readme.txt").read_text(encoding="utf-8-sig")
    assert package_contents.missing_from(guide, unpacked, PACKAGE.name) == []
    assert set(PROGRAMS) <= package_contents.mentioned(guide)[1]


def test_package_says_64_bit_windows(unpacked):
    assert PACKAGE.name.endswith("-windows-x64.zip")
    for program in PROGRAMS:
        image = (unpacked / program).read_bytes()
        header = int.from_bytes(image[0x3C:0x40], "little")
        assert int.from_bytes(image[header + 4:header + 6], "little") == AMD64, program


@pytest.mark.parametrize("program", PROGRAMS)
def test_programs_say_what_they_are(unpacked, program):
    """The version resource from project()'s version, and the icon, that Explorer shows."""
    version = release_version()
    info = pe_resources.version_info(unpacked / program)
    numbers = tuple(int(n) for n in version.split(".")) + (0,)
    assert info["file version"] == info["product version"] == numbers
    assert info["translations"] == [(0x0411, 1200)]
    strings = info["strings"]["041104B0"]
    assert {name: strings[name] for name in ("ProductName", "FileDescription", "FileVersion",
                                             "ProductVersion", "OriginalFilename")} == {
        "ProductName": "mugtools",
        "FileDescription": DESCRIPTIONS[program],
        "FileVersion": version,
        "ProductVersion": version,
        "OriginalFilename": program,
    }
    assert "MIT License" in strings["LegalCopyright"]
    assert "64-bit Windows" in strings["Comments"]

    groups = pe_resources.icon_groups(unpacked / program)
    assert len(groups) == 1
    sizes = [(width, height) for width, height, _ in groups[0]]
    assert sizes == [(16, 16), (24, 24), (32, 32), (48, 48), (256, 256)]
    for width, height, image in groups[0]:
        # Each a PNG of its size, as Windows reads them from Vista on.
        assert image[:8] == b"\x89PNG\r\n\x1a\n"
        assert image[12:16] == b"IHDR"
        assert (int.from_bytes(image[16:20], "big"), int.from_bytes(image[20:24], "big")) == (
            width, height)
    assert [image for _, _, image in groups[0]] == [
        image for _, _, image in pe_resources.icon_groups(unpacked / PROGRAMS[0])[0]]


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
@pytest.mark.wine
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


@pytest.mark.wine
def test_packer_runs_from_the_package(packaged, tmp_path):
    result = packaged.run("mugpack", b"\n", cwd=tmp_path)
    assert result.returncode == 1
    assert result.stderr == packaged.text("Error:BMPファイルがありません\n" + CLOSING_PROMPT)


@pytest.mark.wine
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
