"""Every file operation of a run made to fail in turn, with the fault plan of the test
build (bin/fault-injection): MUG_IO_FAULTS names the failing operations, MUG_IO_TRACE
records every operation as "kind ordinal path", with " FAIL" on a failed one.

A run without faults gives the list of the run's operations. Each operation of that list
is then made to fail alone, and the outcome is checked against what the program must do
for that operation, worked out from the program, the kind of operation, the file and the
operation's place in the run: the message and the closing prompt, the exit status, the
standard output written up to the failure, the files left behind, and the trace (the
operations before the failing one are those of the run without faults, and after it
comes nothing but the clean-up of the half-written file). A failure that the program
ignores gives the fault-free run's outputs byte for byte.

What is swept:
- mugcut and mugcut24, on an archive of three faces and its palette: every operation of
  the run; and every failure that deletes a half-written file once more together with a
  failed removal of it (remove:1), which must leave exactly that file behind.
- mugpack, on a folder of 648 bitmaps (a run has about 160000 operations): every list,
  create, open, seek and close of the packing; of the check that reads each bitmap's
  headers before anything is written (open, read, close), those of the first two bitmaps
  and of every 50th and the last, whose failures the check passes over (the bitmap is
  read again as it is packed); of the reads, every read of the first two bitmaps and
  the check's read, the header, first and last row of every 50th bitmap and of the last;
  of the writes, the count and the index writes at the ordinal boundaries 1, 2, 3, 648,
  649, 650, every write of the first two cells, and the first and last row of every 50th
  cell and of the last. The failed removal is combined with every swept read and write
  of the packing, with the archive's close, and with the packing's opens and seeks of
  the bitmaps named above.
  Every run is traced except the open, seek and close of a bitmap not named above: the
  test build flushes each traced operation, which makes a traced run about ten times as
  costly, and these runs reach deep into the 648 bitmaps. They are checked in all else
  (message, status, standard output, files; a failed close, which is ignored, against
  the fault-free run in full), and the same failures of the named bitmaps with the trace.
- mugpack24, on an original archive of three faces, its palette and a folder of three
  bitmaps: every operation of the run, and every failure that deletes the half-written
  archive or changes page once more with a failed removal of it. It reads each cell of
  the original in one read and writes each new cell in ten writes of twelve rows, each
  followed by its progress mark. The complete archive and the changes page wait under
  their temporary names until both are closed; a failure from the page on deletes both.

The files a player keeps are flushed to the disk: the packers' archive and mugpack24's
changes page at their close (a traced flush of the temporary file, after its close line),
their folder once after the renames (a traced flush_folder), before the run says it is
done; a second cut flushes the output folder once the kept folder is made, and the kept
folder after each face moved into it, before the new bitmap takes the face's name. A
failed flush is a failed close of that file (a failed folder flush after the renames: the
archive's write message, the new files in place, no 完了.); a folder flush in a second
cut fails as the kept folder that cannot be made, or with its own message that the
moved face's folder cannot be written to the disk.

Every program holds the folder it writes into by a lock on mugtools.lock in it, which it
makes there right after the folder's question and which stays, empty: a run that came that
far leaves it among its files.

Every output file is written under a temporary name: the packers' new archive as
kaodata.s7.partial (kaodata.s6.partial), the splitters' bitmaps and page as
kao000.bmp.partial and kao_bmp.html.partial (the palette files beside the page as
san7_kao_palette.gpl.partial ...), which the rename of a complete file gives the final name:
the create, writes, close and rename are those of the temporary file, the messages name
the final path, and after a failure a file of the final name from before stays as it
was; a failed removal leaves the temporary file. mugpack24 removes the earlier changes
page (a traced removal) after both its files are closed and before the archive takes its
name, so that no new archive ever stands beside an earlier page.

The runs of one group go concurrently, each in a folder that no other run uses at the
same time. mugpack's folders hold hard links to bitmaps made once per module (the program
only reads them) and are put back as they were after each run.
"""

import collections
import concurrent.futures
import dataclasses
import itertools
import os
import queue
import pathlib
import re
import shutil
import tempfile
import time

import pytest

from conftest import LOCK_NAME, Launcher, NATIVE_BIN_DIR, PALETTE_FILE_NAMES, \
    archive_bytes, bitmap_bytes, cell_of, make_face_folder, palette_file_bytes, split_bitmap24, \
    kept_faces_lines, split_bitmap8, split_palette_files
from test_mugpack24 import SAN6, finished

FAULT_BIN_DIR = NATIVE_BIN_DIR / "fault-injection"
WORKERS = min(4, (os.cpu_count() or 2) + 1)
CLOSING_PROMPT = "プログラムを終了します。何かキーを押してください..."
DONE = "完了.".encode("cp932")

FACE_HEIGHT = 120
NORMAL_COUNT = 648

pytestmark = pytest.mark.skipif(not (FAULT_BIN_DIR / "mugpack").exists(),
                                reason="the fault-injection build is missing")


def cp932(text):
    return text.encode("cp932")


# --- traces and outcomes ---------------------------------------------------------------


@dataclasses.dataclass(frozen=True)
class Operation:
    kind: str
    ordinal: int
    path: str

    def __str__(self):
        return "%s:%d (%s)" % (self.kind, self.ordinal, self.path)


def parse_operation(line):
    kind, ordinal, path = line.decode("cp932").rstrip("\n").split(" ", 2)
    return Operation(kind, int(ordinal), path)


def trace_line(op, failed=False):
    return cp932("%s %d %s%s\n" % (op.kind, op.ordinal, op.path, " FAIL" if failed else ""))


class Trace:
    """The trace of a fault-free run: its bytes, where each line starts, and its
    operations."""

    def __init__(self, data):
        lines = data.splitlines(keepends=True)
        self.data = data
        self.starts = list(itertools.accumulate((len(line) for line in lines), initial=0))
        self.operations = [parse_operation(line) for line in lines]
        self.closes = list(itertools.accumulate(op.kind == "close" for op in self.operations))

    def line_span(self, index):
        return self.starts[index], self.starts[index + 1]

    def marked(self, index):
        """The whole trace with the index-th operation marked as failed."""
        start, end = self.line_span(index)
        return self.data[:start] + trace_line(self.operations[index], True) + self.data[end:]


def on_disk(path):
    return path.replace("\\", "/")


def snapshot(root):
    """Every file under root with its bytes, and every folder (None)."""
    found = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames:
            found[(pathlib.Path(dirpath) / name).relative_to(root).as_posix()] = None
        for name in filenames:
            path = pathlib.Path(dirpath) / name
            found[path.relative_to(root).as_posix()] = path.read_bytes()
    return found


@pytest.fixture(scope="module")
def faulty(tmp_path_factory):
    """The fault-injection programs, copied once: a rebuild while the sweep runs does not
    reach it."""
    copies = tmp_path_factory.mktemp("fault_programs")
    for program in ("mugpack", "mugpack24", "mugcut", "mugcut24"):
        shutil.copy2(FAULT_BIN_DIR / program, copies / program)
    return Launcher("fault-injection", copies, "", [], b"\n")


def fault_environment(trace, faults):
    """The changes to the environment that set the trace file and the faults of a run."""
    return {
        "MUG_IO_TRACE": str(trace) if trace is not None else None,
        "MUG_IO_FAULTS": ",".join("%s:%s" % fault for fault in faults) if faults else None,
    }


@dataclasses.dataclass
class Run:
    stdout: bytes
    stderr: bytes
    status: int
    trace: bytes               # None for a run without a trace
    files: dict


@dataclasses.dataclass
class Expected:
    """What a run with one failing operation must give. message None: the failure is
    ignored and the run is the fault-free run."""
    message: str = None
    status: int = 0
    stdout: bytes = b""
    cleaned: str = None        # the half-written file that the clean-up deletes
    partial: bytes = None      # its bytes, which stay when the deletion fails
    files: dict = None         # the files the run must leave in its folder
    same_trace: bool = True    # message None: the fault-free run's operations too
    also_cleaned: str = None   # a closed file that the clean-up deletes after it
    cleaned_closed: bool = False  # the half-written file was closed before the failure
    outcome: "Run" = None      # message None: a complete run that differs from the fault-free
    # mugpack24 names every bad picture of a run: after a picture's failure it goes on
    # reading the pictures after it, and writes nothing.
    reads_on: bool = False


AFTER_FAILURE = "operations from the failure on"


class Findings:
    def __init__(self, case):
        self.case = case
        self.items = []

    def add(self, what, text):
        self.items.append((what, "%s: %s: %s" % (self.case, what, text)))

    def equal(self, what, actual, expected):
        if actual != expected:
            self.add(what, "got %s, expected %s" % (shorten(actual), shorten(expected)))

    def true(self, what, condition):
        if not condition:
            self.add(what, "no")

    def equal_lines(self, what, actual, expected):
        """Two traces: on a difference, the first line that differs."""
        if actual == expected:
            return
        got, wanted = actual.splitlines(), expected.splitlines()
        at = next((n for n, (a, b) in enumerate(zip(got, wanted)) if a != b),
                  min(len(got), len(wanted)))
        self.add(what, "%d lines, expected %d; line %d is %r, expected %r" % (
            len(got), len(wanted), at + 1, got[at] if at < len(got) else None,
            wanted[at] if at < len(wanted) else None))


