"""scripts/earth_rotation_table in the project's environment, whichever Python starts it."""

import os
import pathlib
import shutil
import subprocess

import numpy as np
import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
SCRIPT = ROOT / "scripts" / "earth_rotation_table"


def test_the_table_is_written_when_started_by_a_python_without_the_project(tmp_path):
    # Debian's own interpreter, which has neither NumPy nor astropy-iers-data.
    system_python = shutil.which("python3", path="/usr/bin")
    if system_python is None:
        pytest.skip("no /usr/bin/python3")
    run = subprocess.run(
        [system_python, str(SCRIPT), str(tmp_path)],
        capture_output=True,
        text=True,
        # Without the environment's bin on PATH; HOME and PYENV_ROOT lead setup to CPython.
        env={**os.environ, "PATH": "/usr/bin:/bin", "VIRTUAL_ENV": ""},
        timeout=600,
    )
    assert run.returncode == 0, run.stderr
    with np.load(tmp_path / "earth_rotation.npz") as table:
        assert table["delta_t_us"].size > 20000
    assert "IERS" in (tmp_path / "earth_rotation.md").read_text()
