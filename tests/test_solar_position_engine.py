"""vexo._engine, the binding under vexo.solar_position: refusing any buffer that does
not match the counts it hands to the C interface. Where it is installed and how it
finds libspa: test_install.py."""

import numpy as np
import pytest

from vexo import _engine

COUNT = 4
ANGLES = ("apparent_zenith", "zenith", "apparent_elevation", "elevation", "azimuth")


def outputs(**named):
    """The changes of arguments() for an out of the angles and these arrays."""
    return dict(out={**{name: np.full(COUNT, -1.0) for name in ANGLES}, **named})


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
        solar_constant=1361.0,
        out={name: np.full(COUNT, -1.0) for name in (*ANGLES, "equation_of_time")},
        threads=1,
    )
    values.update(changes)
    return values


@pytest.mark.parametrize("latitude", [np.full(COUNT, 40.0), np.array(40.0)], ids=["each", "0-d"])
def test_fills_out_and_shares_one_value_among_all_positions(latitude):
    call = arguments()
    assert _engine.solar_position(**call) == (0, 0)
    each = arguments(latitude=latitude)
    assert _engine.solar_position(**each) == (0, 0)
    for name, values in call["out"].items():
        assert np.array_equal(values, each["out"][name]), name
    assert np.all(call["out"]["apparent_zenith"] > 0)


def test_fills_only_the_outputs_named():
    distance = np.full(COUNT, -1.0)
    assert _engine.solar_position(**arguments(out={"earth_sun_distance": distance})) == (0, 0)
    assert np.all((0.98 < distance) & (distance < 0.99))
    assert _engine.solar_position(**arguments(out={})) == (0, 0)


@pytest.mark.parametrize(
    "changes, error, message",
    [
        (dict(latitude=np.zeros(COUNT - 1)), ValueError, "latitude must hold 1 or 4 values, not 3"),
        (dict(delta_t=np.zeros(0)), ValueError, "delta_t must hold 1 or 4 values, not 0"),
        (dict(longitude=np.zeros((2, 2))), ValueError, "longitude must be one-dimensional"),
        (dict(time=np.zeros((2, 2), dtype=np.int64)), ValueError, "time must be one-dimensional"),
        (outputs(zenith=np.zeros(COUNT + 1)), ValueError, r"out\[zenith\] must be one-dim"),
        (outputs(zenith=np.zeros((1, COUNT))), ValueError, "hold 4 values"),
        (outputs(zenith=np.zeros(2 * COUNT)[::2]), ValueError, "contiguous float64 array"),
        (outputs(zenith=np.zeros(COUNT, dtype=np.float32)), ValueError, "contiguous float64"),
        (outputs(zenith=[0.0] * COUNT), ValueError, "contiguous float64 array"),
        (outputs(aoi=np.zeros(COUNT)), ValueError, "unknown output: aoi"),
        (outputs(incidence=np.zeros(COUNT)), ValueError, "needs slope and azm_rotation"),
        (
            dict(slope=np.zeros(1), **outputs(incidence=np.zeros(COUNT))),
            ValueError,
            "needs slope and azm_rotation",
        ),
        (dict(ticks_per_second=60), ValueError, "ticks per second must be 1, 1000"),
        (dict(threads=-1), ValueError, "threads 0 or more"),
        (
            dict(solar_constant=0.0, **outputs(dni_extra=np.zeros(COUNT))),
            ValueError,
            "solar constant above 0 and at most 1.7e308",
        ),
        (
            dict(solar_constant=float("nan"), **outputs(ghi_extra=np.zeros(COUNT))),
            ValueError,
            "solar constant above 0 and at most 1.7e308",
        ),
        # Beyond it dni_extra overflows at perihelion.
        (
            dict(solar_constant=1.75e308, **outputs(dni_extra=np.zeros(COUNT))),
            ValueError,
            "solar constant above 0 and at most 1.7e308",
        ),
    ],
)
def test_mismatched_buffers_are_refused_before_any_write(changes, error, message):
    call = arguments(**changes)
    before = {name: np.array(values, copy=True) for name, values in call["out"].items()}
    with pytest.raises(error, match=message):
        _engine.solar_position(**call)
    for name, values in call["out"].items():
        assert np.array_equal(values, before[name]), name


def test_read_only_out_is_refused():
    out = np.zeros(COUNT)
    out.flags.writeable = False
    with pytest.raises(ValueError, match=r"out\[zenith\] must be writeable"):
        _engine.solar_position(**arguments(out={"zenith": out}))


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
