"""The Linux tarball: the four programs, the guide and the licence laid out as cmake
--install --strip lays them out, with a readme of its own at the top that names only what
the tarball holds, named after the release's version, which heads the readme and the guide.
They must run from wherever it is unpacked, needing nothing of the system but the C library.
tools/package makes the tarball; the test command runs it first (a build by hand without it
skips those tests). The README of this tree and the pages under docs/ link only to what is
there."""

import os
import pathlib
import re
import subprocess

import pytest

import package_contents
from conftest import REPO, WINDOWS_BIN_DIR, Launcher, archive_bytes, cell_of, \
    palette_file_bytes, release_version, split_bitmap8

PACKAGE = REPO / "dist" / ("mugtools-%s-linux-x86_64.tar.gz" % release_version())
PROGRAMS = ["mugcut", "mugcut24", "mugpack", "mugpack24"]
# The newest C library version the programs may ask for: glibc 2.35 (early 2022).
NEWEST_GLIBC = (2, 35)

# A link in Markdown: [text](target) or ![text](target).
LINK = re.compile(r"\]\(([^)\s]+)\)")


@pytest.fixture(scope="module")
def unpacked(tmp_path_factory):
    if not PACKAGE.is_file() and not WINDOWS_BIN_DIR:
        pytest.skip("tools/package has not been run")
    assert PACKAGE.is_file(), "run tools/package first"
    folder = tmp_path_factory.mktemp("unpacked")
    # Unpacked as a user would.
    subprocess.run(["tar", "-xzf", str(PACKAGE), "-C", str(folder)], check=True)
    return folder / "mugtools"


def test_tarball_holds_programs_readme_guide_and_licence(unpacked):
    files = sorted(str(p.relative_to(unpacked)) for p in unpacked.rglob("*") if p.is_file())
    assert files == ["README.txt"] + ["bin/" + p for p in PROGRAMS] + [
        "share/doc/mugtools/LICENSE", "share/doc/mugtools/guide-ja.txt"]
    for program in PROGRAMS:
        assert os.access(unpacked / "bin" / program, os.X_OK)
    # The readme and the guide, headed by the version the tarball is named after.
    version_line = ("mugtools %s\n\n" % release_version()).encode()
    docs = unpacked / "share/doc/mugtools"
    assert (unpacked / "README.txt").read_bytes() == \
        version_line + (REPO / "docs" / "readme-linux.txt").read_bytes()
    assert (docs / "guide-ja.txt").read_bytes() == \
        version_line + (REPO / "docs" / "guide-ja.txt").read_bytes()
    assert (docs / "LICENSE").read_bytes() == (REPO / "LICENSE").read_bytes()
    assert b"MIT License\n\nCopyright (c) 2026 the mugtools developers\n" in \
        (docs / "LICENSE").read_bytes()


def test_readme_names_only_what_the_tarball_holds(unpacked):
    readme = (unpacked / "README.txt").read_text(encoding="utf-8")
    assert package_contents.missing_from(readme, unpacked, PACKAGE.name) == []
    paths, _ = package_contents.mentioned(readme)
    assert {"bin/" + p for p in PROGRAMS} | {"share/doc/mugtools/guide-ja.txt"} <= paths


def test_the_checks_of_the_readme_would_find_what_a_package_lacks(tmp_path):
    """What the tree's README names of the tree (tools/demo, build/bin/make_sample,
    docs/guide-ja.txt, the packages) is found missing from a package that holds only the
    programs."""
    top = tmp_path / "mugtools"
    (top / "bin").mkdir(parents=True)
    for program in PROGRAMS:
        (top / "bin" / program).write_bytes(b"")
    missing = package_contents.missing_from((REPO / "README.md").read_text(encoding="utf-8"),
                                            top, PACKAGE.name)
    assert {"tools/demo", "tools/package", "docs/internals.md"} <= set(missing)


