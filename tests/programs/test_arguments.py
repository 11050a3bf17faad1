"""The programs' command lines: --help and --version, options they do not know, answers
given as arguments, and one file or folder given alone, as Explorer gives a file dropped
on a program (a file manager's "open with" on Linux): taken by what it is, with the
other answer found beside it. Natively and under Wine, Japanese and English."""

import os
import pathlib
import subprocess

import pytest

from conftest import LOCK_NAME, archive_bytes, cell_of, release_version
from terminal import TerminalRun
from test_splitters import MUGCUT, MUGCUT24, make_game, split_stdout

CLOSING_PROMPT = "プログラムを終了します。何かキーを押してください..."
PROGRAMS = ["mugcut", "mugcut24", "mugpack", "mugpack24"]
# The arguments on the usage line, in Japanese and in English, and how many there can be.
USAGE = {
    "mugcut": ("[顔グラファイル [出力フォルダ]]", "[ARCHIVE [FOLDER]]", 2),
    "mugcut24": ("[顔グラファイル [出力フォルダ]]", "[ARCHIVE [FOLDER]]", 2),
    "mugpack": ("[BMPファイルのフォルダ]", "[FOLDER]", 1),
    "mugpack24": ("[元の顔グラファイル [BMP・PNGファイルのフォルダ]]", "[ARCHIVE [FOLDER]]", 2),
}
# mugcut24 writes its closing prompt to standard output, the others to standard error.
PROMPT_ON_STDOUT = {"mugcut24"}
SPLITTERS = {"mugcut": MUGCUT, "mugcut24": MUGCUT24}
FACE_COUNT = 3


def run(launcher, program, arguments, cwd, answers=b"", env=None, stdout=subprocess.PIPE,
        stderr=subprocess.PIPE):
    """Runs a program with the arguments (bytes as the file system's names) in a new
    session, the answers on standard input."""
    command = launcher.command(program) + [os.fsdecode(a) if isinstance(a, bytes) else a
                                           for a in arguments]
    return subprocess.run(command, input=answers, stdout=stdout, stderr=stderr, cwd=cwd,
                          timeout=120, start_new_session=True, env=launcher.environment(env))


def in_japanese(launcher, env=None):
    """Whether the help and usage are Japanese: under Wine the system's code page says
    it; natively the locale of messages, English under LC_ALL=C."""
    if launcher.prefix:
        return os.environ.get("MUG_WINE_CODE_PAGE") == "932"
    return bool(env and env.get("LC_ALL") is None and env.get("LANG", "").startswith("ja"))


def text(launcher, value, encoding="cp932"):
    if isinstance(value, bytes):
        return value
    return value.encode(encoding).replace(b"\n", launcher.newline)


def program_path(launcher, path):
    """A path as the program is given it and shows it: under Wine the Windows path of the
    file (Z:\\...) in CP932, natively the path's own bytes."""
    if launcher.prefix:
        return ("Z:" + str(path).replace("/", "\\")).encode("cp932")
    return os.fsencode(str(path))


def as_argument(launcher, path_bytes):
    return path_bytes.decode("cp932") if launcher.prefix else os.fsdecode(path_bytes)


def entries(root):
    return sorted(str(p.relative_to(root)) for p in pathlib.Path(root).rglob("*"))


def help_options(launcher, japanese):
    names = "-h, --help, /?" if launcher.prefix else "-h, --help"
    if japanese:
        return ("オプション:\n  %-16s この説明を表示して終わります\n"
                "  %-16s 版を表示して終わります\n" % (names, "--version"))
    return ("Options:\n  %-16s show this help and end\n"
            "  %-16s show the version and end\n" % (names, "--version"))


# --- --help and --version ----------------------------------------------------------------

HELP_OPTIONS = ["--help", "-h", "--version"]


