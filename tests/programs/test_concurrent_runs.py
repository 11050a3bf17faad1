"""Two programs on one folder at once: two splitters, two packers, a splitter and a packer;
natively, under Wine, and a native run beside a Windows run under Wine. A program holds the
folder it writes into for its whole run, by a lock on the first byte of mugtools.lock in
it, which Wine turns into the same POSIX lock that the native programs take. The second
run refuses at once, before it writes anything, with a message that names the folder; the
first run's files are untouched and it completes whole. A hold left by a run that ended,
however it ended, never blocks the next run. Also: leftovers at the archive's temporary
name, and an archive held open by another program (Windows).

The first run is held in the middle of its files by a small standard output pipe that
nobody reads, as in test_archive_replacement.py."""

import dataclasses
import fcntl
import os
import pathlib
import shutil
import signal
import subprocess
import threading

import pytest

from conftest import LOCK_NAME, NATIVE_BIN_DIR, PALETTE_FILE_NAMES, \
    WINDOWS_BIN_DIR, Launcher, archive_bytes, cell_of, palette_file_bytes, split_bitmap8, \
    split_bitmap24, split_palette_files
from test_archive_replacement import F_SETPIPE_SZ, OLD_ARCHIVE, PACKERS, PAGE, entries, \
    failure_stderr, make_input, wait_until_stuck

IN_USE = "Error:%sファイルは他のプログラムが使用中なので置き換えられません\n"
FOLDER_IN_USE = "Error:%sフォルダは別に実行中のプログラムが使用中なので書き込めません\n"
CLOSING_PROMPT = "プログラムを終了します。何かキーを押してください..."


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


def start_with_small_pipe(launcher, program, answers, cwd):
    """Starts a run whose standard output is a pipe of one page that nobody reads: the
    progress lines fill it and the run stops in a console write, in the middle of its
    files. Its standard error goes to cwd/first-stderr. Returns the process and the
    pipe's reading end."""
    reading, writing = os.pipe()
    fcntl.fcntl(writing, F_SETPIPE_SZ, PAGE)
    with open(cwd / "first-stderr", "wb") as stderr:
        process = subprocess.Popen(launcher.command(program), stdin=subprocess.PIPE,
                                   stdout=writing, stderr=stderr, cwd=cwd,
                                   start_new_session=True, env=launcher.environment())
    os.close(writing)
    process.stdin.write(answers)
    process.stdin.close()
    return process, reading


def finish(process, reading):
    """Lets the held run go on to its end. Returns its status and standard output."""
    reader, taken = read_to_end(reading)
    status = process.wait(timeout=180)
    reader.join(timeout=30)
    return status, b"".join(taken)


def identity(path):
    status = os.lstat(path)
    return status.st_dev, status.st_ino


def state_of(root):
    """Every entry under root, but the first run's standard error: the identity of each
    and the bytes of each file, so that a file replaced by another of the same bytes shows
    too."""
    found = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            path = pathlib.Path(dirpath) / name
            if path.name == "first-stderr":
                continue
            data = path.read_bytes() if path.is_file() and not path.is_symlink() else None
            found[path.relative_to(root).as_posix()] = (identity(path), data)
    return found


# --- the programs, and what each needs and leaves -----------------------------------------

PALETTE = palette_file_bytes(seed=6)
# Enough faces for the progress lines to fill the pipe of the first run.
HELD_FACES = 120


@dataclasses.dataclass(frozen=True)
class Program:
    name: str
    answers: bytes
    folder: str
    game: str              # the game's folder: archive and palette, read by every program
    archive: str           # the game's archive; the packers' new one in the folder
    palette: str
    folder_line: str       # the last line of the dialogue, before the folder is held
    prompt_on_stdout: bool

    @property
    def splitter(self):
        return self.name.startswith("mugcut")


