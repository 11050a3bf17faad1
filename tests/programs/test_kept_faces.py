"""A second cut over faces the player repainted: before mugcut or mugcut24 gives a new
bitmap the name of a kaoNNN.bmp whose bytes differ from it, that file moves into one
folder of the run inside the output folder, kept-YYYYMMDD-HHMMSS after the local time the
run began (-2, -3, ... when the name is taken), and a line after the faces says how many
and where. A file equal to the new bitmap is left as it is, time and all, and a link is
replaced as before; nothing else in the folder is touched; ended at any point, the run leaves every repainted face
under its name or in a kept folder. The packers never look into a kept folder."""

import os
import pathlib
import random
import re
import shutil
import signal
import subprocess
import time

import pytest
from PIL import Image, ImageDraw

from conftest import FACE_CELL_SIZE, LOCK_NAME, NATIVE_BIN_DIR, PALETTE_FILE_NAMES, Launcher, \
    archive_bytes, cell_of, kept_faces_lines, path_as_shown
from small_disk import needs_namespace, run_with_small_disk
from test_splitters import MUGCUT, MUGCUT24, assert_run, closing, make_game, run, \
    split_stdout

IMAGEMAGICK = shutil.which("convert") or "convert"
FAULT_BIN_DIR = NATIVE_BIN_DIR / "fault-injection"
KEPT_NAME = re.compile(r"kept-\d{8}-\d{6}(-\d+)?")


@pytest.fixture(params=[MUGCUT, MUGCUT24], ids=["mugcut", "mugcut24"])
def splitter(request):
    return request.param


# --- helpers ---------------------------------------------------------------------------


def stamp(seconds):
    return time.strftime("%Y%m%d-%H%M%S", time.localtime(seconds))


def stamps_between(start, end):
    """Every kept-YYYYMMDD-HHMMSS name of the local seconds from start to end."""
    return ["kept-" + stamp(second) for second in range(int(start), int(end) + 1)]


def kept_folders(folder):
    return sorted(name for name in os.listdir(folder) if KEPT_NAME.fullmatch(name))


def files_in(folder):
    """Every entry under the folder: a file's bytes, None for a folder, the target of a
    link."""
    found = {}
    for dirpath, dirnames, filenames in os.walk(folder):
        for name in dirnames + filenames:
            path = pathlib.Path(dirpath) / name
            key = path.relative_to(folder).as_posix()
            if path.is_symlink():
                found[key] = "-> " + os.readlink(path)
            else:
                found[key] = None if path.is_dir() else path.read_bytes()
    return found


def bitmap_name(n):
    return "kao%03d.bmp" % n


def timed_run(launcher, s, cwd):
    """A run with the local seconds it began and ended in."""
    started = time.time()
    result = run(launcher, s, cwd)
    return result, started, time.time()


def the_new_kept_folder(folder, before, started, ended):
    """The one kept folder the run made: named for a second within the run."""
    made = sorted(set(kept_folders(folder)) - set(before))
    assert len(made) == 1, made
    assert made[0][:20] in stamps_between(started, ended), (made, started, ended)
    return made[0]


# --- the real writers ------------------------------------------------------------------


def repaint_with_pillow(path):
    """A rectangle painted over the face in its own colours' order, saved by Pillow."""
    with Image.open(path) as image:
        image.load()
        painted = image.copy()
    ImageDraw.Draw(painted).rectangle((10, 20, 40, 60), fill=painted.getpixel((70, 90)))
    painted.save(path, format="BMP")


def repaint_with_imagemagick(path):
    subprocess.run([IMAGEMAGICK, str(path), "-fill", "#204080", "-draw",
                    "rectangle 30,30,60,50", str(path)], check=True, capture_output=True,
                   timeout=60)


# --- a second cut after repaints ---------------------------------------------------------