@pytest.mark.parametrize("program", PROGRAMS)
@pytest.mark.parametrize("option", HELP_OPTIONS + ["/?"])
def test_help_and_version_write_nothing(launcher, program, option, tmp_path):
    if option == "/?" and not launcher.prefix:
        pytest.skip("/? is a Windows option")
    result = run(launcher, program, [option], tmp_path, answers=b"SAN7\\kaodata.s7\nOUT\n")
    version_line = text(launcher, "%s %s\n" % (program, release_version()))
    assert result.returncode == 0
    assert result.stderr == b""
    assert entries(tmp_path) == []
    if option == "--version":
        assert result.stdout == version_line
        return
    japanese = in_japanese(launcher)
    ja, en, _ = USAGE[program]
    usage = "使い方: %s %s\n" % (program, ja) if japanese else "Usage: %s %s\n" % (program, en)
    assert result.stdout.startswith(version_line + text(launcher, usage))
    assert result.stdout.endswith(text(launcher, help_options(launcher, japanese)))
    # Every line of the help is whole text of the language.
    result.stdout.decode("cp932")


@pytest.mark.parametrize("program", PROGRAMS)
def test_help_follows_the_locale(native, program, tmp_path):
    """Under a Japanese locale the help is Japanese, in the codeset of the console."""
    env = {"LC_ALL": None, "LANG": "ja_JP.UTF-8", "LC_CTYPE": "C.UTF-8"}
    result = run(native, program, ["--help"], tmp_path, env=env)
    assert result.returncode == 0
    assert result.stdout.splitlines()[1] == ("使い方: %s %s" % (program, USAGE[program][0])).encode()
    assert result.stdout.endswith(help_options(native, True).encode())
    english = run(native, program, ["--help"], tmp_path, env={"LC_ALL": None, "LANG": "en_US.UTF-8"})
    assert english.stdout.splitlines()[1] == ("Usage: %s %s" % (program, USAGE[program][1])).encode()


@pytest.mark.parametrize("program", PROGRAMS)
@pytest.mark.parametrize("option", HELP_OPTIONS)
def test_help_waits_for_no_key(native, program, option, tmp_path):
    """On a terminal, where every run ends waiting for a key, the help and the version end
    at once."""
    terminal = TerminalRun(native.command(program) + [option], tmp_path,
                           env=native.environment())
    try:
        terminal.read_until(("%s %s" % (program, release_version())).encode())
        assert terminal.process.wait(timeout=10) == 0
        assert CLOSING_PROMPT.encode("cp932") not in terminal.drain()
    finally:
        terminal.close()
    assert entries(tmp_path) == []


# --- command lines the programs do not take ----------------------------------------------


@pytest.mark.parametrize("program", PROGRAMS)
@pytest.mark.parametrize("case", ["unknown-option", "too-many", "unknown-after-answer"])
def test_command_line_not_taken_writes_nothing(launcher, program, case, tmp_path):
    japanese = in_japanese(launcher)
    ja, en, most = USAGE[program]
    if case == "too-many":
        arguments = ["a"] * (most + 1)
        problem = ("%s: 引数が多すぎます(%d 個まで)\n" % (program, most) if japanese
                   else "%s: too many arguments (at most %d)\n" % (program, most))
    else:
        arguments = ["--bogus"] if case == "unknown-option" else ["KAO_BMP", "-x"]
        option = arguments[-1]
        problem = ("%s: 知らないオプションです: %s\n" % (program, option) if japanese
                   else "%s: unknown option: %s\n" % (program, option))
    usage = ("使い方: %s %s\n詳しくは %s --help\n" % (program, ja, program) if japanese
             else "Usage: %s %s\nFor more: %s --help\n" % (program, en, program))
    (tmp_path / "KAO_BMP").mkdir()
    result = run(launcher, program, arguments, tmp_path, answers=b"\n\n")
    prompt = text(launcher, CLOSING_PROMPT)
    stdout, stderr = (prompt, b"") if program in PROMPT_ON_STDOUT else (b"", prompt)
    assert result.stdout == stdout
    assert result.stderr == text(launcher, problem + usage) + stderr
    assert result.returncode == 2
    # Not even the lock of the folder a run would write in.
    assert entries(tmp_path) == ["KAO_BMP"]


# --- answers as arguments ----------------------------------------------------------------


def with_answers(launcher, stdout, *question_answer):
    """The console bytes of a run whose questions were answered by arguments: each answer
    follows its question with a line end, as a typed one shows on the console."""
    for question, answer in question_answer:
        question = text(launcher, question)
        assert question in stdout
        stdout = stdout.replace(question, question + answer + launcher.newline, 1)
    return stdout


