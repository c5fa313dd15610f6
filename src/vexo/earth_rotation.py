"""The Earth's rotation: ΔT (TT - UT1) and UT1 - UTC for any UTC instant.

The solar position algorithm needs both to place the sun to its stated accuracy;
these are the values vexo assumes when the caller passes none.
"""

import numpy as np

__all__ = ["delta_t_for", "delta_ut1_for"]

_SECONDS_PER_DAY = 86400.0

# Seconds per tick of each linear datetime64 unit. Years and months are calendar
# units, not fixed lengths: they are converted to days first.
_SECONDS_PER_UNIT = {
    "W": 7 * 86400.0,
    "D": 86400.0,
    "h": 3600.0,
    "m": 60.0,
    "s": 1.0,
    "ms": 1e-3,
    "us": 1e-6,
    "ns": 1e-9,
    "ps": 1e-12,
    "fs": 1e-15,
    "as": 1e-18,
}


def _as_datetime64(t):
    t = np.asarray(t)
    if t.dtype.kind != "M":
        raise TypeError(f"time must be a NumPy datetime64 array (UTC), not an array of {t.dtype}")
    unit, count = np.datetime_data(t.dtype)
    if unit == "generic":
        raise TypeError("time must be a NumPy datetime64 array with a unit, not generic datetime64")
    if unit in ("Y", "M"):
        t = t.astype("datetime64[D]")
    return t


def _unix_days(t):
    """Days since 1970-01-01 00:00 UTC as float64, NaN for NaT."""
    unit, count = np.datetime_data(t.dtype)
    ticks = t.view(np.int64)
    days = ticks * (_SECONDS_PER_UNIT[unit] * count / _SECONDS_PER_DAY)
    return np.where(np.isnat(t), np.nan, days)


def _decimal_year(t, days):
    """The year with its elapsed fraction (2000.0 is 2000-01-01 00:00), NaN for NaT."""
    nat = np.isnat(t)
    # NaT would cast to NaT years; any valid year keeps the arithmetic quiet.
    year_start = np.where(nat, np.datetime64(0, "Y"), t.astype("datetime64[Y]"))
    start_days = year_start.astype("datetime64[D]").view(np.int64)
    end_days = (year_start + 1).astype("datetime64[D]").view(np.int64)
    year = year_start.view(np.int64) + 1970.0
    return np.where(nat, np.nan, year + (days - start_days) / (end_days - start_days))


# Espenak and Meeus's expressions for NASA's Five Millennium Canon of Solar
# Eclipses (2006): for decimal years below each bound, ΔT in seconds is the
# polynomial in (year - origin) / scale with these coefficients, lowest power first.
# fmt: off
_POLYNOMIAL_BRANCHES = (
    (500.0, 0.0, 100.0, (10583.6, -1014.41, 33.78311, -5.952053, -0.1798452, 0.022174192, 0.0090316521)),
    (1600.0, 1000.0, 100.0, (1574.2, -556.01, 71.23472, 0.319781, -0.8503463, -0.005050998, 0.0083572073)),
    (1700.0, 1600.0, 1.0, (120.0, -0.9808, -0.01532, 1.0 / 7129.0)),
    (1800.0, 1700.0, 1.0, (8.83, 0.1603, -0.0059285, 0.00013336, -1.0 / 1174000.0)),
    (1860.0, 1800.0, 1.0, (13.72, -0.332447, 0.0068612, 0.0041116, -0.00037436, 0.0000121272,
                           -0.0000001699, 0.000000000875)),
    (1900.0, 1860.0, 1.0, (7.62, 0.5737, -0.251754, 0.01680668, -0.0004473624, 1.0 / 233174.0)),
    (1920.0, 1900.0, 1.0, (-2.79, 1.494119, -0.0598939, 0.0061966, -0.000197)),
    (1941.0, 1920.0, 1.0, (21.20, 0.84493, -0.076100, 0.0020936)),
    (1961.0, 1950.0, 1.0, (29.07, 0.407, -1.0 / 233.0, 1.0 / 2547.0)),
    (1986.0, 1975.0, 1.0, (45.45, 1.067, -1.0 / 260.0, -1.0 / 718.0)),
    (2005.0, 2000.0, 1.0, (63.86, 0.3345, -0.060374, 0.0017275, 0.000651814, 0.00002373599)),
    (2050.0, 2000.0, 1.0, (62.92, 0.32217, 0.005589)),
)
# fmt: on
_POLYNOMIAL_FIRST_YEAR = -500.0
# From 2050 to 2150 the parabola less this many seconds per year before 2150,
# which meets the 2005-2050 branch in 2050.
_POLYNOMIAL_LATE_SLOPE = 0.5628
_POLYNOMIAL_LAST_YEAR = 2150.0


def _long_term_parabola(year):
    """Morrison and Stephenson's (2004) long-term ΔT in seconds, for any decimal year."""
    u = (year - 1820.0) / 100.0
    return -20.0 + 32.0 * u * u


def _polynomial_delta_t(year):
    """ΔT in seconds from the Espenak-Meeus polynomials, for decimal years.

    Their branches from -500 to 2150, and the long-term parabola beyond.
    """
    year = np.asarray(year, dtype=np.float64)
    parabola = _long_term_parabola(year)
    conditions = [year < _POLYNOMIAL_FIRST_YEAR]
    values = [parabola]
    for bound, origin, scale, coefficients in _POLYNOMIAL_BRANCHES:
        conditions.append(year < bound)
        values.append(np.polynomial.polynomial.polyval((year - origin) / scale, coefficients))
    conditions.append(year < _POLYNOMIAL_LAST_YEAR)
    values.append(parabola - _POLYNOMIAL_LATE_SLOPE * (_POLYNOMIAL_LAST_YEAR - year))
    return np.select(conditions, values, default=parabola)


def delta_t_for(t):
    """ΔT = TT - UT1 in seconds for each UTC instant.

    Parameters
    ----------
    t : numpy.ndarray of datetime64
        UTC instants, any unit and shape.

    Returns
    -------
    numpy.ndarray of float64
        ΔT in seconds, of ``t``'s shape; NaN where ``t`` is NaT.
    """
    t = _as_datetime64(t)
    return _polynomial_delta_t(_decimal_year(t, _unix_days(t)))


def delta_ut1_for(t):
    """UT1 - UTC in seconds for each UTC instant.

    Parameters
    ----------
    t : numpy.ndarray of datetime64
        UTC instants, any unit and shape.

    Returns
    -------
    numpy.ndarray of float64
        UT1 - UTC in seconds, of ``t``'s shape, always inside (-1, 1); NaN where
        ``t`` is NaT.
    """
    t = _as_datetime64(t)
    return np.where(np.isnat(t), np.nan, 0.0)
