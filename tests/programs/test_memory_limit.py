"""Runs under an address-space limit, over the whole range of limits in which the
program starts but cannot finish: wherever its memory runs out, the run ends with
"Error:メモリが足りません", status 1, the closing prompt and the standard output written
so far, and leaves no half-written file: no temporary archive, no short bitmap or page.

Native release builds only: the sanitizers reserve far more address space than any limit
here."""

import dataclasses
import resource
import shutil
import struct
import subprocess
import zlib

import pytest

from conftest import NATIVE_BIN_DIR, archive_bytes, cell_of, palette_file_bytes, \
    split_bitmap24

CLOSING_PROMPT = "プログラムを終了します。何かキーを押してください..."
MEMORY_MESSAGE = "Error:メモリが足りません\n"
LOADER_FAILED = 127


def sanitized(program):
    return b"__asan_init" in (NATIVE_BIN_DIR / program).read_bytes()


@dataclasses.dataclass(frozen=True)
class Program:
    name: str
    answers: bytes
    prompt_on_stdout: bool
    outputs: tuple       # the folders whose files a run writes


def make_splitter_input(root, game, archive, palette):
    (root / game).mkdir()
    (root / game / archive).write_bytes(archive_bytes([cell_of(n) for n in range(3)]))
    (root / game / palette).write_bytes(palette_file_bytes(seed=2))


def make_mugpack_input(root, face_stock):
    face_stock.fill(root / "KAO_BMP", 648)


def make_mugpack24_input(root):
    cells = [cell_of(30 + n) for n in range(3)]
    palette = palette_file_bytes(seed=4)
    (root / "SAN6").mkdir()
    (root / "SAN6" / "kaodata.s6").write_bytes(archive_bytes(cells))
    (root / "SAN6" / "palette.s6").write_bytes(palette)
    (root / "KAO_S6_24BMP").mkdir()
    for n, cell in enumerate(cells):
        (root / "KAO_S6_24BMP" / ("kao%03d.bmp" % n)).write_bytes(split_bitmap24(cell, palette))


PROGRAMS = {
    "mugcut": Program("mugcut", b"\n\n", False, ("KAO_BMP",)),
    "mugcut24": Program("mugcut24", b"\n\n", True, ("KAO_S6_24BMP",)),
    "mugpack": Program("mugpack", b"\n", False, ("KAO_BMP",)),
    "mugpack24": Program("mugpack24", b"\n\n", False, ("KAO_S6_24BMP",)),
}


def make_input(program, root, face_stock):
    if program.name == "mugcut":
        make_splitter_input(root, "SAN7", "kaodata.s7", "p_kao.s7")
    elif program.name == "mugcut24":
        make_splitter_input(root, "SAN6", "kaodata.s6", "palette.s6")
    elif program.name == "mugpack":
        make_mugpack_input(root, face_stock)
    else:
        make_mugpack24_input(root)


def files_of(root, program):
    """The files in the program's output folders, with their bytes."""
    found = {}
    for folder in program.outputs:
        for path in sorted((root / folder).glob("*")):
            found[path.relative_to(root).as_posix()] = path.read_bytes()
    return found


def limited_to(limit):
    def set_limit():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return set_limit


class Runs:
    def __init__(self, native, program, root):
        self.native = native
        self.program = program
        self.root = root
        self.inputs = files_of(root, program)

    def run(self, limit=None):
        """Runs the program with the limit, on the input as it was made."""
        for name in set(files_of(self.root, self.program)) - set(self.inputs):
            (self.root / name).unlink()
        for folder in self.program.outputs:
            if not (self.root / folder).exists():
                continue
            if not any(name.startswith(folder + "/") for name in self.inputs):
                shutil.rmtree(self.root / folder)
        return subprocess.run(self.native.command(self.program.name),
                              input=self.program.answers, capture_output=True, cwd=self.root,
                              timeout=60, start_new_session=True,
                              preexec_fn=limited_to(limit) if limit else None,
                              env=self.native.environment())


