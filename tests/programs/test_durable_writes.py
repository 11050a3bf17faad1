"""What a run promises is on the disk before it says 完了: the system calls of real runs,
recorded by strace, show each kept file flushed (fsync) before it takes its name, and its
folder flushed after the rename and before the run's 完了 reaches standard output.

- mugpack and mugpack24: the archive (and mugpack24's changes page) written under the
  temporary name, flushed, renamed over the final name, then the folder flushed.
- a second cut of mugcut over a repainted face: the kept folder made, the output folder
  flushed so that the kept folder's own name is on the disk; the face moved into it and the
  kept folder flushed, before the new bitmap takes the face's name.
- the Windows build under Wine: the archive and page flushed (FlushFileBuffers) before the
  renames, which write through to the disk (MoveFileExW with MOVEFILE_WRITE_THROUGH), as
  Wine's relay trace of the program's calls shows.

What a failed flush leaves (the earlier file as it was, that step's message, no 完了) is
swept with every other failing operation in test_fault_sweep.py."""

import os
import re
import shutil
import subprocess

import pytest

from conftest import WINDOWS_BIN_DIR, Launcher, archive_bytes, cell_of, make_face_folder, \
    palette_file_bytes, split_bitmap8
from test_mugpack24 import SAN6, make_game

STRACE = shutil.which("strace")
DONE = "完了".encode("cp932")
SYSCALLS = "fsync,fdatasync,rename,renameat,renameat2,mkdir,mkdirat,write"


def strace_works():
    if STRACE is None:
        return False
    probe = subprocess.run([STRACE, "-o", os.devnull, "true"], capture_output=True)
    return probe.returncode == 0


needs_strace = pytest.mark.skipif(not strace_works(), reason="strace cannot trace here")


class Call:
    """One system call: its name, its arguments as bytes (paths and written bytes with
    every byte decoded), its result."""

    def __init__(self, name, arguments, result):
        self.name = name
        self.arguments = arguments
        self.result = result

    def __repr__(self):
        return "%s(%r) = %s" % (self.name, self.arguments[:120], self.result)


CALL_LINE = re.compile(rb"^\d+ +([a-z0-9_]+)\((.*)\) += (-?\d+)")


def decoded(text):
    return re.sub(rb"\\x([0-9a-f]{2})", lambda m: bytes([int(m.group(1), 16)]), text)


def traced_run(launcher, program, answers, cwd, tmp_path):
    """Runs the program under strace (every byte of paths and strings in hex); returns the
    run and its calls that succeeded, in order."""
    log = tmp_path / ("%s.strace" % program)
    command = [STRACE, "-f", "-y", "-xx", "-s", "65536", "-e", "trace=" + SYSCALLS,
               "-o", str(log)] + launcher.command(program)
    # A sanitizer build's leak check cannot run under ptrace: it is left to the other runs.
    asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    result = subprocess.run(command, input=answers, capture_output=True, cwd=cwd,
                            timeout=120, start_new_session=True,
                            env=launcher.environment({"ASAN_OPTIONS": asan}))
    calls = []
    for line in log.read_bytes().splitlines():
        found = CALL_LINE.match(line)
        # Of the writes, only those to standard output tell anything here.
        if found and int(found.group(3)) >= 0 and (found.group(1) != b"write"
                                                   or found.group(2).startswith(b"1<")):
            calls.append(Call(found.group(1).decode(), decoded(found.group(2)),
                              int(found.group(3))))
    return result, calls


def first(calls, what, after=-1):
    """The index of the first call after the given index for which what is true."""
    for index in range(after + 1, len(calls)):
        if what(calls[index]):
            return index
    raise AssertionError("no such call after %d in %s" % (
        after, "\n".join(repr(call) for call in calls if call.name != "write")))


def names_in(arguments):
    return re.findall(rb'"((?:[^"\\]|\\.)*)"', arguments)


def ends_with_name(path, name):
    return path == name or path.endswith(b"/" + name)


def renamed(old, new):
    """A rename whose paths end in old and new (names, or names in their folder)."""
    def test(call):
        paths = names_in(call.arguments)
        return call.name.startswith("rename") and len(paths) == 2 \
            and ends_with_name(paths[0], old) and ends_with_name(paths[1], new)
    return test


def flushed(path):
    """An fsync of the descriptor of this absolute path (strace -y names it)."""
    def test(call):
        return call.name in ("fsync", "fdatasync") and \
            re.fullmatch(rb"\d+<(.*)>", call.arguments).group(1) == path
    return test


def says_done(call):
    return call.name == "write" and call.arguments.startswith(b"1<") and DONE in call.arguments


def check_file_flushed_then_renamed(calls, folder, name):
    """The temporary file flushed, then renamed over the final name; returns the rename's
    index."""
    partial = bytes(folder / (name + ".partial"))
    flush = first(calls, flushed(partial))
    rename = first(calls, renamed(name.encode() + b".partial", name.encode()))
    assert flush < rename, "%s renamed before its flush" % name
    # Nothing renames the file before it is flushed: its only rename is this one.
    assert not any(renamed(name.encode() + b".partial", name.encode())(call)
                   for call in calls[:flush])
    return rename


@needs_strace
def test_mugpack_flushes_the_archive_before_its_rename_and_the_folder_before_done(
        native, tmp_path):
    make_face_folder(tmp_path / "KAO_BMP", 648)
    (tmp_path / "KAO_BMP" / "kaodata.s7").write_bytes(b"an archive from before")

    result, calls = traced_run(native, "mugpack", b"\n", tmp_path, tmp_path)

    assert result.returncode == 0
    assert DONE in result.stdout
    folder = tmp_path.resolve() / "KAO_BMP"
    rename = check_file_flushed_then_renamed(calls, folder, "kaodata.s7")
    folder_flush = first(calls, flushed(bytes(folder)), rename)
    assert folder_flush < first(calls, says_done)
    assert first(calls, says_done) > rename


