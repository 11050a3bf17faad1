"""The native programs in the states that a POSIX process and file system bring about,
each under the real condition: folder names in UTF-8, standard descriptors closed by the
shell, a file size limit set by the shell, a background job on a terminal, a signal
during the key wait, FIFOs, an answer line without end, a non-blocking standard input
whose answers come late, and listed names that are not valid UTF-8."""

import fcntl
import os
import re
import resource
import select
import shutil
import signal
import stat
import subprocess
import time

import pytest

import test_mugpack as packer
import test_splitters as splitters
from conftest import LOCK_NAME, PALETTE_FILE_NAMES, STREAM_BUFFER_SIZE, archive_bytes, cell_of, \
    palette_file_bytes
from terminal import TerminalRun
from test_key_wait import wait_until_raw

SPLITTERS = [splitters.MUGCUT, splitters.MUGCUT24]
SPLITTER_IDS = ["mugcut", "mugcut24"]
CLOSING_PROMPT = "プログラムを終了します。何かキーを押してください..."
LINE_TOO_LONG = "Error:入力された行が長すぎます\n"
# What a run that would have waited on a FIFO is given, at most.
FIFO_TIMEOUT = 15


@pytest.fixture(autouse=True)
def drop_folders_after_test(tmp_path):
    """Some folders hold megabytes of bitmaps; none is kept for later runs."""
    yield
    shutil.rmtree(tmp_path, ignore_errors=True)


def shell_run(native, program, script, cwd, answers=b"", shell="/bin/sh", timeout=60):
    """Runs the program through the shell script, in which "$0" is the program, in a new
    session. The answers go to standard input unless the script closes it."""
    streams = {"stdin": subprocess.DEVNULL} if "<&-" in script else {"input": answers}
    return subprocess.run([shell, "-c", script] + native.command(program), capture_output=True,
                          cwd=cwd, timeout=timeout, start_new_session=True,
                          env=native.environment(), **streams)


def splitter_named(program):
    return splitters.MUGCUT if program == "mugcut" else splitters.MUGCUT24


def game_with_faces(root, s, count=3):
    """The archive of count faces and the palette at the splitter's default paths; returns
    the cells and the palette file."""
    cells = [cell_of(n + 50) for n in range(count)]
    return cells, splitters.make_game(root, s, cells, palette=palette_file_bytes(17))


def assert_split(folder, s, cells, palette):
    """The folder holds the bitmaps of the cells, the page and the palette files, and
    nothing else."""
    assert sorted(os.listdir(folder)) == sorted(splitters.bitmap_names(len(cells))
                                                + [s.page_name] + list(PALETTE_FILE_NAMES[s.program]) + [LOCK_NAME])
    splitters.assert_bitmaps(folder, s, cells, palette)
    splitters.assert_page(folder / s.page_name, s, len(cells))
    splitters.assert_palette_files(folder, s, palette)


# --- folder names in UTF-8 ---------------------------------------------------------------

# Names whose last UTF-8 byte, read by CP932 rules, would take the backslash after it for
# the second byte of a character.
UTF8_FOLDERS = ["顔", "あ", "日本語", "三国志", "テスト", "保存", "元"]


@pytest.mark.parametrize("s", SPLITTERS, ids=SPLITTER_IDS)
@pytest.mark.parametrize("parent", ["", "G"], ids=["folder", "folder-in-G"])
@pytest.mark.parametrize("name", UTF8_FOLDERS)
def test_palette_read_from_the_archives_utf8_folder(native, tmp_path, s, parent, name):
    folder = tmp_path / parent / name
    folder.mkdir(parents=True)
    cells = [cell_of(n + 60) for n in range(3)]
    palette = palette_file_bytes(31)
    (folder / ("kaodata" + s.extension)).write_bytes(archive_bytes(cells))
    (folder / (s.palette_base + s.extension)).write_bytes(palette)
    # Where a CP932 reading of the path would look for the palette.
    (folder.parent / (s.palette_base + s.extension)).write_bytes(palette_file_bytes(32))
    typed = ((parent + "\\" if parent else "") + name + "\\").encode("utf-8")
    archive = typed + b"kaodata" + s.extension.encode()

    result = native.run(s.program, archive + b"\nOUT\n", cwd=tmp_path)

    stdout = splitters.split_stdout(native, s, "OUT", 3, archive=archive)
    splitters.assert_run(result, splitters.closing(native, s, stdout), 0)
    assert_split(tmp_path / "OUT", s, cells, palette)

    # Without it, the palette missing is the one in the archive's folder.
    (folder / (s.palette_base + s.extension)).unlink()
    result = native.run(s.program, archive + b"\nOUT\n", cwd=tmp_path)

    palette_path = typed + (s.palette_base + s.extension).encode()
    message = splitters.console(native, "Error:", palette_path, " ファイルがありません\n")
    stdout = splitters.opening(native, s, archive=archive)
    splitters.assert_run(result, splitters.closing(native, s, stdout, message), 1)