def shorten(value):
    text = repr(value)
    return text if len(text) <= 300 else text[:150] + " ... " + text[-150:]


def sweep(cases, run_case):
    """Runs the cases concurrently; fails with every problem found."""
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=WORKERS) as pool:
        findings = list(pool.map(run_case, cases))
    print("%d runs in %.1f s" % (len(cases), time.monotonic() - started))
    problems = [item for finding in findings for item in finding.items]
    text = "%d problems, the first of them:\n%s" % (
        len(problems), "\n".join(text for _, text in problems[:20]))
    assert not problems, text


def cleanup_removal(reference, index):
    """The ordinal of the clean-up's first removal after the index-th operation fails:
    the removals of the run up to that operation come first."""
    return 1 + sum(op.kind == "remove" for op in reference.operations[:index + 1])


def check_trace(found, trace, reference, index, expected, removal_fails):
    """The operations before the failing one are the fault-free run's; the failing one is
    marked; after it comes nothing but the clean-up: the close of the half-written file
    (unless its close was the failure) and its removal."""
    failing = reference.operations[index]
    removal = cleanup_removal(reference, index)
    start, _ = reference.line_span(index)
    found.equal_lines("operations before the failure", trace[:start], reference.data[:start])
    tail = trace_line(failing, True)
    if expected.cleaned is not None:
        # The file is closed already when its close, its flush to the disk or its
        # renaming failed.
        if not expected.cleaned_closed and not (failing.kind in ("close", "flush", "rename")
                                                and failing.path == expected.cleaned):
            tail += trace_line(Operation("close", reference.closes[index] + 1, expected.cleaned))
        tail += trace_line(Operation("remove", removal, expected.cleaned), removal_fails)
        if expected.also_cleaned is not None:
            tail += trace_line(Operation("remove", removal + 1, expected.also_cleaned))
    if expected.reads_on:
        check_reading_on(found, trace[start:], reference, index)
        return
    found.equal_lines(AFTER_FAILURE, trace[start:], tail)


def check_reading_on(found, after, reference, index):
    """After the failing operation: the opening, reading and closing of each file that the
    fault-free run opens after it and before it creates its first output, and nothing
    else."""
    failing = reference.operations[index]
    lines = after.splitlines(keepends=True)
    found.equal("the failing operation", lines[0], trace_line(failing, True))
    rest = [parse_operation(line) for line in lines[1:]]
    created = next(n for n, op in enumerate(reference.operations) if op.kind == "create")
    opened = [op.path for op in reference.operations[index + 1:created] if op.kind == "open"]
    found.equal(AFTER_FAILURE, [op.path for op in rest if op.kind == "open"], opened)
    found.equal(AFTER_FAILURE + ": kinds", sorted({op.kind for op in rest} - {
        "open", "read", "seek", "close"}), [])


def check_run(found, run, expected, prompt_on_stdout, fault_free, reference, index,
              removal_fails):
    if expected.message is None:
        complete = expected.outcome or fault_free
        found.equal("stdout", run.stdout, complete.stdout)
        found.equal("stderr", run.stderr, complete.stderr)
        found.equal("status", run.status, 0)
        found.equal("files", run.files, complete.files)
        if run.trace is not None and expected.same_trace:
            found.equal_lines("trace", run.trace, reference.marked(index))
        return
    if prompt_on_stdout:
        found.equal("stdout", run.stdout, expected.stdout + cp932(CLOSING_PROMPT))
        found.equal("stderr", run.stderr, cp932(expected.message))
    else:
        found.equal("stdout", run.stdout, expected.stdout)
        found.equal("stderr", run.stderr, cp932(expected.message + CLOSING_PROMPT))
    found.true("完了. written after a failure", DONE not in run.stdout)
    found.equal("status", run.status, expected.status)
    found.equal("files left", sorted(run.files), sorted(expected.files))
    for name in sorted(set(run.files) & set(expected.files)):
        found.equal("content of " + name, run.files[name], expected.files[name])
    if run.trace is not None:
        check_trace(found, run.trace, reference, index, expected, removal_fails)


def with_removal_failing(expected, name):
    """The outcome when the clean-up cannot delete the half-written file: the same
    message and status, and the file (name in the run's files) stays with what had been
    written of it."""
    files = dict(expected.files)
    files[name] = expected.partial
    return dataclasses.replace(expected, files=files)


# --- splitters -------------------------------------------------------------------------


@dataclasses.dataclass(frozen=True)
class SplitterKind:
    program: str
    title: str
    archive: str
    palette: str
    palette_message: str
    count_message: str
    folder: str
    page: str
    depth: int
    prompt_on_stdout: bool


SPLITTERS = {
    "mugcut": SplitterKind(
        "mugcut", "三国志7 顔グラ分割(kaoadata.s7 → 8bitBMPファイル)\n",
        "SAN7\\kaodata.s7", "SAN7\\p_kao.s7",
        "Error:p_kao.s7ファイルからパレット情報を読めません\n",
        "Error:kaodata.s7ファイルから顔グラ個数を読めません\n",
        "KAO_BMP", "KAO_BMP\\kao_bmp.html", 8, False),
    "mugcut24": SplitterKind(
        "mugcut24", "三国志6 顔グラ分割(kaodata.s6 → 24bitBMPファイル)\n",
        "SAN6\\kaodata.s6", "SAN6\\palette.s6",
        "Error:palette.s6ファイルからパレット情報を読めません\n",
        "Error:kaodata.s6ファイルから顔グラ個数を読めません\n",
        "KAO_S6_24BMP", "KAO_S6_24BMP\\kao_s6bmp.html", 24, True),
}

SPLIT_CELLS = [cell_of(40 + n) for n in range(3)]
SPLIT_PALETTE = palette_file_bytes(seed=9)

# The writes of one face bitmap, in order: (piece, bytes) for the pieces before the rows;
# then the pixel rows, twelve rows (one progress mark's worth, 1152 or 3456 bytes) a write.
BITMAP_HEAD_WRITES = {
    8: [("file_header", 14), ("info_header", 40), ("colour_table", 1024)],
    24: [("file_header", 14), ("info_header", 40)],
}
ROW_BYTES = {8: 96, 24: 288}
ROWS_PER_WRITE = 12
BITMAP_ROW_WRITES = FACE_HEIGHT // ROWS_PER_WRITE
PIECE_MESSAGES = {
    "file_header": "\nError:BMPファイル %s BMPヘッダ書き込み失敗\n",
    "info_header": "\nError:BMPファイル %s BMP情報書き込み失敗\n",
    "colour_table": "\nError:BMPファイル %s BMPパレット書き込み失敗\n",
    "pixel_data": "\nError:BMPファイル %s ビットマップデータ書き込み失敗\n",
}


# The kept folder's name tells the second the run began: the runs of a sweep, which
# begin in different seconds, are compared with it in its place.
KEPT_NAME = re.compile(rb"kept-\d{8}-\d{6}")
KEPT_STAND_IN = b"kept-YYYYMMDD-HHMMSS"


def without_time(data):
    return KEPT_NAME.sub(KEPT_STAND_IN, data)


def kept_folder(kind):
    return "%s\\%s" % (kind.folder, KEPT_STAND_IN.decode())


def kept_folder_shown(kind):
    """The kept folder as the (native) console shows it."""
    return kept_folder(kind).replace("\\", "/")


def bitmap_path(kind, face):
    return "%s\\kao%03d.bmp" % (kind.folder, face)


def palette_paths(kind):
    """The palette files beside the page, in the order they are written."""
    return ["%s\\%s" % (kind.folder, name) for name in PALETTE_FILE_NAMES[kind.program]]


def split_palette_files_of(kind):
    """The palette files' bytes by their paths on disk."""
    files = split_palette_files(SPLIT_PALETTE, kind.program)
    return {on_disk(path): files[name]
            for path, name in zip(palette_paths(kind), PALETTE_FILE_NAMES[kind.program])}


def partial(path):
    """The temporary name that an output file is written under."""
    return path + ".partial"


def split_bitmap(kind, face):
    maker = split_bitmap8 if kind.depth == 8 else split_bitmap24
    return maker(SPLIT_CELLS[face], SPLIT_PALETTE)


def make_split_input(kind, root, folder_exists=True):
    archive = root / on_disk(kind.archive)
    archive.parent.mkdir(parents=True)
    archive.write_bytes(archive_bytes(SPLIT_CELLS))
    (root / on_disk(kind.palette)).write_bytes(SPLIT_PALETTE)
    if folder_exists:
        (root / kind.folder).mkdir()


def input_files(kind, folder_exists, held=False):
    """The files of the input; with held, the lock file of a run that held the folder."""
    files = {on_disk(kind.archive).split("/")[0]: None,
             on_disk(kind.archive): archive_bytes(SPLIT_CELLS),
             on_disk(kind.palette): SPLIT_PALETTE}
    if folder_exists:
        files[kind.folder] = None
    if folder_exists and held:
        files[kind.folder + "/" + LOCK_NAME] = b""
    return files


