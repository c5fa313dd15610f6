"""The command's single observation, computed by the engine on every Python version,
against the record's calculator _vexo where it exists (CPython 3.10): the same
position, the same Julian day and the same words for a value out of range."""

import json

import pytest

from vexo.cli import main
from vexo.cli.site import OBSERVATORY_OPTIONS

_vexo = pytest.importorskip("_vexo", reason="only the CPython 3.10 build carries _vexo")

SITE = {"longitude": -105.1786, "latitude": 39.742476, "elevation": 1830.14}
SITE |= {"timezone": -7.0, "delta_ut1": 0.0, "delta_t": 67.0, "pressure": 820.0}
SITE |= {"temperature": 11.0, "atmos_refract": 0.5667}


def command(capsys, fields, observatory):
    year, month, day, hour, minute, second = fields
    argv = [
        "--json",
        "--datetime",
        f"{year:04d}-{month:02d}-{day:02d} {hour:02d}:{minute:02d}:{second:02d}",
    ]
    for name, value in observatory.items():
        argv += [f"--{name.replace('_', '-')}", repr(value)]
    status = main(argv)
    out, err = capsys.readouterr()
    return status, out, err


def calculator(fields, observatory):
    calc = _vexo.SPACalculator()
    calc.set_observatory(observatory)
    calc.set_local_datetime([fields[0] % 2**32, *fields[1:]])
    return calc.calc_sun_position()


def test_the_options_are_the_calculators_fields():
    assert list(OBSERVATORY_OPTIONS) == _vexo.Algorithm.OBS_FIELDS


@pytest.mark.parametrize(
    "fields, changes",
    [
        ((2003, 10, 17, 12, 30, 30), {}),
        ((2024, 6, 21, 0, 0, 0), {"timezone": 5.75, "delta_ut1": -0.4}),
        ((2024, 12, 31, 23, 59, 59), {"timezone": -11.5, "latitude": -89.5}),
        # Either side of the calendar change, which the algorithm's dates cross.
        ((1582, 10, 4, 23, 0, 0), {"timezone": 0.0}),
        ((1582, 10, 15, 1, 0, 0), {"timezone": 0.0}),
        ((1582, 10, 15, 13, 0, 0), {"timezone": 3.0}),
        ((1000, 3, 1, 6, 0, 0), {"delta_t": 1574.0}),
        ((-1000, 1, 1, 0, 0, 0), {"timezone": 0.0, "delta_t": 0.0}),
        ((-2000, 2, 29, 12, 0, 0), {"delta_t": 7999.0, "timezone": 18.0}),
        ((6000, 12, 31, 12, 0, 0), {"delta_t": 0.0, "longitude": 180.0}),
    ],
)
def test_same_observation_as_the_calculator(capsys, fields, changes):
    observatory = {**SITE, **changes}
    status, out, err = command(capsys, fields, observatory)
    assert (status, err) == (0, "")
    result = json.loads(out)
    zenith, azimuth, julian_day = calculator(fields, observatory)
    assert result["julian_day"] == julian_day
    assert result["zenith"] == pytest.approx(zenith, abs=1e-8)
    assert result["azimuth"] == pytest.approx(azimuth, abs=1e-8)
    calc = _vexo.SPACalculator()
    calc.set_observatory(observatory)
    assert list(result["observatory"].items()) == list(calc.get_observatory().items())


@pytest.mark.parametrize(
    "fields, changes",
    [
        ((2003, 10, 17, 12, 30, 30), {"delta_t": 8000.5, "timezone": 19.0}),
        ((2003, 10, 17, 12, 30, 30), {"timezone": -18.25, "longitude": 200.0}),
        ((2003, 10, 17, 12, 30, 30), {"latitude": 90.5}),
        ((2003, 10, 17, 12, 30, 30), {"elevation": -6500001.0}),
        ((2003, 10, 17, 12, 30, 30), {"pressure": 5000.5}),
        ((2003, 10, 17, 12, 30, 30), {"temperature": -273.0}),
        ((2003, 10, 17, 12, 30, 30), {"atmos_refract": -5.5}),
        ((2003, 10, 17, 12, 30, 30), {"delta_ut1": 1.0}),
        ((2003, 10, 17, 12, 30, 30), {"latitude": float("nan")}),
        ((6001, 1, 1, 0, 0, 0), {"delta_t": 0.0}),
    ],
)
def test_same_refusal_as_the_calculator(capsys, fields, changes):
    observatory = {**SITE, **changes}
    with pytest.raises(ValueError) as refused:
        calculator(fields, observatory)
    status, out, err = command(capsys, fields, observatory)
    assert (status, out, err) == (2, "", f"vexo: {refused.value}\n")
