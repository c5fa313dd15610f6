"""The Earth's rotation: ΔT (TT - UT1) and UT1 - UTC for any UTC instant.

The solar position algorithm needs both to place the sun to its stated accuracy;
these are the values vexo assumes when the caller passes none. From 1962 to the
end of the IERS predictions they come from the table in data/earth_rotation.npz
(written by scripts/earth_rotation_table, sources in data/earth_rotation.md);
outside it ΔT comes from the Espenak-Meeus polynomials and UT1 - UTC is 0.
"""

import functools
import pathlib
from typing import NamedTuple

import numpy as np

__all__ = ["delta_t_for", "delta_ut1_for"]

_MJD_OF_UNIX_EPOCH = 40587.0
_DAYS_PER_YEAR = 365.25
# TT - TAI, by definition.
_TT_MINUS_TAI = 32.184
_TABLE_PATH = pathlib.Path(__file__).parent / "data" / "earth_rotation.npz"
_TABLE_DELTA_T_UNIT = 1e-6
# Before the table the polynomials are shifted onto its first value, the shift
# fading out over these days, so that ΔT has no step in 1962.
_LEAD_IN_DAYS = 5 * _DAYS_PER_YEAR
# After the table ΔT moves from its last (predicted) value to the polynomials
# over these days. The polynomials run several seconds above the observed values
# of the 2020s (76 s against 69 s in 2028); moving slowly keeps the next decades
# near the observed value, and the month-to-month change small.
_LEAD_OUT_DAYS = 50 * _DAYS_PER_YEAR

# Instants are taken in microseconds: exact for every unit down to them, and a
# range of ±290,000 years, far beyond any year the solar position accepts.
_TICKS_PER_DAY = 86_400_000_000


class _Instants(NamedTuple):
    """UTC instants as whole days since 1970-01-01 and the fraction of the day.

    The day stays an integer so that an instant a nanosecond before a leap second
    or a table day is never rounded onto it.
    """

    day: np.ndarray  # int64; 0 where NaT
    fraction: np.ndarray  # float64 in [0, 1); NaN where NaT
    nat: np.ndarray


def _instants(t):
    t = np.asarray(t)
    if t.dtype.kind != "M" or np.datetime_data(t.dtype)[0] == "generic":
        raise TypeError(
            f"time must be a NumPy datetime64 array with a unit (UTC), not an array of {t.dtype}"
        )
    nat = np.isnat(t)
    ticks = np.where(nat, 0, t.astype("datetime64[us]").view(np.int64))
    day, tick_of_day = np.divmod(ticks, _TICKS_PER_DAY)
    fraction = np.where(nat, np.nan, tick_of_day / _TICKS_PER_DAY)
    return _Instants(day, fraction, nat)


def _decimal_year(day, fraction):
    """The year with its elapsed fraction (2000.0 is 2000-01-01 00:00) of days since 1970."""
    year_start = np.asarray(day).astype("datetime64[D]").astype("datetime64[Y]")
    start_day = year_start.astype("datetime64[D]").view(np.int64)
    end_day = (year_start + 1).astype("datetime64[D]").view(np.int64)
    year = year_start.view(np.int64) + 1970.0
    return year + (day - start_day + fraction) / (end_day - start_day)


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


class _Table(NamedTuple):
    first_mjd: float
    last_mjd: float
    delta_t: np.ndarray  # seconds, one value a day at 0h UTC from first_mjd
    tai_utc_start_mjd: np.ndarray
    tai_utc_offset: np.ndarray  # seconds
    tai_utc_origin_mjd: np.ndarray
    tai_utc_rate: np.ndarray  # seconds per day; 0 since 1972


@functools.cache
def _table():
    with np.load(_TABLE_PATH) as data:
        delta_t = data["delta_t_us"] * _TABLE_DELTA_T_UNIT
        first_mjd = float(data["first_mjd"])
        tai_utc = data["tai_utc"]
    return _Table(
        first_mjd=first_mjd,
        last_mjd=first_mjd + delta_t.size - 1,
        delta_t=delta_t,
        tai_utc_start_mjd=tai_utc[:, 0].copy(),
        tai_utc_offset=tai_utc[:, 1].copy(),
        tai_utc_origin_mjd=tai_utc[:, 2].copy(),
        tai_utc_rate=tai_utc[:, 3].copy(),
    )


def _smoothstep(x):
    """0 up to x = 0, 1 from x = 1, and a smooth S between, level at both ends."""
    x = np.clip(x, 0.0, 1.0)
    return x * x * (3.0 - 2.0 * x)


def _in_table(table, mjd):
    # The last tabulated day is only the far end of the interpolation.
    return (mjd >= table.first_mjd) & (mjd < table.last_mjd)