def splitter_stdout(kind, stage, face=None, marks=None, kept=()):
    """Standard output up to a stage of the run: "opened" (the archive path line),
    "folder" (the output folder line), "faces" (the face-number line and the progress
    lines of the faces before face, then face's begun line with its marks when marks is
    not None), "page" (all faces and the line end after them), "palettes" (the page's
    line and those of the first face palette files), "done". kept: the faces moved into the
    kept folder."""
    text = kind.title + "顔グラファイル名( %s )>" % kind.archive
    text += "InputFilePath = %s\n" % kind.archive
    if stage == "opened":
        return cp932(text)
    text += "出力フォルダ( %s )>OutputFilePath = %s\n" % (kind.folder, kind.folder)
    if stage == "folder":
        return cp932(text)
    text += "顔グラNo = 0 ～ %d\n" % (len(SPLIT_CELLS) - 1)
    done_faces = len(SPLIT_CELLS) if stage in ("page", "palettes", "done") else face
    for n in range(done_faces):
        path = bitmap_path(kind, n)
        text += "%s ..........    \r%s  %s ok \r" % (path, path, "o" * 10)
    if stage == "faces":
        if marks is not None:
            path = bitmap_path(kind, face)
            text += "%s ..........    \r%s  %s" % (path, path, "o" * marks)
        return cp932(text)
    text += "\n"
    if kept:
        text += kept_faces_lines(kept_folder_shown(kind), kept)
    if stage == "page":
        return cp932(text)
    text += "%s ok\n" % kind.page
    written = face if stage == "palettes" else len(PALETTE_FILE_NAMES[kind.program])
    text += "".join("%s ok\n" % path for path in palette_paths(kind)[:written])
    if stage == "palettes":
        return cp932(text)
    return cp932(text + "完了.\n")


def page_pieces(page):
    """The page in the pieces it is written in: its head up to the title, the title line,
    the style up to the first table row, each face cell, each row break, and the end."""
    starts = sorted({0} | {at for marker in (b"<title>", b"<style", b"<td>", b"</tr>")
                           for at in find_all(page, marker)})
    return [page[a:b] for a, b in zip(starts, starts[1:] + [len(page)])]


def find_all(data, marker):
    at = data.find(marker)
    while at >= 0:
        yield at
        at = data.find(marker, at + 1)


class SplitterRuns:
    """The fault-free run of a splitter and what each of its operations is."""

    def __init__(self, kind, root, launcher, earlier=None):
        self.kind = kind
        self.launcher = launcher
        self.root = pathlib.Path(root)
        # Files in the output folder before the run: name -> bytes.
        self.earlier = earlier or {}
        self.fault_free = self.run(None)
        self.reference = Trace(self.fault_free.trace)
        self.operations = self.reference.operations

    def run(self, faults, folder_exists=True):
        place = pathlib.Path(tempfile.mkdtemp(dir=self.root))
        try:
            work = place / "work"
            work.mkdir()
            make_split_input(self.kind, work, folder_exists)
            for name, data in self.earlier.items():
                (work / self.kind.folder / name).write_bytes(data)
            trace = place / "trace.txt"
            result = self.launcher.run(self.kind.program, b"\n\n", cwd=work,
                                     env=fault_environment(trace, faults))
            files = {without_time(name.encode()).decode(): data
                     for name, data in snapshot(work).items()}
            return Run(without_time(result.stdout), without_time(result.stderr),
                       result.returncode, without_time(trace.read_bytes()), files)
        finally:
            shutil.rmtree(place)

    def expected(self, index):
        """What the failure of the index-th operation of the fault-free run must give."""
        kind = self.kind
        op = self.operations[index]
        within = sum(1 for earlier in self.operations[:index + 1]
                     if (earlier.kind, earlier.path) == (op.kind, op.path))
        page = self.fault_free.files[on_disk(kind.page)]
        bitmaps = {n: bitmap_path(kind, n) for n in range(len(SPLIT_CELLS))}
        face_of = {partial(path): n for n, path in bitmaps.items()}
        before_folder = Expected(status=1, stdout=splitter_stdout(kind, "opened"),
                                 files=input_files(kind, True))
        unreadable_face = "Error:顔No.%03dのビットマップデータを正しく読めません\n"

        def in_loop(status, message, face, marks=None, cleaned=None, partial=None):
            files = input_files(kind, True, held=True)
            files.update({on_disk(bitmaps[n]): split_bitmap(kind, n) for n in range(face)})
            return Expected(message, status, splitter_stdout(kind, "faces", face, marks),
                            cleaned, partial, files)

        def at_page(cleaned, partial=None):
            files = input_files(kind, True, held=True)
            files.update({on_disk(path): split_bitmap(kind, n) for n, path in bitmaps.items()})
            return Expected("Error:顔グラ一覧HTML %s を作成できません\n" % kind.page, 2,
                            splitter_stdout(kind, "page"), cleaned, partial, files)

        palettes = {partial(path): n for n, path in enumerate(palette_paths(kind))}

        def at_palette(number, cleaned, partial=None):
            """The number-th palette file fails: the files before it stay, and the lock file
            by which the run held the folder."""
            files = input_files(kind, True, held=True)
            files.update({on_disk(path): split_bitmap(kind, n) for n, path in bitmaps.items()})
            files[on_disk(kind.page)] = page
            palette_files = split_palette_files_of(kind)
            files.update({on_disk(path): palette_files[on_disk(path)]
                          for path in palette_paths(kind)[:number]})
            path = palette_paths(kind)[number]
            return Expected("Error:パレットファイル %s を作成できません\n" % path, 2,
                            splitter_stdout(kind, "palettes", number), cleaned, partial, files)

        if op.path == kind.archive:
            if op.kind == "open":
                return dataclasses.replace(
                    before_folder, message="Error:%s ファイルがありません\n" % kind.archive)
            if op.kind == "read" and within == 1:
                return Expected(kind.count_message, 1, splitter_stdout(kind, "folder"),
                                files=input_files(kind, True, held=True))
            if op.kind == "read":
                return in_loop(1, unreadable_face % (within - 2), within - 2)
            if op.kind == "seek":
                return in_loop(1, unreadable_face % (within - 1), within - 1)
            if op.kind == "close":
                return Expected()
        if op.path == kind.palette:
            if op.kind == "open":
                return dataclasses.replace(
                    before_folder, message="Error:%s ファイルがありません\n" % kind.palette)
            if op.kind == "read":
                return dataclasses.replace(before_folder, message=kind.palette_message)
            if op.kind == "close":
                return Expected()
        if op.path == kind.folder and op.kind == "make_directory":
            return Expected()
        if op.path in face_of:
            face = face_of[op.path]
            path = bitmaps[face]
            if op.kind == "create":
                return in_loop(2, "Error:BMPファイル %s を作成できません\n" % path, face)
            full = split_bitmap(kind, face)
            if op.kind == "write":
                heads = BITMAP_HEAD_WRITES[kind.depth]
                if within <= len(heads):
                    piece, marks = heads[within - 1][0], 0
                    written = sum(size for _, size in heads[:within - 1])
                else:
                    rows_written = (within - len(heads) - 1) * ROWS_PER_WRITE
                    piece, marks = "pixel_data", rows_written // 12
                    written = (sum(size for _, size in heads)
                               + rows_written * ROW_BYTES[kind.depth])
                return in_loop(2, PIECE_MESSAGES[piece] % path, face, marks, op.path,
                               full[:written])
            # A bitmap that cannot take its name is lost pixel data, as one whose close
            # failed.
            if op.kind in ("close", "rename"):
                return in_loop(2, PIECE_MESSAGES["pixel_data"] % path, face, 10, op.path, full)
        if op.path == partial(kind.page):
            if op.kind == "create":
                return at_page(None)
            if op.kind == "write":
                return at_page(op.path, b"".join(page_pieces(page)[:within - 1]))
            if op.kind in ("close", "rename"):
                return at_page(op.path, page)
        if op.path in palettes:
            number = palettes[op.path]
            if op.kind == "create":
                return at_palette(number, None)
            # Each palette file is one write, which the fault leaves unwritten.
            if op.kind == "write":
                return at_palette(number, op.path, b"")
            if op.kind in ("close", "rename"):
                return at_palette(number, op.path,
                                  split_palette_files_of(kind)[on_disk(op.path[:-8])])
        raise AssertionError("operation %s is not one of the run" % op)


