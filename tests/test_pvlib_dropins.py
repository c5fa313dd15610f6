"""vexo.pvlib against pvlib itself: the same arguments give the same frame, columns,
index and dtypes, and numbers equal to 1e-6 degrees (1e-7 au)."""

import datetime
import subprocess
import sys

import numpy as np
import pandas as pd
import pvlib.solarposition
import pytest

from vexo import pvlib as dropin

ANGLE_TOLERANCE = 1e-6  # degrees
EQUATION_OF_TIME_TOLERANCE = 1e-6  # minutes
DISTANCE_TOLERANCE = 1e-7  # au
HOURS = 3000


def random_hours(rng, zone):
    """HOURS hourly instants from a random hour of 1900 to 2100, in a zone or naive."""
    start = np.datetime64("1900-01-01T00", "h") + rng.integers(0, 200 * 8766 - HOURS)
    times = pd.date_range(pd.Timestamp(start), periods=HOURS, freq="h")
    return times if zone is None else times.tz_localize("UTC").tz_convert(zone)


def assert_same_frame(ours, theirs):
    assert isinstance(ours, pd.DataFrame)
    assert list(ours.columns) == list(theirs.columns)
    assert ours.index.equals(theirs.index) and ours.index.tz == theirs.index.tz
    assert (ours.dtypes == theirs.dtypes).all()
    report = {}
    for column in ours.columns:
        difference = (ours[column] - theirs[column]).to_numpy()
        if column == "azimuth":
            difference = (difference + 180.0) % 360.0 - 180.0
            # The azimuth turns by 1/sin(zenith) times any difference in the hour
            # angle; the arc it spans on the sky does not.
            difference = difference * np.sin(np.radians(theirs["zenith"].to_numpy()))
        report[column] = np.abs(difference).max()
    print({column: f"{value:.2e}" for column, value in report.items()})
    for column, largest in report.items():
        tolerance = EQUATION_OF_TIME_TOLERANCE if column == "equation_of_time" else ANGLE_TOLERANCE
        assert largest <= tolerance, f"{column} differs from pvlib by {largest:.3g}"


@pytest.mark.parametrize("zone", [None, "America/Denver", "Asia/Kolkata"], ids=str)
@pytest.mark.parametrize(
    "atmosphere",
    [
        {},
        {"altitude": 1830.14},
        {"pressure": 82000.0, "temperature": 11.0},
        {"altitude": 4200.0, "pressure": 61000.0, "temperature": -5.0},
    ],
    ids=["defaults", "altitude", "pressure", "all"],
)
def test_get_solarposition_equals_pvlibs(zone, atmosphere):
    rng = np.random.default_rng([len(str(zone)), len(atmosphere)])
    times = random_hours(rng, zone)
    site = (rng.uniform(-90, 90), rng.uniform(-180, 180))
    ours = dropin.get_solarposition(times, *site, **atmosphere)
    theirs = pvlib.solarposition.get_solarposition(times, *site, **atmosphere)
    assert_same_frame(ours, theirs)


def test_get_solarposition_takes_pvlibs_positional_arguments_and_weather_series():
    times = pd.date_range("2025-06-01", periods=96, freq="h", tz="Europe/Madrid")
    rng = np.random.default_rng(37)
    weather = pd.DataFrame(
        {"pressure": rng.uniform(99000, 103000, 96), "temp_air": rng.uniform(10, 35, 96)},
        index=times,
    )
    arguments = (times, 37.39, -5.98, 12, weather.pressure, "nrel_numba", weather.temp_air)
    ours = dropin.get_solarposition(*arguments, delta_t=69.0)
    theirs = pvlib.solarposition.get_solarposition(
        times, 37.39, -5.98, 12, weather.pressure, "nrel_numpy", weather.temp_air, delta_t=69.0
    )
    assert ours.index is times
    assert_same_frame(ours, theirs)


@pytest.mark.parametrize(
    "options",
    [
        {"delta_t": None},
        {"delta_t": 120.0, "atmos_refract": 0.3},
        {"atmos_refract": 0.0, "how": "numba", "numthreads": 1},
    ],
    ids=["pvlib_delta_t", "given", "refraction_0_means_default"],
)
def test_spa_python_equals_pvlibs(options):
    times = random_hours(np.random.default_rng(11), "UTC")
    arguments = (times, -33.87, 151.21, 58.0, 100800.0, 22.0)
    theirs = pvlib.solarposition.spa_python(*arguments, **{**options, "how": "numpy"})
    assert_same_frame(dropin.spa_python(*arguments, **options), theirs)


