"""mugcut and mugcut24 ended in the middle of a bitmap or of the index page: killed, hung
up, or with their window closed at the prompt of a failure. Each file is written under a
temporary name and renamed when complete, so no short kaoNNN.bmp or page is ever left
under its final name, a file of an earlier run stays whole (under its name, or in a kept
folder once a new face took its name), and the next run completes.

The runs are stopped at a chosen write by the fault plan of the test build
(MUG_IO_FAULTS=write:N:stop stops the process just before its N-th write), then ended."""

import os
import re
import signal
import subprocess

import pytest

from conftest import LOCK_NAME, Launcher, NATIVE_BIN_DIR, PALETTE_FILE_NAMES, \
    archive_bytes, cell_of, palette_file_bytes, split_bitmap8, split_bitmap24, \
    split_palette_files
from terminal import TerminalRun

FAULT_BIN_DIR = NATIVE_BIN_DIR / "fault-injection"
CLOSING_PROMPT = "プログラムを終了します。何かキーを押してください..."
FACE_HEIGHT = 120
CELLS = [cell_of(60 + n) for n in range(3)]
EARLIER_CELLS = [cell_of(70 + n) for n in range(3)]
PALETTE = palette_file_bytes(seed=4)

pytestmark = pytest.mark.skipif(not (FAULT_BIN_DIR / "mugcut").exists(),
                                reason="the fault-injection build is missing")

# program: (archive folder, archive, palette, output folder, page, bitmap maker, writes
# before a bitmap's rows)
SPLITTERS = {
    "mugcut": ("SAN7", "kaodata.s7", "p_kao.s7", "KAO_BMP", "kao_bmp.html", split_bitmap8, 3),
    "mugcut24": ("SAN6", "kaodata.s6", "palette.s6", "KAO_S6_24BMP", "kao_s6bmp.html",
                 split_bitmap24, 2),
}


@pytest.fixture(params=sorted(SPLITTERS))
def program(request):
    return request.param


def make_game(tmp_path, program, earlier):
    """The game's archive and palette; with earlier, the files of an earlier run of
    other faces in the output folder. Returns the folder and the earlier run's files."""
    game, archive, palette, out, page, bitmap, _ = SPLITTERS[program]
    (tmp_path / game).mkdir()
    (tmp_path / game / archive).write_bytes(archive_bytes(CELLS))
    (tmp_path / game / palette).write_bytes(PALETTE)
    folder = tmp_path / out
    folder.mkdir()
    files = {}
    if earlier:
        files = {"kao%03d.bmp" % n: bitmap(cell, PALETTE) for n, cell in enumerate(EARLIER_CELLS)}
        files[page] = b"<!DOCTYPE HTML an earlier run's page"
        files[PALETTE_FILE_NAMES[program][0]] = b"GIMP Palette\nName: an earlier run's palette\n"
        for name, data in files.items():
            (folder / name).write_bytes(data)
    return folder, files


def stop_point(program, where):
    """The ordinal of the write to stop before: amid the second bitmap's rows, or amid
    the page, after every bitmap's writes."""
    heads = SPLITTERS[program][6]
    # A bitmap's rows go out twelve at a time, one write between progress marks.
    row_writes = FACE_HEIGHT // 12
    per_bitmap = heads + row_writes
    return (per_bitmap + heads + row_writes // 2 if where == "bitmap"
            else len(CELLS) * per_bitmap + 3)


KEPT_NAME = re.compile(r"kept-\d{8}-\d{6}(-\d+)?")


def kept_files(folder):
    """The files of the kept folders, by name: the earlier run's faces that a run moved
    aside before it replaced them."""
    return {name: (folder / kept / name).read_bytes() for kept in os.listdir(folder)
            if KEPT_NAME.fullmatch(kept) for name in os.listdir(folder / kept)}


def assert_earlier_faces_kept(folder, earlier_files):
    """Every bitmap of the earlier run, which had other faces, is under its name or in a
    kept folder."""
    kept = kept_files(folder)
    for name, data in earlier_files.items():
        if name.endswith(".bmp"):
            at_name = folder / name
            assert kept.get(name) == data or (at_name.is_file() and at_name.read_bytes() == data)


def faulty():
    return Launcher("fault-injection", FAULT_BIN_DIR, "", [], b"\n")