@pytest.fixture(scope="module", params=sorted(SPLITTERS))
def splitter(request, tmp_path_factory, faulty):
    kind = SPLITTERS[request.param]
    runs = SplitterRuns(kind, tmp_path_factory.mktemp("sweep_" + kind.program), faulty)
    run = runs.fault_free
    # The fault-free run is the base of every comparison: it must be right itself.
    assert run.status == 0
    expected_stdout = splitter_stdout(kind, "done")
    if kind.prompt_on_stdout:
        assert run.stdout == expected_stdout + cp932(CLOSING_PROMPT)
        assert run.stderr == b""
    else:
        assert run.stdout == expected_stdout
        assert run.stderr == cp932(CLOSING_PROMPT)
    files = input_files(kind, True, held=True)
    files.update({on_disk(bitmap_path(kind, n)): split_bitmap(kind, n)
                  for n in range(len(SPLIT_CELLS))})
    files[on_disk(kind.page)] = run.files.get(on_disk(kind.page))
    files.update(split_palette_files_of(kind))
    assert run.files == files
    assert files[on_disk(kind.page)].startswith(b"<!DOCTYPE HTML")
    # One open, then a seek and one read of the whole cell per face; the pieces of each bitmap; the page; one
    # write for each palette file. Each output file is created, written and closed under
    # its temporary name, then renamed.
    per_file = collections.Counter((op.kind, op.path) for op in runs.operations)
    bitmap_writes = len(BITMAP_HEAD_WRITES[kind.depth]) + BITMAP_ROW_WRITES
    expected_counts = {("open", kind.archive): 1, ("open", kind.palette): 1,
                       ("read", kind.palette): 1, ("close", kind.palette): 1,
                       ("make_directory", kind.folder): 1,
                       ("read", kind.archive): 1 + len(SPLIT_CELLS),
                       ("seek", kind.archive): len(SPLIT_CELLS),
                       ("close", kind.archive): 1,
                       ("create", partial(kind.page)): 1, ("close", partial(kind.page)): 1,
                       ("rename", partial(kind.page)): 1,
                       ("write", partial(kind.page)):
                           len(page_pieces(files[on_disk(kind.page)]))}
    for n in range(len(SPLIT_CELLS)):
        path = partial(bitmap_path(kind, n))
        expected_counts.update({("create", path): 1, ("write", path): bitmap_writes,
                                ("close", path): 1, ("rename", path): 1})
    for path in palette_paths(kind):
        expected_counts.update({("create", partial(path)): 1, ("write", partial(path)): 1,
                                ("close", partial(path)): 1, ("rename", partial(path)): 1})
    assert per_file == collections.Counter(expected_counts)
    return runs


SPLITTER_GROUPS = {
    "inputs": lambda kind, op: op.path in (kind.archive, kind.palette, kind.folder),
    "bitmaps": lambda kind, op: op.path.startswith(kind.folder + "\\kao0"),
    "page-create-close": lambda kind, op: op.path == partial(kind.page) and op.kind != "write",
    "page-writes": lambda kind, op: op.path == partial(kind.page) and op.kind == "write",
    "palette-files": lambda kind, op: op.path in map(partial, palette_paths(kind)),
}


@pytest.mark.parametrize("group, removal_fails", [
    pytest.param(group, removal,
                 id=group + ("-removal-fails" if removal else ""))
    for group in SPLITTER_GROUPS for removal in (False, True)
    if not (removal and group == "inputs")])
def test_each_splitter_operation_fails_in_turn(splitter, group, removal_fails):
    kind = splitter.kind
    cases = [index for index, op in enumerate(splitter.operations)
             if SPLITTER_GROUPS[group](kind, op)
             and not (removal_fails and splitter.expected(index).cleaned is None)]
    assert cases

    def run_case(index):
        expected = splitter.expected(index)
        if removal_fails:
            expected = with_removal_failing(expected, on_disk(expected.cleaned))
        op = splitter.operations[index]
        removal = ("remove", cleanup_removal(splitter.reference, index))
        faults = [(op.kind, op.ordinal)] + ([removal] if removal_fails else [])
        run = splitter.run(faults)
        found = Findings("%s %s%s" % (kind.program, op,
                                      " + remove:%d" % removal[1] if removal_fails else ""))
        check_run(found, run, expected, kind.prompt_on_stdout, splitter.fault_free,
                  splitter.reference, index, removal_fails)
        return found

    sweep(cases, run_case)


# --- a second cut over repainted faces ---------------------------------------------------


def second_cut_earlier(kind):
    """The output folder of an earlier cut: face 0 as this run writes it, face 1
    repainted in one byte, face 2 repainted and a byte longer."""
    face1 = bytearray(split_bitmap(kind, 1))
    face1[-7] ^= 0xFF
    return {"kao000.bmp": split_bitmap(kind, 0), "kao001.bmp": bytes(face1),
            "kao002.bmp": split_bitmap(kind, 2) + b"\0"}


class SecondCutRuns(SplitterRuns):
    """A splitter's runs over the folder of an earlier cut, in which the player repainted
    faces 1 and 2. Each face's file is compared with its new bitmap before anything is
    written: face 0, equal, is left as it is; a repainted file moves into the kept folder
    (made for the first of them) once the new bitmap is complete and closed, before the
    new bitmap takes its name."""

    def __init__(self, kind, root, launcher):
        super().__init__(kind, root, launcher, second_cut_earlier(kind))
        self.kept = on_disk(kept_folder(kind))

    def files_before(self, index):
        """The files in place when the index-th operation begins."""
        kind = self.kind
        files = input_files(kind, True, held=True)
        files.update({kind.folder + "/" + name: data for name, data in self.earlier.items()})
        for op in self.operations[:index]:
            final = op.path[:-len(".partial")] if op.path.endswith(".partial") else op.path
            if op.kind == "make_directory" and op.path == kept_folder(kind):
                files[self.kept] = None
            elif op.kind == "rename" and op.path.endswith(".partial") and "\\kao0" in op.path:
                files[on_disk(final)] = split_bitmap(kind, int(final[-7:-4]))
            elif op.kind == "rename" and op.path.endswith(".bmp"):
                files[self.kept + "/" + final[-10:]] = files.pop(on_disk(final))
        return files

    def face_at(self, index):
        """The face whose bitmap the index-th operation belongs to: the face of its file,
        or, for the kept folder, the face being written."""
        found = re.search(r"\\kao(\d{3})\.bmp", self.operations[index].path)
        if found:
            return int(found.group(1))
        creates = [op for op in self.operations[:index + 1] if op.kind == "create"]
        return int(creates[-1].path[-15:-12])

    def keeping_fails(self, index, message):
        face = self.face_at(index)
        path = bitmap_path(self.kind, face)
        return self.with_kept_report(index, Expected(
            # Both paths as the native console shows them.
            message % (path.replace("\\", "/"), kept_folder_shown(self.kind)), 2,
            splitter_stdout(self.kind, "faces", face, 10), partial(path),
            split_bitmap(self.kind, face), self.files_before(index), cleaned_closed=True))

    def with_kept_report(self, index, expected):
        """A run that fails after it moved a face into the kept folder still says so: the
        progress line ends, then the lines of a complete run."""
        kept = [int(op.path[-7:-4]) for op in self.operations[:index]
                if op.kind == "rename" and op.path.endswith(".bmp")]
        if not kept or expected.message is None:
            return expected
        return dataclasses.replace(expected, stdout=expected.stdout + cp932(
            "\n" + kept_faces_lines(kept_folder_shown(self.kind), kept)))

    def expected(self, index):
        kind = self.kind
        op = self.operations[index]
        # The kept folder's name not on the disk: as a folder that cannot be made.
        if op.path == kept_folder(kind) and op.kind == "make_directory" or \
                op.path == kind.folder and op.kind == "flush_folder":
            return self.keeping_fails(
                index, "\nError:描き直された顔グラ %s を移すフォルダ %s を作成できません\n")
        # The face moved, but the move not on the disk: its new bitmap does not take the
        # name, and the face stays in the kept folder.
        if op.path == kept_folder(kind) and op.kind == "flush_folder":
            return self.keeping_fails(
                index, "\nError:描き直された顔グラ %s を移したフォルダ %s をディスクに書き込めません\n")
        finals = {bitmap_path(kind, n): n for n in range(len(SPLIT_CELLS))}
        if op.path not in finals:
            expected = super().expected(index)
            return self.with_kept_report(index, dataclasses.replace(
                expected, files=self.files_before(index))) \
                if expected.message is not None else expected
        if op.kind == "rename":
            return self.keeping_fails(index, "\nError:描き直された顔グラ %s を %s に移せません\n")
        if op.kind == "close":
            return Expected()
        if finals[op.path] != 0:
            # A repainted file that cannot be read is kept, as it is anyway: only the
            # operations differ when it is not opened.
            return Expected(same_trace=op.kind != "open")
        # Face 0, equal to the new bitmap, cannot be read to tell: it is kept too.
        files = dict(self.fault_free.files)
        files[self.kept + "/kao000.bmp"] = self.earlier["kao000.bmp"]
        complete = splitter_stdout(kind, "done", kept=[0, 1, 2])
        if kind.prompt_on_stdout:
            outcome = Run(complete + cp932(CLOSING_PROMPT), b"", 0, None, files)
        else:
            outcome = Run(complete, cp932(CLOSING_PROMPT), 0, None, files)
        return Expected(same_trace=False, outcome=outcome)


