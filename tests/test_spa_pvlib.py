"""Our sun position library against pvlib's implementation of the same algorithm.

Both follow Reda and Andreas (NREL/TP-560-34302), so over the years where
both count Gregorian days they must agree to rounding, far below the
algorithm's own +-0.0003 degree accuracy.
"""

import ctypes
import datetime

import libspa_record
import numpy as np
import pvlib.spa as spa
import pytest
from libspa_record import SpaData

TOLERANCE_DEG = 1e-6
SAMPLES = 2000
EPOCH_ORDINAL = datetime.date(1970, 1, 1).toordinal()


def test_record_layout_matches_the_header():
    offsets = {
        "second": 24,
        "function": 120,
        "jd": 128,
        "zenith": 432,
        "azimuth_astro": 440,
        "azimuth": 448,
    }
    assert ctypes.sizeof(SpaData) == 488
    assert {name: getattr(SpaData, name).offset for name in offsets} == offsets


@pytest.fixture(scope="module")
def libspa():
    return libspa_record.load()


def _random_observations(rng, count):
    """Local instants from 1583 to 6000 at random sites and atmospheres."""
    years = rng.integers(1583, 6001, count)
    months = rng.integers(1, 13, count)
    days = rng.integers(1, 29, count)
    obs = {
        "year": years,
        "month": months,
        "day": days,
        "hour": rng.integers(0, 24, count),
        "minute": rng.integers(0, 60, count),
        "second": rng.uniform(0, 60, count),
        "timezone": rng.uniform(-18, 18, count),
        "longitude": rng.uniform(-180, 180, count),
        "latitude": rng.uniform(-90, 90, count),
        "elevation": rng.uniform(-1000, 10000, count),
        "pressure": rng.uniform(0, 2000, count),
        "temperature": rng.uniform(-100, 100, count),
        "delta_t": rng.uniform(-8000, 8000, count),
        # Up to 2 degrees: past about 4.8 the refraction switch admits
        # elevations near -5.11 degrees, the pole of the refraction formula,
        # where both libraries return noise magnified without bound.
        "atmos_refract": rng.uniform(-1, 2, count),
    }
    # The corners of the site ranges, where the azimuth or the parallax
    # formulas meet their special cases.
    corners = [(90.0, 180.0), (-90.0, -180.0), (0.0, 0.0), (90.0, 0.0), (-90.0, 45.0)]
    for i, (latitude, longitude) in enumerate(corners):
        obs["latitude"][i], obs["longitude"][i] = latitude, longitude
    obs["year"][len(corners)], obs["year"][len(corners) + 1] = 1583, 6000
    return obs


def _calculate(libspa, obs, i):
    record = SpaData()
    for name, value in obs.items():
        setattr(record, name, value[i].item())
    record.delta_ut1 = 0.0
    record.function = 0
    code = libspa.spa_calculate(ctypes.byref(record))
    assert code == 0, f"spa_calculate returned {code} for sample {i}"
    return record


def _unix_time(obs):
    """UT as seconds since 1970, the proleptic Gregorian count pvlib expects."""
    days = np.array(
        [
            datetime.date(int(y), int(m), int(d)).toordinal() - EPOCH_ORDINAL
            for y, m, d in zip(obs["year"], obs["month"], obs["day"], strict=True)
        ],
        dtype=np.float64,
    )
    local = days * 86400.0 + obs["hour"] * 3600.0 + obs["minute"] * 60.0 + obs["second"]
    return local - obs["timezone"] * 3600.0


def _pvlib_position(obs):
    apparent_zenith, _, _, _, azimuth, _ = spa.solar_position(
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
    return apparent_zenith, azimuth


def _angle_difference(a, b):
    d = np.abs(a - b) % 360.0
    return np.minimum(d, 360.0 - d)


def _compare(libspa, obs):
    records = [_calculate(libspa, obs, i) for i in range(len(obs["year"]))]
    ours_zenith = np.array([r.zenith for r in records])
    ours_azimuth = np.array([r.azimuth for r in records])
    pv_zenith, pv_azimuth = _pvlib_position(obs)
    zenith_diff = np.abs(ours_zenith - pv_zenith)
    # The azimuth means nothing with the sun at the zenith or the nadir, or
    # with the observer on a pole.
    defined = (ours_zenith > 1e-4) & (ours_zenith < 180 - 1e-4) & (np.abs(obs["latitude"]) != 90.0)
    azimuth_diff = np.where(defined, _angle_difference(ours_azimuth, pv_azimuth), 0.0)
    # Near the zenith and the nadir the azimuth turns by 1/sin(zenith) times
    # any difference in the hour angle, and pvlib's sidereal time carries
    # rounding of 1e-7 degrees at the ends of the year range. The arc that
    # the azimuth difference spans on the sky has no such magnification.
    azimuth_arc = azimuth_diff * np.sin(np.radians(ours_zenith))
    return records, zenith_diff, azimuth_diff, azimuth_arc


def _report(zenith_diff, azimuth_diff, azimuth_arc):
    return (
        f"largest difference from pvlib: zenith {zenith_diff.max():.3g} deg"
        f" (sample {zenith_diff.argmax()}), azimuth {azimuth_diff.max():.3g} deg"
        f" (sample {azimuth_diff.argmax()}), azimuth as an arc {azimuth_arc.max():.3g} deg"
        f" (sample {azimuth_arc.argmax()})"
    )


def test_agrees_with_pvlib_over_random_instants_and_sites(libspa):
    obs = _random_observations(np.random.default_rng(20031017), SAMPLES)
    records, zenith_diff, azimuth_diff, azimuth_arc = _compare(libspa, obs)
    report = _report(zenith_diff, azimuth_diff, azimuth_arc)
    print(report)
    elevations = np.array([r.e for r in records])
    assert (elevations > 0).any() and (elevations < 0).any(), "sample misses day or night"
    assert zenith_diff.max() <= TOLERANCE_DEG, report
    assert azimuth_arc.max() <= TOLERANCE_DEG, report


@pytest.mark.parametrize("side", [+1e-3, -1e-3], ids=["refracted", "unrefracted"])
def test_agrees_with_pvlib_at_the_refraction_switch(libspa, side):
    """pvlib's apparent zenith switches refraction off where we do.

    atmos_refract is set from our own unrefracted elevation so that each
    sample sits just inside or just outside the switch.
    """
    obs = _random_observations(np.random.default_rng(1010), SAMPLES)
    e0 = np.array([_calculate(libspa, obs, i).e0 for i in range(SAMPLES)])
    near = (e0 > -4.0) & (e0 < 4.0)
    obs = {name: value[near] for name, value in obs.items()}
    obs["atmos_refract"] = -e0[near] - 0.26667 + side
    records, zenith_diff, azimuth_diff, azimuth_arc = _compare(libspa, obs)
    refracted = np.array([r.del_e != 0.0 for r in records])
    assert near.sum() > 50, "too few samples near the horizon"
    assert refracted.all() if side > 0 else not refracted.any()
    report = _report(zenith_diff, azimuth_diff, azimuth_arc)
    print(report)
    assert zenith_diff.max() <= TOLERANCE_DEG, report
    assert azimuth_arc.max() <= TOLERANCE_DEG, report
