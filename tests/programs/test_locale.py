"""The console texts under the locale's codeset (POSIX): UTF-8 under a UTF-8 locale, CP932
under any other. Paths and answers are the bytes they are under both; the index page is
CP932 under every locale."""

import shutil

import pytest

import test_mugpack as packer
import test_splitters as splitters
from conftest import archive_bytes, cell_of, palette_file_bytes
from terminal import TerminalRun
from test_key_wait import pending_input, wait_until_raw

SPLITTERS = [splitters.MUGCUT, splitters.MUGCUT24]
SPLITTER_IDS = ["mugcut", "mugcut24"]
CLOSING_PROMPT = "プログラムを終了します。何かキーを押してください..."
# A folder name in UTF-8 whose last byte CP932 would read as a lead byte.
FOLDER = "顔"


class Utf8Console:
    """The console bytes of the native programs under a UTF-8 locale: their texts in
    UTF-8, with LF line ends."""

    name = "native"
    newline = b"\n"

    def text(self, text):
        return text.encode("utf-8")


# The locale variables that the runs change; None removes one.
UTF8_LOCALES = [
    {"LC_ALL": "C.UTF-8"},
    {"LC_ALL": None, "LC_CTYPE": None, "LANG": "C.UTF-8"},
    {"LC_ALL": None, "LC_CTYPE": "C.UTF-8", "LANG": "C"},
    {"LC_ALL": "C.utf8"},
]
UTF8_IDS = ["lc-all", "lang", "lc-ctype", "lc-all-lower-case"]
OTHER_LOCALES = [
    {"LC_ALL": "C"},
    {"LC_ALL": "POSIX"},
    {"LC_ALL": "C", "LANG": "C.UTF-8", "LC_CTYPE": "C.UTF-8"},
    {"LC_ALL": None, "LC_CTYPE": "C", "LANG": "C.UTF-8"},
    # A locale the system does not have leaves the program in the C locale.
    {"LC_ALL": "xx_XX.UTF-8"},
]
OTHER_IDS = ["c", "posix", "lc-all-c-over-utf-8", "lc-ctype-c-over-lang", "missing-locale"]
LOCALES = ([pytest.param(changes, True, id=id) for changes, id in zip(UTF8_LOCALES, UTF8_IDS)]
           + [pytest.param(changes, False, id=id)
              for changes, id in zip(OTHER_LOCALES, OTHER_IDS)])


@pytest.fixture(autouse=True)
def drop_folders_after_test(tmp_path):
    yield
    shutil.rmtree(tmp_path, ignore_errors=True)


def console_of(native, utf8):
    return Utf8Console() if utf8 else native


# --- whole successful dialogues ----------------------------------------------------------


@pytest.mark.parametrize("changes, utf8", LOCALES)
@pytest.mark.parametrize("s", SPLITTERS, ids=SPLITTER_IDS)
def test_splitter_dialogue_follows_the_locale(native, tmp_path, s, changes, utf8):
    cells = [cell_of(n + 70) for n in range(3)]
    palette = splitters.make_game(tmp_path, s, cells, palette=palette_file_bytes(41))

    result = native.run(s.program, b"\n\n", cwd=tmp_path, env=changes)

    console = console_of(native, utf8)
    stdout = splitters.split_stdout(console, s, s.folder, 3)
    splitters.assert_run(result, splitters.closing(console, s, stdout), 0)
    folder = tmp_path / s.folder
    splitters.assert_bitmaps(folder, s, cells, palette)
    # The page is CP932 whatever the console's encoding.
    splitters.assert_page(folder / s.page_name, s, 3)


@pytest.mark.parametrize("changes, utf8", LOCALES)
def test_packer_dialogue_follows_the_locale(native, face_stock, tmp_path, changes, utf8):
    folder = tmp_path / "KAO_BMP"
    cells = face_stock.fill(folder, packer.NORMAL_COUNT)
    names = packer.pk_names(count=packer.NORMAL_COUNT)

    result = native.run("mugpack", b"\n", cwd=tmp_path, env=changes)

    console = console_of(native, utf8)
    assert result.stdout == packer.packed_stdout(console, "KAO_BMP", names)
    assert result.stderr == packer.console(console, CLOSING_PROMPT)
    assert result.returncode == 0
    assert (folder / "kaodata.s7").read_bytes() == archive_bytes(cells)


# --- failures: messages with UTF-8 paths, and mugpack's count ----------------------------