@pytest.fixture(scope="module", params=sorted(SPLITTERS))
def second_cut(request, tmp_path_factory, faulty):
    kind = SPLITTERS[request.param]
    runs = SecondCutRuns(kind, tmp_path_factory.mktemp("second_" + kind.program), faulty)
    run = runs.fault_free
    assert run.status == 0
    expected_stdout = splitter_stdout(kind, "done", kept=[1, 2])
    if kind.prompt_on_stdout:
        assert run.stdout == expected_stdout + cp932(CLOSING_PROMPT)
    else:
        assert run.stderr == cp932(CLOSING_PROMPT)
        assert run.stdout == expected_stdout
    files = input_files(kind, True, held=True)
    files.update({on_disk(bitmap_path(kind, n)): split_bitmap(kind, n)
                  for n in range(len(SPLIT_CELLS))})
    files[on_disk(kind.page)] = run.files.get(on_disk(kind.page))
    files.update(split_palette_files_of(kind))
    files[runs.kept] = None
    files[runs.kept + "/kao001.bmp"] = runs.earlier["kao001.bmp"]
    files[runs.kept + "/kao002.bmp"] = runs.earlier["kao002.bmp"]
    assert run.files == files
    # Each face: the file under its name read (when of the new bitmap's size) and
    # closed; an equal one is left there. Otherwise the new bitmap whole and closed, then
    # the repainted file moved, then the rename.
    kept = kept_folder(kind)
    # Each move into the kept folder is on the disk before the new bitmap takes the
    # face's name: the kept folder's own name (its folder flushed once it is made), then
    # the move (the kept folder flushed after it).
    expected_operations = []
    for n, (compared, keeping) in enumerate([(["read", "close"], None),
                                             (["read", "close"], ["make_directory", "move"]),
                                             (["close"], ["move"])]):
        path = bitmap_path(kind, n)
        expected_operations += [("open", path)] + [(step, path) for step in compared]
        if keeping is None:
            continue
        expected_operations += [("create", partial(path))]
        expected_operations += [("write", partial(path))] * (
            len(BITMAP_HEAD_WRITES[kind.depth]) + BITMAP_ROW_WRITES)
        expected_operations += [("close", partial(path))]
        for step in keeping:
            if step == "make_directory":
                expected_operations += [("make_directory", kept), ("flush_folder", kind.folder)]
            else:
                expected_operations += [("rename", path), ("flush_folder", kept)]
        expected_operations += [("rename", partial(path))]
    assert [(op.kind, op.path) for op in runs.operations
            if op.path.startswith(kind.folder + "\\kao0") or op.path == kept
            or op.kind == "flush_folder"] == expected_operations
    return runs


@pytest.mark.parametrize("removal_fails", [False, True], ids=["", "removal-fails"])
def test_each_second_cut_operation_fails_in_turn(second_cut, removal_fails):
    kind = second_cut.kind
    cases = [index for index, op in enumerate(second_cut.operations)
             if SPLITTER_GROUPS["bitmaps"](kind, op) or op.path == kept_folder(kind)
             or op.kind == "flush_folder"]
    if removal_fails:
        cases = [index for index in cases if second_cut.expected(index).cleaned is not None]
    assert cases

    def run_case(index):
        expected = second_cut.expected(index)
        if removal_fails:
            expected = with_removal_failing(expected, on_disk(expected.cleaned))
        op = second_cut.operations[index]
        faults = [(op.kind, op.ordinal)] + ([("remove", 1)] if removal_fails else [])
        run = second_cut.run(faults)
        found = Findings("%s second cut %s%s" % (kind.program, op,
                                                " + remove:1" if removal_fails else ""))
        check_run(found, run, expected, kind.prompt_on_stdout, second_cut.fault_free,
                  second_cut.reference, index, removal_fails)
        return found

    sweep(cases, run_case)


MEMORY_MESSAGE = "Error:メモリが足りません\n"


def memory_ran_out(expected):
    """The outcome when memory runs out in an operation instead of the operation failing:
    the same standard output and clean-up, with the memory message and status 1; the run
    ends there, also where a picture's problem would let it read on."""
    return dataclasses.replace(expected, message=MEMORY_MESSAGE, status=1, reads_on=False)


def nth(operations, kind, path, n=1):
    """The index of the n-th operation of a kind on a path."""
    found = [index for index, op in enumerate(operations) if (op.kind, op.path) == (kind, path)]
    return found[n - 1]


SPLITTER_MEMORY_CASES = {
    "bitmap-create": lambda kind, ops: nth(ops, "create", partial(bitmap_path(kind, 1))),
    # The sixth write of the second bitmap: a piece of twelve of its rows.
    "bitmap-write": lambda kind, ops: nth(ops, "write", partial(bitmap_path(kind, 1)), 6),
    "page-write": lambda kind, ops: nth(ops, "write", partial(kind.page), 3),
    "palette-write": lambda kind, ops: nth(ops, "write", partial(palette_paths(kind)[1])),
}


@pytest.mark.parametrize("case", list(SPLITTER_MEMORY_CASES))
def test_memory_running_out_in_a_splitter_deletes_the_unfinished_file(splitter, case):
    # Memory made to run out in the operation: std::bad_alloc from within it.
    index = SPLITTER_MEMORY_CASES[case](splitter.kind, splitter.operations)
    op = splitter.operations[index]
    expected = memory_ran_out(splitter.expected(index))

    run = splitter.run([(op.kind, "%d:memory" % op.ordinal)])

    found = Findings("%s %s running out of memory" % (splitter.kind.program, op))
    check_run(found, run, expected, splitter.kind.prompt_on_stdout, splitter.fault_free,
              splitter.reference, index, False)
    assert not found.items, "\n".join(text for _, text in found.items)


def test_folder_that_cannot_be_made_shows_at_first_bitmap(splitter):
    # Without the output folder beforehand, its failed creation goes unnoticed until the
    # first bitmap cannot be created in it.
    kind = splitter.kind
    reference = splitter.run(None, folder_exists=False)
    assert reference.stdout == splitter.fault_free.stdout
    assert reference.files == splitter.fault_free.files
    reference = Trace(reference.trace)
    make = reference.operations.index(Operation("make_directory", 1, kind.folder))
    create = reference.operations.index(Operation("create", 1, partial(bitmap_path(kind, 0))))

    run = splitter.run([("make_directory", 1)], folder_exists=False)

    found = Findings(kind.program + " make_directory:1 without the folder")
    expected = Expected("Error:BMPファイル %s を作成できません\n" % bitmap_path(kind, 0), 2,
                        splitter_stdout(kind, "faces", 0), files=input_files(kind, False))
    check_run(found, run, expected, kind.prompt_on_stdout, splitter.fault_free, reference,
              make, False)
    # The run goes on after the ignored failure up to the bitmap it cannot create.
    found.items = [item for item in found.items if item[0] != AFTER_FAILURE]
    start, _ = reference.line_span(make)
    end = reference.starts[create + 1]
    found.equal_lines("trace", run.trace, reference.marked(make)[:end + len(" FAIL")])
    assert not found.items, "\n".join(text for _, text in found.items)


# --- mugpack ---------------------------------------------------------------------------

PACK_FOLDER = "KAO_BMP"
PACK_ARCHIVE = "KAO_BMP\\kaodata.s7"
PACK_PARTIAL = PACK_ARCHIVE + ".partial"
OLD_ARCHIVE = b"an archive from before"
PACK_NAMES = ["kao%03d.bmp" % n for n in range(NORMAL_COUNT)]
INDEX_END = 1 + NORMAL_COUNT             # the last index write's ordinal
CELL_AREA = 4 + 16 * NORMAL_COUNT
CELL_SIZE = 11520
MUGPACK_CELL_MESSAGE = "\nError:顔グラファイル %s ビットマップデータ書き込み失敗\n" % PACK_ARCHIVE


def pack_stdout(face=None, marks=None, stage="faces"):
    """Standard output up to a stage: "listed" (the two path lines), "counted" (the
    edition line), "faces" (the progress lines of the faces before face, then face's begun
    line with its marks when marks is not None), "done"."""
    text = ("三国志7 顔グラ結合(8bitBMPファイル群 → kaodata.s7)\n"
            "BMPファイルのフォルダ( KAO_BMP )>"
            "BMP FilePath = KAO_BMP\\kao???.bmp\n"
            "kaodata OutputFilePath = %s\n" % PACK_ARCHIVE)
    if stage == "listed":
        return cp932(text)
    text += "[通常版]BMPファイル数 = %d (顔グラNo = 0 ～ %d)\n" % (NORMAL_COUNT, NORMAL_COUNT - 1)
    if stage == "counted":
        return cp932(text)
    done_faces = NORMAL_COUNT if stage == "done" else face
    for n in range(done_faces):
        path = "%s\\%s" % (PACK_FOLDER, PACK_NAMES[n])
        text += "%s ..........    \r%s %s ok\r" % (path, path, "o" * 10)
    if marks is not None:
        path = "%s\\%s" % (PACK_FOLDER, PACK_NAMES[face])
        text += "%s ..........    \r%s %s" % (path, path, "o" * marks)
    if stage == "done":
        text += "\n完了.\n"
    return cp932(text)