def test_second_cut_keeps_repainted_faces(launcher, splitter, tmp_path):
    s = splitter
    cells = [cell_of(n) for n in range(6)]
    palette = make_game(tmp_path, s, cells)
    folder = tmp_path / s.folder
    # A first cut into an empty folder writes exactly what it always did.
    first = run(launcher, s, tmp_path)
    assert_run(first, closing(launcher, s, split_stdout(launcher, s, s.folder, 6)), 0)
    assert sorted(os.listdir(folder)) == sorted(
        [bitmap_name(n) for n in range(6)] + [s.page_name] + list(PALETTE_FILE_NAMES[s.program])
        + [LOCK_NAME])
    repaint_with_pillow(folder / "kao001.bmp")
    repaint_with_imagemagick(folder / "kao004.bmp")
    (folder / "kao020.png").write_bytes(b"\x89PNG a face saved as PNG")
    (folder / "kao_changes.html").write_bytes(b"<!DOCTYPE HTML a changes page")
    (folder / "kaodata.s7").write_bytes(b"an archive the player made")
    (folder / "mine").mkdir()
    (folder / "mine" / "kao002.bmp").write_bytes(b"a copy of the player's own")
    before = files_in(folder)
    new = {n: s.bitmap(cell, palette) for n, cell in enumerate(cells)}
    for n in (1, 4):
        assert before[bitmap_name(n)] != new[n]

    result, started, ended = timed_run(launcher, s, tmp_path)

    kept = the_new_kept_folder(folder, [], started, ended)
    line = kept_faces_lines(path_as_shown(launcher, s.folder + "\\" + kept), [1, 4])
    assert_run(result, closing(launcher, s, split_stdout(launcher, s, s.folder, 6,
                                                         kept_line=line)), 0)
    expected = dict(before)
    expected.update({bitmap_name(n): data for n, data in new.items()})
    for name in [s.page_name] + list(PALETTE_FILE_NAMES[s.program]):
        expected[name] = (folder / name).read_bytes()
    expected[kept] = None
    for n in (1, 4):
        expected[kept + "/" + bitmap_name(n)] = before[bitmap_name(n)]
    assert files_in(folder) == expected

    # Nothing repainted since: the third cut keeps nothing and says nothing of it.
    third = run(launcher, s, tmp_path)
    assert_run(third, closing(launcher, s, split_stdout(launcher, s, s.folder, 6)), 0)
    assert files_in(folder) == expected


def test_equal_file_is_left_and_link_replaced(native, splitter, tmp_path):
    s = splitter
    cells = [cell_of(n) for n in range(3)]
    palette = make_game(tmp_path, s, cells)
    folder = tmp_path / s.folder
    assert run(native, s, tmp_path).returncode == 0
    equal = folder / "kao000.bmp"
    os.utime(equal, (1_000_000_000, 1_000_000_000))
    equal_before = equal.stat()
    outside = tmp_path / "outside.bmp"
    outside.write_bytes(b"the target of a link, repainted")
    (folder / "kao001.bmp").unlink()
    (folder / "kao001.bmp").symlink_to(outside)
    # Left by a run that ended while it wrote the face now equal: removed, never followed.
    (folder / "kao000.bmp.partial").symlink_to(outside)
    # What cannot be removed there stays, and the run, which writes nothing there, ends
    # as any other.
    (folder / "kao002.bmp.partial").mkdir()

    result = run(native, s, tmp_path)

    assert_run(result, closing(native, s, split_stdout(native, s, s.folder, 3)), 0)
    assert kept_folders(folder) == []
    for n, cell in enumerate(cells):
        path = folder / bitmap_name(n)
        assert not path.is_symlink() and path.read_bytes() == s.bitmap(cell, palette)
    # The equal file is the same file, with the time it had.
    after = equal.stat()
    assert (after.st_ino, after.st_mtime_ns) == (equal_before.st_ino, equal_before.st_mtime_ns)
    assert not os.path.lexists(folder / "kao000.bmp.partial")
    assert (folder / "kao002.bmp.partial").is_dir()
    assert outside.read_bytes() == b"the target of a link, repainted"