PROGRAMS = {
    "mugcut": Program("mugcut", b"\n\n", "KAO_BMP", "SAN7", "kaodata.s7", "p_kao.s7",
                      "OutputFilePath = KAO_BMP\n", False),
    "mugcut24": Program("mugcut24", b"\n\n", "KAO_S6_24BMP", "SAN6", "kaodata.s6",
                        "palette.s6", "OutputFilePath = KAO_S6_24BMP\n", True),
    "mugpack": Program("mugpack", b"\n", "KAO_BMP", "SAN7", "kaodata.s7", "p_kao.s7",
                       "kaodata OutputFilePath = KAO_BMP\\kaodata.s7\n", False),
    "mugpack24": Program("mugpack24", b"\n\n", "KAO_S6_24BMP", "SAN6", "kaodata.s6",
                         "palette.s6", "kaodata OutputFilePath = KAO_S6_24BMP\\kaodata.s6\n",
                         False),
}


def make_game(root, program, count):
    """The game's archive of count faces and its palette, unless they are there."""
    game = root / program.game
    if not game.exists():
        game.mkdir()
        (game / program.archive).write_bytes(archive_bytes([cell_of(n) for n in
                                                            range(count)]))
        (game / program.palette).write_bytes(PALETTE)


def prepare_first(root, program, face_stock):
    """What the first run needs; returns the check of what it leaves when complete."""
    folder = root / program.folder
    if program.splitter:
        make_game(root, program, HELD_FACES)
        cells = [cell_of(n) for n in range(HELD_FACES)]
        bitmap = split_bitmap8 if program.name == "mugcut" else split_bitmap24
        page = "kao_bmp.html" if program.name == "mugcut" else "kao_s6bmp.html"

        def complete():
            names = ["kao%03d.bmp" % n for n in range(HELD_FACES)]
            assert sorted(os.listdir(folder)) == sorted(
                names + [page, LOCK_NAME] + list(PALETTE_FILE_NAMES[program.name]))
            for name, cell in zip(names, cells):
                assert (folder / name).read_bytes() == bitmap(cell, PALETTE), name
            for name, data in split_palette_files(PALETTE, program.name).items():
                assert (folder / name).read_bytes() == data, name
            assert (folder / page).read_bytes().startswith(b"<!DOCTYPE HTML PUBLIC")
        return complete
    packer = PACKERS[program.name]
    archive = make_input(packer, root, face_stock,
                         None if program.name == "mugpack" else HELD_FACES)
    (folder / program.archive).write_bytes(OLD_ARCHIVE)

    def complete():
        assert (folder / program.archive).read_bytes() == archive
        assert entries(folder) == packer.outputs
    return complete


def prepare_second(root, program):
    """What the second run reads before it comes to the folder: the game's files."""
    make_game(root, program, 3)


def refused(launcher, program):
    """The console of a run refused at its folder: the dialogue up to the folder's line,
    then the message and the closing prompt."""
    message = FOLDER_IN_USE % program.folder
    if program.prompt_on_stdout:
        return launcher.text(message), launcher.text(CLOSING_PROMPT)
    return launcher.text(message + CLOSING_PROMPT), b""


# --- which launchers -------------------------------------------------------------------------


def native_launcher():
    return Launcher("native", NATIVE_BIN_DIR, "", [], b"\n")


def wine_launcher():
    wine = shutil.which("wine64") or shutil.which("wine")
    return Launcher("wine", WINDOWS_BIN_DIR, ".exe", [wine], b"\r\n")


def launcher_pairs():
    pairs = [pytest.param(("native", "native"), id="native-native")]
    if WINDOWS_BIN_DIR:
        for pair in (("wine", "wine"), ("native", "wine"), ("wine", "native")):
            pairs.append(pytest.param(pair, id="-".join(pair), marks=pytest.mark.wine))
    return pairs


@pytest.fixture(params=launcher_pairs())
def launchers(request):
    make = {"native": native_launcher, "wine": wine_launcher}
    return tuple(make[name]() for name in request.param)


# --- two runs on one folder ------------------------------------------------------------------

PAIRS = [("mugcut", "mugcut"), ("mugpack", "mugpack"), ("mugpack24", "mugpack24"),
         ("mugcut", "mugpack"), ("mugpack", "mugcut"), ("mugcut24", "mugpack24"),
         ("mugpack24", "mugcut24")]


