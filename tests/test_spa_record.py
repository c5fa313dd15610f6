"""The whole spa_data record: incidence, equation of time, sunrise, transit and sunset.

Compared with pvlib, which follows the same publication (Reda and Andreas,
NREL/TP-560-34302) and must agree to rounding, and with astropy, whose
positions come from another theory altogether (ERFA, IAU 2006/2000A), which
the algorithm must meet to its stated +-0.0003 degrees.
"""

import ctypes
import datetime

import libspa_record
import numpy as np
import pvlib.irradiance
import pvlib.spa
import pytest
from libspa_record import NO_RISE_SET, SPA_ALL, SPA_ZA, SPA_ZA_INC, SPA_ZA_RTS, SpaData

SAMPLES = 2000
EPOCH_ORDINAL = datetime.date(1970, 1, 1).toordinal()
# pvlib puts the sun's centre at -0.8333 degrees at sunrise and sunset; the
# record at -(0.26667 + atmos_refract).
PVLIB_ATMOS_REFRACT = 0.8333 - 0.26667

REFERENCE = {
    "year": 2003,
    "month": 10,
    "day": 17,
    "hour": 12,
    "minute": 30,
    "second": 30.0,
    "timezone": -7.0,
    "delta_ut1": 0.0,
    "delta_t": 67.0,
    "longitude": -105.1786,
    "latitude": 39.742476,
    "elevation": 1830.14,
    "pressure": 820.0,
    "temperature": 11.0,
    "atmos_refract": 0.5667,
    "slope": 30.0,
    "azm_rotation": -10.0,
}


@pytest.fixture(scope="module")
def libspa():
    return libspa_record.load()


def test_layout_of_every_output():
    offsets = {
        "eot": 400,
        "srha": 408,
        "ssha": 416,
        "sta": 424,
        "zenith": 432,
        "incidence": 456,
        "suntransit": 464,
        "sunrise": 472,
        "sunset": 480,
    }
    assert ctypes.sizeof(SpaData) == 488
    assert {name: getattr(SpaData, name).offset for name in offsets} == offsets


# The published example, to the digits it is printed with.
@pytest.mark.parametrize(
    ("output", "value", "half_unit"),
    [
        ("zenith", 50.11162, 5e-6),
        ("azimuth", 194.34024, 5e-6),
        ("incidence", 25.18700, 5e-6),
        ("eot", 14.6415, 5e-5),
        ("suntransit", 11.768045, 5e-7),
        ("sunrise", 6.212067, 5e-7),
        ("sunset", 17.338667, 5e-7),
        ("sta", 40.954, 5e-4),
        ("srha", -83.4963, 5e-5),
        ("ssha", 83.5243, 5e-5),
    ],
)
def test_reproduces_the_published_example(libspa, output, value, half_unit):
    result = libspa_record.calculate_each(libspa, {**REFERENCE, "function": SPA_ALL}, [output])
    assert abs(result[output][0] - value) <= half_unit, f"{output} = {result[output][0]}"


@pytest.mark.parametrize(
    ("function", "field", "value", "code"),
    [
        (SPA_ZA_INC, "slope", 360.5, 14),
        (SPA_ALL, "slope", float("nan"), 14),
        (SPA_ZA_INC, "azm_rotation", -float("inf"), 15),
        (SPA_ALL, "azm_rotation", -360.5, 15),
        (SPA_ZA, "slope", float("nan"), 0),
        (SPA_ZA_RTS, "azm_rotation", 1e300, 0),
        (SPA_ALL, "latitude", 91.0, 10),
        (4, "slope", 0.0, 100),
    ],
)
def test_validation_of_the_surface_by_function(libspa, function, field, value, code):
    record = SpaData(**{**REFERENCE, "function": function, field: value})
    before = bytes(record)
    assert libspa.spa_calculate(ctypes.byref(record)) == code
    if code:
        assert bytes(record) == before, "a refused record was written"