def lowest(condition, low, high):
    """The lowest limit in [low, high] for which the condition holds, which holds for
    every limit above it (to the page)."""
    while high - low > 4096:
        middle = (low + high) // 2 // 4096 * 4096
        if condition(middle):
            high = middle
        else:
            low = middle
    return high


@pytest.mark.parametrize("name", sorted(PROGRAMS))
def test_memory_running_out_ends_the_run_properly(native, face_stock, tmp_path, name):
    program = PROGRAMS[name]
    if sanitized(program.name):
        pytest.skip("the sanitizers reserve more address space than any limit here")
    make_input(program, tmp_path, face_stock)
    runs = Runs(native, program, tmp_path)
    complete = runs.run()
    assert complete.returncode == 0
    complete_files = files_of(tmp_path, program)
    prompt = native.text(CLOSING_PROMPT)
    complete_stdout = complete.stdout[:-len(prompt)] if program.prompt_on_stdout \
        else complete.stdout

    # Where the program starts at all (below, the loader cannot map it), and where it
    # first completes.
    starts = lowest(lambda limit: runs.run(limit).returncode != LOADER_FAILED,
                    1 << 20, 64 << 20)
    finishes = lowest(lambda limit: runs.run(limit).returncode == 0, starts, 64 << 20)
    assert finishes > starts
    step = max(4096, (finishes - starts) // 40 // 4096 * 4096)

    problems = []
    failures = 0
    for limit in range(starts, finishes + step, step):
        result = runs.run(limit)
        files = files_of(tmp_path, program)
        left = {name: data for name, data in files.items() if name not in runs.inputs}
        where = "limit %d" % limit
        if result.returncode == 0:
            if (result.stdout, result.stderr, files) != (complete.stdout, complete.stderr,
                                                         complete_files):
                problems.append("%s: a complete run with other outputs" % where)
            continue
        failures += 1
        stdout, stderr = result.stdout, result.stderr
        if program.prompt_on_stdout:
            if not stdout.endswith(prompt):
                problems.append("%s: no closing prompt: %r" % (where, stdout[-80:]))
            stdout = stdout[:-len(prompt)]
            expected_stderr = native.text(MEMORY_MESSAGE)
        else:
            expected_stderr = native.text(MEMORY_MESSAGE + CLOSING_PROMPT)
        if result.returncode != 1 or stderr != expected_stderr:
            problems.append("%s: status %d, stderr %r" % (where, result.returncode, stderr[:200]))
        # What was written before the failure, the buffered part included.
        if not complete_stdout.startswith(stdout):
            problems.append("%s: standard output is no beginning of a complete run's" % where)
        # Complete files may stay; no half-written one.
        for name, data in left.items():
            if complete_files.get(name) != data:
                problems.append("%s: %s left behind (%d bytes)" % (where, name, len(data)))
    assert not problems, "\n".join(problems[:20])
    assert failures > 0


# --- memory that follows a picture's data --------------------------------------------------


def png_chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data
            + struct.pack(">I", zlib.crc32(kind + data)))


def huge_header_png(interlaced, colour_type=2, depth=8, data_size=1 << 20):
    """A PNG of about 1 KiB whose header says 8192 x 8192: its one zlib stream holds
    data_size bytes of rows of zeros and ends there. 1 MiB of RGB rows are about 42 rows,
    or a third of the first interlace pass; of 1-bit grey, 8 million pixels."""
    header = struct.pack(">IIBBBBB", 8192, 8192, depth, colour_type, 0, 0,
                         1 if interlaced else 0)
    data = zlib.compress(bytes(data_size), 9)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", data)
            + png_chunk(b"IEND", b""))


# (interlaced, colour type, bit depth, bytes of rows): RGB, whose rows are its colours,
# and 1-bit grey, whose colours would be 24 times its rows.
HUGE_HEADERS = {
    "plain": (False, 2, 8, 1 << 20),
    "interlaced": (True, 2, 8, 1 << 20),
    "grey-1-bit": (False, 0, 1, 1 << 20),
    "grey-1-bit-interlaced": (True, 0, 1, 1 << 20),
}


