"""The command lines of the pages as a user runs them: each ``console`` block that
starts with ``$ vexo`` runs in a shell and must print what the page shows."""

import os
import pathlib
import re
import subprocess
import sys

import pytest

DOCS = pathlib.Path(__file__).resolve().parent
BLOCK = re.compile(r"^```console\n(.*?)^```", re.S | re.M)


def command_blocks():
    for page in sorted(DOCS.glob("*.md")):
        for match in BLOCK.finditer(page.read_text()):
            block = match.group(1)
            if block.startswith("$ vexo"):
                line = page.read_text()[: match.start()].count("\n") + 1
                yield pytest.param(block, id=f"{page.name}:{line}")


@pytest.mark.parametrize("block", list(command_blocks()))
def test_command_prints_what_the_page_shows(block):
    command, _, shown = block.partition("\n")
    environment = dict(os.environ, PATH=f"{pathlib.Path(sys.executable).parent}:{os.environ['PATH']}",
                       COLUMNS="80")
    run = subprocess.run(command.removeprefix("$ "), shell=True, capture_output=True, text=True,
                         env=environment, cwd=DOCS, timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout == shown, f"{command} printed:\n{run.stdout}"