class PackRuns:
    """mugpack's fault-free run over 648 bitmaps and what each of its operations is.

    Each worker has a folder of its own: hard links to the bitmaps made once, and a
    kaodata.s7 from before; after each run the folder is put back as it was."""

    def __init__(self, root, launcher):
        self.root = pathlib.Path(root)
        self.launcher = launcher
        self.stock = self.root / "stock"
        self.cells = make_face_folder(self.stock, NORMAL_COUNT)
        self.stock_inode = {name: (self.stock / name).stat().st_ino for name in PACK_NAMES}
        self.archive = archive_bytes(self.cells)
        self.places = queue.SimpleQueue()
        self.fault_free = self.run(None)
        self.reference = Trace(self.fault_free.trace)
        self.operations = self.reference.operations
        self.face_of = {}
        self.within = []
        seen = collections.Counter()
        for op in self.operations:
            seen[(op.kind, op.path)] += 1
            self.within.append(seen[(op.kind, op.path)])
            # A bitmap is opened twice: by the check, then by the packing.
            if op.kind == "open" and op.path not in self.face_of:
                self.face_of[op.path] = len(self.face_of)

    def take_place(self):
        try:
            return self.places.get_nowait()
        except queue.Empty:
            place = pathlib.Path(tempfile.mkdtemp(dir=self.root))
            (place / PACK_FOLDER).mkdir()
            return place

    def run(self, faults, traced=True):
        place = self.take_place()
        folder = place / PACK_FOLDER
        trace = place / "trace.txt"
        # Back to the input of every run: the 648 linked bitmaps and the old archive.
        for entry in os.scandir(folder):
            if self.stock_inode.get(entry.name) != entry.inode():
                if entry.is_dir(follow_symlinks=False):
                    shutil.rmtree(entry.path)
                else:
                    os.unlink(entry.path)
        for name in PACK_NAMES:
            if not (folder / name).exists():
                os.link(self.stock / name, folder / name)
        (folder / "kaodata.s7").write_bytes(OLD_ARCHIVE)
        trace.unlink(missing_ok=True)

        result = self.launcher.run("mugpack", b"\n", cwd=place,
                                  env=fault_environment(trace if traced else None, faults))

        # The bitmaps are links to the stock: one that is not the stock's file any more
        # shows with its bytes.
        files = {}
        for entry in os.scandir(folder):
            if self.stock_inode.get(entry.name) == entry.inode():
                files[entry.name] = None
            else:
                files[entry.name] = pathlib.Path(entry.path).read_bytes()
        run = Run(result.stdout, result.stderr, result.returncode,
                  trace.read_bytes() if traced else None, files)
        self.places.put(place)
        return run

    def files_with(self, archive):
        # Every run comes to the folder's question first, and holds the folder.
        files = {name: None for name in PACK_NAMES}
        files[LOCK_NAME] = b""
        if archive is not None:
            files["kaodata.s7"] = archive
        return files

    def expected(self, index):
        op = self.operations[index]
        within = self.within[index]
        kept = self.files_with(OLD_ARCHIVE)

        def in_loop(message, face, marks=None, written=None):
            written = CELL_AREA + CELL_SIZE * face if written is None else written
            return Expected(message, 1, pack_stdout(face, marks), PACK_PARTIAL,
                            self.archive[:written], kept)

        if op.kind == "list" and op.path == PACK_FOLDER:
            return Expected("Error:BMPファイルがありません\n", 1, pack_stdout(stage="listed"),
                            files=self.files_with(OLD_ARCHIVE))
        if op.path == PACK_PARTIAL:
            if op.kind == "create":
                return Expected("Error:%sファイルが作成できません\n" % PACK_ARCHIVE, 2,
                                pack_stdout(stage="counted"), files=kept)
            if op.kind == "write" and within == 1:
                return Expected("Error:顔グラファイル %s 顔グラ個数書き込み失敗\n" % PACK_ARCHIVE,
                                2, pack_stdout(stage="counted"), PACK_PARTIAL, b"", kept)
            if op.kind == "write" and within <= INDEX_END:
                return Expected("Error:顔グラファイル %s 顔グラ情報書き込み失敗\n" % PACK_ARCHIVE,
                                2, pack_stdout(stage="counted"), PACK_PARTIAL,
                                self.archive[:4 + 16 * (within - 2)], kept)
            if op.kind == "write":
                face, row = divmod(within - INDEX_END - 1, FACE_HEIGHT)
                return in_loop(MUGPACK_CELL_MESSAGE, face, row // 12,
                               CELL_AREA + CELL_SIZE * face + 96 * row)
            # A failed flush to the disk or renaming is a failed close: the complete
            # archive never takes the final name.
            if op.kind in ("close", "flush", "rename"):
                return in_loop(MUGPACK_CELL_MESSAGE, NORMAL_COUNT, written=len(self.archive))
        # The archive has its name, but the folder cannot be flushed to the disk: the run
        # never says it is done.
        if op.path == PACK_FOLDER and op.kind == "flush_folder":
            return Expected(MUGPACK_CELL_MESSAGE, 1, pack_stdout(NORMAL_COUNT),
                            files=self.files_with(self.archive))
        if op.path in self.face_of:
            face = self.face_of[op.path]
            # The check before the archive is made opens, reads and closes each bitmap
            # once; a failure there leaves the bitmap to the packing, which reads it
            # again. A failed open skips the check's read and close.
            if within == 1 and op.kind in ("open", "read", "close"):
                return Expected(same_trace=op.kind != "open")
            if op.kind == "open":
                return in_loop("Error:BMPファイル %s がありません\n" % op.path, face)
            if op.kind == "read" and within == 2:
                return in_loop("\nError:BMPファイル %s BMPヘッダ読み込み失敗\n" % op.path, face, 0)
            if op.kind in ("read", "seek"):
                return in_loop("\nError:BMPファイル %s ビットマップデータ読み込み失敗\n" % op.path,
                               face, 0)
            if op.kind == "close":
                return Expected()
        raise AssertionError("operation %s is not one of the run" % op)


@pytest.fixture(scope="module")
def packer(tmp_path_factory, faulty):
    runs = PackRuns(tmp_path_factory.mktemp("sweep_mugpack"), faulty)
    run = runs.fault_free
    assert run.status == 0
    assert run.stdout == pack_stdout(stage="done")
    assert run.stderr == cp932(CLOSING_PROMPT)
    assert run.files == runs.files_with(runs.archive)
    # The bitmaps come in name order, each opened, read and closed by the check, then
    # opened, read (header and 120 rows), sought and closed by the packing; the archive
    # gets the count, 648 index entries and 120 rows a cell.
    assert list(runs.face_of) == ["%s\\%s" % (PACK_FOLDER, name) for name in PACK_NAMES]
    per_kind = collections.Counter((op.kind, op.path == PACK_PARTIAL) for op in runs.operations)
    assert per_kind == collections.Counter({
        ("list", False): 1, ("create", True): 1,
        ("write", True): INDEX_END + FACE_HEIGHT * NORMAL_COUNT,
        ("open", False): 2 * NORMAL_COUNT, ("read", False): (2 + FACE_HEIGHT) * NORMAL_COUNT,
        ("seek", False): NORMAL_COUNT, ("close", False): 2 * NORMAL_COUNT, ("close", True): 1,
        ("flush", True): 1, ("rename", True): 1, ("flush_folder", False): 1})
    yield runs
    # The runs only read the linked bitmaps.
    for name, cell in zip(PACK_NAMES, runs.cells):
        assert (runs.stock / name).read_bytes() == bitmap_bytes(cell)


# Faces whose reads and writes are swept in part: every 50th and the last.
SAMPLED_FACES = set(range(0, NORMAL_COUNT, 50)) | {NORMAL_COUNT - 1}
INDEX_BOUNDARIES = {1, 2, 3, 648, 649, 650}


def pack_selection(runs, group):
    """The swept operations of a group, as (index into the fault-free run, also swept
    with a failed removal, traced)."""
    chosen = []
    for index, op in enumerate(runs.operations):
        within = runs.within[index]
        on_archive = op.path == PACK_PARTIAL
        face, row = runs.face_of.get(op.path), None
        if op.kind == "read":
            row = within - 3                   # -2: the check's read; -1: the header
        elif on_archive and op.kind == "write" and within > INDEX_END:
            face, row = divmod(within - INDEX_END - 1, FACE_HEIGHT)
        first_two = face is not None and face < 2
        sampled = face in SAMPLED_FACES
        if group == "list" and op.kind == "list":
            chosen.append((index, False, True))
        elif group == "archive" and on_archive and (
                op.kind in ("create", "close", "flush", "rename") or
                op.kind == "write" and within in INDEX_BOUNDARIES):
            chosen.append((index, op.kind != "create", True))
        elif group == "archive" and op.kind == "flush_folder":
            chosen.append((index, False, True))
        elif group == "cell-writes" and on_archive and op.kind == "write" and \
                within not in INDEX_BOUNDARIES and row is not None and (
                first_two or sampled and row in (0, FACE_HEIGHT - 1)):
            chosen.append((index, True, True))
        elif group == "bitmap-reads" and op.kind == "read" and (
                first_two or sampled and row in (-2, -1, 0, FACE_HEIGHT - 1)):
            # A failed read of the check deletes nothing: there is no archive yet.
            chosen.append((index, row != -2, True))
        elif not on_archive and op.kind in ("open", "seek", "close") and \
                group == "bitmap-%ss" % op.kind:
            # The trace, which costs a deep run most of its time, is taken for the named
            # bitmaps only. The check's open and close (the first of the bitmap's) are
            # swept for the named bitmaps alone, and delete nothing.
            named = first_two or sampled
            checking = op.kind != "seek" and runs.within[index] == 1
            if checking and named:
                chosen.append((index, False, True))
            elif not checking:
                chosen.append((index, op.kind != "close" and named, named))
    return chosen


PACK_GROUPS = ["list", "archive", "cell-writes", "bitmap-opens", "bitmap-reads",
               "bitmap-seeks", "bitmap-closes"]