def _table_delta_t(table, mjd, fraction, inside):
    """ΔT interpolated linearly between the table's days, where `inside`.

    ΔT is continuous across leap seconds, so the interpolation never straddles a step.
    """
    row = np.where(inside, mjd - int(table.first_mjd), 0)
    fraction = np.where(inside, fraction, 0.0)
    return table.delta_t[row] + fraction * (table.delta_t[row + 1] - table.delta_t[row])


def _tai_minus_utc(table, mjd, fraction, inside):
    """TAI - UTC in seconds, stepping at the leap seconds' instants, where `inside`."""
    row = np.searchsorted(table.tai_utc_start_mjd, np.where(inside, mjd, table.first_mjd), "right")
    row -= 1
    days_from_origin = mjd - table.tai_utc_origin_mjd[row] + fraction
    return table.tai_utc_offset[row] + days_from_origin * table.tai_utc_rate[row]


def _delta_t(instants):
    table = _table()
    mjd = instants.day + int(_MJD_OF_UNIX_EPOCH)
    inside = _in_table(table, mjd)
    observed = _table_delta_t(table, mjd, instants.fraction, inside)
    polynomial = _polynomial_delta_t(_decimal_year(instants.day, instants.fraction))

    # Days from the table's first and last tabulated day.
    from_first = mjd - table.first_mjd + instants.fraction
    from_last = mjd - table.last_mjd + instants.fraction
    first_year = _decimal_year(int(table.first_mjd - _MJD_OF_UNIX_EPOCH), 0.0)
    shift = table.delta_t[0] - _polynomial_delta_t(first_year)
    before = polynomial + _smoothstep(1.0 + from_first / _LEAD_IN_DAYS) * shift
    last = table.delta_t[-1]
    after = last + _smoothstep(from_last / _LEAD_OUT_DAYS) * (polynomial - last)
    # NaT has a NaN fraction, which every branch carries through.
    return np.select([from_first < 0, inside], [before, observed], after)


def _delta_ut1(instants):
    table = _table()
    mjd = instants.day + int(_MJD_OF_UNIX_EPOCH)
    inside = _in_table(table, mjd)
    tai_minus_utc = _tai_minus_utc(table, mjd, instants.fraction, inside)
    ut1_minus_utc = (
        _TT_MINUS_TAI + tai_minus_utc - _table_delta_t(table, mjd, instants.fraction, inside)
    )
    return np.select([instants.nat, inside], [np.nan, ut1_minus_utc], 0.0)


_MODELS = """
    ======================  ==============================================
    years                   model
    ======================  ==============================================
    1962 to the table's     IERS Earth orientation data: daily values of
    end (its predictions    the EOP 20 C04 series, then IERS Bulletin A,
    reach about a year      its predictions included; linear between days,
    past its issue)         leap seconds applied at their instants
    before 1962             Espenak-Meeus polynomials (NASA, 2006), from
                            -500 to 2150, and Morrison-Stephenson's
                            parabola beyond; in the five years before
                            1962 shifted onto the table's first value
    after the table         ΔT moves from the table's last value to the
                            polynomials over the next 50 years; UT1 - UTC
                            is 0 outside the table
    ======================  ==============================================

    The table's sources and dates are in ``vexo/data/earth_rotation.md``. Where
    measured values are at hand (a current IERS Bulletin A), pass them to
    ``vexo.solar_position`` as ``delta_t=`` and ``delta_ut1=``, scalars or
    arrays that broadcast against the times.
"""


def delta_t_for(t):
    return _delta_t(_instants(t))


def delta_ut1_for(t):
    return _delta_ut1(_instants(t))


delta_t_for.__doc__ = (
    """ΔT = TT - UT1 in seconds for each UTC instant: the value vexo assumes.

    Parameters
    ----------
    t : numpy.ndarray of datetime64
        UTC instants, any unit and shape.

    Returns
    -------
    numpy.ndarray of float64
        ΔT in seconds, of ``t``'s shape; NaN where ``t`` is NaT. Continuous in
        time, across leap seconds and the joins between the models.

    Notes
    -----"""
    + _MODELS
)

delta_ut1_for.__doc__ = (
    """UT1 - UTC in seconds for each UTC instant: the value vexo assumes.

    Parameters
    ----------
    t : numpy.ndarray of datetime64
        UTC instants, any unit and shape.

    Returns
    -------
    numpy.ndarray of float64
        UT1 - UTC in seconds, of ``t``'s shape, always inside (-1, 1); NaN where
        ``t`` is NaT. It steps by one second at each leap second, where ΔT stays
        continuous.

    Notes
    -----"""
    + _MODELS
)