@pytest.mark.parametrize("delta_t", [67.0, None, 0.0])
@pytest.mark.parametrize("zone", [None, "Pacific/Auckland"], ids=str)
def test_nrel_earthsun_distance_equals_pvlibs(delta_t, zone):
    times = pd.date_range("1900-01-01", "2100-01-01", freq="37h", tz=zone)
    ours = dropin.nrel_earthsun_distance(times, delta_t=delta_t)
    theirs = pvlib.solarposition.nrel_earthsun_distance(times, delta_t=delta_t)
    assert isinstance(ours, pd.Series) and ours.dtype == theirs.dtype == np.float64
    assert ours.index.equals(theirs.index) and ours.name == theirs.name
    largest = (ours - theirs).abs().max()
    assert largest <= DISTANCE_TOLERANCE, f"distance differs from pvlib by {largest:.3g} au"


@pytest.mark.parametrize(
    "time",
    [
        datetime.datetime(2024, 6, 21, 12, tzinfo=datetime.timezone.utc),
        datetime.datetime(2024, 6, 21, 12),
    ],
    ids=["aware", "naive"],
)
def test_one_datetime_is_an_index_of_one(time):
    ours = dropin.get_solarposition(time, 52.5, 13.4)
    theirs = pvlib.solarposition.get_solarposition(time, 52.5, 13.4)
    assert_same_frame(ours, theirs)


@pytest.mark.parametrize("method", ["ephemeris", "pyephem", "PyEphem"])
def test_methods_other_than_the_nrel_algorithm_are_refused(method):
    with pytest.raises(ValueError, match="use method='nrel_numpy'"):
        dropin.get_solarposition(pd.DatetimeIndex(["2024-01-01"]), 0.0, 0.0, method=method)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda t: dropin.get_solarposition(t, 0, 0, method="nrel"), "Invalid solar position"),
        (lambda t: dropin.spa_python(t, 0, 0, how="cuda"), "how must be either"),
        (lambda t: dropin.nrel_earthsun_distance(t, how=None), "how must be either"),
        (lambda t: dropin.get_solarposition(t, 91, 0), "latitude out of range"),
        (lambda t: dropin.spa_python(t, 0, 0, pressure=-5.0), "pressure out of range"),
        # In the caller's pascals, not the engine's millibars.
        (
            lambda t: dropin.spa_python(t, 0, 0, pressure=600000),
            r"pressure out of range: 0 to 500000 pascals; got 600000.0$",
        ),
        (
            lambda t: dropin.get_solarposition(t, 0, 0, pressure=[np.nan]),
            r"0 to 500000 pascals; got nan at index 0$",
        ),
        (
            lambda t: dropin.get_solarposition(t, 0, 0, pressure=-5.0),
            r"0 to 500000 pascals; got -5.0$",
        ),
    ],
)
def test_bad_arguments_are_refused(call, message):
    with pytest.raises(ValueError, match=message):
        call(pd.DatetimeIndex(["2024-01-01"]))


@pytest.mark.parametrize("pressure", ["abc", ["abc"], "series"])
def test_pressures_that_are_not_numbers_are_refused_as_given(pressure):
    time = pd.DatetimeIndex(["2024-01-01"])
    if pressure == "series":
        pressure = pd.Series(["abc"], index=time)
    with pytest.raises(TypeError, match="not 'abc' \\(str\\)"):
        dropin.spa_python(time, 0, 0, pressure=pressure)


def test_pvlib_is_not_imported():
    probe = (
        "import sys, pandas as pd\n"
        "from vexo.pvlib import get_solarposition, nrel_earthsun_distance\n"
        "times = pd.date_range('2024-01-01', periods=3, freq='h')\n"
        "get_solarposition(times, 40.0, 0.0); nrel_earthsun_distance(times)\n"
        "print('pvlib' in sys.modules)\n"
    )
    run = subprocess.run([sys.executable, "-c", probe], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == "False"
