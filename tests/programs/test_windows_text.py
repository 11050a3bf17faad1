"""The unit tests of the Windows seam's text conversions (tests/windows), which only the
Windows build has, run under Wine; and the system locale that Wine gives the programs."""

import os
import pathlib
import shutil
import subprocess

import pytest

from conftest import WINDOWS_BIN_DIR

pytestmark = [
    pytest.mark.wine,
    pytest.mark.skipif(not WINDOWS_BIN_DIR, reason="no Windows build to test under Wine"),
]


@pytest.fixture(scope="module")
def conversion_tests():
    wine = shutil.which("wine64") or shutil.which("wine")
    program = pathlib.Path(WINDOWS_BIN_DIR or "") / "wide_text_test.exe"
    return subprocess.run([wine, str(program)], capture_output=True, timeout=120,
                          start_new_session=True)


def test_conversions_pass(conversion_tests):
    output = conversion_tests.stdout.decode("ascii", "replace")
    assert conversion_tests.returncode == 0, output
    assert output.splitlines()[-1] == "0 failed checks"


@pytest.mark.skipif(not os.environ.get("MUG_WINE_CODE_PAGE"),
                    reason="no system locale asked for")
def test_wine_runs_in_the_locale_asked_for(conversion_tests):
    """The suite runs under several locales; a locale that the system lacks would leave
    Wine in its default code page without a word."""
    code_page = os.environ["MUG_WINE_CODE_PAGE"]
    first_line = conversion_tests.stdout.splitlines()[0]
    assert first_line.startswith(b"ANSI code page %s," % code_page.encode())
