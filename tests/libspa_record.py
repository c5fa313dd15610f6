"""libspa's spa_calculate over its 488-byte record, reached with ctypes.

The library is loaded from where the installed package puts it, or from
VEXO_SPA_LIBRARY.
"""

import ctypes
import importlib.util
import os
from pathlib import Path

import numpy as np
import pytest

SPA_ZA, SPA_ZA_INC, SPA_ZA_RTS, SPA_ALL = 0, 1, 2, 3
NO_RISE_SET = -99999.0

_INTERMEDIATES = (
    "jd jc jde jce jme l b r theta beta x0 x1 x2 x3 x4 del_psi del_epsilon epsilon0 epsilon"
    " del_tau lamda nu0 nu alpha delta h xi del_alpha delta_prime alpha_prime h_prime e0 del_e e"
    " eot srha ssha sta zenith azimuth_astro azimuth incidence suntransit sunrise sunset"
).split()
INT_INPUTS = ("year", "month", "day", "hour", "minute")


class SpaData(ctypes.Structure):
    """The 488-byte spa_data record of spa.h."""

    _fields_ = (
        [(name, ctypes.c_int) for name in INT_INPUTS]
        + [
            (name, ctypes.c_double)
            for name in (
                "second delta_ut1 delta_t timezone longitude latitude elevation pressure"
                " temperature slope azm_rotation atmos_refract"
            ).split()
        ]
        + [("function", ctypes.c_int)]
        + [(name, ctypes.c_double) for name in _INTERMEDIATES]
    )


def library_path():
    configured = os.environ.get("VEXO_SPA_LIBRARY")
    if configured:
        return Path(configured)
    spec = importlib.util.find_spec("vexo")
    if spec is None:
        pytest.skip("vexo is not installed and VEXO_SPA_LIBRARY is not set")
    # The wheel's vexo.libs folder, beside the vexo package.
    return Path(spec.origin).parents[1] / "vexo.libs" / "libvexo_spa.so"


def load():
    path = library_path()
    # An installed package without its library is a broken install: fail.
    assert path.exists(), f"libvexo_spa.so not found at {path}"
    lib = ctypes.CDLL(str(path))
    lib.spa_calculate.argtypes = [ctypes.POINTER(SpaData)]
    lib.spa_calculate.restype = ctypes.c_int
    return lib


def calculate_each(lib, inputs, outputs):
    """spa_calculate over columns of inputs (scalars are shared by all rows).

    Every call must succeed. Returns the named outputs as arrays, one row per
    record.
    """
    count = max(np.size(value) for value in inputs.values())
    columns = {name: np.broadcast_to(value, count) for name, value in inputs.items()}
    results = {name: np.empty(count) for name in outputs}
    for i in range(count):
        record = SpaData()
        for name, column in columns.items():
            value = column[i].item()
            setattr(record, name, int(value) if name in INT_INPUTS + ("function",) else value)
        code = lib.spa_calculate(ctypes.byref(record))
        assert code == 0, f"spa_calculate returned {code} for row {i}: " + ", ".join(
            f"{name}={column[i]}" for name, column in columns.items()
        )
        for name in outputs:
            results[name][i] = getattr(record, name)
    return results
