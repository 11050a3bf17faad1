"""What a run finds at its folder's lock file, mugtools.lock, decides whether it can hold the
folder; the hold is never lost without a word. A link there is removed and a plain file made
in its place, never followed: what it leads to stays as it was, and the run completes. A
folder, a FIFO (or a device) there ends the run before anything is written, with a message
that names it, status 2, and the entry stays as it was. Under Wine a POSIX link is followed
by the system even when told not to, and removing it could remove what it leads to: there a
link ends the run the same way. A lock file that is there but cannot be written (here made
immutable, which holds for the superuser too) leaves the run unheld: it goes on, and says so."""

import os
import pathlib
import stat
import subprocess

import pytest

from conftest import LOCK_NAME
from test_archive_replacement import OLD_ARCHIVE, PACKERS, make_input
from test_concurrent_runs import CLOSING_PROMPT, PROGRAMS, make_game, state_of

UNLOCKABLE = ("注意:%sフォルダの mugtools.lock をロックできないので、"
              "同時に実行するほかのプログラムから守れません\n")
BLOCKED = ("Error:%s がファイルではないので%sフォルダに書き込めません"
           "（取り除いてからやり直してください）\n")


def prepare(root, program, face_stock):
    """The game's files, the folder, and for a packer its bitmaps and an earlier archive."""
    folder = root / program.folder
    if program.splitter:
        make_game(root, program, 3)
        folder.mkdir()
    else:
        make_input(PACKERS[program.name], root, face_stock)
        (folder / program.archive).write_bytes(OLD_ARCHIVE)
    return folder


def plant_folder(lock, outside):
    lock.mkdir()
    (lock / "inside").write_bytes(b"the player's")


def plant_fifo(lock, outside):
    os.mkfifo(lock)


def plant_link_to_file(lock, outside):
    outside.write_bytes(b"the player's file")
    lock.symlink_to(outside)


def plant_link_to_folder(lock, outside):
    outside.mkdir()
    lock.symlink_to(outside)


def plant_dangling_link(lock, outside):
    lock.symlink_to(outside)


BLOCKING = {"folder": plant_folder, "fifo": plant_fifo}
LINKS = {"link-to-file": plant_link_to_file, "link-to-folder": plant_link_to_folder,
         "dangling-link": plant_dangling_link}


def blocked_console(launcher, program):
    """Standard output and standard error of a run that ends at its folder's hold."""
    separator = "\\" if launcher.prefix else "/"
    message = BLOCKED % (program.folder + separator + LOCK_NAME, program.folder)
    if program.prompt_on_stdout:
        return launcher.text(message), launcher.text(CLOSING_PROMPT)
    return launcher.text(message + CLOSING_PROMPT), b""


def assert_blocked(launcher, program, result, root, before):
    stderr, stdout_end = blocked_console(launcher, program)
    assert result.stderr == stderr
    assert result.stdout.endswith(launcher.text(program.folder_line) + stdout_end)
    assert result.returncode == 2
    # Nothing written, the entry at the lock file's name as it was.
    assert state_of(root) == before


@pytest.mark.parametrize("name", sorted(PROGRAMS))
@pytest.mark.parametrize("entry", sorted(BLOCKING))
def test_an_entry_that_is_no_file_at_the_lock_file_ends_the_run(launcher, face_stock, tmp_path,
                                                                 name, entry):
    program = PROGRAMS[name]
    folder = prepare(tmp_path, program, face_stock)
    BLOCKING[entry](folder / LOCK_NAME, tmp_path / "outside")
    before = state_of(tmp_path)

    result = launcher.run(program.name, program.answers, cwd=tmp_path)

    assert_blocked(launcher, program, result, tmp_path, before)


@pytest.mark.parametrize("name", sorted(PROGRAMS))
@pytest.mark.parametrize("entry", sorted(LINKS))
def test_a_link_at_the_lock_file_is_replaced_never_followed(launcher, face_stock, tmp_path,
                                                             name, entry):
    program = PROGRAMS[name]
    folder = prepare(tmp_path, program, face_stock)
    outside = tmp_path / "outside"
    LINKS[entry](folder / LOCK_NAME, outside)
    before = state_of(tmp_path)

    result = launcher.run(program.name, program.answers, cwd=tmp_path)

    if launcher.prefix:
        assert_blocked(launcher, program, result, tmp_path, before)
        return
    assert result.returncode == 0, result.stderr
    assert stat.S_ISREG(os.lstat(folder / LOCK_NAME).st_mode)
    # What the link led to is as it was; nothing was made where it led.
    assert {path: entry_state for path, entry_state in state_of(tmp_path).items()
            if path.startswith("outside")} == \
        {path: entry_state for path, entry_state in before.items() if path.startswith("outside")}
    assert not os.path.lexists(outside) or entry != "dangling-link"


@pytest.mark.parametrize("name", sorted(PROGRAMS))
def test_a_lock_file_that_cannot_be_written_leaves_the_run_unheld_and_says_so(
        launcher, face_stock, tmp_path, name):
    program = PROGRAMS[name]
    folder = prepare(tmp_path, program, face_stock)
    lock = folder / LOCK_NAME
    lock.write_bytes(b"")
    if subprocess.run(["chattr", "+i", str(lock)], capture_output=True).returncode != 0:
        pytest.skip("this file system has no immutable files")
    try:
        result = launcher.run(program.name, program.answers, cwd=tmp_path)
    finally:
        subprocess.run(["chattr", "-i", str(lock)], check=True)

    assert result.returncode == 0, result.stderr
    assert launcher.text(program.folder_line + UNLOCKABLE % program.folder) in result.stdout
    assert lock.read_bytes() == b""
    if not program.splitter:
        assert (folder / program.archive).read_bytes() != OLD_ARCHIVE