def splitter_expected(launcher, s, archive, folder, count=FACE_COUNT):
    """What a complete split shows when both answers came as arguments."""
    stdout = split_stdout(launcher, s, "@FOLDER@", count, archive="@ARCHIVE@")
    stdout = stdout.replace(b"@FOLDER@", folder).replace(b"@ARCHIVE@", archive)
    stdout = with_answers(launcher, stdout, ("顔グラファイル名( %s )>" % s.archive, archive),
                          ("出力フォルダ( %s )>" % s.folder, folder))
    if s.prompt_on_stdout:
        return stdout + text(launcher, CLOSING_PROMPT), b""
    return stdout, text(launcher, CLOSING_PROMPT)


def sep(launcher):
    return b"\\" if launcher.prefix else b"/"


@pytest.mark.parametrize("program", ["mugcut", "mugcut24"])
def test_two_arguments_answer_both_questions(launcher, program, tmp_path):
    s = SPLITTERS[program]
    make_game(tmp_path, s, [cell_of(n) for n in range(FACE_COUNT)])
    archive = s.archive.encode() if launcher.prefix else s.archive.replace("\\", "/").encode()
    result = run(launcher, program, [archive, b"OUT put"], tmp_path, answers=b"x\ny\n")
    assert (result.stdout, result.stderr) == splitter_expected(launcher, s, archive, b"OUT put")
    assert result.returncode == 0
    assert len(list((tmp_path / "OUT put").glob("kao*.bmp"))) == FACE_COUNT


@pytest.mark.parametrize("program", ["mugcut", "mugcut24"])
def test_one_relative_argument_takes_its_place(launcher, program, tmp_path):
    """The game folder named in the current folder: the faces go beside it, where the
    question's default would have put them."""
    s = SPLITTERS[program]
    make_game(tmp_path, s, [cell_of(n) for n in range(FACE_COUNT)])
    game_folder = s.archive.split("\\")[0]
    result = run(launcher, program, [game_folder], tmp_path)
    archive = (game_folder + "\\" + s.archive.split("\\")[1]).encode()
    assert (result.stdout, result.stderr) == splitter_expected(launcher, s, archive,
                                                               s.folder.encode())
    assert result.returncode == 0


# Work folders with blanks and Japanese characters, as a player's desktop has them.
WORK_FOLDERS = ["作業 フォルダ", "plain"]


@pytest.mark.parametrize("program", ["mugcut", "mugcut24"])
@pytest.mark.parametrize("dropped", ["archive", "game-folder", "bitmap-folder"])
@pytest.mark.parametrize("work_name", WORK_FOLDERS, ids=["japanese-blank", "plain"])
def test_dropped_item_on_splitter(launcher, program, dropped, work_name, tmp_path):
    s = SPLITTERS[program]
    work = tmp_path / work_name
    make_game(work, s, [cell_of(n) for n in range(FACE_COUNT)])
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    game_name, archive_name = s.archive.split("\\")
    base = program_path(launcher, work) + sep(launcher)
    if dropped == "archive":
        given = base + game_name.encode() + sep(launcher) + archive_name.encode()
        archive, folder = given, base + s.folder.encode()
    elif dropped == "game-folder":
        given = base + game_name.encode()
        archive, folder = given + b"\\" + archive_name.encode(), base + s.folder.encode()
    else:
        (work / "my faces").mkdir()
        given = base + b"my faces"
        archive, folder = base + s.archive.encode(), given
    result = run(launcher, program, [as_argument(launcher, given)], elsewhere)
    assert (result.stdout, result.stderr) == splitter_expected(launcher, s, archive, folder)
    assert result.returncode == 0
    written = work / ("my faces" if dropped == "bitmap-folder" else s.folder)
    assert len(list(written.glob("kao*.bmp"))) == FACE_COUNT
    assert entries(elsewhere) == []


PACK_COUNT = 648


