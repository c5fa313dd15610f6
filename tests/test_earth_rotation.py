import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest
from conftest import unitless_nat

from vexo import earth_rotation
from vexo.earth_rotation import delta_t_for, delta_ut1_for

GENERATOR = Path(__file__).resolve().parent.parent / "scripts" / "earth_rotation_table"


def instants(*texts, unit="ns"):
    return np.array(texts, dtype=f"datetime64[{unit}]")


@pytest.fixture(scope="module")
def table_days():
    """The first and last day of the shipped table, as datetime64 days."""
    table = earth_rotation._table()
    first = np.datetime64("1970-01-01", "D") + table.first_day
    return first, first + (table.days - 1)


@pytest.fixture(scope="module")
def utc_steps():
    """The instants where TAI-UTC steps, as MJD: the leap seconds, and the
    fractions of a second before 1972."""
    with np.load(Path(earth_rotation.__file__).parent / "data" / "earth_rotation.npz") as data:
        return data["tai_utc"][1:, 0]


@pytest.mark.parametrize(
    "when, delta_t, tolerance",
    [
        # Observed values (IERS).
        ("2000-01-01", 63.83, 0.1),
        ("2020-01-01", 69.36, 0.1),
        ("2024-01-01", 69.18, 0.1),
        # Espenak and Meeus's tabulated values before observations began.
        ("1900-01-01", -2.7, 0.1),
        ("1800-01-01", 13.7, 0.1),
        ("1700-01-01", 8.8, 0.1),
        ("1600-01-01", 120.0, 0.5),
        ("1000-01-01", 1570.0, 5.0),
        ("0000-01-01", 10580.0, 5.0),
        # The long-term parabola, far past the table.
        ("2200-01-01", 442.0, 1.0),
    ],
)
def test_delta_t_values(when, delta_t, tolerance):
    assert delta_t_for(np.datetime64(when, "s")) == pytest.approx(delta_t, abs=tolerance)


@pytest.mark.parametrize(
    "when, delta_ut1",
    [("2000-01-01", 0.3555), ("2020-01-01", -0.1772), ("1950-01-01", 0.0), ("2100-01-01", 0.0)],
)
def test_delta_ut1_values(when, delta_ut1):
    assert delta_ut1_for(np.datetime64(when, "s")) == pytest.approx(delta_ut1, abs=0.002)


@pytest.mark.parametrize("first_year, last_year", [(-1000, 1956), (2078, 2300)])
def test_delta_t_is_the_polynomials_far_from_the_table(first_year, last_year):
    # pvlib evaluates the same expressions at year + (month - 0.5) / 12.
    spa = pytest.importorskip("pvlib.spa")
    years = np.repeat(np.arange(first_year, last_year), 12)
    months = np.tile(np.arange(1, 13), last_year - first_year)
    year_start = (years - 1970).astype("datetime64[Y]").astype("datetime64[s]")
    year_seconds = (year_start.astype("datetime64[Y]") + 1).astype("datetime64[s]") - year_start
    t = year_start + np.round((months - 0.5) / 12 * year_seconds.astype(float)).astype(
        "timedelta64[s]"
    )
    np.testing.assert_allclose(delta_t_for(t), spa.calculate_deltat(years, months), atol=1e-6)


def test_delta_t_changes_by_under_half_a_second_a_month():
    months = np.arange("1600-01", "2201-01", dtype="datetime64[M]")
    steps = np.abs(np.diff(delta_t_for(months)))
    assert steps.max() < 0.5, f"{steps.max():.3f} s after {months[steps.argmax()]}"


@pytest.mark.parametrize("join", [0, 1], ids=["table start", "table end"])
def test_delta_t_has_no_step_where_the_models_meet(table_days, join):
    day = table_days[join] + join  # the first day past the table is where the blend begins
    t = day.astype("datetime64[s]") + np.array([-60, -1, 0, 1, 60], dtype="timedelta64[s]")
    assert np.abs(np.diff(delta_t_for(t))).max() < 1e-3


