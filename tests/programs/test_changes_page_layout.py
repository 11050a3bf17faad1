"""How mugpack24's changes page kao_changes.html lays out in a browser window of any width:
Chromium's own layout of the page, measured by a script in a checker page that shows the
page in frames as wide as a phone's window (390 px) and as windows of 800, 1000 and 1400
px. From 800 px up the whole table fits the window; at any width the page itself never
scrolls sideways (a narrow window scrolls the table in its own box); the headers break
only between their words; the pictures grow with the window up to twice their size and
each names its face and view in its alternative text.

Run as a script, this file saves screenshots of the page for two repainted faces of the
sample game folder at the three window widths to a folder given as its argument:

    /usr/bin/python3 tests/programs/test_changes_page_layout.py /tmp/shots
"""

import html
import json
import pathlib
import re
import sys
import tempfile

import pytest
from PIL import Image

from conftest import FACE_HEIGHT, FACE_WIDTH
from test_changes_report import repainted_sample
from test_gallery import chromium

PAGE = "kao_changes.html"
PHONE = 390
WINDOWS = [800, 1000, 1400]
VIEWS = ["元の顔グラ", "保存された画像", "新しい顔グラ", "変わったドット"]
# The headers as the page shows them, each split where it may break.
HEADER_WORDS = [["顔グラ"], ["元の", "顔グラ"], ["保存された", "画像"], ["新しい", "顔グラ"],
                ["変わった", "ドット"], ["変わった", "ドット数"],
                ["パレットに", "ない色の", "ドット数"]]

CHECKER = """<!DOCTYPE html>
<html><head><meta charset="utf-8">
<style>body {margin: 0;} iframe {border: 0; display: block;}</style>
</head><body>
<pre id="report">waiting</pre>
%(frames)s
<script>
const reports = {};
const expected = %(count)d;
// Each piece of text between two break points of a header: the lines it is shown on.
function words(th) {
  const found = [];
  for (const node of th.childNodes) {
    if (node.nodeType !== Node.TEXT_NODE) continue;
    const range = th.ownerDocument.createRange();
    range.selectNodeContents(node);
    const tops = new Set(Array.from(range.getClientRects()).map(r => Math.round(r.top)));
    found.push({text: node.textContent, lines: tops.size});
  }
  return found;
}
function look(frame) {
  const doc = frame.contentDocument;
  const root = doc.documentElement;
  const box = doc.querySelector(".faces");
  const table = doc.querySelector("table");
  reports[frame.id] = {
    page: {scroll: root.scrollWidth, client: root.clientWidth},
    box: {scroll: box.scrollWidth, client: box.clientWidth},
    table: table.getBoundingClientRect().width,
    headers: Array.from(doc.querySelectorAll("th")).map(th => {
      const range = doc.createRange();
      range.selectNodeContents(th);
      return {words: words(th), height: range.getBoundingClientRect().height};
    }),
    images: Array.from(doc.images).map(img => ({
      alt: img.alt, complete: img.complete,
      width: img.getBoundingClientRect().width, height: img.getBoundingClientRect().height})),
    cells: Array.from(doc.querySelectorAll("td")).map(td => ({
      scroll: td.scrollWidth, client: td.clientWidth})),
  };
  if (Object.keys(reports).length === expected) {
    document.getElementById("report").textContent = JSON.stringify(reports);
  }
}
for (const frame of document.querySelectorAll("iframe")) {
  frame.addEventListener("load", () => {
    try {
      look(frame);
    } catch (error) {
      document.getElementById("report").textContent =
          JSON.stringify({error: frame.id + ": " + String(error)});
    }
  });
}
</script></body></html>
"""


def layouts(page, folder, widths):
    """Chromium's layout of the page in a frame of each width, 900 px tall."""
    frames = "\n".join('<iframe id="w%d" src="%s" width="%d" height="900"></iframe>'
                       % (width, page.resolve().as_uri(), width) for width in widths)
    checker = folder / "layout.html"
    checker.write_text(CHECKER % {"frames": frames, "count": len(widths)}, encoding="utf-8")
    # The checker's own window is wider than the widest frame, so that it does not
    # squeeze them; file pages may look into one another only with the switch. The
    # budget of virtual time is generous: on a busy machine four frames take a while.
    # Now and then, on a machine busy with other disk work, Chromium dumps the page
    # before every frame has loaded (the report still says "waiting"): that run says
    # nothing of the layout, and Chromium is asked again, a few times.
    for _ in range(3):
        result = chromium(["--allow-file-access-from-files", "--virtual-time-budget=30000",
                           "--run-all-compositor-stages-before-draw", "--window-size=1600,1000",
                           "--dump-dom", checker.as_uri()])
        found = re.search(r'<pre id="report">(.*?)</pre>', result.stdout.decode("utf-8"),
                          re.DOTALL)
        assert found, result.stderr.decode(errors="replace")[-2000:]
        if found.group(1) != "waiting":
            break
    else:
        pytest.fail("Chromium dumped the checker three times before its frames had loaded")
    reports = json.loads(html.unescape(found.group(1)))
    assert "error" not in reports, reports
    return {width: reports["w%d" % width] for width in widths}