@pytest.mark.parametrize("page", ["README.md", "docs/internals.md", "docs/benchmark.md"])
def test_links_lead_to_files_of_the_tree(page):
    """Every link of the README and of the pages it links to leads to a file of this tree
    (anchors and web addresses aside)."""
    text = (REPO / page).read_text(encoding="utf-8")
    targets = [t for t in LINK.findall(text) if not re.match(r"[a-z]+:", t)]
    if page == "README.md":
        assert "docs/internals.md" in targets
    for target in targets:
        path, _, anchor = target.partition("#")
        linked = (REPO / page).parent / path if path else REPO / page
        assert linked.is_file(), (page, target)
        if anchor:
            assert anchor in heading_anchors(linked), (page, target)


def heading_anchors(page):
    """The anchors of a Markdown page's headings (code blocks aside), as the usual renderers
    make them: lower case, punctuation dropped, spaces turned into hyphens."""
    text = re.sub(r"^```.*?^```", "", page.read_text(encoding="utf-8"), flags=re.M | re.S)
    headings = re.findall(r"^#+ (.*)$", text, re.MULTILINE)
    return {re.sub(r"[^\w\- ]", "", heading.lower()).replace(" ", "-") for heading in headings}


@pytest.mark.parametrize("program", PROGRAMS)
def test_programs_are_stripped(unpacked, program):
    sections = subprocess.run(["readelf", "-S", "-W", str(unpacked / "bin" / program)],
                              capture_output=True, text=True, check=True).stdout
    assert ".text" in sections
    assert ".symtab" not in sections
    assert ".debug" not in sections


@pytest.mark.parametrize("program", PROGRAMS)
def test_programs_need_only_the_c_library(unpacked, program):
    binary = str(unpacked / "bin" / program)
    dynamic = subprocess.run(["readelf", "-d", binary], capture_output=True, text=True,
                             check=True).stdout
    # The C library, its mathematics library and its dynamic loader, all part of every
    # glibc system (the packers' smooth zooms use the mathematics library).
    assert set(re.findall(r"\(NEEDED\).*\[(.*)\]", dynamic)) <= {
        "libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2"}
    symbols = subprocess.run(["objdump", "-T", binary], capture_output=True, text=True,
                             check=True).stdout
    versions = {tuple(int(n) for n in v.split(".")) for v in re.findall(r"GLIBC_([0-9.]+)",
                                                                         symbols)}
    assert max(versions) <= NEWEST_GLIBC


def test_round_trip_runs_from_the_unpacked_folder(unpacked, tmp_path):
    programs = Launcher("tarball", unpacked / "bin", "", [], b"\n")
    cells = [cell_of(n) for n in range(648)]
    palette = palette_file_bytes(seed=3)
    (tmp_path / "SAN7").mkdir()
    (tmp_path / "SAN7" / "kaodata.s7").write_bytes(archive_bytes(cells))
    (tmp_path / "SAN7" / "p_kao.s7").write_bytes(palette)

    split = programs.run("mugcut", b"\n\n", cwd=tmp_path, env={"LC_ALL": "C"})
    assert split.returncode == 0, split.stderr
    assert (tmp_path / "KAO_BMP" / "kao647.bmp").read_bytes() == split_bitmap8(cells[647],
                                                                               palette)
    packed = programs.run("mugpack", b"\n", cwd=tmp_path, env={"LC_ALL": "C"})
    assert packed.returncode == 0, packed.stderr
    assert (tmp_path / "KAO_BMP" / "kaodata.s7").read_bytes() == archive_bytes(cells)


def test_colour_round_trip_runs_from_the_unpacked_folder(unpacked, tmp_path):
    programs = Launcher("tarball", unpacked / "bin", "", [], b"\n")
    cells = [cell_of(n) for n in range(3)]
    (tmp_path / "SAN6").mkdir()
    (tmp_path / "SAN6" / "kaodata.s6").write_bytes(archive_bytes(cells))
    (tmp_path / "SAN6" / "palette.s6").write_bytes(palette_file_bytes(seed=4))

    split = programs.run("mugcut24", b"\n\n", cwd=tmp_path, env={"LC_ALL": "C"})
    assert split.returncode == 0, split.stderr
    packed = programs.run("mugpack24", b"\n\n", cwd=tmp_path, env={"LC_ALL": "C"})
    assert packed.returncode == 0, packed.stderr
    assert (tmp_path / "KAO_S6_24BMP" / "kaodata.s6").read_bytes() == archive_bytes(cells)
