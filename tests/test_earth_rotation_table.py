"""scripts/earth_rotation_table in the project's environment, whichever Python starts it."""

import os
import pathlib
import shutil
import subprocess
import sys

import numpy as np
import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
SCRIPTS = ROOT / "scripts"

# Stands in for scripts/setup: it finds the CPython that setup would, as setup does,
# and installs nothing. The real one would reinstall the project into the
# environment that the other tests run from, while they run, whenever the tree
# changed since its last install: their console script and modules then vanish
# under them for the minute it takes.
SETUP = """#!/usr/bin/env bash
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
echo "${VEXO_PYTHON:-}" >"$here/../setup-asked"
"$here/pythons" "$VEXO_PYTHON" >>"$here/../setup-asked"
"""


def test_the_table_is_written_when_started_by_a_python_without_the_project(tmp_path):
    # Debian's own interpreter, which has neither NumPy nor astropy-iers-data.
    system_python = shutil.which("python3", path="/usr/bin")
    if system_python is None:
        pytest.skip("no /usr/bin/python3")
    # A copy of the project's scripts whose environment is this one.
    root = tmp_path / "project"
    (root / "scripts").mkdir(parents=True)
    for name in ("earth_rotation_table", "pythons"):
        shutil.copy2(SCRIPTS / name, root / "scripts" / name)
    (root / "scripts" / "setup").write_text(SETUP)
    (root / "scripts" / "setup").chmod(0o755)
    (root / ".venv").symlink_to(sys.prefix, target_is_directory=True)
    out = tmp_path / "out"
    out.mkdir()
    run = subprocess.run(
        [system_python, str(root / "scripts" / "earth_rotation_table"), str(out)],
        capture_output=True,
        text=True,
        # Without the environment's bin on PATH; HOME and PYENV_ROOT lead setup to CPython.
        env={**os.environ, "PATH": "/usr/bin:/bin", "VIRTUAL_ENV": ""},
        timeout=600,
    )
    assert run.returncode == 0, run.stderr
    # Setup was asked to keep the environment's CPython, and found it.
    minor, interpreter = (root / "setup-asked").read_text().splitlines()
    assert minor == os.environ.get("VEXO_PYTHON", "{}.{}".format(*sys.version_info[:2]))
    asked = subprocess.run(
        [interpreter, "-c", "import sys; print('%d.%d' % sys.version_info[:2])"],
        capture_output=True, text=True, check=True,
    )  # fmt: skip
    assert asked.stdout.strip() == minor
    with np.load(out / "earth_rotation.npz") as table:
        assert table["delta_t_us"].size > 20000
    assert "IERS" in (out / "earth_rotation.md").read_text()