def test_face_saved_as_png_is_still_packed_after_a_second_cut(launcher, tmp_path):
    """The player saves a repaint as kao001.png beside the untouched kao001.bmp, then cuts
    again to see the index page: the bitmap, equal to the new one, keeps its older time, so
    mugpack24 still takes the PNG, as it does with no second cut."""
    cells = [cell_of(n) for n in range(3)]
    game = tmp_path / "game"
    make_game(game, MUGCUT24, cells)
    folder = game / MUGCUT24.folder
    assert run(launcher, MUGCUT24, game).returncode == 0
    with Image.open(folder / "kao001.bmp") as image:
        painted = image.convert("RGB")
    ImageDraw.Draw(painted).rectangle((10, 20, 40, 60), fill=painted.getpixel((70, 90)))
    painted.save(folder / "kao001.png")
    # Cut two minutes ago, repainted one minute ago.
    now = time.time()
    os.utime(folder / "kao001.bmp", (now - 120, now - 120))
    os.utime(folder / "kao001.png", (now - 60, now - 60))
    uncut = tmp_path / "uncut"
    shutil.copytree(game, uncut, symlinks=True)

    assert run(launcher, MUGCUT24, game).returncode == 0
    packed = launcher.run("mugpack24", b"\n\n", cwd=game)
    reference = launcher.run("mugpack24", b"\n\n", cwd=uncut)

    assert reference.returncode == 0, reference.stderr
    assert (packed.returncode, packed.stdout, packed.stderr) == (
        0, reference.stdout, reference.stderr)
    archive = (folder / "kaodata.s6").read_bytes()
    assert archive == (uncut / MUGCUT24.folder / "kaodata.s6").read_bytes()
    assert archive != archive_bytes(cells)


@pytest.mark.parametrize("taken_by", ["folder", "file"])
def test_taken_kept_name_gets_a_number(native, splitter, tmp_path, taken_by):
    # Every name of the next half minute is taken, and its "-2" as well: the run, which
    # begins within it, takes "-3".
    s = splitter
    cells = [cell_of(n) for n in range(3)]
    make_game(tmp_path, s, cells)
    folder = tmp_path / s.folder
    assert run(native, s, tmp_path).returncode == 0
    (folder / "kao002.bmp").write_bytes(b"repainted")
    now = time.time()
    for name in stamps_between(now - 1, now + 30):
        for taken in (name, name + "-2"):
            if taken_by == "folder":
                (folder / taken).mkdir()
                (folder / taken / "kao002.bmp").write_bytes(b"kept by an earlier run")
            else:
                (folder / taken).write_bytes(b"a file of that name")
    before = files_in(folder)

    result, started, ended = timed_run(native, s, tmp_path)

    assert ended < now + 30
    kept = the_new_kept_folder(folder, [name for name in before if "/" not in name],
                               started, ended)
    assert kept.endswith("-3")
    line = kept_faces_lines(path_as_shown(native, s.folder + "\\" + kept), [2])
    assert_run(result, closing(native, s, split_stdout(native, s, s.folder, 3,
                                                       kept_line=line)), 0)
    after = files_in(folder)
    assert after[kept + "/kao002.bmp"] == b"repainted"
    assert {name: data for name, data in after.items() if name in before
            and not name.startswith("kao")} == {
        name: data for name, data in before.items() if not name.startswith("kao")}


def test_second_cut_that_fails_after_moving_a_face_still_says_so(launcher, splitter, tmp_path):
    """The archive now ends inside face 4: faces 0 to 3 are written, the repainted face 1
    was moved on the way, and the run that ends at face 4 says where it went and which it
    was before the message, status as for any archive cut short."""
    s = splitter
    cells = [cell_of(n) for n in range(6)]
    make_game(tmp_path, s, cells)
    folder = tmp_path / s.folder
    assert run(launcher, s, tmp_path).returncode == 0
    repaint_with_pillow(folder / "kao001.bmp")
    repainted = (folder / "kao001.bmp").read_bytes()
    whole = archive_bytes(cells)
    make_game(tmp_path, s, archive=whole[:len(whole) - FACE_CELL_SIZE - 100])

    result, started, ended = timed_run(launcher, s, tmp_path)

    kept = the_new_kept_folder(folder, [], started, ended)
    stdout = split_stdout(launcher, s, s.folder, 6)
    stdout = stdout[:stdout.index(launcher.text(s.folder + "\\kao004.bmp"))]
    stdout += launcher.text("\n" + kept_faces_lines(
        path_as_shown(launcher, s.folder + "\\" + kept), [1]))
    assert_run(result, closing(launcher, s, stdout,
                               "Error:顔No.004のビットマップデータを正しく読めません\n"), 1)
    assert (folder / kept / "kao001.bmp").read_bytes() == repainted


