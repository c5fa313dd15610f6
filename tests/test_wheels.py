"""The wheels of scripts/wheels as users get them: each installed with
pip install --only-binary=:all: into a fresh environment of its CPython, computing
the published example through the array API and the command, with the record's
module _vexo on CPython 3.10 alone; their manylinux policy; pip install --target.

These run when VEXO_WHEELS names the folder the wheels were written to, as
scripts/test does after scripts/wheels; otherwise they are skipped.
"""

import json
import os
import re
import subprocess
import sys
import zipfile
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
WHEELS = os.environ.get("VEXO_WHEELS")
pytestmark = pytest.mark.skipif(not WHEELS, reason="VEXO_WHEELS names no folder of wheels")

# The published example (Reda and Andreas, table A5.1): 2003-10-17 12:30:30 at UTC-7.
EXAMPLE = """
import json, numpy, vexo
position = vexo.solar_position(
    numpy.datetime64("2003-10-17T19:30:30"), 39.742476, -105.1786, 1830.14,
    pressure=820, temperature=11, delta_t=67, delta_ut1=0,
)
print(json.dumps({name: float(value) for name, value in position.items()}))
"""
RECORD = """
try:
    import _vexo
except ImportError as refused:
    print(type(refused).__name__, refused)
else:
    calculator = _vexo.SPACalculator()
    calculator.set_observatory(longitude=-105.1786, latitude=39.742476, elevation=1830.14,
        timezone=-7, delta_ut1=0, delta_t=67, pressure=820, temperature=11, atmos_refract=0.5667)
    calculator.set_local_datetime("2003-10-17 12:30:30")
    print(calculator.calc_sun_position()[0])
"""


def pythons():
    """The supported CPython versions on this machine: (minor, interpreter)."""
    lines = subprocess.run(
        [ROOT / "scripts" / "pythons"], capture_output=True, text=True, check=True
    ).stdout.splitlines()
    return [tuple(line.split(" ", 1)) for line in lines]


def wheel_for(minor):
    tag = "cp" + minor.replace(".", "")
    found = sorted(Path(WHEELS).glob(f"vexo_solar-*-{tag}-{tag}-*.whl"))
    assert len(found) == 1, f"one wheel for CPython {minor} in {WHEELS}, found {found}"
    return found[0]


def pip_install(python, *arguments):
    subprocess.run(
        [python, "-m", "pip", "install", "-q", "--only-binary=:all:", *arguments],
        check=True,
        capture_output=True,
        text=True,
    )


def run(python, code, **options):
    done = subprocess.run(
        [python, "-c", code], capture_output=True, text=True, cwd=options.pop("cwd", "/"), **options
    )
    assert done.returncode == 0, done.stderr
    return done.stdout.strip()


@pytest.fixture(scope="module", params=pythons() if WHEELS else [], ids=lambda found: found[0])
def installed(request, tmp_path_factory):
    """(minor, the python of a fresh environment with that version's wheel)."""
    minor, interpreter = request.param
    venv = tmp_path_factory.mktemp(f"venv-{minor}")
    subprocess.run([interpreter, "-m", "venv", venv], check=True)
    python = str(venv / "bin" / "python")
    pip_install(python, str(wheel_for(minor)))
    return minor, python


def test_published_example(installed):
    _, python = installed
    position = json.loads(run(python, EXAMPLE))
    assert round(position["apparent_zenith"], 5) == 50.11162
    assert round(position["azimuth"], 5) == 194.34024


def test_command_prints_the_reference_observation(installed):
    _, python = installed
    done = subprocess.run(
        [str(Path(python).parent / "vexo"), "--json"], capture_output=True, text=True, cwd="/"
    )
    assert done.returncode == 0, done.stderr
    result = json.loads(done.stdout)
    assert round(result["zenith"], 6) == 50.111622
    assert round(result["azimuth"], 6) == 194.340241
    assert round(result["julian_day"], 6) == 2452930.312847


def test_record_module_on_cpython_3_10_alone(installed):
    minor, python = installed
    shown = run(python, RECORD)
    if minor == "3.10":
        assert round(float(shown), 5) == 50.11162
    else:
        assert shown.startswith(
            "ModuleNotFoundError Python version mismatch: module was compiled for Python 3.10, "
            f"but the interpreter version is incompatible: {minor}."
        ), shown
        assert f"built for CPython 3.10 alone, and this is CPython {minor}: use the package vexo" in shown


def test_version_is_the_distributions(installed):
    _, python = installed
    assert run(python, "import vexo; print(vexo.__version__)") == run(
        python, "import importlib.metadata as m; print(m.version('vexo-solar'))"
    )


def test_sdist_and_one_wheel_for_each_version():
    assert len(list(Path(WHEELS).glob("vexo_solar-*.tar.gz"))) == 1
    for minor, _ in pythons():
        wheel = wheel_for(minor)
        with zipfile.ZipFile(wheel) as archive:
            names = set(archive.namelist())
        assert "vexo.libs/libvexo_spa.so" in names
        # The extension on 3.10; elsewhere the module that says it is built for 3.10.
        extension = {name for name in names if re.fullmatch(r"_vexo\..*\.so", name)}
        assert bool(extension) == (minor == "3.10"), wheel
        assert ("_vexo.py" in names) == (minor != "3.10"), wheel


def test_each_wheel_meets_manylinux_2_28():
    auditwheel = ROOT / "build" / "wheel-tools" / "bin" / "auditwheel"
    wheels = sorted(Path(WHEELS).glob("*.whl"))
    assert wheels
    for wheel in wheels:
        shown = subprocess.run(
            [auditwheel, "show", wheel], capture_output=True, text=True, check=True
        ).stdout
        policy = re.search(r'consistent with\s+the\s+following\s+platform\s+tag:\s+"(\S+)"', shown)
        assert policy, shown
        glibc = re.fullmatch(r"manylinux_2_(\d+)_x86_64", policy.group(1))
        assert glibc and int(glibc.group(1)) <= 28, f"{wheel.name}: {policy.group(1)}"


def test_pip_install_target(tmp_path):
    minor = "{}.{}".format(*sys.version_info[:2])
    target = tmp_path / "target"
    pip_install(sys.executable, "--target", str(target), str(wheel_for(minor)))
    # Only what the target holds, and NumPy: not this environment's vexo.
    numpy_dir = Path(
        run(sys.executable, "import numpy, os; print(os.path.dirname(numpy.__file__))")
    )
    env = {**os.environ, "PYTHONPATH": f"{target}:{numpy_dir.parent}", "PYTHONNOUSERSITE": "1"}
    code = "import vexo, os; print(os.path.dirname(vexo.__file__))\n" + EXAMPLE
    where, shown = run(sys.executable, code, env=env).splitlines()
    assert Path(where) == target / "vexo"
    assert round(json.loads(shown)["apparent_zenith"], 5) == 50.11162
    if minor == "3.10":
        assert round(float(run(sys.executable, RECORD, env=env)), 5) == 50.11162