@needs_strace
def test_mugpack24_flushes_archive_and_page_before_their_renames_and_the_folder_before_done(
        native, tmp_path):
    cells = [cell_of(n) for n in range(3)]
    make_game(tmp_path, cells, old_archive=b"an archive from before")
    (tmp_path / SAN6.bitmaps / "kao_changes.html").write_bytes(b"a page from before")

    result, calls = traced_run(native, "mugpack24", b"\n\n", tmp_path, tmp_path)

    assert result.returncode == 0
    assert DONE in result.stdout
    folder = tmp_path.resolve() / SAN6.bitmaps
    archive = check_file_flushed_then_renamed(calls, folder, SAN6.archive)
    page = check_file_flushed_then_renamed(calls, folder, "kao_changes.html")
    # Both files are whole on the disk before either takes its name.
    assert max(first(calls, flushed(bytes(folder / (SAN6.archive + ".partial")))),
               first(calls, flushed(bytes(folder / "kao_changes.html.partial")))) \
        < min(archive, page)
    folder_flush = first(calls, flushed(bytes(folder)), max(archive, page))
    assert folder_flush < first(calls, says_done)


@needs_strace
def test_a_kept_face_is_on_the_disk_before_the_new_bitmap_takes_its_name(native, tmp_path):
    cells = [cell_of(40 + n) for n in range(2)]
    palette = palette_file_bytes(seed=9)
    (tmp_path / "SAN7").mkdir()
    (tmp_path / "SAN7" / "kaodata.s7").write_bytes(archive_bytes(cells))
    (tmp_path / "SAN7" / "p_kao.s7").write_bytes(palette)
    output = tmp_path / "KAO_BMP"
    output.mkdir()
    repainted = bytearray(split_bitmap8(cells[1], palette))
    repainted[-5] ^= 0xFF
    (output / "kao001.bmp").write_bytes(repainted)

    result, calls = traced_run(native, "mugcut", b"\n\n", tmp_path, tmp_path)

    assert result.returncode == 0
    kept = [entry for entry in output.iterdir() if entry.name.startswith("kept-")]
    assert len(kept) == 1
    assert (kept[0] / "kao001.bmp").read_bytes() == repainted
    folder = output.resolve()
    made = first(calls, lambda call: call.name.startswith("mkdir")
                 and kept[0].name.encode() in call.arguments)
    output_flush = first(calls, flushed(bytes(folder)), made)
    move = first(calls, renamed(b"kao001.bmp", kept[0].name.encode() + b"/kao001.bmp"))
    assert output_flush < move
    kept_flush = first(calls, flushed(bytes(folder / kept[0].name)), move)
    replaced = first(calls, renamed(b"kao001.bmp.partial", b"kao001.bmp"))
    assert kept_flush < replaced
    assert replaced < first(calls, says_done)


# --- the Windows build -------------------------------------------------------------------

RELAY_CALL = re.compile(r"Call (?:KERNEL32|KERNELBASE)\.(FlushFileBuffers|MoveFileExW)\((.*)\) ret=")
RELAY_RETURN = re.compile(r"Ret  (?:KERNEL32|KERNELBASE)\.(FlushFileBuffers|MoveFileExW)\(\) "
                          r"retval=([0-9a-f]+)")
MOVEFILE_REPLACE_EXISTING = 0x1
MOVEFILE_WRITE_THROUGH = 0x8


@pytest.mark.wine
@pytest.mark.skipif(not WINDOWS_BIN_DIR, reason="no Windows build given")
def test_windows_build_flushes_before_renames_that_write_through(tmp_path):
    """Wine's relay trace of mugpack24.exe: the calls of the kernel's flush and rename, in
    order, with their arguments and results."""
    wine = shutil.which("wine64") or shutil.which("wine")
    launcher = Launcher("wine", WINDOWS_BIN_DIR, ".exe", [wine], b"\r\n")
    cells = [cell_of(n) for n in range(3)]
    make_game(tmp_path, cells, old_archive=b"an archive from before")

    result = launcher.run("mugpack24", b"\n\n", cwd=tmp_path, timeout=300,
                          env={"WINEDEBUG": "+relay"})

    assert result.returncode == 0
    assert DONE in result.stdout
    calls = []
    for line in result.stderr.decode("utf-8", "replace").splitlines():
        call = RELAY_CALL.search(line)
        if call:
            calls.append([call.group(1), call.group(2), None])
        returned = RELAY_RETURN.search(line)
        if returned and calls and calls[-1][0] == returned.group(1):
            calls[-1][2] = int(returned.group(2), 16)
    flushes = [n for n, call in enumerate(calls) if call[0] == "FlushFileBuffers"]
    renames = [n for n, call in enumerate(calls) if call[0] == "MoveFileExW"
               and ".partial" in call[1]]
    # The archive and the page, each flushed with success, before either is renamed.
    assert len(flushes) == 2 and all(calls[n][2] == 1 for n in flushes), calls
    assert len(renames) == 2 and max(flushes) < min(renames), calls
    for n in renames:
        flags = int(calls[n][1].rsplit(",", 1)[1], 16)
        assert flags == MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, calls[n]
        assert calls[n][2] == 1, calls[n]
    assert "kaodata.s6.partial" in calls[renames[0]][1]
    assert "kao_changes.html.partial" in calls[renames[1]][1]
    assert (tmp_path / SAN6.bitmaps / SAN6.archive).read_bytes() == archive_bytes(cells)