# --- killed at random -------------------------------------------------------------------


def repaint_in_place(folder, count, round_number, versions):
    """Changes every face that has its name, as an editor saving it would, and records
    each version painted. A version that no run has kept yet is painted over: the player
    replaces it, so it is no longer looked for."""
    for n in range(count):
        path = folder / bitmap_name(n)
        if path.exists():
            data = bytearray(path.read_bytes())
            if versions[n] and data == versions[n][-1]:
                versions[n].pop()
            data[-1 - round_number] ^= 0xFF
            data += bytes([round_number]) * (n % 3)
            path.write_bytes(bytes(data))
            versions[n].append(bytes(data))


def assert_every_version_kept(folder, versions):
    """Every version the player painted is under its name or in some kept folder, byte
    for byte."""
    places = {}
    for n in versions:
        found = [folder / bitmap_name(n)] + [folder / kept / bitmap_name(n)
                                              for kept in kept_folders(folder)]
        places[n] = [path.read_bytes() for path in found if path.is_file()]
    for n, painted in versions.items():
        for version in painted:
            assert version in places[n], (n, painted.index(version))


def test_random_kills_never_lose_a_repainted_face(native, splitter, tmp_path):
    s = splitter
    count = 200
    cells = [cell_of(n) for n in range(count)]
    palette = make_game(tmp_path, s, cells)
    folder = tmp_path / s.folder
    started = time.monotonic()
    assert run(native, s, tmp_path).returncode == 0
    whole_run = time.monotonic() - started
    versions = {n: [] for n in range(count)}
    chances = random.Random(23)
    for round_number in range(8):
        repaint_in_place(folder, count, round_number, versions)
        process = subprocess.Popen(native.command(s.program), stdin=subprocess.PIPE,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   cwd=tmp_path, start_new_session=True,
                                   env=native.environment())
        process.stdin.write(b"\n\n")
        process.stdin.close()
        time.sleep(chances.uniform(0, whole_run * 1.5))
        process.kill()
        process.wait()
        assert_every_version_kept(folder, versions)

    # A run to its end after the kills: every face is new, every version kept.
    assert run(native, s, tmp_path).returncode == 0
    assert_every_version_kept(folder, versions)
    for n, cell in enumerate(cells):
        assert (folder / bitmap_name(n)).read_bytes() == s.bitmap(cell, palette)
    assert any(versions.values())


# --- a face that cannot be kept -----------------------------------------------------------


def chattr(flag, path):
    return subprocess.run(["chattr", flag, str(path)], capture_output=True).returncode == 0


def immutable_supported(tmp_path):
    probe = tmp_path / "probe"
    probe.mkdir()
    supported = chattr("+i", probe)
    if supported:
        chattr("-i", probe)
    probe.rmdir()
    return supported


def faces_before_failure(launcher, s, count, failed_face):
    """Standard output of a run of count faces that fails after writing face failed_face
    whole."""
    stdout = split_stdout(launcher, s, s.folder, count)
    cut = stdout.index(launcher.text(" ok \r"), stdout.index(
        ("%s\\kao%03d.bmp  " % (s.folder, failed_face)).encode()))
    return stdout[:cut]


@pytest.mark.skipif(not (FAULT_BIN_DIR / "mugcut").exists(),
                    reason="the fault-injection build is missing")