@pytest.mark.parametrize("group", PACK_GROUPS)
def test_each_mugpack_operation_fails_in_turn(packer, group):
    cases = []
    for index, removal, traced in pack_selection(packer, group):
        cases.append((index, False, traced))
        if removal:
            cases.append((index, True, True))
    assert cases

    def run_case(case):
        # Expectations are made one run at a time: each holds part of a 7 MB archive.
        index, removal_fails, traced = case
        expected = packer.expected(index)
        if removal_fails:
            assert expected.cleaned == PACK_PARTIAL
            expected = with_removal_failing(expected, "kaodata.s7.partial")
        op = packer.operations[index]
        removal = ("remove", cleanup_removal(packer.reference, index))
        faults = [(op.kind, op.ordinal)] + ([removal] if removal_fails else [])
        run = packer.run(faults, traced)
        found = Findings("mugpack %s%s" % (op, " + remove:%d" % removal[1] if removal_fails
                                           else ""))
        check_run(found, run, expected, False, packer.fault_free, packer.reference, index,
                  removal_fails)
        return found

    sweep(cases, run_case)


# --- mugpack24 -------------------------------------------------------------------------

P24_ORIGINAL = "SAN6\\kaodata.s6"
P24_PALETTE = "SAN6\\palette.s6"
P24_FOLDER = "KAO_S6_24BMP"
P24_ARCHIVE = P24_FOLDER + "\\kaodata.s6"
P24_PARTIAL = P24_ARCHIVE + ".partial"
P24_CELLS = [cell_of(70 + n) for n in range(3)]
P24_PALETTE_BYTES = palette_file_bytes(seed=5)
P24_ORIGINAL_BYTES = archive_bytes(P24_CELLS)
P24_CELL_AREA = 4 + 16 * len(P24_CELLS)
P24_CELL_WRITES = FACE_HEIGHT // 12   # each of twelve rows, followed by its mark
P24_LAST_FACE = "Error:元の顔グラファイル %s から顔No.%%03dのビットマップデータを正しく読めません\n" \
    % P24_ORIGINAL
P24_CELL_MESSAGE = "\nError:顔グラファイル %s ビットマップデータ書き込み失敗\n" % P24_ARCHIVE
P24_PAGE = P24_FOLDER + "\\kao_changes.html"
P24_PAGE_PARTIAL = P24_PAGE + ".partial"
P24_PAGE_MESSAGE = "Error:変更一覧HTML %s を作成できません\n" % P24_PAGE
P24_PAGE_RENAME_MESSAGE = ("Error:変更一覧HTML %s を作成できません(新しい顔グラファイル %s は"
                           "できています)\n" % (P24_PAGE, P24_ARCHIVE))
OLD_PAGE = b"a changes page from before"
# The page of a run that changes nothing is written in six pieces: its head, title,
# style, heading, the paragraph that says nothing changed, and its end.
P24_PAGE_WRITES = 6


def p24_bitmap_path(face):
    return "%s\\kao%03d.bmp" % (P24_FOLDER, face)


def p24_files(archive, page=OLD_PAGE, held=True):
    """The files of a mugpack24 run's folder: the original, its palette, the bitmaps, the
    archive in the bitmaps' folder when it is not None, the changes page when it is not
    None, and with held the lock file of a run that held the folder."""
    files = {"SAN6": None, "SAN6/kaodata.s6": P24_ORIGINAL_BYTES,
             "SAN6/palette.s6": P24_PALETTE_BYTES, P24_FOLDER: None}
    for n, cell in enumerate(P24_CELLS):
        files[on_disk(p24_bitmap_path(n))] = split_bitmap24(cell, P24_PALETTE_BYTES)
    if archive is not None:
        files[on_disk(P24_ARCHIVE)] = archive
    if page is not None:
        files[on_disk(P24_PAGE)] = page
    if held:
        files[P24_FOLDER + "/" + LOCK_NAME] = b""
    return files


def pack24_stdout(stage, face=None, marks=None):
    """Standard output up to a stage: "opened" (the original's path line), "listed" (the
    two path lines of the folder), "counted" (the bitmap count), "faces" (the progress
    lines of the faces before face, then face's begun line with its marks when marks is
    not None), "done"."""
    text = ("三国志6・7 顔グラ結合(BMP・PNGファイル群 → kaodata.s6/kaodata.s7)\n"
            "元の顔グラファイル名( SAN6\\kaodata.s6 )>"
            "kaodata InputFilePath = %s\n" % P24_ORIGINAL)
    if stage == "opened":
        return cp932(text)
    text += ("BMP・PNGファイルのフォルダ( KAO_S6_24BMP )>"
             "BMP・PNG FilePath = KAO_S6_24BMP\\kao???.bmp, kao???.png\n"
             "kaodata OutputFilePath = %s\n" % P24_ARCHIVE)
    if stage == "listed":
        return cp932(text)
    text += "BMP・PNGファイル数 = 3 (顔グラNo = 0 ～ 2)\n"
    if stage == "counted":
        return cp932(text)
    done_faces = len(P24_CELLS) if stage == "done" else face
    for n in range(done_faces):
        path = p24_bitmap_path(n)
        text += "%s ..........    \r%s %s ok\r" % (path, path, "o" * 10)
    if marks is not None:
        path = p24_bitmap_path(face)
        text += "%s ..........    \r%s %s" % (path, path, "o" * marks)
    if stage == "done":
        text += finished(0, (), P24_FOLDER, SAN6)
    return cp932(text)