def assert_no_short_file(folder, program, complete, earlier_files):
    """Every file under a final name is whole: this run's complete bitmaps, or the
    earlier run's files; besides them, at most temporary files, and the empty lock file by
    which the run held the folder."""
    bitmap = SPLITTERS[program][5]
    for name in os.listdir(folder):
        if name.endswith(".partial") or KEPT_NAME.fullmatch(name):
            continue
        data = (folder / name).read_bytes()
        if name == LOCK_NAME:
            assert data == b""
            continue
        n = int(name[3:6]) if name.startswith("kao") and name.endswith(".bmp") else None
        if n is not None and n < complete:
            assert data == bitmap(CELLS[n], PALETTE), name
        else:
            assert data == earlier_files.get(name), name


def assert_next_run_completes(native, tmp_path, program, folder):
    result = native.run(program, b"\n\n", cwd=tmp_path)
    assert result.returncode == 0
    game, archive, palette, out, page, bitmap, _ = SPLITTERS[program]
    assert sorted(name for name in os.listdir(folder) if not KEPT_NAME.fullmatch(name)) == \
        sorted(["kao%03d.bmp" % n for n in range(len(CELLS))] + [page]
               + list(PALETTE_FILE_NAMES[program]) + [LOCK_NAME])
    for n, cell in enumerate(CELLS):
        assert (folder / ("kao%03d.bmp" % n)).read_bytes() == bitmap(cell, PALETTE)
    assert (folder / page).read_bytes().startswith(b"<!DOCTYPE HTML PUBLIC")
    assert_palette_files(folder, program)


def assert_palette_files(folder, program):
    for name, data in split_palette_files(PALETTE, program).items():
        assert (folder / name).read_bytes() == data, name


@pytest.mark.parametrize("earlier", [False, True], ids=["empty-folder", "earlier-run"])
@pytest.mark.parametrize("where", ["bitmap", "page"])
@pytest.mark.parametrize("signal_number", [signal.SIGKILL, signal.SIGHUP],
                         ids=["sigkill", "sighup"])
def test_run_ended_midway(native, tmp_path, program, where, signal_number, earlier):
    folder, earlier_files = make_game(tmp_path, program, earlier)
    launcher = faulty()
    process = subprocess.Popen(
        launcher.command(program), stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL, cwd=tmp_path, start_new_session=True,
        env=launcher.environment({"MUG_IO_FAULTS": "write:%d:stop" % stop_point(program,
                                                                                where)}))
    try:
        process.stdin.write(b"\n\n")
        process.stdin.close()
        _, status = os.waitpid(process.pid, os.WUNTRACED)
        assert os.WIFSTOPPED(status)
        # The file being written exists, under its temporary name only.
        page = SPLITTERS[program][4]
        writing = "kao001.bmp.partial" if where == "bitmap" else page + ".partial"
        assert (folder / writing).is_file()
        os.kill(process.pid, signal_number)
        os.kill(process.pid, signal.SIGCONT)
        assert process.wait(timeout=30) == -signal_number
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()

    complete = 1 if where == "bitmap" else len(CELLS)
    assert_no_short_file(folder, program, complete, earlier_files)
    assert {name for name in os.listdir(folder) if not KEPT_NAME.fullmatch(name)} <= \
        set(earlier_files) | {writing, LOCK_NAME} | {"kao%03d.bmp" % n for n in range(complete)}
    assert_earlier_faces_kept(folder, earlier_files)
    assert_next_run_completes(native, tmp_path, program, folder)
    assert_earlier_faces_kept(folder, earlier_files)