# --- standard descriptors closed by the shell --------------------------------------------

CLOSED = {0: "<&-", 1: ">&-", 2: "2>&-"}
CLOSED_SETS = [(1,), (0, 1), (2,), (0, 1, 2)]
CLOSED_IDS = ["stdout", "stdin-and-stdout", "stderr", "all-three"]


def closing_script(closed):
    return 'exec "$0" ' + " ".join(CLOSED[descriptor] for descriptor in closed)


def seen(expected, closed):
    """What the test receives of the expected (standard output, standard error) when the
    program was started with the descriptors closed: nothing of a closed stream."""
    return tuple(b"" if descriptor in closed else text
                 for descriptor, text in zip((1, 2), expected))


@pytest.mark.parametrize("closed", CLOSED_SETS, ids=CLOSED_IDS)
def test_packer_with_closed_standard_descriptors(native, face_stock, tmp_path, closed):
    folder = tmp_path / "KAO_BMP"
    cells = face_stock.fill(folder, packer.NORMAL_COUNT)
    names = packer.pk_names(count=packer.NORMAL_COUNT)

    result = shell_run(native, "mugpack", closing_script(closed), tmp_path, b"\n")

    expected = (packer.packed_stdout(native, "KAO_BMP", names),
                packer.console(native, CLOSING_PROMPT))
    assert (result.stdout, result.stderr) == seen(expected, closed)
    assert result.returncode == 0
    # No console text went into the archive.
    assert (folder / "kaodata.s7").read_bytes() == archive_bytes(cells)
    assert sorted(os.listdir(folder)) == names + ["kaodata.s7", LOCK_NAME]


@pytest.mark.parametrize("closed", CLOSED_SETS, ids=CLOSED_IDS)
@pytest.mark.parametrize("s", SPLITTERS, ids=SPLITTER_IDS)
def test_splitter_with_closed_standard_descriptors(native, tmp_path, s, closed):
    # Enough faces that standard output leaves in blocks while bitmaps are open.
    cells, palette = game_with_faces(tmp_path, s, 20)
    inputs = splitters.tree(tmp_path)

    result = shell_run(native, s.program, closing_script(closed), tmp_path, b"\n\n")

    expected = splitters.closing(native, s, splitters.split_stdout(native, s, s.folder, 20))
    assert (result.stdout, result.stderr) == seen(expected, closed)
    assert result.returncode == 0
    # No console text went into a bitmap or the page, nor into the archive or palette.
    assert_split(tmp_path / s.folder, s, cells, palette)
    after = splitters.tree(tmp_path)
    assert {path: after[path] for path in inputs} == inputs


# --- a file size limit set by the shell --------------------------------------------------


