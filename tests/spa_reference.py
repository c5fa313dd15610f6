"""spa_calculate of the installed libspa, one record at a time through ctypes: the
reference every batch result is checked against.

Times are UTC instants (datetime64, any unit). The batch reads those before
1582-10-15 as Julian calendar dates, the calendar the algorithm's Julian day
formula expects there; so does this helper, so that both mean the same instant.
"""

import ctypes
import importlib.util
import math
from pathlib import Path

import numpy as np

# The installed libspa, in the wheel's vexo.libs folder beside the vexo package.
LIBSPA = str(Path(importlib.util.find_spec("vexo").origin).parents[1] / "vexo.libs" / "libvexo_spa.so")
SPA_ALL = 3
SPA_NO_RISE_SET = -99999.0

_INTERMEDIATES = (
    "jd jc jde jce jme l b r theta beta x0 x1 x2 x3 x4 del_psi del_epsilon epsilon0 epsilon "
    "del_tau lamda nu0 nu alpha delta h xi del_alpha delta_prime alpha_prime h_prime e0 del_e e "
    "eot srha ssha sta zenith azimuth_astro azimuth incidence suntransit sunrise sunset"
).split()


class SpaData(ctypes.Structure):
    _fields_ = (
        [(name, ctypes.c_int) for name in ("year", "month", "day", "hour", "minute")]
        + [
            (name, ctypes.c_double)
            for name in (
                "second delta_ut1 delta_t timezone longitude latitude elevation pressure "
                "temperature slope azm_rotation atmos_refract"
            ).split()
        ]
        + [("function", ctypes.c_int)]
        + [(name, ctypes.c_double) for name in _INTERMEDIATES]
    )


assert ctypes.sizeof(SpaData) == 488, "the record's published layout"

_library = ctypes.CDLL(LIBSPA)
_library.spa_calculate.argtypes = [ctypes.POINTER(SpaData)]
_library.spa_calculate.restype = ctypes.c_int

# 1582-10-15, the first day of the Gregorian calendar, in days since 1970-01-01.
_GREGORIAN_START_DAYS = -141427
_JULIAN_DAY_NUMBER_1970 = 2440588


def civil_date(days: int) -> tuple[int, int, int]:
    """(year, month, day) of a day counted from 1970-01-01: Gregorian from
    1582-10-15, Julian before (astronomical years, 0 is 1 BC)."""
    jdn = days + _JULIAN_DAY_NUMBER_1970
    if days >= _GREGORIAN_START_DAYS:
        a = jdn + 32044
        b = (4 * a + 3) // 146097
        c = a - 146097 * b // 4
    else:
        b = 0
        c = jdn + 32082
    d = (4 * c + 3) // 1461
    e = c - 1461 * d // 4
    m = (5 * e + 2) // 153
    return 100 * b + d - 4800 + m // 10, m + 3 - 12 * (m // 10), e - (153 * m + 2) // 5 + 1


def record(
    time,
    latitude,
    longitude,
    elevation=0.0,
    pressure=1013.25,
    temperature=12.0,
    delta_t=67.0,
    delta_ut1=0.0,
    atmos_refract=0.5667,
    slope=0.0,
    azm_rotation=0.0,
    timezone=0.0,
):
    """The computed record for one UTC instant (timezone 0), or for the local
    instant of that wall clock in the given timezone."""
    time = np.datetime64(time)
    unit, count = np.datetime_data(time.dtype)
    per_second = {"s": 1, "ms": 1_000, "us": 1_000_000, "ns": 1_000_000_000}[unit]
    seconds, rest = divmod(int(time.astype(np.int64)) * count, per_second)
    fraction = rest / per_second
    days, of_day = divmod(seconds, 86400)
    spa = SpaData()
    spa.year, spa.month, spa.day = civil_date(days)
    spa.hour, rest = divmod(of_day, 3600)
    spa.minute, whole = divmod(rest, 60)
    spa.second = whole + fraction
    spa.timezone = timezone
    spa.latitude, spa.longitude, spa.elevation = latitude, longitude, elevation
    spa.pressure, spa.temperature = pressure, temperature
    spa.delta_t, spa.delta_ut1, spa.atmos_refract = delta_t, delta_ut1, atmos_refract
    spa.slope, spa.azm_rotation = slope, azm_rotation
    spa.function = SPA_ALL
    code = _library.spa_calculate(ctypes.byref(spa))
    if code:
        raise ValueError(f"spa_calculate refused the record with code {code}")
    return spa


def position(time, **site) -> dict[str, float]:
    """The quantities of vexo.solar_position from the record, for one UTC instant."""
    spa = record(time, **site)
    return {
        "apparent_zenith": spa.zenith,
        "zenith": 90.0 - spa.e0,
        "apparent_elevation": spa.e,
        "elevation": spa.e0,
        "azimuth": spa.azimuth,
        "equation_of_time": spa.eot,
        "aoi": spa.incidence,
    }


def rise_set_transit(year, month, day, timezone, latitude, longitude, delta_t, atmos_refract):
    """(sunrise, transit, sunset) in local fractional hours, NaN for no rise or set."""
    spa = SpaData()
    spa.year, spa.month, spa.day = year, month, day
    spa.hour = spa.minute = 12
    spa.timezone, spa.latitude, spa.longitude = timezone, latitude, longitude
    spa.delta_t, spa.atmos_refract = delta_t, atmos_refract
    spa.pressure, spa.temperature = 1013.25, 12.0
    spa.function = SPA_ALL
    code = _library.spa_calculate(ctypes.byref(spa))
    if code:
        raise ValueError(f"spa_calculate refused the record with code {code}")
    return tuple(
        math.nan if value == SPA_NO_RISE_SET else value
        for value in (spa.sunrise, spa.suntransit, spa.sunset)
    )


def random_observations(count, seed, first_year=-1999, last_year=5999):
    """Instants to the nanosecond or microsecond, each at its own site, surface and
    atmosphere, over the whole range of the record's inputs."""
    rng = np.random.default_rng(seed)
    first = np.datetime64(f"{first_year:+05d}-01-01", "s").astype(np.int64)
    last = np.datetime64(f"{last_year:+05d}-12-31", "s").astype(np.int64)
    microseconds = rng.integers(first, last, count) * 1_000_000 + rng.integers(0, 10**6, count)
    return {
        "time": microseconds.view("datetime64[us]"),
        "latitude": rng.uniform(-90, 90, count),
        "longitude": rng.uniform(-180, 180, count),
        "elevation": rng.uniform(-400, 8000, count),
        "pressure": rng.uniform(0, 1100, count),
        "temperature": rng.uniform(-60, 50, count),
        "delta_t": rng.uniform(-8000, 8000, count),
        "delta_ut1": rng.uniform(-0.999, 0.999, count),
        "atmos_refract": rng.uniform(-5, 5, count),
        "surface_tilt": rng.uniform(-360, 360, count),
        "surface_azimuth": rng.uniform(-180, 540, count),
    }
