"""The Earth rotation defaults as the batch engine evaluates them, inside its threads:
the same seconds as vexo.delta_t and vexo.delta_ut1, and the same positions as when
those values are passed in."""

import ctypes

import libspa_record
import numpy as np
import pytest

import vexo
from vexo import earth_rotation

_DOUBLES = ctypes.POINTER(ctypes.c_double)


class EarthRotationModel(ctypes.Structure):
    """spa_earth_rotation of spa_batch.h."""

    _fields_ = [
        ("first_day", ctypes.c_int64),
        ("days", ctypes.c_size_t),
        ("delta_t_intercept", _DOUBLES),
        ("delta_t_slope", _DOUBLES),
        ("ut1_utc_intercept", _DOUBLES),
        ("ut1_utc_slope", _DOUBLES),
        ("branches", ctypes.c_size_t),
        ("terms", ctypes.c_size_t),
        ("branch_bound", _DOUBLES),
        ("branch_origin", _DOUBLES),
        ("branch_scale", _DOUBLES),
        ("branch_coefficients", _DOUBLES),
        ("lead_in_days", ctypes.c_double),
        ("lead_in_shift", ctypes.c_double),
        ("lead_out_days", ctypes.c_double),
    ]


@pytest.fixture(scope="module")
def engine_values():
    """The engine's delta_t and delta_ut1 of datetime64 instants, through its C function."""
    lib = libspa_record.load()
    lib.spa_earth_rotation_values.restype = ctypes.c_int
    packed = earth_rotation.engine_model()
    first_day, days, branches, terms, lead_in, shift, lead_out = packed[:7]
    days, branches, terms = int(days), int(branches), int(terms)
    sizes = [days] * 4 + [branches - 1, branches, branches, terms * branches]
    columns, at = [], 7
    for size in sizes:
        columns.append(np.ascontiguousarray(packed[at : at + size]))
        at += size
    assert at == packed.size
    model = EarthRotationModel(
        int(first_day),
        days,
        *(c.ctypes.data_as(_DOUBLES) for c in columns[:4]),
        branches,
        terms,
        *(c.ctypes.data_as(_DOUBLES) for c in columns[4:]),
        lead_in,
        shift,
        lead_out,
    )

    def values(time):
        unit = np.datetime_data(time.dtype)[0]
        ticks = np.ascontiguousarray(time.view(np.int64))
        delta_t, delta_ut1 = np.empty(ticks.size), np.empty(ticks.size)
        code = lib.spa_earth_rotation_values(
            ctypes.byref(model),
            ticks.ctypes.data_as(ctypes.POINTER(ctypes.c_int64)),
            ctypes.c_size_t(ticks.size),
            ctypes.c_int64({"s": 1, "ms": 10**3, "us": 10**6, "ns": 10**9}[unit]),
            delta_t.ctypes.data_as(_DOUBLES),
            delta_ut1.ctypes.data_as(_DOUBLES),
        )
        assert code == 0
        return delta_t, delta_ut1

    values.columns = columns  # kept alive with the model
    return values


def _instants():
    rng = np.random.default_rng(2024)
    table_first = np.datetime64("1962-01-01", "ns")
    return {
        # The whole year range of the record, in seconds.
        "years -2000 to 6000": np.datetime64("-2000-01-01", "s")
        + rng.integers(0, 8000 * 365 * 86400, 20_000).astype("timedelta64[s]"),
        # The table's days and the joins at either end of it, in nanoseconds.
        "table and its ends": table_first
        + rng.integers(-6 * 365 * 86400, 130 * 365 * 86400, 20_000).astype("timedelta64[s]")
        + rng.integers(0, 10**9, 20_000).astype("timedelta64[ns]"),
        # Around a leap second, where UT1 - UTC steps.
        "leap second 2016-12-31": np.datetime64("2016-12-31T23:59:59", "ns")
        + np.arange(-2000, 2000).astype("timedelta64[ms]"),
        "NaT": np.array(["NaT", "2024-01-01", "NaT"], dtype="datetime64[us]"),
    }


@pytest.mark.parametrize("name", list(_instants()))
def test_engine_model_gives_the_seconds_of_delta_t_and_delta_ut1(engine_values, name):
    time = _instants()[name]
    delta_t, delta_ut1 = engine_values(time)
    np.testing.assert_allclose(delta_t, vexo.delta_t(time), rtol=0, atol=1e-9)
    np.testing.assert_allclose(delta_ut1, vexo.delta_ut1(time), rtol=0, atol=1e-9)


@pytest.mark.parametrize(
    "time",
    [
        np.datetime64("2024-01-01", "m") + np.arange(200_000),
        np.datetime64("1700-01-01", "s")
        + np.random.default_rng(3).integers(0, 550 * 365 * 86400, 50_000).astype("m8[s]"),
        # Series before and after the table, across New Year.
        np.datetime64("1950-11-01", "m") + np.arange(100_000),
        np.datetime64("2060-11-01", "m") + np.arange(100_000),
    ],
    ids=["minutely 2024", "random 1700-2250", "minutely 1950", "minutely 2060"],
)
@pytest.mark.parametrize("threads", [1, None])
def test_defaults_give_the_positions_of_their_values_passed_in(time, threads):
    time = time.copy()
    time[::997] = np.datetime64("NaT")
    ours = vexo.solar_position(time, 39.74, -105.18, 1830.0, threads=threads)
    given = vexo.solar_position(
        time,
        39.74,
        -105.18,
        1830.0,
        delta_t=np.nan_to_num(vexo.delta_t(time)),
        delta_ut1=np.nan_to_num(vexo.delta_ut1(time)),
        threads=threads,
    )
    for name in ours:
        np.testing.assert_allclose(ours[name], given[name], rtol=0, atol=1e-11, err_msg=name)
        assert np.array_equal(np.isnan(ours[name]), np.isnat(time)), name


def test_a_default_out_of_range_is_refused_with_its_value():
    time = np.array(["2024-06-01", "0100-01-01"], dtype="datetime64[s]")
    expected = float(vexo.delta_t(time[1:])[0])
    with pytest.raises(ValueError, match=rf"delta_t out of range.*got {expected!r} at index 1"):
        vexo.solar_position(time, 10.0, 20.0)
