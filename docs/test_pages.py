"""The command lines of the pages as a user runs them: each ``console`` block that
starts with ``$ vexo`` runs in a shell (its lines joined where they end in a
backslash) and must print what the page shows.

Numbers printed to 17 digits (CSV, JSON) are compared to 1e-9 of their value:
the library picks its vector kernel by the machine's instruction set, and kernels
may differ in the last bits. Everything else must match to the character."""

import os
import pathlib
import re
import subprocess
import sys

import pytest

DOCS = pathlib.Path(__file__).resolve().parent
BLOCK = re.compile(r"^```console\n(.*?)^```", re.S | re.M)
NUMBER = re.compile(r"(-?\d+\.\d{11,}(?:e[-+]?\d+)?)")


def command_blocks():
    for page in sorted(DOCS.glob("*.md")):
        for match in BLOCK.finditer(page.read_text()):
            block = match.group(1)
            if block.startswith("$ vexo"):
                line = page.read_text()[: match.start()].count("\n") + 1
                yield pytest.param(block, id=f"{page.name}:{line}")


@pytest.mark.parametrize("block", list(command_blocks()))
def test_command_prints_what_the_page_shows(block):
    lines = block.split("\n")
    end = next(i for i, line in enumerate(lines) if not line.endswith("\\"))
    command, shown = "\n".join(lines[: end + 1]), "\n".join(lines[end + 1 :])
    environment = dict(os.environ, PATH=f"{pathlib.Path(sys.executable).parent}:{os.environ['PATH']}",
                       COLUMNS="80")
    run = subprocess.run(command.removeprefix("$ "), shell=True, capture_output=True, text=True,
                         env=environment, cwd=DOCS, timeout=120)
    assert run.returncode == 0, run.stderr
    printed, expected = NUMBER.split(run.stdout), NUMBER.split(shown)
    assert len(printed) == len(expected), f"{command} printed:\n{run.stdout}"
    for got, want in zip(printed[1::2], expected[1::2]):
        assert float(got) == pytest.approx(float(want), rel=1e-9), f"{command} printed:\n{run.stdout}"
    assert printed[::2] == expected[::2], f"{command} printed:\n{run.stdout}"


def test_the_outputs_table_gives_every_output_with_its_unit():
    import vexo

    table = {}
    for row in re.findall(r"^\| (`.*?) \| (.*?) \|", (DOCS / "positions.md").read_text(), re.M):
        names, unit = row
        table.update((name, unit) for name in re.findall(r"`(\w+)`", names))
    assert table == vexo.OUTPUTS


@pytest.mark.parametrize("example", ["record", "batch"])
def test_c_example_prints_what_the_page_shows(example, tmp_path):
    """The C examples of the interfaces' page, built against the headers and the
    very libvexo_spa.so that the installed module loads."""
    import vexo

    # The wheel's vexo.libs folder, beside the vexo package.
    libraries = pathlib.Path(vexo.__file__).resolve().parents[1] / "vexo.libs"
    program = tmp_path / example
    subprocess.run(
        ["cc", "-std=c11", "-Wall", "-Wextra", "-Werror", f"-I{DOCS.parent / 'src/libspa/include'}",
         str(DOCS / "examples" / f"{example}.c"), f"-L{libraries}", "-lvexo_spa",
         f"-Wl,-rpath,{libraries}", "-o", str(program)],
        check=True,
    )
    run = subprocess.run([str(program)], capture_output=True, text=True, check=True)
    assert run.stdout == (DOCS / "examples" / f"{example}.out").read_text()


README = DOCS.parent / "README.md"


def test_readme_example_prints_what_it_shows(tmp_path):
    """The README's one example, run as a script, prints the block that follows it."""
    text = README.read_text()
    example = re.search(r"^```python\n(.*?)^```\n+```\n(.*?)^```", text, re.S | re.M)
    assert example, "README.md has no python block followed by its output"
    script = tmp_path / "example.py"
    script.write_text(example.group(1))
    run = subprocess.run([sys.executable, str(script)], capture_output=True, text=True,
                         timeout=120, check=True)
    assert run.stdout == example.group(2)


def test_readme_headline_figures_are_those_of_the_performance_page():
    """Each speed the README's first paragraph quotes (N ns, N times) is in the
    performance page's tables, so that new measurements there cannot leave an old
    figure on the first screen."""
    headline = README.read_text().split("\n\n")[1]
    figures = re.findall(r"(\d[\d,.]*\d|\d) (?:ns|times)\b", headline)
    assert figures, "the README's first paragraph quotes no speed"
    cells = {cell.strip() for line in (DOCS / "performance.md").read_text().splitlines()
             if line.startswith("|") for cell in line.split("|")}
    missing = [figure for figure in figures if figure not in cells]
    assert not missing, (f"README.md quotes {missing}, which no table of docs/performance.md "
                         "holds: quote the page's current figures")


def test_readme_links_and_pictures_are_in_the_repository():
    targets = re.findall(r"\]\(([^)#]+)\)", README.read_text())
    assert targets
    missing = [target for target in targets
               if "://" not in target and not (README.parent / target).exists()]
    assert not missing


def test_citation_and_changelog_name_the_package_version():
    root = DOCS.parent
    version = re.search(r'^version = "([^"]+)"', (root / "pyproject.toml").read_text(), re.M)[1]
    citation = (root / "CITATION.cff").read_text()
    assert re.search(rf"^version: {re.escape(version)}$", citation, re.M), (
        f"CITATION.cff does not give the package's version {version}")
    releases = re.findall(r"^## (\S+)", (root / "CHANGES.md").read_text(), re.M)
    assert releases[0] == "Unreleased"
    assert version in releases, f"CHANGES.md has no section for the package's version {version}"
