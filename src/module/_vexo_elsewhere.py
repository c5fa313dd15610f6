"""_vexo where it is not built: installed as _vexo by the wheels and builds of
every CPython but 3.10, so that an import of it says why it fails and what to use.

The record's calculator is a CPython 3.10 extension alone. Its refusal begins with
the words the extension itself gives an interpreter of another version, then says
what to use here. The error is a ModuleNotFoundError, as when no module of that
name exists at all: code that imports _vexo where it may be missing catches that
(or ImportError) already.
"""

import sys

raise ModuleNotFoundError(
    "Python version mismatch: module was compiled for Python 3.10, but the interpreter "
    f"version is incompatible: {sys.version}. _vexo, the record's calculator of one "
    "observation a call, is built for CPython 3.10 "
    f"alone, and this is CPython {sys.version_info[0]}.{sys.version_info[1]}: use the "
    "package vexo instead (vexo.solar_position for positions, vexo.sun_events for the "
    "events of each day), or install vexo-solar on CPython 3.10 for _vexo",
    name="_vexo",
)