def peak_rss(native, cwd, answers, tmp_path):
    """The run's result and the program's own peak resident size in bytes, as GNU time
    reports it. A process that Python starts keeps Python's peak across its exec (the
    kernel carries the larger over), which would hide all of the program's below about
    10 MiB; GNU time, a small program, starts it from a process of its own size."""
    report = tmp_path / "peak.txt"
    result = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", str(report),
                             *native.command("mugpack24")],
                            input=answers, capture_output=True, cwd=cwd, timeout=60,
                            start_new_session=True, env=native.environment())
    return result, int(report.read_text().split()[-1]) * 1024


@pytest.mark.parametrize("form", list(HUGE_HEADERS))
def test_huge_header_costs_only_its_data(native, face_stock, tmp_path, form):
    """A 1 KiB PNG that promises 8192 x 8192 (192 MiB of colours) takes no more than
    16 MiB beyond a run of faces of 96 x 120, in resident size and under an address-space
    limit, and ends with its own problem."""
    if sanitized("mugpack24"):
        pytest.skip("the sanitizers reserve more address space than any limit here")
    program = PROGRAMS["mugpack24"]
    make_input(program, tmp_path, face_stock)
    _, plain_peak = peak_rss(native, tmp_path, program.answers, tmp_path.parent)
    runs = Runs(native, program, tmp_path)
    finishes = lowest(lambda limit: runs.run(limit).returncode == 0, 1 << 20, 256 << 20)

    huge = huge_header_png(*HUGE_HEADERS[form])
    assert len(huge) <= 1100
    (tmp_path / "KAO_S6_24BMP" / "kao001.bmp").unlink()
    (tmp_path / "KAO_S6_24BMP" / "kao001.png").write_bytes(huge)
    message = native.text("\nError:PNGファイル KAO_S6_24BMP\\kao001.png "
                          "画像データが途中で切れています\n")

    result, huge_peak = peak_rss(native, tmp_path, program.answers, tmp_path.parent)
    assert result.returncode == 1
    assert message in result.stdout + result.stderr
    assert huge_peak - plain_peak <= 16 << 20, (plain_peak, huge_peak)

    limited = Runs(native, program, tmp_path).run(finishes + (16 << 20))
    assert limited.returncode == 1
    assert message in limited.stdout + limited.stderr
    assert native.text(MEMORY_MESSAGE) not in limited.stderr


def test_memory_running_out_after_the_count_names_near_misses(native, tmp_path):
    """A name that begins like a face's is named after the memory message too, once the
    run has counted the pictures; before that, the message stands alone."""
    program = PROGRAMS["mugpack24"]
    if sanitized(program.name):
        pytest.skip("the sanitizers reserve more address space than any limit here")
    make_mugpack24_input(tmp_path)
    folder = tmp_path / "KAO_S6_24BMP"
    shutil.copyfile(folder / "kao002.bmp", folder / "kao002 (2).bmp")
    runs = Runs(native, program, tmp_path)
    starts = lowest(lambda limit: runs.run(limit).returncode != LOADER_FAILED, 1 << 20, 64 << 20)
    finishes = lowest(lambda limit: runs.run(limit).returncode == 0, starts, 64 << 20)
    step = max(4096, (finishes - starts) // 40 // 4096 * 4096)
    counted = native.text("BMP・PNGファイル数 = 3 (顔グラNo = 0 ～ 2)\n")
    note = native.text("\nKAO_S6_24BMP\\kao002 (2).bmp は顔グラの名前ではないので使われません"
                       "(使うなら名前をkao002.bmpに)\n")
    memory = native.text(MEMORY_MESSAGE)
    prompt = native.text(CLOSING_PROMPT)

    after_count = 0
    for limit in range(starts, finishes, step):
        result = runs.run(limit)
        if result.returncode != 1:
            continue
        if counted in result.stdout:
            after_count += 1
            assert result.stderr == memory + note + prompt, limit
        else:
            assert result.stderr == memory + prompt, limit
    assert after_count > 0