def screenshot(page, png, width):
    result = chromium(["--screenshot=" + str(png), "--window-size=%d,900" % width,
                       "--virtual-time-budget=10000", page.resolve().as_uri()])
    assert png.exists(), result.stderr.decode(errors="replace")


@pytest.fixture(scope="module")
def page(tmp_path_factory):
    return repainted_sample(tmp_path_factory.mktemp("game"))


@pytest.fixture(scope="module")
def layout(page, tmp_path_factory):
    return layouts(page, tmp_path_factory.mktemp("checker"), [PHONE] + WINDOWS)


@pytest.mark.parametrize("width", [PHONE] + WINDOWS)
def test_page_never_scrolls_sideways(layout, width):
    shown = layout[width]
    assert shown["page"]["client"] == width
    assert shown["page"]["scroll"] <= shown["page"]["client"], shown["page"]


@pytest.mark.parametrize("width", WINDOWS)
def test_whole_table_fits_a_window_of_800_px_and_more(layout, width):
    shown = layout[width]
    assert shown["box"]["scroll"] <= shown["box"]["client"], shown["box"]
    assert shown["table"] <= shown["box"]["client"]
    # No cell's content runs out of its cell, the counts' columns included.
    for k, cell in enumerate(shown["cells"]):
        assert cell["scroll"] <= cell["client"], (k, cell)


def test_a_phone_scrolls_the_table_in_its_own_box(layout):
    shown = layout[PHONE]
    assert shown["box"]["client"] < shown["box"]["scroll"]
    assert shown["page"]["scroll"] <= PHONE


@pytest.mark.parametrize("width", [PHONE] + WINDOWS)
def test_headers_break_only_between_words(layout, width):
    headers = layout[width]["headers"]
    assert [[word["text"] for word in header["words"]] for header in headers] == HEADER_WORDS
    for header in headers:
        for word in header["words"]:
            assert word["lines"] == 1, (width, word)
        # The text is at most one line for each word: never a column of characters.
        assert header["height"] <= 25 * len(header["words"]), (width, header)


@pytest.mark.parametrize("width", [PHONE] + WINDOWS)
def test_pictures_grow_with_the_window_up_to_twice_their_size(layout, width):
    images = layout[width]["images"]
    assert len(images) == 8
    for image in images:
        assert image["complete"]
        assert FACE_WIDTH <= image["width"] <= 2 * FACE_WIDTH, (width, image)
        assert image["height"] == pytest.approx(image["width"] * FACE_HEIGHT / FACE_WIDTH,
                                                abs=0.5)
    sizes = [layout[w]["images"][0]["width"] for w in WINDOWS]
    assert sizes == sorted(sizes) and sizes[0] < sizes[-1] == 2 * FACE_WIDTH


def test_every_picture_names_its_face_and_view(layout):
    for width, shown in layout.items():
        assert [image["alt"] for image in shown["images"]] == [
            "顔No.%03d %s" % (n, view) for n in (5, 10) for view in VIEWS], width


@pytest.mark.parametrize("width", WINDOWS)
def test_screenshot_at_each_window_width(page, tmp_path, width):
    png = tmp_path / ("changes-%d.png" % width)
    screenshot(page, png, width)
    with Image.open(png) as image:
        assert image.size == (width, 900)
        # The right edge of the window shows the page's background, not a cut table.
        rgb = image.convert("RGB")
        edge = {rgb.getpixel((width - 1, y)) for y in range(image.height)}
    assert edge == {(255, 255, 255)}


def save_screenshots(folder):
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        page = repainted_sample(pathlib.Path(work))
        for width in WINDOWS:
            png = folder / ("changes-%d.png" % width)
            screenshot(page, png, width)
            print(png)


if __name__ == "__main__":
    sys.exit(save_screenshots(sys.argv[1]))
