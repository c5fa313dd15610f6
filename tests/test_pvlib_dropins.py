"""vexo.pvlib against pvlib itself: the same arguments give the same frame, columns,
index and dtypes, and numbers equal to 1e-6 degrees (1e-7 au), extraterrestrial
radiation to 1e-9 of it and the record's events to 1 ms; its namespace is pvlib's."""

import datetime
import subprocess
import sys

import numpy as np
import pandas as pd
import pvlib.irradiance
import pvlib.solarposition
import pvlib.spa
import pytest

import vexo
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


@pytest.mark.parametrize(
    "atmosphere", [{}, {"altitude": 1830.14}, {"pressure": 82000.0}, {"temperature": -5}]
)
def test_numbers_give_the_frame_of_arrays(atmosphere):
    # A site of Python numbers takes a shorter way to the engine than arrays do.
    times = pd.date_range("2024-03-20 05:00", periods=3, freq="5h", tz="Asia/Kolkata")
    numbers = dropin.get_solarposition(times[:1], 28.6, 77.2, **atmosphere)
    arrays = dropin.get_solarposition(
        times[:1], np.asarray(28.6), np.asarray(77.2),
        **{name: np.asarray(value) for name, value in atmosphere.items()},
    )  # fmt: skip
    pd.testing.assert_frame_equal(numbers, arrays, check_exact=True)
    series = dropin.spa_python(times, 28.6, 77.2, **atmosphere)
    one = dropin.spa_python(times[:1], 28.6, 77.2, **atmosphere)
    pd.testing.assert_frame_equal(one, series[:1], check_exact=True)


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
        "from vexo.pvlib import *\n"
        "times = pd.date_range('2024-01-01', periods=3, freq='h')\n"
        "get_solarposition(times, 40.0, 0.0); nrel_earthsun_distance(times)\n"
        "get_extra_radiation(times); get_extra_radiation(100)\n"
        "sun_rise_set_transit_spa(times.tz_localize('UTC'), 40.0, 0.0)\n"
        "print('pvlib' in sys.modules)\n"
    )
    run = subprocess.run([sys.executable, "-c", probe], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == "False"


EXTRA_RADIATION_TOLERANCE = 1e-9  # of the value


@pytest.mark.parametrize(
    "given",
    [
        pd.date_range("1901-01-01", "2099-12-31", freq="13h"),
        pd.date_range("2025-01-01", periods=8760, freq="h", tz="Australia/Adelaide"),
        pd.Timestamp("2025-01-04 12:00", tz="America/Denver"),
        datetime.datetime(1950, 7, 4, 6),
        datetime.date(2031, 3, 20),
        np.datetime64("2025-07-04T18:30"),
        pd.NaT,
        1,
        172.75,
        np.arange(-30.0, 400.0, 0.37),
        [1, 2, 365],
        pd.Series([45.0, 46.0]),
    ],
    ids=lambda given: type(given).__name__,
)
def test_get_extra_radiation_equals_pvlibs_nrel(given):
    ours = dropin.get_extra_radiation(given)
    theirs = pvlib.irradiance.get_extra_radiation(given, method="nrel")
    assert type(ours) is type(theirs)
    if isinstance(theirs, pd.Series):
        assert ours.index is theirs.index and ours.name == theirs.name
    ours, theirs = np.asarray(ours), np.asarray(theirs)
    assert ours.shape == theirs.shape and ours.dtype == theirs.dtype == np.float64
    assert (np.isnan(ours) == np.isnan(theirs)).all()
    relative = np.abs(ours / theirs - 1.0)
    relative = relative[~np.isnan(relative)].max(initial=0.0)
    assert relative <= EXTRA_RADIATION_TOLERANCE, f"differs from pvlib by {relative:.3g} of it"


@pytest.mark.parametrize(
    "options",
    [
        {"solar_constant": 1361.0},
        {"epoch_year": 1999},
        {"epoch_year": 2100, "delta_t": None},
        {"delta_t": 300.0, "how": "numba", "numthreads": 1},
        {"method": "NREL"},
    ],
    ids=str,
)
def test_get_extra_radiation_takes_pvlibs_options(options):
    days = np.linspace(1, 366, 50)
    ours = dropin.get_extra_radiation(days, **options)
    # pvlib warns that it has no numba to switch to: its numpy computes the same.
    theirs = pvlib.irradiance.get_extra_radiation(
        days, **{**options, "method": "nrel", "how": "numpy"}
    )
    assert np.abs(ours / theirs - 1.0).max() <= EXTRA_RADIATION_TOLERANCE


def test_get_extra_radiation_states_pvlibs_solar_constant_over_vexos():
    # vexo's own dni_extra takes 1361 W/m², pvlib's 1366.1: over an hourly year the two
    # differ by up to 5.27 W/m², what the pvlib page says.
    hours = pd.date_range("2025-01-01", "2026-01-01", freq="h", tz="UTC", inclusive="left")
    ours = vexo.solar_position(hours, 0.0, 0.0, delta_t=67.0, delta_ut1=0.0, outputs=["dni_extra"])[
        "dni_extra"
    ]
    pvlibs = dropin.get_extra_radiation(hours)
    assert round((pvlibs - ours).abs().max(), 2) == 5.27
    assert np.allclose(pvlibs / ours, 1366.1 / 1361.0, rtol=0, atol=1e-12)


def test_get_extra_radiation_gives_nan_for_a_missing_day():
    # pvlib itself fails on NaN days of the year.
    assert np.isnan(dropin.get_extra_radiation(np.nan))
    radiation = dropin.get_extra_radiation([[1.0, np.nan], [np.inf, 2.0]])
    assert radiation.shape == (2, 2)
    assert np.isnan(radiation[[0, 1], [1, 0]]).all()
    assert radiation[0, 0] == pytest.approx(dropin.get_extra_radiation(1), rel=1e-15)


@pytest.mark.parametrize(
    "options, error, message",
    [
        ({"method": "spencer"}, ValueError, "method 'spencer' is not computed by vexo.*pvlib"),
        ({"method": "ASCE"}, ValueError, "call pvlib.irradiance.get_extra_radiation for 'asce'"),
        ({"method": "pyephem"}, ValueError, "use method='nrel'"),
        ({"method": "nrel_numpy"}, ValueError, "Invalid method 'nrel_numpy'"),
        ({"method": None}, TypeError, "method must be a str"),
        ({"solar_constant": "1366"}, TypeError, "solar_constant must be a number"),
        ({"epoch_year": 2014.5}, TypeError, "epoch_year must be an integer, not float"),
        (
            {"datetime_or_doy": "2025-06-21"},
            TypeError,
            "datetime_or_doy must be a number .* \\(days of the year\\), or a date",
        ),
        ({"datetime_or_doy": [1, "x"]}, TypeError, "datetime_or_doy must be a number.*'x'"),
        ({"delta_t": 9000.0}, ValueError, "delta_t out of range"),
        ({"epoch_year": 6001}, ValueError, "epoch_year out of range: -2000 to 6000; got 6001"),
        # Days that microseconds would not hold, and days past the algorithm's years.
        (
            {"datetime_or_doy": [1.0, 1e12]},
            ValueError,
            "from -10000000 to 10000000; got 1000000000000.0 at index 1",
        ),
        ({"datetime_or_doy": 2e6}, ValueError, "time out of range: years -2000 to 6000"),
    ],
)
def test_get_extra_radiation_refuses_what_it_does_not_compute(options, error, message):
    options = {"datetime_or_doy": 100, **options}
    with pytest.raises(error, match=message):
        dropin.get_extra_radiation(**options)


# pvlib 0.16 computes each time's local date, as vexo does; earlier releases (0.15 on
# CPython 3.10) took its UTC date, and compute the same days when given them as UTC
# midnights.
PVLIB_TAKES_LOCAL_DATES = tuple(map(int, pvlib.__version__.split(".")[:2])) >= (0, 16)


def pvlibs_events(times, *arguments, **options):
    if PVLIB_TAKES_LOCAL_DATES:
        return pvlib.solarposition.sun_rise_set_transit_spa(times, *arguments, **options)
    days = times.tz_localize(None).normalize().tz_localize("UTC")
    if options.get("delta_t", 67.0) is None:  # pvlib's ΔT of the times' own UTC months
        utc = times.tz_convert("UTC")
        options["delta_t"] = pvlib.spa.calculate_deltat(utc.year, utc.month)
    theirs = pvlib.solarposition.sun_rise_set_transit_spa(days, *arguments, **options)
    return theirs.apply(lambda column: column.dt.tz_convert(times.tz)).set_axis(times)


def assert_same_events(ours, theirs, times):
    assert ours.index is times and list(ours.columns) == list(theirs.columns)
    assert (ours.dtypes == theirs.dtypes).all(), ours.dtypes
    for column in ours.columns:
        missing = ours[column].isna()
        assert missing.equals(theirs[column].isna()), column
        largest = (ours[column] - theirs[column]).abs().max()
        assert missing.all() or largest <= pd.Timedelta("1ms"), f"{column} off by {largest}"


@pytest.mark.parametrize(
    "zone, latitude, longitude",
    [
        ("America/Denver", 39.742476, -105.1786),
        ("Asia/Tokyo", 35.68, 139.69),  # sunrise on the UT day before the date
        ("Pacific/Kiritimati", 1.87, -157.4),  # UTC+14: every event on the UT day after
        ("Pacific/Fiji", -17.7, 178.9),  # a transit near 0 UT, on either UT day
        ("Pacific/Tongatapu", -21.2, -175.2),
        ("Europe/Oslo", 65.5, 10.0),
        ("Antarctica/Troll", -65.0, 2.5),
        ("America/St_Johns", 47.56, -52.71),  # an offset of half an hour
    ],
)
@pytest.mark.parametrize("delta_t", [67.0, None, "per time"])
def test_sun_rise_set_transit_spa_equals_pvlibs(zone, latitude, longitude, delta_t):
    # Times all through each local day, over the years of the Espenak-Meeus polynomials.
    rng = np.random.default_rng([len(zone), int(abs(latitude))])
    times = (
        pd.DatetimeIndex(np.sort(rng.integers(-2_200_000_000, 4_000_000_000, 1500)) * 1_000_000_000)
        .tz_localize("UTC")
        .tz_convert(zone)
    )
    if delta_t == "per time":
        delta_t = rng.uniform(-10.0, 200.0, len(times))
    ours = dropin.sun_rise_set_transit_spa(times, latitude, longitude, delta_t=delta_t)
    theirs = pvlibs_events(times, latitude, longitude, delta_t=delta_t)
    assert_same_events(ours, theirs, times)


def test_sun_rise_set_transit_spa_takes_a_site_per_time_and_polar_days():
    times = pd.DatetimeIndex(["2024-06-21 12:00", "2024-12-21 12:00", "2024-03-20 12:00"] * 2)
    times = times.tz_localize("UTC").tz_convert("Arctic/Longyearbyen")
    latitude = np.array([78.2, 78.2, 78.2, -75.0, -75.0, 0.0])
    longitude = np.array([15.6, 15.6, 15.6, 123.0, 123.0, -60.0])
    arguments = (times, latitude, longitude)
    ours = dropin.sun_rise_set_transit_spa(*arguments, how="numba", numthreads=1)
    theirs = pvlibs_events(*arguments)
    assert_same_events(ours, theirs, times)
    assert ours["sunrise"].isna().sum() == 4 and ours["transit"].notna().all()


def test_sun_rise_set_transit_spa_is_the_records_not_the_local_days_own():
    # The published example: the record's sunset of Golden, 2003-10-17, is 88 s after
    # the sun's, as the docstring says.
    golden = pd.DatetimeIndex(["2003-10-17 12:30:30"]).tz_localize("Etc/GMT+7")
    record = dropin.sun_rise_set_transit_spa(golden, 39.742476, -105.1786)
    expected = {"sunrise": "06:12:43.462", "sunset": "17:20:19.177", "transit": "11:46:04.962"}
    for column, clock in expected.items():
        stamp = pd.Timestamp(f"2003-10-17 {clock}").tz_localize(golden.tz)
        assert abs(record[column].iloc[0] - stamp) < pd.Timedelta("1ms"), column
    day = vexo.sun_events(golden.normalize(), 39.742476, -105.1786, delta_t=67)
    late = record["sunset"].iloc[0] - day["sunset"].iloc[0]
    assert round(late.total_seconds()) == 88
    assert "88 s" in dropin.sun_rise_set_transit_spa.__doc__
    assert ":func:`vexo.sun_events`" in dropin.sun_rise_set_transit_spa.__doc__


def test_sun_rise_set_transit_spa_gives_nat_where_pvlib_fails():
    times = pd.DatetimeIndex(["2024-01-01 08:00", None, "2024-01-03 20:00"]).tz_localize(
        "Asia/Tokyo"
    )
    ours = dropin.sun_rise_set_transit_spa(times, 35.68, 139.69)
    assert ours.iloc[1].isna().all()
    theirs = pvlibs_events(times[[0, 2]], 35.68, 139.69)
    assert_same_events(ours.iloc[[0, 2]].set_axis(theirs.index), theirs, theirs.index)


@pytest.mark.parametrize(
    "arguments, error, message",
    [
        ({"times": pd.DatetimeIndex(["2024-01-01"])}, ValueError, "times must be localized"),
        ({"latitude": 91.0}, ValueError, "latitude out of range: -90 to 90 degrees; got 91.0"),
        ({"longitude": [0.0, 181.0]}, ValueError, "longitude out of range.*at index 1"),
        ({"delta_t": 1e5}, ValueError, "delta_t out of range"),
        ({"how": "cuda"}, ValueError, "how must be either"),
        (
            {"times": pd.DatetimeIndex(np.array(["3000-01-01"], "M8[s]")).tz_localize("UTC")},
            ValueError,
            "times must lie within the years 1677 to 2262",
        ),
    ],
)
def test_sun_rise_set_transit_spa_refuses_bad_arguments(arguments, error, message):
    call = {"times": pd.date_range("2024-01-01", periods=2, tz="UTC"), "latitude": 40.0}
    call.update({"longitude": 0.0, **arguments})
    with pytest.raises(error, match=message):
        dropin.sun_rise_set_transit_spa(**call)


def test_aoi_is_pvlibs_of_the_apparent_position():
    times = pd.date_range("2025-01-01", "2026-01-01", freq="97min", tz="America/Denver")
    sun = vexo.solar_position(
        times, 39.74, -105.18, 1830.0, surface_tilt=30.0, surface_azimuth=160.0,
        outputs=["aoi", "apparent_zenith", "azimuth"],
    )  # fmt: skip
    theirs = pvlib.irradiance.aoi(30.0, 160.0, sun["apparent_zenith"], sun["azimuth"])
    assert (sun["aoi"] - theirs).abs().max() <= 1e-9


def test_namespace_holds_pvlibs_names_alone():
    # With pvlib's submodules that vexo has, which join the namespace once imported.
    import vexo.pvlib.shading  # noqa: F401
    import vexo.pvlib.tracking  # noqa: F401

    public = {name for name in vars(dropin) if not name.startswith("_")}
    assert public == set(dropin.__all__) | {
        name for name in public if isinstance(getattr(dropin, name), type(pvlib))
    }
    for name in public:
        in_pvlib = any(
            hasattr(module, name) for module in (pvlib, pvlib.solarposition, pvlib.irradiance)
        )
        assert in_pvlib, f"vexo.pvlib.{name} is not one of pvlib's names"