def test_kept_folder_that_refuses_the_face(native, splitter, tmp_path):
    """The kept folder made, the run is stopped before its move (the fault plan's stop
    at the first rename: kao000, equal to its new bitmap, is left as it is), and the folder
    made immutable: the move fails as into a read-only folder, whatever the user. The face
    stays under its name and the run ends."""
    s = splitter
    if not immutable_supported(tmp_path):
        pytest.skip("no immutable folders (chattr +i) here")
    cells = [cell_of(n) for n in range(3)]
    palette = make_game(tmp_path, s, cells)
    folder = tmp_path / s.folder
    assert run(native, s, tmp_path).returncode == 0
    repaint_with_pillow(folder / "kao001.bmp")
    repainted = (folder / "kao001.bmp").read_bytes()
    old = files_in(folder)
    faulty = Launcher("fault-injection", FAULT_BIN_DIR, "", [], b"\n")
    answers = tmp_path / "answers"
    answers.write_bytes(b"\n\n")
    process = subprocess.Popen(faulty.command(s.program), stdin=answers.open("rb"),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=tmp_path,
                               start_new_session=True,
                               env=faulty.environment({"MUG_IO_FAULTS": "rename:1:stop"}))
    kept = None
    try:
        _, status = os.waitpid(process.pid, os.WUNTRACED)
        assert os.WIFSTOPPED(status)
        [kept] = kept_folders(folder)
        assert chattr("+i", folder / kept)
        os.kill(process.pid, signal.SIGCONT)
        stdout, stderr = process.communicate(timeout=30)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        if kept is not None:
            chattr("-i", folder / kept)

    message = "\nError:描き直された顔グラ %s/kao001.bmp を %s/%s に移せません\n" % (
        s.folder, s.folder, kept)
    assert_run(subprocess.CompletedProcess([], 2, stdout, stderr),
               closing(native, s, faces_before_failure(native, s, 3, 1), message), 2)
    expected = dict(old)
    expected["kao000.bmp"] = s.bitmap(cells[0], palette)
    expected[kept] = None
    assert files_in(folder) == expected
    assert expected["kao001.bmp"] == repainted


@needs_namespace
def test_kept_folder_that_cannot_be_made(native, splitter, tmp_path):
    """The output folder is a disk whose every inode is taken once the new bitmap's
    temporary file is made: the kept folder cannot be made, the face stays, the temporary
    file goes."""
    s = splitter
    cells = [cell_of(n) for n in range(3)]
    palette = make_game(tmp_path, s, cells)
    folder = tmp_path / s.folder
    assert run(native, s, tmp_path).returncode == 0
    (folder / "kao001.bmp").write_bytes(b"repainted")
    old = files_in(folder)
    # The folder itself, its entries and the one temporary file.
    inodes = 1 + len(old) + 1

    result = run_with_small_disk(native, s.program, b"\n\n", tmp_path, s.folder, pages=256,
                                 inodes=inodes)

    left = {name: data for name, data in result.left.items()}
    stamps = [name for name in (result.stderr.decode("cp932", "replace")).split()
              if KEPT_NAME.search(name)]
    assert len(stamps) == 1
    message = ("\nError:描き直された顔グラ %s/kao001.bmp を移すフォルダ %s を作成できません\n"
               % (s.folder, stamps[0]))
    assert_run(result_of(result), closing(native, s, faces_before_failure(native, s, 3, 1),
                                          message), 2)
    expected = dict(old)
    expected["kao000.bmp"] = s.bitmap(cells[0], palette)
    assert left == expected


def result_of(small_disk_run):
    return subprocess.CompletedProcess([], small_disk_run.returncode, small_disk_run.stdout,
                                       small_disk_run.stderr)


# --- the packers ------------------------------------------------------------------------


def kept_repaints_text(launcher, folder, kept, faces):
    """mugpack24's lines that name the kept repaints of the faces, in one kept folder, that
    differ from the faces it packs, and say how to bring one back."""
    shown = lambda path: path_as_shown(launcher, path)
    return ("kept フォルダに移された描き直しの顔グラ %d 個が、今回の顔グラと違います\n" % len(faces)
            + "".join("  顔No.%03d %s\n" % (n, shown("%s\\%s\\kao%03d.bmp" % (folder, kept, n)))
                      for n in faces)
            + "使うときは、%s の同じ名前のファイルに上書きコピーしてから、もう一度実行してください\n"
            % shown(folder))


KEPT_SECTION = "<h2>kept フォルダの描き直された顔グラ</h2>"


