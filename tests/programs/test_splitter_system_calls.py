"""What each face costs a splitter in system calls, recorded by strace.

- A first cut into a folder that the run makes and holds: each face's bitmap is created
  under its temporary name, written, closed and renamed, and nothing else names it: no
  look for an earlier bitmap (none can be there), no check of the final name, no look-up
  of the folder's letter case.
- A folder that exists in another letter case than the answer's (on a case-sensitive file
  system): it is found by listing its parent once for the run, not once a face, and the
  faces go into it.

What the faces hold, and the second cut over an earlier one, are tested in
test_splitters.py and test_kept_faces.py."""

import re
import shutil
import subprocess

import pytest

from conftest import archive_bytes, cell_of, palette_file_bytes, split_bitmap8, \
    split_bitmap24

STRACE = shutil.which("strace")


def strace_works():
    if STRACE is None:
        return False
    probe = subprocess.run([STRACE, "-o", "/dev/null", "true"], capture_output=True)
    return probe.returncode == 0


pytestmark = pytest.mark.skipif(not strace_works(), reason="strace cannot trace here")

# program: (game folder, archive, palette, default output folder, bitmap maker)
SPLITTERS = {
    "mugcut": ("SAN7", "kaodata.s7", "p_kao.s7", "KAO_BMP", split_bitmap8),
    "mugcut24": ("SAN6", "kaodata.s6", "palette.s6", "KAO_S6_24BMP", split_bitmap24),
}

CALL_LINE = re.compile(rb"^\d+ +([a-z0-9_]+)\((.*)\) += (-?\d+|\?)")


def make_game(root, program, count):
    game, archive, palette_name, _, _ = SPLITTERS[program]
    cells = [cell_of(n) for n in range(count)]
    palette = palette_file_bytes(seed=5)
    (root / game).mkdir()
    (root / game / archive).write_bytes(archive_bytes(cells))
    (root / game / palette_name).write_bytes(palette)
    return cells, palette


def traced_split(native, program, root, answers=b"\n\n"):
    """Runs the splitter under strace with every call traced, descriptors named by their
    paths; returns the run and its calls as (name, arguments, result)."""
    log = root.parent / (root.name + ".strace")
    command = [STRACE, "-f", "-y", "-s", "64", "-o", str(log)] + native.command(program)
    result = subprocess.run(command, input=answers, capture_output=True, cwd=root,
                            timeout=120, start_new_session=True,
                            env=native.environment({"ASAN_OPTIONS": "detect_leaks=0"}))
    calls = []
    for line in log.read_bytes().splitlines():
        found = CALL_LINE.match(line)
        if found:
            calls.append((found.group(1).decode(), found.group(2), found.group(3)))
    return result, calls


def calls_naming(calls, name):
    """The calls whose arguments hold this file name (a path ending in it, quoted or as
    a descriptor's path), the temporary name's included."""
    pattern = re.compile(rb"/" + re.escape(name) + rb"(\.partial)?[\">]")
    return [call for call in calls if pattern.search(call[1])]


@pytest.mark.parametrize("program", sorted(SPLITTERS))
def test_a_first_cut_into_a_new_folder_creates_writes_closes_and_renames_each_face(
        native, tmp_path, program):
    root = tmp_path / "game"
    root.mkdir()
    cells, palette = make_game(root, program, 12)
    folder = SPLITTERS[program][3]
    make_bitmap = SPLITTERS[program][4]

    result, calls = traced_split(native, program, root)

    assert result.returncode == 0, result.stdout + result.stderr
    for n, cell in enumerate(cells):
        name = b"kao%03d.bmp" % n
        assert (root / folder / name.decode()).read_bytes() == make_bitmap(cell, palette)
        face_calls = calls_naming(calls, name)
        assert [call[0] for call in face_calls] == ["openat", "write", "close", "rename"], \
            face_calls
        created, written, _, renamed = face_calls
        assert b"/%s.partial\"" % name in created[1] and b"O_EXCL" in created[1]
        assert int(created[2]) >= 0
        assert int(written[2]) == len(make_bitmap(cell, palette))
        assert re.fullmatch(rb'"%s/%s\.partial", "%s/%s"' % (
            folder.encode(), name, folder.encode(), name), renamed[1])
        assert renamed[2] == b"0"
    # Nor is the folder itself looked up while the faces are written.
    first_face = calls.index(calls_naming(calls, b"kao000.bmp")[0])
    last_face = calls.index(calls_naming(calls, b"kao%03d.bmp" % (len(cells) - 1))[-1])
    folder_looks = [call for call in calls[first_face:last_face]
                    if re.search(rb'"%s/?"' % folder.encode(), call[1])]
    assert folder_looks == []


def folder_listings(calls):
    return sum(1 for call in calls if call[0] == "getdents64")


@pytest.mark.parametrize("program", sorted(SPLITTERS))
def test_a_folder_in_another_letter_case_is_looked_up_once_for_the_run(native, tmp_path,
                                                                       program):
    folder = SPLITTERS[program][3]
    make_bitmap = SPLITTERS[program][4]
    listings = {}
    for count in (2, 12):
        root = tmp_path / ("faces%d" % count)
        root.mkdir()
        cells, palette = make_game(root, program, count)
        entered = root / folder.lower()
        entered.mkdir()

        result, calls = traced_split(native, program, root)

        assert result.returncode == 0, result.stdout + result.stderr
        assert not (root / folder).exists()
        for n, cell in enumerate(cells):
            assert (entered / ("kao%03d.bmp" % n)).read_bytes() == make_bitmap(cell, palette)
        listings[count] = folder_listings(calls)
    # Ten faces more, not one listing more.
    assert listings[12] == listings[2]
    assert listings[2] > 0
