"""Two packers that write the same archive at once, and an archive held open by another
program. A run holds its temporary file (kaodata.s7.partial) for as long as it exists;
a second run that finds it refuses before writing anything, and the first run's end,
whatever it is, leaves the earlier archive or its own complete one under the final name.
The first run is held in the middle of the archive by a small standard output pipe that
nobody reads, as in test_archive_replacement.py."""

import fcntl
import os
import pathlib
import signal
import subprocess
import threading

import pytest

from conftest import WINDOWS_BIN_DIR
from test_archive_replacement import F_SETPIPE_SZ, OLD_ARCHIVE, PACKERS, PAGE, entries, \
    failure_stderr, make_input, wait_until_stuck

ANOTHER_RUN = "Error:%sファイルは別に実行中のプログラムが書き込み中なので作成できません\n"
IN_USE = "Error:%sファイルは他のプログラムが使用中なので置き換えられません\n"


@pytest.fixture(params=sorted(PACKERS))
def packer(request):
    return PACKERS[request.param]


def read_to_end(reading):
    """Reads a pipe until it ends, in a thread: the run that writes it goes on."""
    taken = []

    def read():
        while True:
            chunk = os.read(reading, 65536)
            if not chunk:
                return
            taken.append(chunk)

    reader = threading.Thread(target=read)
    reader.start()
    return reader, taken


def end_first_run(process, reading, how):
    """Ends the held run: lets it finish, hangs it up as a closed terminal does, or kills
    it. Returns its status and, when it finished, its standard output."""
    if how == "finish":
        reader, taken = read_to_end(reading)
        status = process.wait(timeout=120)
        reader.join(timeout=30)
        return status, b"".join(taken)
    os.kill(process.pid, signal.SIGHUP if how == "hang-up" else signal.SIGKILL)
    return process.wait(timeout=30), None


def start_with_small_pipe(launcher, packer, cwd):
    """Starts a run whose standard output is a pipe of one page that nobody reads: the
    progress lines fill it and the run stops in a console write, in the middle of the
    faces. Its standard error goes to cwd/first-stderr. Returns the process and the
    pipe's reading end."""
    reading, writing = os.pipe()
    fcntl.fcntl(writing, F_SETPIPE_SZ, PAGE)
    with open(cwd / "first-stderr", "wb") as stderr:
        process = subprocess.Popen(launcher.command(packer.program), stdin=subprocess.PIPE,
                                   stdout=writing, stderr=stderr, cwd=cwd,
                                   start_new_session=True, env=launcher.environment())
    os.close(writing)
    process.stdin.write(packer.answers)
    process.stdin.close()
    return process, reading


def hold_first_run(launcher, packer, tmp_path, face_stock):
    """Prepares the input beside an earlier archive and starts the first run, held in the
    middle of writing the new archive. Returns the complete new archive, the run, the
    pipe's reading end, and the temporary file's identity."""
    # mugpack24 with 120 faces, so that its progress lines fill the pipe too.
    archive = make_input(packer, tmp_path, face_stock,
                         None if packer.program == "mugpack" else 120)
    folder = tmp_path / packer.folder
    (folder / packer.archive).write_bytes(OLD_ARCHIVE)
    process, reading = start_with_small_pipe(launcher, packer, tmp_path)
    wait_until_stuck(process)
    partial = os.lstat(folder / (packer.archive + ".partial"))
    return archive, process, reading, (partial.st_dev, partial.st_ino)


def identity(path):
    status = os.lstat(path)
    return status.st_dev, status.st_ino


@pytest.mark.parametrize("how", ["finish", "hang-up", "kill"])
def test_second_run_refuses_while_first_writes(launcher, face_stock, tmp_path, packer, how):
    if launcher.name == "wine" and how == "hang-up":
        pytest.skip("a Windows program has no hang-up: its window's closing kills it")
    folder = tmp_path / packer.folder
    partial = folder / (packer.archive + ".partial")
    archive, first, reading, first_partial = hold_first_run(launcher, packer, tmp_path,
                                                            face_stock)
    try:
        second = launcher.run(packer.program, packer.answers, cwd=tmp_path)

        # Refused before writing anything: the first run's file is untouched.
        assert second.stderr == failure_stderr(launcher, ANOTHER_RUN % packer.archive_path)
        assert second.returncode == 2
        assert launcher.text("完了.") not in second.stdout
        assert identity(partial) == first_partial
        assert (folder / packer.archive).read_bytes() == OLD_ARCHIVE
        assert entries(folder) == [packer.archive, packer.archive + ".partial"]

        status, stdout = end_first_run(first, reading, how)
    finally:
        if first.poll() is None:
            first.kill()
            first.wait()
        os.close(reading)

    if how == "finish":
        # The run that says 完了. put its own complete archive there.
        assert status == 0
        assert stdout.endswith(launcher.text("\n完了.\n"))
        assert (folder / packer.archive).read_bytes() == archive
        assert entries(folder) == packer.outputs
        return
    assert status == -(signal.SIGHUP if how == "hang-up" else signal.SIGKILL)
    assert (folder / packer.archive).read_bytes() == OLD_ARCHIVE
    assert set(entries(folder)) <= {packer.archive, packer.archive + ".partial"}

    # The file that the ended run left is no live run's: the next run replaces it.
    third = launcher.run(packer.program, packer.answers, cwd=tmp_path)
    assert third.returncode == 0
    assert (folder / packer.archive).read_bytes() == archive
    assert entries(folder) == packer.outputs


