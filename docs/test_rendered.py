"""The built site as a reader's browser shows it: headless Chromium renders pages
of build/docs/html to PNG (kept in build/docs/screenshots to look at) and to the
DOM after its scripts ran, which must hold the page's text and only images that
load."""

import html
import html.parser
import json
import pathlib
import shutil
import subprocess
import urllib.parse

import pytest
from PIL import Image

ROOT = pathlib.Path(__file__).resolve().parents[1]
SITE = ROOT / "build" / "docs" / "html"
SCREENSHOTS = ROOT / "build" / "docs" / "screenshots"
WINDOW = (1280, 1600)

PAGES = {
    "index": ("index.html", ["position for an observer on Earth", "User guide",
                             "apparent_zenith", "API reference"]),
    "api": ("api/vexo.html", ["vexo.solar_position", "Parameters", "Latitude in decimal degrees",
                              "sun_events", "Raises"]),
    "events": ("events.html", ["Polar days and nights", "antitransit", "midnight sun"]),
    "gallery": ("gallery/index.html", ["Gallery", "A PV plant", "on dask"]),
}
EXAMPLES = sorted((ROOT / "examples").glob("plot_*.py"))


def chromium(*arguments, budget_ms=5000):
    browser = shutil.which("chromium")
    if browser is None:
        pytest.fail("Debian's chromium is not installed (scripts/docs installs it as root)")
    # The sandbox needs user namespaces that a container run as root does not give.
    command = [browser, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
               "--disable-dev-shm-usage", f"--window-size={WINDOW[0]},{WINDOW[1]}",
               f"--virtual-time-budget={budget_ms}", *arguments]
    return subprocess.run(command, capture_output=True, text=True, timeout=120, check=True)


class _Images(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.sources = []

    def handle_starttag(self, tag, attrs):
        if tag == "img":
            self.sources.append(dict(attrs).get("src", ""))


@pytest.fixture(scope="module", params=sorted(PAGES))
def page(request):
    path, texts = PAGES[request.param]
    url = (SITE / path).as_uri()
    if not (SITE / path).is_file():
        pytest.fail(f"{SITE / path} is missing: build the site with scripts/docs")
    SCREENSHOTS.mkdir(parents=True, exist_ok=True)
    screenshot = SCREENSHOTS / f"{request.param}.png"
    screenshot.unlink(missing_ok=True)
    chromium(f"--screenshot={screenshot}", url)
    dom = chromium("--dump-dom", url).stdout
    return {"url": url, "texts": texts, "screenshot": screenshot, "dom": dom}


def test_page_shows_its_text(page):
    missing = [text for text in page["texts"] if text not in page["dom"]]
    assert not missing, f"{page['url']} renders without {missing}"


def test_page_images_load(page):
    parser = _Images()
    parser.feed(page["dom"])
    for source in parser.sources:
        target = urllib.parse.urljoin(page["url"], source)
        assert target.startswith("file://"), f"{page['url']} loads an image from outside: {source}"
        file = pathlib.Path(urllib.parse.unquote(urllib.parse.urlparse(target).path))
        assert file.is_file(), f"{page['url']}: broken image {source}"
        if file.suffix != ".svg":
            with Image.open(file) as image:
                image.verify()


def test_screenshot_is_a_page(page):
    with Image.open(page["screenshot"]) as image:
        assert image.size == WINDOW
        low, high = zip(*image.convert("RGB").getextrema())
        assert max(high) - min(low) > 128, f"{page['screenshot']} is blank"


# Loads each page of the site in turn in a frame WIDTH pixels wide and lists every
# code block that scrolls and every table wider than its box, what a reader of that
# window would find cut off, and every image that did not load.
_PROBE = """<!doctype html><html><body><pre id="cut">pending</pre>
<iframe id="page" style="width:%dpx;height:1600px;border:0"></iframe>
<script>
const pages = %s, frame = document.getElementById("page"), cut = [];
let next = 0;
frame.onload = () => {
  const page = frame.contentDocument;
  for (const block of page.querySelectorAll("pre, table")) {
    if (!block.getClientRects().length) continue;
    const width = block.tagName === "PRE" ? block.scrollWidth : block.getBoundingClientRect().width;
    const room = block.tagName === "PRE" ? block.clientWidth : block.parentElement.clientWidth;
    if (width > room + 1)
      cut.push(pages[next - 1] + ": " + block.textContent.trim().split("\\n")[0].slice(0, 70));
  }
  for (const image of page.images)
    if (!image.complete || image.naturalWidth === 0)
      cut.push(pages[next - 1] + ": the image " + image.getAttribute("src") + " did not load");
  load();
};
function load() {
  if (next < pages.length) frame.src = pages[next++];
  else document.getElementById("cut").textContent = "done\\n" + cut.join("\\n");
}
load();
</script></body></html>"""


def test_no_block_cut_off_and_every_image_loads_at_1280_px(tmp_path):
    if not SITE.is_dir():
        pytest.fail(f"{SITE} is missing: build the site with scripts/docs")
    pages = sorted(
        path.as_uri() for path in SITE.rglob("*.html")
        if path.name not in {"genindex.html", "search.html", "py-modindex.html"}
        and "_sources" not in path.parts
    )
    probe = tmp_path / "probe.html"
    probe.write_text(_PROBE % (WINDOW[0], json.dumps(pages)))
    dom = chromium("--allow-file-access-from-files", "--dump-dom", probe.as_uri(),
                   budget_ms=2000 * len(pages)).stdout
    report = html.unescape(dom.split('<pre id="cut">', 1)[1].split("</pre>", 1)[0])
    assert report.startswith("done"), f"the probe did not reach every page: {report[:200]}"
    cut = report.splitlines()[1:]
    assert not cut, f"at {WINDOW[0]} px:\n" + "\n".join(cut)


@pytest.mark.parametrize("script", EXAMPLES, ids=[script.stem for script in EXAMPLES])
def test_gallery_example_shows_its_figures_and_output(script):
    page = SITE / "gallery" / f"{script.stem}.html"
    assert page.is_file(), f"the gallery has no page for examples/{script.name}"
    parser = _Images()
    parser.feed(page.read_text())
    figures = [source for source in parser.sources if "sphx_glr_" in source]
    assert figures, f"{page.name} shows no figure of its script"
    for source in figures:
        with Image.open(page.parent / urllib.parse.unquote(source)) as image:
            image.verify()
    assert "sphx-glr-script-out" in page.read_text(), f"{page.name} shows no output of its script"