@pytest.mark.parametrize("utf8", [True, False], ids=["utf-8", "c"])
@pytest.mark.parametrize("s", SPLITTERS, ids=SPLITTER_IDS)
def test_missing_archive_named_in_utf8(native, tmp_path, s, utf8):
    archive = (FOLDER + "\\kaodata" + s.extension).encode("utf-8")

    result = native.run(s.program, archive + b"\n\n", cwd=tmp_path,
                        env={"LC_ALL": "C.UTF-8" if utf8 else "C"})

    # The path is written as typed under both: only the texts around it change.
    console = console_of(native, utf8)
    stdout = splitters.opening(console, s, archive=archive)
    message = splitters.console(console, "Error:", archive, " ファイルがありません\n")
    splitters.assert_run(result, splitters.closing(console, s, stdout, message), 1)


@pytest.mark.parametrize("utf8", [True, False], ids=["utf-8", "c"])
def test_archive_that_cannot_be_created_named_in_utf8(native, face_stock, tmp_path, utf8):
    folder = tmp_path / FOLDER
    face_stock.fill(folder, packer.NORMAL_COUNT)
    (folder / "kaodata.s7").mkdir()

    result = native.run("mugpack", FOLDER.encode("utf-8") + b"\n", cwd=tmp_path,
                        env={"LC_ALL": "C.UTF-8" if utf8 else "C"})

    console = console_of(native, utf8)
    typed = FOLDER.encode("utf-8")
    stdout = (packer.console(console, packer.TITLE, packer.QUESTION, "BMP FilePath = ", typed,
                             "\\kao???.bmp\n", "kaodata OutputFilePath = ", typed,
                             "\\kaodata.s7\n")
              + packer.console(console, packer.edition_line(packer.NORMAL_COUNT)))
    message = packer.console(console, "Error:", typed, "\\kaodata.s7ファイルが作成できません\n")
    assert result.stdout == stdout
    assert result.stderr == packer.failure_stderr(console, message)
    assert result.returncode == 2


@pytest.mark.parametrize("utf8", [True, False], ids=["utf-8", "c"])
def test_packer_count_message_follows_the_locale(native, face_stock, tmp_path, utf8):
    face_stock.fill(tmp_path / "KAO_BMP", 5)

    result = native.run("mugpack", b"\n", cwd=tmp_path,
                        env={"LC_ALL": "C.UTF-8" if utf8 else "C"})

    console = console_of(native, utf8)
    message = "Error:顔グラファイル数が正しくありません(5:PK=678,通常=648)\n"
    assert result.stdout == packer.opening(console, "KAO_BMP")
    assert result.stderr == packer.failure_stderr(console, message)
    assert result.returncode == 2


# --- a UTF-8 terminal --------------------------------------------------------------------


def test_dialogue_and_key_wait_on_a_utf8_terminal(native, tmp_path):
    s = splitters.MUGCUT
    cells = [cell_of(n + 80) for n in range(3)]
    palette = splitters.make_game(tmp_path, s, cells)
    console = Utf8Console()
    archive_question = console.text("顔グラファイル名( %s )>" % s.archive)
    folder_question = console.text("出力フォルダ( %s )>" % s.folder)
    run = TerminalRun(native.command(s.program), tmp_path,
                      env=native.environment({"LC_ALL": "C.UTF-8"}))
    try:
        run.read_until(archive_question)
        run.type(b"\r")
        run.read_until(folder_question)
        # The answer is typed in UTF-8 and taken as the bytes it is.
        run.type(FOLDER.encode("utf-8") + b"\r")
        run.read_until(console.text(CLOSING_PROMPT))
        wait_until_raw(run)
        shown = len(run.screen)
        assert run.still_running_after(0.5)

        # A key of three bytes: the whole character is taken.
        run.type("あ".encode("utf-8"))

        assert run.wait() == 0
        assert run.drain()[shown:] == b""
        assert run.mode() == run.initial_mode
        assert pending_input(run.slave) == 0
    finally:
        run.close()

    # What the terminal showed: the dialogue in UTF-8 with the echo of the answers, each
    # line end as the terminal writes it.
    stdout = splitters.split_stdout(console, s, FOLDER, 3)
    stdout = stdout.replace(archive_question, archive_question + b"\n", 1)
    stdout = stdout.replace(folder_question, folder_question + console.text(FOLDER + "\n"), 1)
    expected = stdout + console.text(CLOSING_PROMPT)
    assert run.screen == expected.replace(b"\n", b"\r\n")
    folder = tmp_path / FOLDER
    splitters.assert_bitmaps(folder, s, cells, palette)
    splitters.assert_page(folder / s.page_name, s, 3)