def _random_days(rng, count):
    """Local dates from 1583 to 6000 at random sites, clocks and delta T."""
    return {
        "year": rng.integers(1583, 6001, count),
        "month": rng.integers(1, 13, count),
        "day": rng.integers(1, 29, count),
        "hour": rng.integers(0, 24, count),
        "minute": rng.integers(0, 60, count),
        "second": rng.uniform(0, 60, count),
        "timezone": rng.uniform(-18, 18, count),
        "longitude": rng.uniform(-180, 180, count),
        "latitude": rng.uniform(-89.9, 89.9, count),
        "elevation": rng.uniform(-100, 4000, count),
        "pressure": rng.uniform(500, 1100, count),
        "temperature": rng.uniform(-40, 50, count),
        "delta_t": rng.uniform(-8000, 8000, count),
        "delta_ut1": 0.0,
        "atmos_refract": PVLIB_ATMOS_REFRACT,
        "slope": rng.uniform(-90, 180, count),
        "azm_rotation": rng.uniform(-360, 360, count),
    }


def _unix_days(obs):
    """Days from 1970 to each local date, proleptic Gregorian as pvlib counts."""
    return np.array(
        [
            datetime.date(int(y), int(m), int(d)).toordinal() - EPOCH_ORDINAL
            for y, m, d in zip(obs["year"], obs["month"], obs["day"], strict=True)
        ],
        dtype=np.float64,
    )


def _unix_time(obs):
    local = _unix_days(obs) * 86400.0 + obs["hour"] * 3600.0 + obs["minute"] * 60.0
    return local + obs["second"] - obs["timezone"] * 3600.0


def _seconds_apart(a, b):
    """Difference of two times of day in seconds, across midnight."""
    return np.abs((a - b + 43200.0) % 86400.0 - 43200.0)


@pytest.fixture(scope="module")
def random_days(libspa):
    obs = _random_days(np.random.default_rng(17102003), SAMPLES)
    ours = libspa_record.calculate_each(
        libspa,
        {**obs, "function": SPA_ALL},
        ["suntransit", "sunrise", "sunset", "srha", "ssha", "eot", "incidence"],
    )
    return obs, ours


def test_rise_transit_set_agree_with_pvlib(random_days):
    obs, ours = random_days
    midnight = _unix_days(obs) * 86400.0
    transit, sunrise, sunset = pvlib.spa.transit_sunrise_sunset(
        midnight, obs["latitude"], obs["longitude"], obs["delta_t"], 1
    )
    no_event = ours["sunrise"] == NO_RISE_SET
    assert 0.05 < no_event.mean() < 0.5, "the sample misses polar days or ordinary ones"
    assert (ours["sunset"][no_event] == NO_RISE_SET).all()
    assert (ours["srha"][no_event] == NO_RISE_SET).all()
    assert (ours["ssha"][no_event] == NO_RISE_SET).all()
    assert np.array_equal(np.isnan(sunrise), no_event), "days without sunrise differ"
    assert np.array_equal(np.isnan(sunset), no_event), "days without sunset differ"

    differences = {}
    for name, theirs in (("suntransit", transit), ("sunrise", sunrise), ("sunset", sunset)):
        has = ~np.isnan(theirs)
        ut_seconds = (ours[name][has] - obs["timezone"][has]) * 3600.0
        differences[name] = _seconds_apart(ut_seconds, theirs[has] - midnight[has])
    report = ", ".join(
        f"{name} {d.max():.3g} s (sample {d.argmax()})" for name, d in differences.items()
    )
    print(f"largest difference from pvlib: {report}")
    for name, d in differences.items():
        assert d.max() < 0.01, f"{name}: {report}"


@pytest.fixture(scope="module")
def pvlib_positions(random_days):
    """pvlib's position of each random day's instant, computed once for the tests below."""
    obs, _ = random_days
    return pvlib.spa.solar_position(
        _unix_time(obs),
        obs["latitude"],
        obs["longitude"],
        obs["elevation"],
        obs["pressure"],
        obs["temperature"],
        obs["delta_t"],
        obs["atmos_refract"],
        sst=False,
        esd=False,
    )


def test_equation_of_time_agrees_with_pvlib(random_days, pvlib_positions):
    _, ours = random_days
    *_, eot = pvlib_positions
    difference = np.abs(ours["eot"] - eot)
    print(f"largest equation of time difference from pvlib: {difference.max():.3g} min")
    assert np.abs(ours["eot"]).max() < 20.0
    assert difference.max() < 1e-6, f"sample {difference.argmax()}"