def test_stale_temporary_file_is_replaced(launcher, face_stock, tmp_path, packer):
    """A temporary file that no run holds any more, with bytes of its own."""
    archive = make_input(packer, tmp_path, face_stock)
    folder = tmp_path / packer.folder
    (folder / (packer.archive + ".partial")).write_bytes(b"left by a run that ended" * 100)

    result = launcher.run(packer.program, packer.answers, cwd=tmp_path)

    assert result.returncode == 0
    assert (folder / packer.archive).read_bytes() == archive
    assert entries(folder) == packer.outputs


def test_read_only_temporary_file(launcher, face_stock, tmp_path, packer):
    """Left read-only: POSIX removes it like any file in a writable folder; Windows
    cannot delete it, and the message names it for the player to delete."""
    archive = make_input(packer, tmp_path, face_stock)
    folder = tmp_path / packer.folder
    (folder / packer.archive).write_bytes(OLD_ARCHIVE)
    partial = folder / (packer.archive + ".partial")
    partial.write_bytes(b"left read-only")
    partial.chmod(0o444)

    result = launcher.run(packer.program, packer.answers, cwd=tmp_path)

    if launcher.name == "native":
        assert result.returncode == 0
        assert (folder / packer.archive).read_bytes() == archive
        assert entries(folder) == packer.outputs
        return
    assert result.stderr == failure_stderr(
        launcher, "Error:一時ファイル %s.partial を削除できません\n" % packer.archive_path)
    assert result.returncode == 2
    assert (folder / packer.archive).read_bytes() == OLD_ARCHIVE
    assert partial.read_bytes() == b"left read-only"


# --- the archive held open by another program (Windows) ---------------------------------


def hold_open(launcher, path, sharing):
    """Opens the file for reading in a Windows program of its own, letting others do what
    sharing says (r, w, d or -), until the returned process's input is closed."""
    holder = subprocess.Popen(launcher.prefix + [str(pathlib.Path(WINDOWS_BIN_DIR) /
                                                     "hold_open.exe"), str(path), sharing],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              start_new_session=True, env=launcher.environment())
    line = holder.stdout.readline()
    assert line.strip() == b"held", line
    return holder


def release(holder):
    holder.stdin.close()
    assert holder.wait(timeout=60) == 0


def windows_only(launcher):
    if launcher.name != "wine":
        pytest.skip("POSIX lets a file that is open be replaced")


# Whatever the sharing it was opened with, the system replaces no file that is open: the
# run is refused before it writes anything.
@pytest.mark.parametrize("sharing", ["-", "r", "rw", "rwd"],
                         ids=["no-sharing", "read", "read-write", "read-write-delete"])
def test_archive_held_open_by_another_program(launcher, face_stock, tmp_path, packer, sharing):
    windows_only(launcher)
    make_input(packer, tmp_path, face_stock)
    folder = tmp_path / packer.folder
    (folder / packer.archive).write_bytes(OLD_ARCHIVE)
    holder = hold_open(launcher, folder / packer.archive, sharing)
    try:
        result = launcher.run(packer.program, packer.answers, cwd=tmp_path)
    finally:
        release(holder)

    assert result.stderr == failure_stderr(launcher, IN_USE % packer.archive_path)
    assert result.returncode == 2
    # Where the archive's name is checked: after the bitmaps' count, before any face.
    assert result.stdout.endswith(launcher.text(")\n"))
    assert (folder / packer.archive).read_bytes() == OLD_ARCHIVE
    assert entries(folder) == [packer.archive]


def test_archive_opened_during_the_run_is_in_use(launcher, face_stock, tmp_path, packer):
    """Opened by another program after the run checked it: the rename fails, and the
    message says why, not that the archive could not be written."""
    windows_only(launcher)
    folder = tmp_path / packer.folder
    archive, first, reading, _ = hold_first_run(launcher, packer, tmp_path, face_stock)
    holder = hold_open(launcher, folder / packer.archive, "r")
    try:
        reader, taken = read_to_end(reading)
        status = first.wait(timeout=120)
        reader.join(timeout=30)
    finally:
        release(holder)
        if first.poll() is None:
            first.kill()
            first.wait()
        os.close(reading)

    assert status == 2
    assert (tmp_path / "first-stderr").read_bytes() == failure_stderr(
        launcher, IN_USE % packer.archive_path)
    assert not b"".join(taken).endswith(launcher.text("完了.\n"))
    assert (folder / packer.archive).read_bytes() == OLD_ARCHIVE
    # The temporary file is deleted after the key press, which comes at once here.
    assert entries(folder) == [packer.archive]