@pytest.mark.parametrize("work_name", WORK_FOLDERS, ids=["japanese-blank", "plain"])
def test_dropped_folder_on_mugpack(launcher, face_stock, work_name, tmp_path):
    work = tmp_path / work_name
    cells = face_stock.fill(work / "KAO_BMP", PACK_COUNT)
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    given = program_path(launcher, work / "KAO_BMP")
    result = run(launcher, "mugpack", [as_argument(launcher, given)], elsewhere)
    question = text(launcher, "BMPファイルのフォルダ( KAO_BMP )>")
    assert result.stdout.startswith(
        text(launcher, "三国志7 顔グラ結合(8bitBMPファイル群 → kaodata.s7)\n") + question + given
        + launcher.newline + text(launcher, "BMP FilePath = ") + given
        + text(launcher, "\\kao???.bmp\n"))
    assert result.stderr == text(launcher, CLOSING_PROMPT)
    assert result.returncode == 0
    assert (work / "KAO_BMP" / "kaodata.s7").read_bytes() == archive_bytes(cells)


def make_game24(root, cells):
    """三国志7's folder with the original and its palette, and KAO_BMP with the bitmaps
    that mugcut would write for it (kept as they are, they pack into the original)."""
    from test_mugpack24 import SAN7, make_game as make_mugpack24_game
    make_mugpack24_game(root, cells, game=SAN7)


@pytest.mark.parametrize("dropped", ["bitmap-folder", "archive", "game-folder",
                                     "unnamed-folder"])
@pytest.mark.parametrize("work_name", WORK_FOLDERS, ids=["japanese-blank", "plain"])
def test_dropped_item_on_mugpack24(launcher, dropped, work_name, tmp_path):
    work = tmp_path / work_name
    cells = [cell_of(70 + n) for n in range(FACE_COUNT)]
    make_game24(work, cells)
    if dropped == "unnamed-folder":
        (work / "KAO_BMP").rename(work / "顔グラ")
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    base = program_path(launcher, work) + sep(launcher)
    bitmaps_name = "顔グラ" if dropped == "unnamed-folder" else "KAO_BMP"
    bitmaps = base + text(launcher, bitmaps_name, "cp932" if launcher.prefix else "utf-8")
    given = {
        "bitmap-folder": bitmaps,
        "unnamed-folder": bitmaps,
        "archive": base + b"SAN7" + sep(launcher) + b"kaodata.s7",
        "game-folder": base + b"SAN7",
    }[dropped]
    archive = {"archive": given, "game-folder": given + b"\\kaodata.s7"}.get(
        dropped, base + b"SAN7\\kaodata.s7")
    result = run(launcher, "mugpack24", [as_argument(launcher, given)], elsewhere)
    expected_start = with_answers(
        launcher,
        text(launcher, "三国志6・7 顔グラ結合(BMP・PNGファイル群 → kaodata.s6/kaodata.s7)\n"
             "元の顔グラファイル名( SAN6\\kaodata.s6 )>kaodata InputFilePath = ") + archive
        + text(launcher, "\nBMP・PNGファイルのフォルダ( KAO_BMP )>BMP・PNG FilePath = ") + bitmaps
        + text(launcher, "\\kao???.bmp, kao???.png\n"),
        ("元の顔グラファイル名( SAN6\\kaodata.s6 )>", archive),
        ("BMP・PNGファイルのフォルダ( KAO_BMP )>", bitmaps))
    assert result.stdout.startswith(expected_start)
    assert result.stderr == text(launcher, CLOSING_PROMPT)
    assert result.returncode == 0
    folder = work / bitmaps_name
    assert (folder / "kaodata.s7").read_bytes() == archive_bytes(cells)
    assert entries(elsewhere) == []


@pytest.mark.parametrize("program, dropped, takes", [
    ("mugcut", "KAO_BMP/kao001.bmp",
     "は顔グラファイル(.s7)でも、SAN7フォルダでも、出力フォルダでもありません\n"),
    ("mugcut", "SAN6", "は顔グラファイル(.s7)でも、SAN7フォルダでも、出力フォルダでもありません\n"),
    ("mugcut24", "SAN7/kaodata.s7",
     "は顔グラファイル(.s6)でも、SAN6フォルダでも、出力フォルダでもありません\n"),
    ("mugpack", "SAN7", "はBMPファイルのフォルダではありません\n"),
    ("mugpack", "SAN7/kaodata.s7", "はBMPファイルのフォルダではありません\n"),
    ("mugpack24", "KAO_BMP/kao001.bmp",
     "は元の顔グラファイル(.s7/.s6)でも、SAN7/SAN6フォルダでも、BMP・PNGファイルのフォルダでも"
     "ありません\n"),
], ids=["bitmap-on-mugcut", "other-game-on-mugcut", "other-archive-on-mugcut24",
        "game-folder-on-mugpack", "archive-on-mugpack", "bitmap-on-mugpack24"])