@pytest.mark.parametrize("earlier", [False, True], ids=["empty-folder", "earlier-run"])
@pytest.mark.parametrize("where", ["bitmap", "page"])
def test_window_closed_at_the_failure_prompt(native, tmp_path, program, where, earlier):
    """A write fails; the message waits for a key on the terminal, and the player closes
    the window instead (SIGHUP). The half-written file, which the key would have
    deleted, stays under its temporary name only."""
    folder, earlier_files = make_game(tmp_path, program, earlier)
    launcher = faulty()
    run = TerminalRun(launcher.command(program), tmp_path, env=launcher.environment(
        {"MUG_IO_FAULTS": "write:%d" % stop_point(program, where)}))
    try:
        run.type(b"\n\n")
        run.read_until(CLOSING_PROMPT.encode("cp932"))
        page = SPLITTERS[program][4]
        writing = "kao001.bmp.partial" if where == "bitmap" else page + ".partial"
        assert run.still_running_after(0.3)
        assert (folder / writing).is_file()
        os.kill(run.process.pid, signal.SIGHUP)
        assert run.wait() == -signal.SIGHUP
    finally:
        run.close()

    complete = 1 if where == "bitmap" else len(CELLS)
    assert_no_short_file(folder, program, complete, earlier_files)
    assert (folder / writing).is_file()
    assert_earlier_faces_kept(folder, earlier_files)
    assert_next_run_completes(native, tmp_path, program, folder)
    assert_earlier_faces_kept(folder, earlier_files)


def symlink_to(target):
    return lambda path: path.symlink_to(os.path.relpath(target, path.parent))


def hard_link_to(target):
    return lambda path: os.link(target, path)


# What an ended run, or anything else, may have left at a temporary name: links of every
# kind, to the final file, outside the folder, or to nothing.
LEFTOVER_LINKS = {
    "symlink-to-the-final-file": lambda root, final: symlink_to(final),
    "hard-link-to-the-final-file": lambda root, final: hard_link_to(final),
    "symlink-outside": lambda root, final: symlink_to(root / "users-file"),
    "hard-link-outside": lambda root, final: hard_link_to(root / "users-file"),
    "dangling-symlink": lambda root, final: symlink_to(root / "missing" / "file"),
}


def target_name(program, target):
    """The file whose temporary name the leftover is at: a bitmap, the page, or the first
    palette file."""
    if target == "bitmap":
        return "kao001.bmp"
    return SPLITTERS[program][4] if target == "page" else PALETTE_FILE_NAMES[program][0]


@pytest.mark.parametrize("target", ["bitmap", "page", "palette"])
@pytest.mark.parametrize("leftover", sorted(LEFTOVER_LINKS))
def test_leftover_link_at_a_temporary_name_is_removed(launcher, tmp_path, program, leftover,
                                                      target):
    """The link is removed as a leftover, never followed: what it leads to stays as it was
    (the final file until the run replaces it), and the run completes. Under Wine a POSIX
    symbolic link cannot be removed without what it leads to, or not be seen at all when
    it leads nowhere: the Windows program leaves it and names it for the player to delete,
    and what it leads to stays as it was."""
    folder, earlier_files = make_game(tmp_path, program, True)
    name = target_name(program, target)
    (tmp_path / "users-file").write_bytes(b"a file of the user's")
    partial = folder / (name + ".partial")
    LEFTOVER_LINKS[leftover](tmp_path, folder / name)(partial)
    final_before = (folder / name).read_bytes()

    result = launcher.run(program, b"\n\n", cwd=tmp_path)

    assert (tmp_path / "users-file").read_bytes() == b"a file of the user's"
    if launcher.name == "wine" and "symlink" in leftover:
        message = "Error:一時ファイル %s\\%s.partial を削除できません\n" % (
            SPLITTERS[program][3], name)
        prompt_on_stdout = program == "mugcut24"
        assert result.stderr == launcher.text(message + ("" if prompt_on_stdout
                                                         else CLOSING_PROMPT))
        assert result.returncode == 2
        assert partial.is_symlink()
        assert (folder / name).read_bytes() == final_before
        return
    assert result.returncode == 0
    game, archive, palette, out, page, bitmap, _ = SPLITTERS[program]
    # The earlier run's other faces went to a kept folder as they were replaced.
    assert sorted(name for name in os.listdir(folder) if not KEPT_NAME.fullmatch(name)) == \
        sorted(["kao%03d.bmp" % n for n in range(len(CELLS))] + [page, LOCK_NAME]
               + list(PALETTE_FILE_NAMES[program]))
    assert_earlier_faces_kept(folder, earlier_files)
    for n, cell in enumerate(CELLS):
        assert (folder / ("kao%03d.bmp" % n)).read_bytes() == bitmap(cell, PALETTE)
    assert (folder / page).read_bytes().startswith(b"<!DOCTYPE HTML PUBLIC")
    assert_palette_files(folder, program)
    assert sorted(os.listdir(tmp_path)) == sorted([game, out, "users-file"])
