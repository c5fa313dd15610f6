"""vexo._engine, the binding under vexo.solar_position: installed beside the package
with its run-path to the companion libraries, and refusing any buffer that does not
match the counts it hands to the C interface."""

import os
import re
import subprocess
import sys

import numpy as np
import pytest

from vexo import _engine

LIBS = os.path.join(sys.prefix, "lib", "vexo.libs")
COUNT = 4


def test_engine_lives_in_the_package_and_finds_libspa_in_vexo_libs():
    dynamic = subprocess.run(
        ["readelf", "-d", _engine.__file__], capture_output=True, text=True, check=True
    ).stdout
    assert os.path.dirname(_engine.__file__) == os.path.join(
        sys.prefix, "lib", "python3.10", "site-packages", "vexo"
    )
    assert re.findall(r"\((?:RPATH|RUNPATH)\).*\[(.*)\]", dynamic) == ["$ORIGIN/../../../vexo.libs"]
    probe = "import vexo._engine\nprint(open('/proc/self/maps').read())\n"
    maps = subprocess.run(
        [sys.executable, "-c", probe], capture_output=True, text=True, check=True
    ).stdout
    loaded = {line.split()[-1] for line in maps.splitlines() if line.strip()}
    assert {path for path in loaded if os.path.basename(path).startswith("libspa")} == {
        os.path.join(LIBS, "libspa.so")
    }


def arguments(**changes):
    values = dict(
        time=np.arange(COUNT, dtype=np.int64) * 3600 + 1_700_000_000,
        ticks_per_second=1,
        latitude=np.array([40.0]),
        longitude=np.zeros(COUNT),
        elevation=np.array([0.0]),
        pressure=np.array([1013.25]),
        temperature=np.array([12.0]),
        delta_t=np.array([69.0]),
        delta_ut1=np.array([0.0]),
        atmos_refract=np.array([0.5667]),
        slope=None,
        azm_rotation=None,
        out=np.full((6, COUNT), -1.0),
        threads=1,
    )
    values.update(changes)
    return values


def test_fills_out_and_shares_one_value_among_all_positions():
    call = arguments()
    assert _engine.solar_position(**call) == (0, 0)
    each = arguments(latitude=np.full(COUNT, 40.0))
    _engine.solar_position(**each)
    assert np.array_equal(call["out"], each["out"]) and np.all(call["out"][0] > 0)


@pytest.mark.parametrize(
    "changes, error, message",
    [
        (dict(latitude=np.zeros(COUNT - 1)), ValueError, "latitude must hold 1 or 4 values, not 3"),
        (dict(delta_t=np.zeros(0)), ValueError, "delta_t must hold 1 or 4 values, not 0"),
        (dict(longitude=np.zeros((2, 2))), ValueError, "longitude must be one-dimensional"),
        (dict(time=np.zeros((2, 2), dtype=np.int64)), ValueError, "time must be one-dimensional"),
        (dict(out=np.zeros((6, COUNT + 1))), ValueError, r"out must have the shape \(6, 4\)"),
        (dict(out=np.zeros((7, COUNT))), ValueError, r"out must have the shape \(6, 4\)"),
        (dict(out=np.zeros((COUNT, 6)).T), TypeError, "incompatible function arguments"),
        (dict(out=np.zeros((6, COUNT), dtype=np.float32)), TypeError, "incompatible"),
        (dict(slope=np.zeros(1)), ValueError, "slope and azm_rotation must be given together"),
        (dict(ticks_per_second=60), ValueError, "ticks per second must be 1, 1000"),
        (dict(threads=-1), ValueError, "threads 0 or more"),
    ],
)
def test_mismatched_buffers_are_refused_before_any_write(changes, error, message):
    call = arguments(**changes)
    before = call["out"].copy()
    with pytest.raises(error, match=message):
        _engine.solar_position(**call)
    assert np.array_equal(call["out"], before)


def test_read_only_out_is_refused():
    out = np.zeros((6, COUNT))
    out.flags.writeable = False
    with pytest.raises(ValueError, match="writeable"):
        _engine.solar_position(**arguments(out=out))


def test_rise_set_transit_refuses_dates_of_other_lengths():
    days = np.ones(COUNT, dtype=np.int32)
    call = dict(
        year=np.full(COUNT, 2024, dtype=np.int32),
        month=days,
        day=days[:-1],
        timezone=np.zeros(1),
        latitude=np.zeros(1),
        longitude=np.zeros(1),
        delta_t=np.zeros(1),
        atmos_refract=np.zeros(1),
        out=np.zeros((3, COUNT)),
        threads=1,
    )
    with pytest.raises(ValueError, match="day must hold 4 values"):
        _engine.rise_set_transit(**call)
    call.update(day=days, out=np.zeros((2, COUNT)))
    with pytest.raises(ValueError, match=r"out must have the shape \(3, 4\)"):
        _engine.rise_set_transit(**call)