def test_delta_t_moves_from_the_last_observed_value_to_the_polynomials(table_days):
    last = delta_t_for(table_days[1])
    years = np.array([1, 5, 50, 51])
    t = table_days[1] + np.round(years * 365.25).astype("timedelta64[D]")
    delta_t = delta_t_for(t)
    # Near the table for the first years, where the polynomials run seconds above it.
    assert abs(delta_t[0] - last) < 0.1
    assert abs(delta_t[1] - last) < 1.5
    spa = pytest.importorskip("pvlib.spa")
    months = t.astype("datetime64[M]").astype(int)
    polynomial = spa.calculate_deltat(months // 12 + 1970, months % 12 + 1)
    assert delta_t[0] != pytest.approx(polynomial[0], abs=3.0)
    assert delta_t[2:] == pytest.approx(polynomial[2:], abs=0.5)


def test_delta_ut1_stays_inside_one_second(utc_steps):
    hours = np.arange("1955-01-01", "2040-01-01", dtype="datetime64[h]")
    ut1 = delta_ut1_for(hours)
    assert np.abs(ut1).max() < 1.0
    # Just before and at every leap second, where UT1 - UTC is furthest from 0.
    steps = np.datetime64("1858-11-17", "ns") + (utc_steps * 86400e9).astype("timedelta64[ns]")
    assert np.abs(delta_ut1_for(np.concatenate([steps - 1, steps]))).max() < 1.0


@pytest.mark.parametrize(
    "instant, ut1_step",
    [
        ("1972-07-01", 1.0),
        ("1990-01-01", 1.0),
        ("2017-01-01", 1.0),
        # Before 1972 UTC stepped by a tenth of a second.
        ("1968-02-01", -0.1),
    ],
)
def test_leap_seconds_step_ut1_utc_and_leave_delta_t_continuous(instant, ut1_step):
    t = np.datetime64(instant, "ns") + np.array([-1, 0], dtype="timedelta64[ns]")
    assert np.diff(delta_ut1_for(t))[0] == pytest.approx(ut1_step, abs=1e-6)
    assert np.diff(delta_t_for(t))[0] == pytest.approx(0.0, abs=1e-6)


# Astropy checks its leap-second list against the clock: past the list's expiry
# date it warns, although no step is announced for the instants tested.
@pytest.mark.filterwarnings("ignore:leap-second file is expired")
def test_agrees_with_astropy_iers_b_at_any_instant(utc_steps):
    iers = pytest.importorskip("astropy.utils.iers")
    from astropy.time import Time

    table = iers.IERS_B.open()
    mjd = table["MJD"].to_value("d")
    rng = np.random.default_rng(13)
    # Whole seconds: astropy's strings and ours then name the same instants.
    seconds = np.round((rng.uniform(mjd[0], mjd[-1], 3000) - 40587.0) * 86400.0)
    # Astropy spreads each step of UTC (leap seconds, and the fractions of a second
    # before 1972) over the day before it; ours are applied at their instants.
    day = np.floor(seconds / 86400.0) + 40587.0
    seconds = seconds[~np.isin(day + 1, utc_steps)]
    t = seconds.astype(np.int64).astype("datetime64[s]")
    utc = Time(t.astype(str), scale="utc")
    ut1_minus_utc = table.ut1_utc(utc).to_value("s")
    with iers.conf.set_temp("auto_download", False):
        tai = utc.tai
    tai_minus_utc = (tai.jd1 - utc.jd1) * 86400.0 + (tai.jd2 - utc.jd2) * 86400.0
    # By definition rather than through astropy's UT1, whose conversion takes
    # TAI-UTC at 0h of the day and so strays by up to 2.6 ms before 1972.
    delta_t = 32.184 + tai_minus_utc - ut1_minus_utc
    # The table keeps whole microseconds.
    np.testing.assert_allclose(delta_ut1_for(t), ut1_minus_utc, atol=2e-6)
    np.testing.assert_allclose(delta_t_for(t), delta_t, atol=2e-6)


@pytest.mark.parametrize("function", [delta_t_for, delta_ut1_for])
@pytest.mark.parametrize("unit", ["Y", "M", "W", "D", "h", "m", "s", "ms", "us", "ns", "15m"])
def test_any_unit_gives_the_value_of_the_instant(function, unit):
    t = instants(
        "1850-01-01", "1970-01-01T06", "2000-01-01T12:30", "2016-12-31T23:59:59", "2030-01-01"
    ).astype(f"datetime64[{unit}]")
    expected = function(t.astype("datetime64[ns]"))
    assert function(t) == pytest.approx(expected, abs=1e-9)


@pytest.mark.parametrize("function", [delta_t_for, delta_ut1_for])
@pytest.mark.parametrize("shape", [(), (0,), (3,), (2, 3), (2, 1, 3)])
def test_keeps_the_shape_and_gives_nan_for_nat(function, shape):
    days = np.arange(np.prod(shape, dtype=int)) * 5000 - 20000
    t = (np.datetime64("2000-01-01", "s") + days.astype("timedelta64[D]")).reshape(shape)
    t.flat[::2] = np.datetime64("NaT", "s")
    result = function(t)
    assert result.shape == shape
    assert result.dtype == np.float64
    np.testing.assert_array_equal(np.isnan(result), np.isnat(t))


@pytest.mark.parametrize("function", [delta_t_for, delta_ut1_for])
@pytest.mark.parametrize(
    "value", [np.array([2000.0]), np.array(["2000-01-01"]), unitless_nat(), [1, 2]]
)
def test_refuses_what_is_no_datetime64_with_a_unit(function, value):
    with pytest.raises(TypeError, match="datetime64"):
        function(value)


def test_generator_rewrites_the_shipped_table(tmp_path):
    pytest.importorskip("astropy_iers_data")
    subprocess.run([sys.executable, str(GENERATOR), str(tmp_path)], check=True, capture_output=True)
    shipped = np.load(Path(earth_rotation.__file__).parent / "data" / "earth_rotation.npz")
    fresh = np.load(tmp_path / "earth_rotation.npz")
    assert int(fresh["first_mjd"]) == int(shipped["first_mjd"])
    # Final values are revised by fractions of a millisecond at most; newer
    # predictions may differ by more, so only the observed days are compared.
    observed = int(shipped["first_predicted_mjd"]) - int(shipped["first_mjd"])
    np.testing.assert_allclose(
        fresh["delta_t_us"][:observed] * 1e-6, shipped["delta_t_us"][:observed] * 1e-6, atol=1e-3
    )
    np.testing.assert_array_equal(fresh["tai_utc"][: len(shipped["tai_utc"])], shipped["tai_utc"])
    assert "astropy-iers-data" in (tmp_path / "earth_rotation.md").read_text()


@pytest.mark.parametrize("function", [delta_t_for, delta_ut1_for])
@pytest.mark.parametrize("companion", ["NaT", "1900-01-01", "2100-01-01"])
def test_an_instant_gets_its_value_whatever_its_companions(function, companion):
    rng = np.random.default_rng(7)
    first, last = (
        np.datetime64("1962-01-02", "ns").astype(np.int64),
        np.datetime64("2026-09-01", "ns").astype(np.int64),
    )
    t = rng.integers(first, last, 1000).astype("datetime64[ns]")
    # Midnights and the nanosecond before them, where a day's line ends.
    midnight = t.astype("datetime64[D]").astype("datetime64[ns]")
    t = np.concatenate([t, midnight, midnight - 1])
    alone = function(t)
    together = function(np.append(t, np.datetime64(companion, "ns")))
    np.testing.assert_allclose(together[:-1], alone, rtol=0, atol=1e-9)


@pytest.mark.filterwarnings("ignore:leap-second file is expired")
def test_solar_position_with_the_defaults_is_as_exact_as_the_algorithm():
    """Only time and site given: against astropy with its own Earth orientation data."""
    iers = pytest.importorskip("astropy.utils.iers")
    import astropy.units as u
    from astropy.coordinates import AltAz, EarthLocation, get_sun
    from astropy.time import Time

    import vexo

    rng = np.random.default_rng(1973)
    count = 2000
    first, last = (np.datetime64(day, "s").astype(np.int64) for day in ("1973-01-01", "2026-01-01"))
    t = rng.integers(first, last, count).astype("datetime64[s]")
    latitude = np.degrees(np.arcsin(rng.uniform(-1.0, 1.0, count)))
    longitude = rng.uniform(-180.0, 180.0, count)
    elevation = rng.uniform(0.0, 3000.0, count)

    table = iers.IERS_B.open()
    with iers.conf.set_temp("auto_download", False), iers.earth_orientation_table.set(table):
        location = EarthLocation.from_geodetic(longitude * u.deg, latitude * u.deg, elevation * u.m)
        utc = Time(t, scale="utc")
        # get_sun rather than get_body("sun"): the latter deflects the sun's own
        # light by the sun, which throws it off by arcseconds on some days.
        sun = get_sun(utc).transform_to(AltAz(obstime=utc, location=location))
    zenith, azimuth = 90.0 - sun.alt.to_value(u.deg), sun.az.to_value(u.deg)

    def errors(position_zenith, position_azimuth):
        arc = ((position_azimuth - azimuth + 180.0) % 360.0 - 180.0) * np.sin(np.radians(zenith))
        return np.abs(position_zenith - zenith).max(), np.abs(arc).max()

    ours = vexo.solar_position(t, latitude, longitude, elevation, pressure=0.0)
    zenith_error, arc_error = errors(ours["zenith"], ours["azimuth"])

    pvlib = pytest.importorskip("pvlib")
    import pandas as pd

    theirs = pvlib.solarposition.get_solarposition(
        pd.DatetimeIndex(t).tz_localize("UTC"),
        latitude,
        longitude,
        altitude=elevation,
        pressure=0.0,
    )
    pvlib_errors = errors(theirs["zenith"].to_numpy(), theirs["azimuth"].to_numpy())
    print(
        f"largest error with the defaults, zenith and azimuth arc: vexo {zenith_error:.5f}° "
        f"{arc_error:.5f}°, pvlib {pvlib_errors[0]:.5f}° {pvlib_errors[1]:.5f}°"
    )
    assert zenith_error < 0.0004
    assert arc_error < 0.0004
