"""The installed layout: the module finds its companion library through its run-path.

Local time comes from the C library alone, so no time-zone library travels with it.
"""

import os
import re
import subprocess
import sys

import _vexo

LIBS = os.path.join(sys.prefix, "lib", "vexo.libs")


def test_module_carries_exactly_the_companion_run_path():
    dynamic = subprocess.run(
        ["readelf", "-d", _vexo.__file__], capture_output=True, text=True, check=True
    ).stdout
    assert re.findall(r"\((?:RPATH|RUNPATH)\).*\[(.*)\]", dynamic) == ["$ORIGIN/../../vexo.libs"]
    needed = re.findall(r"\(NEEDED\).*\[(.*)\]", dynamic)
    assert "libspa.so" in needed
    assert not any("date" in n for n in needed), needed


def test_companion_is_loaded_from_vexo_libs():
    probe = (
        "import _vexo\ncalculator = _vexo.SPACalculator()\nprint(open('/proc/self/maps').read())\n"
    )
    maps = subprocess.run(
        [sys.executable, "-c", probe], capture_output=True, text=True, check=True
    ).stdout
    # By the file's own name: the checkout's path may itself hold "libspa".
    paths = {
        path
        for path in (line.split()[-1] for line in maps.splitlines() if line.strip())
        if os.path.basename(path).startswith(("libspa", "libdate-tz"))
    }
    assert paths == {os.path.join(LIBS, "libspa.so")}