@pytest.mark.parametrize("first_name, second_name", PAIRS, ids=["-".join(p) for p in PAIRS])
def test_second_run_on_a_held_folder_refuses_at_once(launchers, face_stock, tmp_path,
                                                      first_name, second_name):
    first_launcher, second_launcher = launchers
    first, second = PROGRAMS[first_name], PROGRAMS[second_name]
    complete = prepare_first(tmp_path, first, face_stock)
    prepare_second(tmp_path, second)
    process, reading = start_with_small_pipe(first_launcher, first.name, first.answers,
                                             tmp_path)
    try:
        wait_until_stuck(process)
        # The first run is in the middle of its files.
        assert any(name.endswith(".partial")
                   for name in os.listdir(tmp_path / first.folder))
        before = state_of(tmp_path)

        result = second_launcher.run(second.name, second.answers, cwd=tmp_path)

        # Refused at once, after the dialogue's line of the folder, with nothing written.
        stderr, prompt = refused(second_launcher, second)
        assert result.stderr == stderr
        assert result.stdout.endswith(second_launcher.text(second.folder_line) + prompt)
        assert result.returncode == 2
        assert state_of(tmp_path) == before

        status, stdout = finish(process, reading)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        os.close(reading)

    # The first run goes on untroubled to its end, and leaves all its files whole.
    assert status == 0
    assert stdout.endswith(first_launcher.text("完了.\n" + (
        CLOSING_PROMPT if first.prompt_on_stdout else "")))
    complete()


# One run after another of the same program, on the same input: the second run's files are
# the first's, so a second cut replaces each bitmap with the same bytes.
ENDED = ["mugcut", "mugpack", "mugpack24"]


@pytest.mark.parametrize("how", ["kill", "hang-up"])
@pytest.mark.parametrize("name", ENDED)
def test_hold_of_an_ended_run_never_blocks(launchers, face_stock, tmp_path, name, how):
    """The first run is ended in the middle of its files: killed (SIGKILL, as a task
    manager ends it or the window's closing ends a Windows program), or hung up as a closed
    terminal does. The lock file stays; the next run holds the folder and completes."""
    first_launcher, second_launcher = launchers
    if first_launcher.name == "wine" and how == "hang-up":
        pytest.skip("a Windows program has no hang-up: its window's closing kills it")
    program = PROGRAMS[name]
    complete = prepare_first(tmp_path, program, face_stock)
    process, reading = start_with_small_pipe(first_launcher, program.name, program.answers,
                                             tmp_path)
    try:
        wait_until_stuck(process)
        signal_number = signal.SIGKILL if how == "kill" else signal.SIGHUP
        os.kill(process.pid, signal_number)
        assert process.wait(timeout=30) == -signal_number
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        os.close(reading)
    assert (tmp_path / program.folder / LOCK_NAME).read_bytes() == b""

    result = second_launcher.run(program.name, program.answers, cwd=tmp_path, timeout=180)

    assert result.returncode == 0
    assert result.stdout.endswith(second_launcher.text("完了.\n" + (
        CLOSING_PROMPT if program.prompt_on_stdout else "")))
    complete()


# --- leftovers at the archive's temporary name ---------------------------------------------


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
    sharing says (r, w, d or -), until the returned process's input is closed. On a busy
    machine Wine now and then ends a program before its first line (it says so on its
    standard error): a holder that ended without a word is started again, a few times;
    one that says it failed to open the file fails the test at once."""
    for _ in range(3):
        holder = subprocess.Popen(launcher.prefix + [str(pathlib.Path(WINDOWS_BIN_DIR) /
                                                         "hold_open.exe"), str(path), sharing],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, start_new_session=True,
                                  env=launcher.environment())
        line = holder.stdout.readline()
        if line:
            assert line.strip() == b"held", line
            return holder
        holder.stdin.close()
        _, wine_said = holder.communicate(timeout=60)
    pytest.fail("hold_open.exe ended without a word three times: %r" % wine_said)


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
    assert entries(folder) == [packer.archive, LOCK_NAME]


def test_archive_opened_during_the_run_is_in_use(launcher, face_stock, tmp_path, packer):
    """Opened by another program after the run checked it: the rename fails, and the
    message says why, not that the archive could not be written."""
    windows_only(launcher)
    folder = tmp_path / packer.folder
    prepare_first(tmp_path, PROGRAMS[packer.program], face_stock)
    first, reading = start_with_small_pipe(launcher, packer.program, packer.answers, tmp_path)
    wait_until_stuck(first)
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
    assert entries(folder) == [packer.archive, LOCK_NAME]