def test_mugpack24_names_kept_repaints_until_they_are_brought_back(launcher, tmp_path):
    """A second cut moved two repaints aside. The player has already copied one back: only
    the other, which differs from the face packed now, is named, on the console and the
    changes page. Copied back as the run says, it is packed, and nothing is named."""
    s = MUGCUT24
    cells = [cell_of(n) for n in range(4)]
    make_game(tmp_path, s, cells)
    folder = tmp_path / s.folder
    assert run(launcher, s, tmp_path).returncode == 0
    repaint_with_pillow(folder / "kao001.bmp")
    repaint_with_imagemagick(folder / "kao002.bmp")
    assert run(launcher, s, tmp_path).returncode == 0
    [kept] = kept_folders(folder)
    shutil.copy(folder / kept / "kao002.bmp", folder / "kao002.bmp")

    packed = launcher.run("mugpack24", b"\n\n", cwd=tmp_path)

    assert packed.returncode == 0, packed.stderr
    assert launcher.text(kept_repaints_text(launcher, s.folder, kept, [1]) + "変更一覧HTML = ") \
        in packed.stdout
    page = (folder / "kao_changes.html").read_bytes().decode("utf-8")
    section = page[page.index(KEPT_SECTION):]
    assert "<li>顔No.001 %s</li>" % path_as_shown(launcher, kept + "\\kao001.bmp") in section
    assert "kao002" not in section

    shutil.copy(folder / kept / "kao001.bmp", folder / "kao001.bmp")
    again = launcher.run("mugpack24", b"\n\n", cwd=tmp_path)

    assert again.returncode == 0, again.stderr
    assert launcher.text("kept フォルダ") not in again.stdout
    assert KEPT_SECTION not in (folder / "kao_changes.html").read_bytes().decode("utf-8")
    archive = (folder / "kaodata.s6").read_bytes()
    start = 4 + 16 * len(cells)
    faces = [archive[start + n * FACE_CELL_SIZE:start + (n + 1) * FACE_CELL_SIZE]
             for n in range(len(cells))]
    assert faces[0] == cells[0] and faces[3] == cells[3]
    assert faces[1] != cells[1] and faces[2] != cells[2]


@pytest.mark.parametrize("cutter, packer, count", [
    (MUGCUT, "mugpack", 648), (MUGCUT24, "mugpack24", 3)], ids=["mugpack", "mugpack24"])
def test_packers_never_look_into_a_kept_folder(native, tmp_path, cutter, packer, count):
    """A second cut after a repaint leaves a kept folder of other faces under the same
    names: packed, the folder gives what the same folder without it gives, the original
    archive, and the kept folder is left as it is. mugpack24 names the kept repaints, which
    differ from the faces it packs."""
    cells = [cell_of(n) for n in range(count)]
    game = tmp_path / "game"
    make_game(game, cutter, cells)
    folder = game / cutter.folder
    assert run(native, cutter, game).returncode == 0
    repaint_with_pillow(folder / "kao001.bmp")
    repaint_with_imagemagick(folder / "kao002.bmp")
    assert run(native, cutter, game).returncode == 0
    [kept] = kept_folders(folder)
    assert sorted(os.listdir(folder / kept)) == ["kao001.bmp", "kao002.bmp"]
    plain = tmp_path / "plain"
    shutil.copytree(game, plain, symlinks=True)
    shutil.rmtree(plain / cutter.folder / kept)
    kept_before = files_in(folder / kept)

    answers = b"\n" if packer == "mugpack" else b"\n\n"
    packed = native.run(packer, answers, cwd=game)
    reference = native.run(packer, answers, cwd=plain)

    assert reference.returncode == 0, reference.stderr
    expected_stdout = reference.stdout
    if packer == "mugpack24":
        expected_stdout = expected_stdout.replace(
            native.text("変更一覧HTML"),
            native.text(kept_repaints_text(native, cutter.folder, kept, [1, 2]) + "変更一覧HTML"))
    assert (packed.returncode, packed.stdout, packed.stderr) == (
        0, expected_stdout, reference.stderr)
    archive = "kaodata.s7" if packer == "mugpack" else "kaodata.s6"
    assert (folder / archive).read_bytes() == (plain / cutter.folder / archive).read_bytes()
    assert (folder / archive).read_bytes() == archive_bytes(cells)
    assert files_in(folder / kept) == kept_before