def test_packer_under_the_shells_file_size_limit(native, face_stock, tmp_path):
    folder = tmp_path / "KAO_BMP"
    face_stock.fill(folder, packer.PK_COUNT)
    # bash counts the limit in KiB.
    piece, face, row = packer.first_failed_write(2000 * 1024, STREAM_BUFFER_SIZE)
    assert piece == "cell"

    result = shell_run(native, "mugpack", 'ulimit -f 2000 && exec "$0"', tmp_path, b"\n",
                       shell="bash")

    message = "\nError:顔グラファイル KAO_BMP\\kaodata.s7 ビットマップデータ書き込み失敗\n"
    assert result.stdout == packer.stopped_stdout(native, "KAO_BMP", packer.pk_names(), face,
                                                  marks=row // 12)
    assert result.stderr == packer.failure_stderr(native, message)
    assert result.returncode == 1
    assert not (folder / "kaodata.s7").exists()


@pytest.mark.parametrize("s", SPLITTERS, ids=SPLITTER_IDS)
def test_splitter_under_the_shells_file_size_limit(native, tmp_path, s):
    game_with_faces(tmp_path, s)
    piece, row = splitters.first_failed_write(s, 10 * 1024, STREAM_BUFFER_SIZE)

    result = shell_run(native, s.program, 'ulimit -f 10 && exec "$0"', tmp_path, b"\n\n",
                       shell="bash")

    path = splitters.bitmap_path(s.folder, 0)
    stdout = (splitters.opening(native, s, folder=s.folder, count=3)
              + splitters.progress(native, path, 10 if piece == "close" else row // 12,
                                   finished=False))
    expected = splitters.closing(native, s, stdout, splitters.PIECE_MESSAGES[piece] % path)
    splitters.assert_run(result, expected, 2)
    assert os.listdir(tmp_path / s.folder) == [LOCK_NAME]


# --- a background job on a terminal ------------------------------------------------------


def background_job(native, program, cwd):
    """Runs the program as a background job of a job-control shell on a terminal, with
    standard input from the file answers and standard output into the file log; standard
    error stays on the terminal. Returns (the program's status as the shell saw it, the
    terminal run)."""
    script = 'set -m; "$0" < answers > log & echo "job=$!"; wait $!; echo "status=$?"'
    run = TerminalRun(["bash", "-c", script] + native.command(program), cwd,
                      env=native.environment())
    try:
        run.read_until(b"status=")
        run.wait()
    finally:
        run.drain(0.1)
        job = re.search(rb"job=(\d+)", run.screen)
        if job is not None:
            # A job that was stopped stays stopped: it goes with the test.
            try:
                os.killpg(int(job.group(1)), signal.SIGKILL)
            except ProcessLookupError:
                pass
    status = re.search(rb"status=(\d+)", run.screen)
    return int(status.group(1)), run


@pytest.mark.parametrize("program", ["mugcut", "mugcut24", "mugpack"])
def test_background_job_does_not_wait_for_a_key(native, face_stock, tmp_path, program):
    (tmp_path / "answers").write_bytes(b"\n\n")
    if program == "mugpack":
        cells = face_stock.fill(tmp_path / "KAO_BMP", packer.NORMAL_COUNT)
        names = packer.pk_names(count=packer.NORMAL_COUNT)
        expected_log = packer.packed_stdout(native, "KAO_BMP", names)
    else:
        s = splitter_named(program)
        cells, palette = game_with_faces(tmp_path, s)
        expected_log = splitters.closing(
            native, s, splitters.split_stdout(native, s, s.folder, 3))[0]

    started = time.monotonic()
    status, run = background_job(native, program, tmp_path)

    try:
        assert status == 0
        assert time.monotonic() - started < 10
        # Every byte of standard output reached the log, the last block included.
        assert (tmp_path / "log").read_bytes() == expected_log
        assert run.mode() == run.initial_mode
    finally:
        run.close()
    if program == "mugpack":
        assert (tmp_path / "KAO_BMP" / "kaodata.s7").read_bytes() == archive_bytes(cells)
    else:
        assert_split(tmp_path / s.folder, s, cells, palette)


# --- a signal during the key wait --------------------------------------------------------


def no_core_dump():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


@pytest.mark.parametrize("how, number", [
    ("key", signal.SIGQUIT),
    ("kill", signal.SIGQUIT),
    ("kill", signal.SIGTERM),
    ("kill", signal.SIGHUP),
], ids=["ctrl-backslash", "sigquit", "sigterm", "sighup"])
def test_signal_during_key_wait_restores_the_terminal(native, tmp_path, how, number):
    run = TerminalRun(native.command("mugpack"), tmp_path, preexec=no_core_dump,
                      env=native.environment())
    try:
        run.type(b"\n")
        run.read_until(packer.console(native, CLOSING_PROMPT))
        wait_until_raw(run)

        if how == "key":
            run.type(b"\x1c")
        else:
            run.process.send_signal(number)

        assert run.wait(timeout=10) == -number
        assert run.mode() == run.initial_mode
    finally:
        run.close()


# --- FIFOs -------------------------------------------------------------------------------


def fifo_run(native, program, cwd, answers):
    try:
        return native.run(program, answers, cwd=cwd, timeout=FIFO_TIMEOUT)
    except subprocess.TimeoutExpired:
        pytest.fail("still waiting after %d seconds" % FIFO_TIMEOUT)


@pytest.mark.parametrize("fifo", ["archive", "palette", "first-bitmap", "page"])
@pytest.mark.parametrize("s", SPLITTERS, ids=SPLITTER_IDS)
def test_splitter_never_waits_on_a_fifo(native, tmp_path, s, fifo):
    cells = [cell_of(n) for n in range(3)]
    if fifo == "archive":
        splitters.make_game(tmp_path, s, cells, archive_path=s.archive + ".x")
        os.mkfifo(splitters.place(tmp_path, s.archive))
        # It reads as an empty file: no face count.
        stdout = splitters.opening(native, s, folder=s.folder)
        expected, status = splitters.closing(native, s, stdout, s.count_message), 1
    elif fifo == "palette":
        splitters.make_game(tmp_path, s, cells, palette_path=s.palette + ".x")
        os.mkfifo(splitters.place(tmp_path, s.palette))
        stdout = splitters.opening(native, s)
        expected, status = splitters.closing(native, s, stdout, s.palette_message), 1
    elif fifo == "first-bitmap":
        palette = splitters.make_game(tmp_path, s, cells)
        (tmp_path / s.folder).mkdir()
        os.mkfifo(tmp_path / s.folder / "kao000.bmp")
        # Nothing reads it: it cannot be created.
        stdout = splitters.opening(native, s, folder=s.folder, count=3)
        message = "Error:BMPファイル %s を作成できません\n" % splitters.bitmap_path(s.folder, 0)
        expected, status = splitters.closing(native, s, stdout, message), 2
    else:
        palette = splitters.make_game(tmp_path, s, cells)
        (tmp_path / s.folder).mkdir()
        os.mkfifo(tmp_path / s.folder / s.page_name)
        stdout = (splitters.opening(native, s, folder=s.folder, count=3)
                  + splitters.faces_done(native, s.folder, 3) + splitters.console(native, "\n"))
        message = "Error:顔グラ一覧HTML %s\\%s を作成できません\n" % (s.folder, s.page_name)
        expected, status = splitters.closing(native, s, stdout, message), 2

    result = fifo_run(native, s.program, tmp_path, b"\n\n")

    splitters.assert_run(result, expected, status)
    if fifo == "first-bitmap":
        assert sorted(os.listdir(tmp_path / s.folder)) == ["kao000.bmp", LOCK_NAME]
        assert stat.S_ISFIFO(os.lstat(tmp_path / s.folder / "kao000.bmp").st_mode)
    elif fifo == "page":
        folder = tmp_path / s.folder
        assert sorted(os.listdir(folder)) == splitters.bitmap_names(3) + [s.page_name,
                                                                          LOCK_NAME]
        assert stat.S_ISFIFO(os.lstat(folder / s.page_name).st_mode)
        splitters.assert_bitmaps(folder, s, cells, palette)
    elif fifo == "palette":
        assert not (tmp_path / s.folder).exists()
    else:
        assert os.listdir(tmp_path / s.folder) == [LOCK_NAME]


def test_packer_never_waits_on_a_fifo_archive(native, face_stock, tmp_path):
    folder = tmp_path / "KAO_BMP"
    face_stock.fill(folder, packer.NORMAL_COUNT)
    os.mkfifo(folder / "kaodata.s7")

    result = fifo_run(native, "mugpack", tmp_path, b"\n")

    stdout = packer.opening(native, "KAO_BMP") + packer.console(
        native, packer.edition_line(packer.NORMAL_COUNT))
    message = "Error:KAO_BMP\\kaodata.s7ファイルが作成できません\n"
    assert result.stdout == stdout
    assert result.stderr == packer.failure_stderr(native, message)
    assert result.returncode == 2
    assert stat.S_ISFIFO(os.lstat(folder / "kaodata.s7").st_mode)


# --- answer lines too long for any path --------------------------------------------------

# Far above what a program that reads answers in pieces holds, far below what a line
# that grows without bound reaches within the run's time.
MEMORY_BOUND_KIB = 100 * 1024


def peak_memory_kib(pid):
    """The peak resident memory of a running process, 0 once it has ended."""
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def guarded_run(native, program, stdin, cwd, timeout=30):
    """Runs the program on the given standard input, looking at its memory every 10 ms and
    stopping it once it holds more than the bound. Returns (status, standard output,
    standard error, the highest peak memory seen in KiB)."""
    out = cwd.parent / (cwd.name + ".out")
    err = cwd.parent / (cwd.name + ".err")
    with open(out, "wb") as stdout, open(err, "wb") as stderr:
        process = subprocess.Popen(native.command(program), stdin=stdin, stdout=stdout,
                                   stderr=stderr, cwd=cwd, start_new_session=True,
                                   env=native.environment())
    deadline = time.monotonic() + timeout
    peak = 0
    while process.poll() is None:
        peak = max(peak, peak_memory_kib(process.pid))
        if peak > MEMORY_BOUND_KIB or time.monotonic() > deadline:
            process.kill()
        time.sleep(0.01)
    try:
        return process.returncode, out.read_bytes(), err.read_bytes(), peak
    finally:
        out.unlink()
        err.unlink()


def bytes_taken(native, program, cwd, limit=64 << 20, timeout=30):
    """Feeds the program zero bytes without a line feed through a pipe until it ends, or
    until the limit. Returns (status, standard output, standard error, the bytes the pipe
    took, the pipe's capacity): the program read at least the bytes taken less the
    capacity."""
    reading, writing = os.pipe()
    capacity = fcntl.fcntl(writing, fcntl.F_GETPIPE_SZ)
    try:
        process = subprocess.Popen(native.command(program), stdin=reading,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd,
                                   start_new_session=True, env=native.environment())
    finally:
        os.close(reading)
    os.set_blocking(writing, False)
    zeros = bytes(65536)
    taken = 0
    deadline = time.monotonic() + timeout
    try:
        while taken < limit and time.monotonic() < deadline:
            _, ready, _ = select.select([], [writing], [], 0.1)
            if ready:
                try:
                    taken += os.write(writing, zeros)
                except BrokenPipeError:
                    break
    finally:
        os.close(writing)
        stdout, stderr = process.communicate(timeout=timeout)
    return process.returncode, stdout, stderr, taken, capacity


def first_question(native, program):
    """Standard output up to the first question."""
    if program == "mugpack":
        return packer.console(native, packer.TITLE, packer.QUESTION)
    s = splitter_named(program)
    return splitters.console(native, s.title + "\n", "顔グラファイル名( %s )>" % s.archive)


def too_long(native, program, stdout):
    """(standard output, standard error) of a run ended by a line too long."""
    if program == "mugpack":
        return stdout, packer.failure_stderr(native, LINE_TOO_LONG)
    return splitters.closing(native, splitter_named(program), stdout, LINE_TOO_LONG)


@pytest.mark.parametrize("program", ["mugpack", "mugcut", "mugcut24"])
def test_endless_answer_line(native, tmp_path, program):
    work = tmp_path / "work"
    work.mkdir()
    with open("/dev/zero", "rb") as zeros:
        status, stdout, stderr, peak = guarded_run(native, program, zeros, work)

    assert peak < MEMORY_BOUND_KIB
    assert (stdout, stderr) == too_long(native, program, first_question(native, program))
    assert status == 1
    assert os.listdir(work) == []


@pytest.mark.parametrize("program", ["mugpack", "mugcut", "mugcut24"])
def test_endless_answer_line_is_read_only_to_the_limit(native, tmp_path, program):
    status, stdout, stderr, taken, capacity = bytes_taken(native, program, tmp_path)

    # The limit and one byte more, at most one read's worth beyond it, and what the pipe
    # holds: far from the 64 MiB offered.
    assert taken <= 32769 + 65536 + capacity
    assert (stdout, stderr) == too_long(native, program, first_question(native, program))
    assert status == 1


def answer_file(tmp_path, answers):
    path = tmp_path / "answers"
    path.write_bytes(answers)
    return path


@pytest.mark.parametrize("line, accepted", [
    (b"a" * 32768, True),
    (b"a\r" * 32768, True),
    (b"a" * 32769, False),
    (b"a\r" * 32769, False),
    (b"a" * 32768 + b"\rb", False),
], ids=["32768-bytes", "32768-bytes-among-returns", "32769-bytes",
        "32769-bytes-among-returns", "32768-bytes-return-then-one-more"])
@pytest.mark.parametrize("program", ["mugpack", "mugcut", "mugcut24"])
def test_first_answer_at_the_line_limit(native, tmp_path, program, line, accepted):
    work = tmp_path / "work"
    work.mkdir()
    kept = line.replace(b"\r", b"")
    path = answer_file(tmp_path, line + b"\n\n")

    with open(path, "rb") as answers:
        result = subprocess.run(native.command(program), stdin=answers, capture_output=True,
                                cwd=work, timeout=60, start_new_session=True,
                                env=native.environment())

    if not accepted:
        expected = too_long(native, program, first_question(native, program))
    elif program == "mugpack":
        # The folder is taken and looked in: it does not exist.
        expected = (packer.opening(native, kept),
                    packer.failure_stderr(native, packer.NO_BITMAPS))
    else:
        s = splitter_named(program)
        message = splitters.console(native, "Error:", kept, " ファイルがありません\n")
        expected = splitters.closing(native, s, splitters.opening(native, s, archive=kept),
                                     message)
    assert (result.stdout, result.stderr) == expected
    assert result.returncode == 1
    assert os.listdir(work) == []


@pytest.mark.parametrize("s", SPLITTERS, ids=SPLITTER_IDS)
@pytest.mark.parametrize("endless", [True, False], ids=["endless", "32769-bytes"])
def test_output_folder_answer_too_long(native, tmp_path, s, endless):
    work = tmp_path / "work"
    work.mkdir()
    game_with_faces(work, s)
    before = splitters.tree(work)
    path = answer_file(tmp_path, b"\n" + (b"x" * 40000 if endless else b"x" * 32769 + b"\n"))

    with open(path, "rb") as answers:
        status, stdout, stderr, peak = guarded_run(native, s.program, answers, work)

    question = splitters.console(native, "出力フォルダ( %s )>" % s.folder)
    assert peak < MEMORY_BOUND_KIB
    assert (stdout, stderr) == too_long(native, s.program, splitters.opening(native, s)
                                        + question)
    assert status == 1
    # The archive and the palette were only read; no folder was made.
    assert splitters.tree(work) == before


# --- a non-blocking standard input whose answers come late ---------------------------------


@pytest.mark.parametrize("program", ["mugcut", "mugcut24", "mugpack"])
def test_late_answers_on_non_blocking_input(native, face_stock, tmp_path, program):
    if program == "mugpack":
        cells = face_stock.fill(tmp_path / "FACES", packer.NORMAL_COUNT)
        names = packer.pk_names(count=packer.NORMAL_COUNT)
        answers = [b"FACES\n"]
        expected = (packer.packed_stdout(native, "FACES", names),
                    packer.console(native, CLOSING_PROMPT))
    else:
        s = splitter_named(program)
        cells, palette = game_with_faces(tmp_path, s)
        # The default folder holds a file of its own, which a default answer would
        # overwrite.
        (tmp_path / s.folder).mkdir()
        (tmp_path / s.folder / "kao000.bmp").write_bytes(b"mine")
        answers = [b"\n", b"OUT\n"]
        expected = splitters.closing(native, s, splitters.split_stdout(native, s, "OUT", 3))
    reading, writing = os.pipe()
    os.set_blocking(reading, False)
    try:
        process = subprocess.Popen(native.command(program), stdin=reading,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   cwd=tmp_path, start_new_session=True,
                                   env=native.environment())
    finally:
        os.close(reading)
    try:
        for answer in answers:
            time.sleep(0.5)
            # Nothing to read yet is no answer: the program waits for one.
            assert process.poll() is None
            os.write(writing, answer)
    finally:
        os.close(writing)
        stdout, stderr = process.communicate(timeout=60)

    assert (stdout, stderr) == expected
    assert process.returncode == 0
    if program == "mugpack":
        assert (tmp_path / "FACES" / "kaodata.s7").read_bytes() == archive_bytes(cells)
        assert not (tmp_path / "KAO_BMP").exists()
    else:
        assert_split(tmp_path / "OUT", s, cells, palette)
        # Not the folder of this run: no lock file either.
        assert os.listdir(tmp_path / s.folder) == ["kao000.bmp"]
        assert (tmp_path / s.folder / "kao000.bmp").read_bytes() == b"mine"


# --- listed names that are not valid UTF-8 -----------------------------------------------


@pytest.mark.parametrize("name", [
    b"kao\x80\x80\x80\x80\x80.bmp",
    b"kao\xc0\xaf\xc0\xaf.bmp",
    b"kao\xed\xa0\x80\xed\xa0\x80.bmp",
    b"kao\xf4\x90\x80\x80.bmp",
], ids=["five-continuation-bytes", "two-overlong-slashes", "two-surrogates",
        "beyond-u10ffff"])
def test_invalid_utf8_counts_byte_by_byte(native, face_stock, tmp_path, name):
    folder = tmp_path / "KAO_BMP"
    cells = face_stock.fill(folder, packer.PK_COUNT)
    # Four characters or more, one for each byte that begins none: not a face bitmap.
    (folder / os.fsdecode(name)).write_bytes(b"not a face")

    result = native.run("mugpack", b"\n", cwd=tmp_path)

    assert result.stdout == packer.packed_stdout(native, "KAO_BMP", packer.pk_names())
    assert result.stderr == packer.console(native, CLOSING_PROMPT)
    assert result.returncode == 0
    assert (folder / "kaodata.s7").read_bytes() == archive_bytes(cells)