def test_dropped_item_not_taken_is_named(launcher, program, dropped, takes, tmp_path):
    work = tmp_path / "作業 フォルダ"
    for folder in ("SAN7", "SAN6", "KAO_BMP"):
        (work / folder).mkdir(parents=True)
    (work / "SAN7" / "kaodata.s7").write_bytes(archive_bytes([cell_of(1)]))
    (work / "KAO_BMP" / "kao001.bmp").write_bytes(b"BM")
    before = entries(work)
    given = program_path(launcher, work / dropped)
    result = run(launcher, program, [as_argument(launcher, given)], work)
    prompt = text(launcher, CLOSING_PROMPT)
    message = text(launcher, "Error:") + given + text(launcher, " " + takes)
    stdout, stderr = (prompt, b"") if program in PROMPT_ON_STDOUT else (b"", prompt)
    assert result.stdout == stdout
    assert result.stderr == message + stderr
    assert result.returncode == 2
    assert entries(work) == before


def test_argument_without_cp932_form_is_named(launcher, tmp_path):
    if not launcher.prefix:
        pytest.skip("Windows converts arguments to CP932")
    folder = tmp_path / "café"
    folder.mkdir()
    given = "Z:" + str(folder).replace("/", "\\")
    result = run(launcher, "mugpack", [given], tmp_path)
    assert result.stdout == b""
    assert result.stderr == (
        given.replace("é", "?").encode("cp932").join(
            [text(launcher, "Error:"),
             text(launcher, " の名前には Shift-JIS(CP932) で表せない文字があるので使えません\n")])
        + text(launcher, CLOSING_PROMPT))
    assert result.returncode == 2
    assert entries(folder) == []


def test_key_wait_stays_with_arguments(native, face_stock, tmp_path):
    """A dropped folder runs the whole job and the window stays until a key."""
    face_stock.fill(tmp_path / "KAO_BMP", PACK_COUNT)
    terminal = TerminalRun(native.command("mugpack") + [str(tmp_path / "KAO_BMP")], tmp_path,
                           env=native.environment())
    try:
        terminal.read_until(CLOSING_PROMPT.encode("cp932"), timeout=60)
        assert terminal.still_running_after(0.5)
        terminal.type(b"x")
        assert terminal.process.wait(timeout=10) == 0
    finally:
        terminal.close()
    assert (tmp_path / "KAO_BMP" / "kaodata.s7").is_file()


# --- a log of both streams ---------------------------------------------------------------


@pytest.mark.parametrize("locale", ["C", "C.UTF-8"])
@pytest.mark.parametrize("into", ["file", "pipe"])
def test_log_of_both_streams_reads_whole_and_in_order(launcher, face_stock, tmp_path, locale,
                                                       into):
    """Standard output and standard error in one file (> log 2>&1) or one pipe: each
    stream's text whole, in the order the console shows it."""
    folder = tmp_path / "顔グラ フォルダ"
    face_stock.fill(folder, 678)
    (folder / "kao300.bmp").write_bytes(b"BM")
    env = None if launcher.prefix else {"LC_ALL": locale}
    arguments = [as_argument(launcher, program_path(launcher, folder))]
    if launcher.prefix and locale != "C":
        pytest.skip("the Windows programs write CP932 into files and pipes")
    alone = run(launcher, "mugpack", arguments, tmp_path, env=env)
    assert alone.returncode == 1
    if into == "file":
        log_path = tmp_path / "log"
        with open(log_path, "wb") as log:
            both = run(launcher, "mugpack", arguments, tmp_path, env=env, stdout=log,
                       stderr=subprocess.STDOUT)
        log_bytes = log_path.read_bytes()
    else:
        both = run(launcher, "mugpack", arguments, tmp_path, env=env, stderr=subprocess.STDOUT)
        log_bytes = both.stdout
    assert both.returncode == 1
    assert log_bytes == alone.stdout + alone.stderr
    if locale == "C.UTF-8" and not launcher.prefix:
        log_bytes.decode("utf-8")
