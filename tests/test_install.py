"""The installed layout: libspa, as libvexo_spa.so, travels in the wheel's vexo.libs folder beside the
modules that load it, and each finds it through its own run-path.

Local time comes from the C library alone, so no time-zone library travels with it.
"""

import os
import re
import shutil
import subprocess
import sys

import pytest

import vexo

SITE = os.path.dirname(os.path.dirname(vexo.__file__))
LIBS = os.path.join(SITE, "vexo.libs")


def dynamic_section(path):
    return subprocess.run(
        ["readelf", "-d", path], capture_output=True, text=True, check=True
    ).stdout


def loaded_libraries(probe):
    """The companion libraries mapped by a fresh interpreter that ran probe."""
    probe += "\nprint(open('/proc/self/maps').read())\n"
    maps = subprocess.run(
        [sys.executable, "-c", probe], capture_output=True, text=True, check=True
    ).stdout
    # By the file's own name: the checkout's path may itself hold "libspa".
    return {
        path
        for path in (line.split()[-1] for line in maps.splitlines() if line.strip())
        if os.path.basename(path).startswith(("libvexo_spa", "libspa", "libdate-tz"))
    }


def test_engine_finds_libspa_beside_the_package():
    from vexo import _engine

    dynamic = dynamic_section(_engine.__file__)
    assert os.path.dirname(_engine.__file__) == os.path.join(SITE, "vexo")
    assert re.findall(r"\((?:RPATH|RUNPATH)\).*\[(.*)\]", dynamic) == ["$ORIGIN/../vexo.libs"]
    assert "libvexo_spa.so" in re.findall(r"\(NEEDED\).*\[(.*)\]", dynamic)
    assert loaded_libraries("import vexo._engine") == {os.path.join(LIBS, "libvexo_spa.so")}


def test_module_keeps_its_run_path_and_adds_the_wheel_folder():
    _vexo = pytest.importorskip("_vexo", reason="only the CPython 3.10 build carries _vexo")
    dynamic = dynamic_section(_vexo.__file__)
    assert re.findall(r"\((?:RPATH|RUNPATH)\).*\[(.*)\]", dynamic) == [
        "$ORIGIN/../../vexo.libs:$ORIGIN/vexo.libs"
    ]
    needed = re.findall(r"\(NEEDED\).*\[(.*)\]", dynamic)
    assert "libvexo_spa.so" in needed
    assert not any("date" in n for n in needed), needed


def test_module_and_engine_share_one_companion():
    pytest.importorskip("_vexo", reason="only the CPython 3.10 build carries _vexo")
    probe = (
        "import _vexo, numpy, vexo\n"
        "_vexo.SPACalculator()\n"
        "vexo.solar_position(numpy.datetime64('2024-01-01'), 0, 0)"
    )
    assert loaded_libraries(probe) == {os.path.join(LIBS, "libvexo_spa.so")}


@pytest.mark.parametrize("first", ["vexo", "_vexo"])
def test_module_errors_whichever_module_is_imported_first(first):
    # The wheels carry a C++ runtime in each module: the engine must not take
    # over the translation of _vexo's exceptions.
    pytest.importorskip("_vexo", reason="only the CPython 3.10 build carries _vexo")
    probe = (
        f"import {first}, vexo, numpy, _vexo\n"
        "bad = _vexo.SPACalculator()\n"
        "bad.set_observatory({'longitude': 200.0})\n"
        "bad.set_local_datetime([2003, 10, 17, 12, 30, 30])\n"
        "try:\n"
        "    bad.calc_sun_position()\n"
        "except ValueError as error:\n"
        "    print(error)\n"
        "vexo.solar_position(numpy.datetime64('2024-01-01'), 0, 0, delta_t=1e9)\n"
    )
    completed = subprocess.run([sys.executable, "-c", probe], capture_output=True, text=True)
    assert completed.stdout == "Longitude Not in valid range: -180 to 180 degrees, 200.000000\n"
    assert "ValueError" in completed.stderr and "unknown exception" not in completed.stderr


@pytest.mark.skipif(sys.version_info[:2] == (3, 10), reason="the CPython 3.10 build carries _vexo")
def test_no_module_on_other_versions():
    # A ModuleNotFoundError, as where no module of the name exists, that says why and
    # what to use.
    minor = "{}.{}".format(*sys.version_info[:2])
    expected = f"built for CPython 3.10 alone, and this is CPython {minor}: use the package vexo"
    with pytest.raises(ModuleNotFoundError, match=expected) as refused:
        import _vexo  # noqa: F401
    # The words of the extension's own refusal of another interpreter come first.
    assert str(refused.value).startswith(
        "Python version mismatch: module was compiled for Python 3.10, but the interpreter "
        f"version is incompatible: {sys.version}. "
    )
    assert refused.value.name == "_vexo"
    assert "_vexo" not in sys.modules
    # Beside the package, where the 3.10 build puts the extension.
    assert os.path.isfile(os.path.join(SITE, "_vexo.py"))


def test_another_libspa_loaded_first_does_not_stand_in_for_ours(tmp_path):
    # The loader takes an already loaded library of a needed soname for that name:
    # a libspa.so of someone else's, loaded with RTLD_GLOBAL before vexo, took our
    # modules' place for its name when ours was called so too.
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        pytest.skip("no C compiler to build another libspa.so")
    source = tmp_path / "other.c"
    source.write_text("int spa_calculate(void *record) { (void)record; return 42; }\n")
    other = tmp_path / "libspa.so"
    subprocess.run(
        [compiler, "-shared", "-fPIC", "-Wl,-soname,libspa.so", "-o", other, source], check=True
    )
    probe = (
        "import ctypes, numpy\n"
        f"ctypes.CDLL({str(other)!r}, mode=ctypes.RTLD_GLOBAL)\n"
        "import vexo\n"
        "t = numpy.datetime64('2024-06-21T12:00')\n"
        "print(round(float(vexo.solar_position(t, 45.0, 10.0)['zenith']), 3))\n"
        "print(vexo.sun_events(numpy.array(['2024-06-21'], 'M8[D]'), 45.0, 10.0)['sunrise'][0])\n"
    )
    done = subprocess.run([sys.executable, "-c", probe], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    zenith, sunrise = done.stdout.split("\n")[:2]
    assert zenith == "22.917" and sunrise.startswith("2024-06-21T03:"), done.stdout