class Pack24Runs:
    """mugpack24's fault-free run and what each of its operations is."""

    def __init__(self, root, launcher):
        self.root = pathlib.Path(root)
        self.launcher = launcher
        self.archive = archive_bytes(P24_CELLS)
        self.fault_free = self.run(None)
        self.page = self.fault_free.files[on_disk(P24_PAGE)]
        # The lengths of the page's pieces, in the order they are written.
        self.page_pieces = [len(piece) for piece in re.split(
            rb"(?<=\n)(?=<title>|<style>|<h1>|<p>|</body>)", self.page)]
        self.reference = Trace(self.fault_free.trace)
        self.operations = self.reference.operations
        seen = collections.Counter()
        self.within = []
        for op in self.operations:
            seen[(op.kind, op.path)] += 1
            self.within.append(seen[(op.kind, op.path)])

    def run(self, faults):
        place = pathlib.Path(tempfile.mkdtemp(dir=self.root))
        try:
            work = place / "work"
            (work / "SAN6").mkdir(parents=True)
            (work / "SAN6" / "kaodata.s6").write_bytes(P24_ORIGINAL_BYTES)
            (work / "SAN6" / "palette.s6").write_bytes(P24_PALETTE_BYTES)
            (work / P24_FOLDER).mkdir()
            for n, cell in enumerate(P24_CELLS):
                (work / on_disk(p24_bitmap_path(n))).write_bytes(
                    split_bitmap24(cell, P24_PALETTE_BYTES))
            (work / on_disk(P24_ARCHIVE)).write_bytes(OLD_ARCHIVE)
            (work / on_disk(P24_PAGE)).write_bytes(OLD_PAGE)
            trace = place / "trace.txt"
            result = self.launcher.run("mugpack24", b"\n\n", cwd=work,
                                       env=fault_environment(trace, faults))
            return Run(result.stdout, result.stderr, result.returncode, trace.read_bytes(),
                       snapshot(work))
        finally:
            shutil.rmtree(place)

    def expected(self, index):
        op = self.operations[index]
        within = self.within[index]
        before = p24_files(OLD_ARCHIVE)
        # Before the folder's question: no hold yet.
        unheld = p24_files(OLD_ARCHIVE, held=False)
        cell_reads = 1

        def before_writing(message, reads_on=False):
            return Expected(message, 1, pack24_stdout("counted"), files=before,
                            reads_on=reads_on)

        def in_loop(message, face, marks=None, written=None):
            written = P24_CELL_AREA + CELL_SIZE * face if written is None else written
            return Expected(message, 1, pack24_stdout("faces", face, marks), P24_PARTIAL,
                            self.archive[:written], before)

        if op.path == P24_ORIGINAL:
            if op.kind == "open":
                return Expected("Error:%s ファイルがありません\n" % P24_ORIGINAL, 1,
                                pack24_stdout("opened"), files=unheld)
            if op.kind == "read" and within == 1:
                return Expected("Error:kaodata.s6ファイルから顔グラ個数を読めません\n", 1,
                                pack24_stdout("opened"), files=unheld)
            # Its size shows, before anything is written, that it holds every face;
            # without the size the cells are read in turn instead, and the run is the
            # same but for those reads. Then each face's cell is read before its
            # bitmap is opened, every face before anything is written.
            if op.kind == "size":
                return Expected(same_trace=False)
            if op.kind == "seek":
                return before_writing(P24_LAST_FACE % (within - 1))
            if op.kind == "read":
                return before_writing(P24_LAST_FACE % ((within - 2) // cell_reads))
            if op.kind == "close":
                return Expected()
        if op.path == P24_PALETTE:
            if op.kind == "open":
                return Expected("Error:%s ファイルがありません\n" % P24_PALETTE, 1,
                                pack24_stdout("opened"), files=unheld)
            if op.kind == "read":
                return Expected("Error:palette.s6ファイルからパレット情報を読めません\n", 1,
                                pack24_stdout("opened"), files=unheld)
            if op.kind == "close":
                return Expected()
        if op.path == P24_FOLDER and op.kind == "list":
            return Expected("Error:BMP・PNGファイルがありません\n", 1, pack24_stdout("listed"),
                            files=before)
        if op.path == P24_PARTIAL:
            if op.kind == "create":
                return Expected("Error:%sファイルが作成できません\n" % P24_ARCHIVE, 2,
                                pack24_stdout("counted"), files=before)
            if op.kind == "write" and within == 1:
                return Expected("Error:顔グラファイル %s 顔グラ個数書き込み失敗\n" % P24_ARCHIVE, 2,
                                pack24_stdout("counted"), P24_PARTIAL, b"", before)
            if op.kind == "write" and within <= 1 + len(P24_CELLS):
                return Expected("Error:顔グラファイル %s 顔グラ情報書き込み失敗\n" % P24_ARCHIVE, 2,
                                pack24_stdout("counted"), P24_PARTIAL,
                                self.archive[:4 + 16 * (within - 2)], before)
            if op.kind == "write":
                face, block = divmod(within - 2 - len(P24_CELLS), P24_CELL_WRITES)
                return in_loop(P24_CELL_MESSAGE, face, block,
                               P24_CELL_AREA + CELL_SIZE * face + 96 * 12 * block)
            if op.kind in ("close", "flush"):
                return in_loop(P24_CELL_MESSAGE, len(P24_CELLS), written=len(self.archive))
            if op.kind == "rename":
                # The earlier page is gone already: the earlier archive stays alone.
                return dataclasses.replace(
                    in_loop(P24_CELL_MESSAGE, len(P24_CELLS), written=len(self.archive)),
                    also_cleaned=P24_PAGE_PARTIAL, files=p24_files(OLD_ARCHIVE, page=None))
        # The page is written once the archive is complete and closed; a failure deletes
        # the page and then the archive under their temporary names.
        all_faces = pack24_stdout("faces", len(P24_CELLS))
        if op.path == P24_PAGE_PARTIAL:
            if op.kind == "create":
                return Expected(P24_PAGE_MESSAGE, 2, all_faces, P24_PARTIAL, self.archive,
                                before, cleaned_closed=True)
            if op.kind in ("write", "close", "flush"):
                written = self.page[:sum(self.page_pieces[:within - 1])] \
                    if op.kind == "write" else self.page
                return Expected(P24_PAGE_MESSAGE, 2, all_faces, P24_PAGE_PARTIAL, written,
                                before, also_cleaned=P24_PARTIAL)
            if op.kind == "rename":
                # The archive has its final name already, and no page stands beside it.
                return Expected(P24_PAGE_RENAME_MESSAGE, 2, all_faces, P24_PAGE_PARTIAL,
                                self.page, p24_files(self.archive, page=None))
        # Both files are complete and closed: the earlier page is removed before the
        # archive takes its name. When it cannot be, nothing has changed.
        if op.path == P24_PAGE and op.kind == "remove":
            return Expected(P24_PAGE_MESSAGE, 2, all_faces, P24_PAGE_PARTIAL, self.page,
                            before, also_cleaned=P24_PARTIAL, cleaned_closed=True)
        # Both have their names, but the folder cannot be flushed to the disk: the run
        # never says it is done, and says so as the archive's write.
        if op.path == P24_FOLDER and op.kind == "flush_folder":
            return Expected(P24_CELL_MESSAGE, 1, all_faces,
                            files=p24_files(self.archive, self.page))
        bitmaps = {p24_bitmap_path(n): n for n in range(len(P24_CELLS))}
        if op.path in bitmaps:
            # A picture's problem is named once every face is checked, before anything
            # is written.
            if op.kind == "open":
                return before_writing("Error:BMPファイル %s がありません\n" % op.path, True)
            if op.kind == "read":
                return before_writing("\nError:BMPファイル %s 読み込み失敗\n" % op.path, True)
            if op.kind == "close":
                return Expected()
        raise AssertionError("operation %s is not one of the run" % op)


@pytest.fixture(scope="module")
def packer24(tmp_path_factory, faulty):
    runs = Pack24Runs(tmp_path_factory.mktemp("sweep_mugpack24"), faulty)
    run = runs.fault_free
    assert run.status == 0
    assert run.stdout == pack24_stdout("done")
    assert run.stderr == cp932(CLOSING_PROMPT)
    assert run.files == p24_files(runs.archive, runs.page)
    assert len(runs.page_pieces) == P24_PAGE_WRITES
    # The original: its count, its size, then each face's cell in one read; the palette
    # once; each bitmap opened, read whole in one read and closed; then the archive
    # written, after every read.
    faces = len(P24_CELLS)
    per_file = collections.Counter((op.kind, op.path) for op in runs.operations)
    expected_counts = {("open", P24_ORIGINAL): 1, ("read", P24_ORIGINAL): 1 + faces,
                       ("size", P24_ORIGINAL): 1, ("seek", P24_ORIGINAL): faces,
                       ("close", P24_ORIGINAL): 1,
                       ("open", P24_PALETTE): 1, ("read", P24_PALETTE): 1,
                       ("close", P24_PALETTE): 1, ("list", P24_FOLDER): 1,
                       ("create", P24_PARTIAL): 1, ("write", P24_PARTIAL): 1 + faces + P24_CELL_WRITES * faces,
                       ("close", P24_PARTIAL): 1, ("rename", P24_PARTIAL): 1,
                       ("create", P24_PAGE_PARTIAL): 1, ("write", P24_PAGE_PARTIAL): P24_PAGE_WRITES,
                       ("close", P24_PAGE_PARTIAL): 1, ("remove", P24_PAGE): 1,
                       ("rename", P24_PAGE_PARTIAL): 1, ("flush", P24_PARTIAL): 1,
                       ("flush", P24_PAGE_PARTIAL): 1, ("flush_folder", P24_FOLDER): 1}
    for n in range(faces):
        expected_counts.update({("open", p24_bitmap_path(n)): 1, ("read", p24_bitmap_path(n)): 1,
                                ("close", p24_bitmap_path(n)): 1})
    assert per_file == collections.Counter(expected_counts)
    # Every input is read before the archive is begun.
    reads = [index for index, op in enumerate(runs.operations)
             if op.kind in ("open", "read", "seek", "size")]
    assert reads and max(reads) < nth(runs.operations, "create", P24_PARTIAL)
    return runs


@pytest.mark.parametrize("removal_fails", [False, True], ids=["", "removal-fails"])
def test_each_mugpack24_operation_fails_in_turn(packer24, removal_fails):
    # The fault plan fails one operation of each kind: a failing removal (the earlier
    # page's) cannot be combined with a failing clean-up removal.
    cases = [index for index in range(len(packer24.operations))
             if not (removal_fails and (packer24.expected(index).cleaned is None
                                        or packer24.operations[index].kind == "remove"))]
    assert cases

    def run_case(index):
        expected = packer24.expected(index)
        if removal_fails:
            expected = with_removal_failing(expected, on_disk(expected.cleaned))
        op = packer24.operations[index]
        removal = ("remove", cleanup_removal(packer24.reference, index))
        faults = [(op.kind, op.ordinal)] + ([removal] if removal_fails else [])
        run = packer24.run(faults)
        found = Findings("mugpack24 %s%s" % (op, " + remove:%d" % removal[1] if removal_fails
                                             else ""))
        check_run(found, run, expected, False, packer24.fault_free, packer24.reference, index,
                  removal_fails)
        return found

    sweep(cases, run_case)


PACK24_MEMORY_CASES = {
    "archive-create": lambda ops: nth(ops, "create", P24_PARTIAL),
    "archive-write": lambda ops: nth(ops, "write", P24_PARTIAL, 21),  # face 1, rows 72-83
    "archive-rename": lambda ops: nth(ops, "rename", P24_PARTIAL),
    "page-create": lambda ops: nth(ops, "create", P24_PAGE_PARTIAL),
    "page-write": lambda ops: nth(ops, "write", P24_PAGE_PARTIAL, 3),
    "page-rename": lambda ops: nth(ops, "rename", P24_PAGE_PARTIAL),
    "earlier-page-removal": lambda ops: nth(ops, "remove", P24_PAGE),
    "bitmap-read": lambda ops: nth(ops, "read", p24_bitmap_path(1)),
    "original-seek": lambda ops: nth(ops, "seek", P24_ORIGINAL, 3),
}


@pytest.mark.parametrize("case", list(PACK24_MEMORY_CASES))
def test_memory_running_out_in_mugpack24_deletes_the_unfinished_archive(packer24, case):
    index = PACK24_MEMORY_CASES[case](packer24.operations)
    op = packer24.operations[index]
    expected = memory_ran_out(packer24.expected(index))

    run = packer24.run([(op.kind, "%d:memory" % op.ordinal)])

    found = Findings("mugpack24 %s running out of memory" % op)
    check_run(found, run, expected, False, packer24.fault_free, packer24.reference, index,
              False)
    assert not found.items, "\n".join(text for _, text in found.items)