def test_incidence_agrees_with_pvlib(random_days, pvlib_positions):
    obs, ours = random_days
    apparent_zenith, _, _, _, azimuth, _ = pvlib_positions
    # pvlib's surface azimuth runs eastward from north, the record's
    # rotation westward from south.
    aoi = pvlib.irradiance.aoi(obs["slope"], obs["azm_rotation"] + 180.0, apparent_zenith, azimuth)
    difference = np.abs(ours["incidence"] - aoi)
    print(f"largest incidence difference from pvlib: {difference.max():.3g} deg")
    assert difference.max() < 1e-6, f"sample {difference.argmax()}"


# ---- against astropy ---------------------------------------------------------


@pytest.fixture(scope="module")
def astropy_offline():
    """astropy with its bundled IERS tables and no network."""
    iers = pytest.importorskip("astropy.utils.iers")
    from astropy.utils import data

    saved = iers.conf.auto_download, data.conf.allow_internet
    iers.conf.auto_download = False
    data.conf.allow_internet = False
    yield
    iers.conf.auto_download, data.conf.allow_internet = saved


def _astropy_sun(times, latitude, longitude, elevation):
    """astropy's topocentric sun without refraction, and the delta T and UT1-UTC it used.

    Beyond the end of its bundled tables astropy keeps the last UT1-UTC,
    the mean pole and the leap seconds it knows; the same UT1-UTC and delta T
    go to the record, so both sides describe the same instants.
    """
    import astropy.units as u
    from astropy.coordinates import AltAz, EarthLocation, get_sun

    # With its status asked for, astropy gives the table's last value beyond
    # the table instead of refusing.
    times.delta_ut1_utc, _ = times.get_delta_ut1_utc(return_status=True)
    site = EarthLocation.from_geodetic(longitude * u.deg, latitude * u.deg, elevation * u.m)
    frame = AltAz(obstime=times, location=site, pressure=0 * u.hPa)
    sun = get_sun(times).transform_to(frame)
    tt, ut1 = times.tt, times.ut1
    delta_t = ((tt.jd1 - ut1.jd1) + (tt.jd2 - ut1.jd2)) * 86400.0
    return sun, times.delta_ut1_utc, delta_t, times.ymdhms


# Instants beyond the tables astropy ships: UTC past the leap seconds it
# knows, the pole's mean position, and a leap-second file that may have
# expired by the time the test runs; the same instants reach both sides.
@pytest.mark.filterwarnings("ignore:ERFA function .*dubious year")
@pytest.mark.filterwarnings("ignore:Tried to get polar motions for times after")
@pytest.mark.filterwarnings("ignore:leap-second file is expired")
def test_position_agrees_with_astropy(libspa, astropy_offline):
    from astropy.time import Time

    rng = np.random.default_rng(2003)
    count = 1000
    first, last = Time(["1973-01-01", "2100-01-01"], scale="utc").unix
    times = Time(rng.uniform(first, last, count), format="unix", scale="utc")
    latitude = rng.uniform(-89.0, 89.0, count)
    longitude = rng.uniform(-180.0, 180.0, count)
    elevation = rng.uniform(0.0, 4000.0, count)
    sun, delta_ut1, delta_t, fields = _astropy_sun(times, latitude, longitude, elevation)

    ours = libspa_record.calculate_each(
        libspa,
        {
            "year": fields["year"],
            "month": fields["month"],
            "day": fields["day"],
            "hour": fields["hour"],
            "minute": fields["minute"],
            "second": fields["second"],
            "timezone": 0.0,
            "delta_ut1": np.asarray(delta_ut1),
            "delta_t": delta_t,
            "longitude": longitude,
            "latitude": latitude,
            "elevation": elevation,
            "pressure": 0.0,
            "temperature": 10.0,
            "atmos_refract": 0.5667,
            "function": SPA_ZA,
        },
        ["zenith", "azimuth"],
    )
    zenith_difference = np.abs(ours["zenith"] - (90.0 - sun.alt.deg))
    azimuth = np.abs(ours["azimuth"] - sun.az.deg) % 360.0
    azimuth_arc = np.minimum(azimuth, 360.0 - azimuth) * np.sin(np.radians(ours["zenith"]))
    report = (
        f"largest difference from astropy: zenith {zenith_difference.max():.3g} deg"
        f" (sample {zenith_difference.argmax()}), azimuth as an arc {azimuth_arc.max():.3g} deg"
        f" (sample {azimuth_arc.argmax()})"
    )
    print(report)
    assert zenith_difference.max() <= 0.0003, report
    assert azimuth_arc.max() <= 0.0003, report
