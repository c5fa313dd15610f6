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

from vexo._time import refuse_far

__all__ = ["delta_t_for", "delta_ut1_for"]

_MJD_OF_UNIX_EPOCH = 40587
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

_NAT = np.iinfo(np.int64).min
_SECONDS_PER_DAY = 86400
# Units whose day is a whole number of ticks that fits int64 comfortably.
_TICKS_PER_DAY = {
    "D": 1,
    "h": 24,
    "m": 1440,
    "s": _SECONDS_PER_DAY,
    "ms": _SECONDS_PER_DAY * 10**3,
    "us": _SECONDS_PER_DAY * 10**6,
    "ns": _SECONDS_PER_DAY * 10**9,
}


def _ticks(t):
    """The instants as flat int64 ticks (NaT as int64's minimum) and the ticks per day."""
    t = np.asarray(t)
    if t.dtype.kind != "M" or np.datetime_data(t.dtype)[0] == "generic":
        raise TypeError(
            f"time must be a NumPy datetime64 array with a unit (UTC), not an array of {t.dtype}"
        )
    unit, count = np.datetime_data(t.dtype)
    if unit not in ("s", "ms", "us", "ns") or count != 1:
        # Casts between units wrap around without a word, and whole days near
        # int64's ends overflow when counted from the table's first day.
        refuse_far(
            t,
            "time out of range: ΔT and UT1 - UTC are modelled within 1e15 seconds (31 "
            "million years) of 1970",
        )
    per_day, remainder = divmod(_TICKS_PER_DAY.get(unit, 0), count)
    if remainder or not per_day:
        # Calendar units, weeks, odd multiples: to whole days or seconds, exactly.
        # Finer than nanoseconds the type spans hours around 1970, which nanoseconds hold.
        unit = "D" if unit in ("Y", "M", "W") else "s" if unit in _TICKS_PER_DAY else "ns"
        t = t.astype(f"datetime64[{unit}]")
        per_day = _TICKS_PER_DAY[unit]
    return t.reshape(-1).view(np.int64), per_day


# The Gregorian calendar repeats every 400 years, 146,097 days; one such cycle
# begins on 2000-01-01, day 10,957 from 1970. The January firsts of 1999 to 2401
# in days from its start: a year on either side catches days that rounding puts
# just outside the cycle.
_CYCLE_DAYS = 146097
_CYCLE_START_DAY = 10957
_JANUARY_FIRSTS = (
    (np.arange(1999, 2402) - 1970).astype("datetime64[Y]").astype("datetime64[D]").view(np.int64)
    - _CYCLE_START_DAY
).astype(np.float64)


def _decimal_year(day):
    """The year with its elapsed fraction (2000.0 is 2000-01-01 00:00) of float days
    since 1970, in the proleptic Gregorian calendar; NaN stays NaN.

    By the 400-year cycle and its table of January firsts, several times cheaper
    than NumPy's calendar casts.
    """
    day = day - _CYCLE_START_DAY
    cycle = np.floor(day / _CYCLE_DAYS)
    in_cycle = day - cycle * _CYCLE_DAYS
    # The mean year puts a day near New Year at most one year off either way.
    # fmin and fmax take NaN to a bound, so that the cast stays quiet. Row r of
    # the table is the year 1999 + r, the cycle's year r - 1.
    row = np.fmax(np.fmin(in_cycle / 365.2425, 399.0), 0.0).astype(np.intp) + 1
    row -= in_cycle < _JANUARY_FIRSTS[row]
    row += in_cycle >= _JANUARY_FIRSTS[row + 1]
    start = _JANUARY_FIRSTS[row]
    length = _JANUARY_FIRSTS[row + 1] - start
    return 1999.0 + 400.0 * cycle + row + (in_cycle - start) / length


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


def _branch_table():
    """Every branch, the parabola before and after included, as one row of origin,
    scale and coefficients, so that each year gathers its own and one Horner
    scheme evaluates them all."""
    # Morrison and Stephenson's (2004) parabola, -20 + 32 u² in u = (year - 1820) / 100;
    # from 2050 to 2150 less 0.5628 (2150 - year), which in u is -0.5628 (330 - 100 u).
    parabola = (1820.0, 100.0, (-20.0, 0.0, 32.0))
    late = (
        1820.0,
        100.0,
        (-20.0 - _POLYNOMIAL_LATE_SLOPE * 330.0, _POLYNOMIAL_LATE_SLOPE * 100.0, 32.0),
    )
    rows = [parabola] + [branch[1:] for branch in _POLYNOMIAL_BRANCHES] + [late, parabola]
    terms = max(len(coefficients) for *_, coefficients in rows)
    coefficients = np.zeros((len(rows), terms))
    for row, (*_, c) in enumerate(rows):
        coefficients[row, : len(c)] = c
    origin = np.array([row[0] for row in rows])
    scale = np.array([row[1] for row in rows])
    bounds = [_POLYNOMIAL_FIRST_YEAR] + [branch[0] for branch in _POLYNOMIAL_BRANCHES]
    return np.array(bounds + [_POLYNOMIAL_LAST_YEAR]), origin, scale, coefficients.T.copy()


_BRANCH_BOUNDS, _BRANCH_ORIGIN, _BRANCH_SCALE, _BRANCH_COEFFICIENTS = _branch_table()
# Every bound is a whole year, so the branch of each whole year from the first
# bound to the last, with the parabolas on either side, is a lookup.
_BRANCH_FIRST_YEAR = int(_BRANCH_BOUNDS[0])
_BRANCH_OF_YEAR = np.searchsorted(
    _BRANCH_BOUNDS, np.arange(_BRANCH_FIRST_YEAR - 1, int(_BRANCH_BOUNDS[-1]) + 1), side="right"
)


def _polynomial_delta_t(year):
    """ΔT in seconds from the Espenak-Meeus polynomials, for decimal years.

    Their branches from -500 to 2150, and the long-term parabola beyond.
    """
    year = np.asarray(year, dtype=np.float64)
    whole = np.floor(year) - (_BRANCH_FIRST_YEAR - 1)
    # fmin and fmax take NaN to a bound, so that the cast stays quiet.
    whole = np.fmax(np.fmin(whole, _BRANCH_OF_YEAR.size - 1.0), 0.0)
    branch = _BRANCH_OF_YEAR[whole.astype(np.intp)]
    x = (year - _BRANCH_ORIGIN[branch]) / _BRANCH_SCALE[branch]
    result = _BRANCH_COEFFICIENTS[-1][branch]
    for coefficients in _BRANCH_COEFFICIENTS[-2::-1]:
        result = result * x + coefficients[branch]
    return result


class _Table(NamedTuple):
    """Both quantities as straight lines over each tabulated day.

    Day i runs from first_day + i; a quantity there is intercept[i] + x * slope[i]
    with x the days since first_day, so that one gather and one multiply-add give
    it. The last tabulated day has slope 0: only instants before it interpolate.
    """

    first_day: int  # since 1970-01-01
    days: int  # tabulated days; the last closes the interpolation of the one before
    delta_t_intercept: np.ndarray
    delta_t_slope: np.ndarray
    ut1_utc_intercept: np.ndarray
    ut1_utc_slope: np.ndarray


def _lines(start, end):
    """Intercepts and slopes in days from the table's first day, for values at 0h
    (`start`) and just before the next 0h (`end`) of each day."""
    slope = np.append(end - start, 0.0)
    start = np.append(start, end[-1])
    return start - np.arange(start.size) * slope, slope


@functools.cache
def _table():
    with np.load(_TABLE_PATH) as data:
        delta_t = data["delta_t_us"] * _TABLE_DELTA_T_UNIT
        first_mjd = int(data["first_mjd"])
        start_mjd, offset, origin_mjd, rate = data["tai_utc"].T
    # ΔT is continuous across leap seconds, so it is the quantity interpolated;
    # UT1-UTC follows it within each day, TAI-UTC stepping only at 0h UTC.
    mjd = np.arange(first_mjd, first_mjd + delta_t.size - 1)
    row = np.searchsorted(start_mjd, mjd, side="right") - 1
    tai_utc_start = offset[row] + (mjd - origin_mjd[row]) * rate[row]
    tai_utc_end = tai_utc_start + rate[row]
    ut1_utc_start = _TT_MINUS_TAI + tai_utc_start - delta_t[:-1]
    ut1_utc_end = _TT_MINUS_TAI + tai_utc_end - delta_t[1:]
    return _Table(
        first_mjd - _MJD_OF_UNIX_EPOCH,
        delta_t.size,
        *_lines(delta_t[:-1], delta_t[1:]),
        *_lines(ut1_utc_start, ut1_utc_end),
    )


def _smoothstep(x):
    """0 up to x = 0, 1 from x = 1, and a smooth S between, level at both ends."""
    x = np.clip(x, 0.0, 1.0)
    return x * x * (3.0 - 2.0 * x)


def _on_lines(intercept, slope, row, x):
    result = np.take(intercept, row)
    result += x * np.take(slope, row)
    return result


def _all_in_table(table, ticks, per_day):
    """Whether every instant lies in the table (so none is NaT either)."""
    return ticks.size and _in_table(table, ticks.min(), ticks.max(), per_day)


def _split(table, ticks, per_day):
    """Whole days since the table's first day, exact in integers, and the days with
    their fraction as float64 (NaN for NaT)."""
    day = ticks // per_day
    x = (day - table.first_day) + (ticks - day * per_day) * (1.0 / per_day)
    nat = ticks == _NAT
    x[nat] = np.nan
    return day - table.first_day, x, nat


def _in_table(table, first, last, per_day):
    """Whether the instants from first to last (ticks) lie in the table."""
    start = table.first_day * per_day
    return first >= start and last < start + (table.days - 1) * per_day


def _delta_t_in_table(table, ticks, per_day):
    """ΔT of instants that all lie in the table: a handful of passes over them."""
    x = (ticks - table.first_day * per_day) * (1.0 / per_day)
    # Rounding may carry an instant just before midnight onto the next day's
    # line, whose value there is the same: ΔT is continuous.
    return _on_lines(table.delta_t_intercept, table.delta_t_slope, x.astype(np.intp), x)


def _delta_ut1_in_table(table, ticks, per_day):
    """UT1 - UTC of instants that all lie in the table. The row in integers: an
    instant a nanosecond before a leap second must not be rounded onto the day
    after it."""
    row = ticks // per_day - table.first_day
    x = (ticks - table.first_day * per_day) * (1.0 / per_day)
    return _on_lines(table.ut1_utc_intercept, table.ut1_utc_slope, row, x)


def _delta_t(ticks, per_day):
    table = _table()
    if _all_in_table(table, ticks, per_day):
        # The dense series of the present day.
        return _delta_t_in_table(table, ticks, per_day)

    row, x, _ = _split(table, ticks, per_day)
    inside = (row >= 0) & (row < table.days - 1)
    result = _on_lines(table.delta_t_intercept, table.delta_t_slope, np.where(inside, row, 0), x)
    outside = ~inside
    x = x[outside]
    polynomial = _polynomial_delta_t(_decimal_year(x + table.first_day))
    first = table.delta_t_intercept[0]
    shift = first - _polynomial_delta_t(_decimal_year(np.array([table.first_day], float)))[0]
    before = polynomial + _smoothstep(1.0 + x / _LEAD_IN_DAYS) * shift
    last = table.delta_t_intercept[-1]  # the last day's line is level
    from_last = x - (table.days - 1)
    after = last + _smoothstep(from_last / _LEAD_OUT_DAYS) * (polynomial - last)
    # NaT is NaN in x, which both branches carry through.
    result[outside] = np.where(x < 0.0, before, after)
    return result


def _delta_ut1(ticks, per_day):
    table = _table()
    if _all_in_table(table, ticks, per_day):
        return _delta_ut1_in_table(table, ticks, per_day)

    row, x, nat = _split(table, ticks, per_day)
    inside = (row >= 0) & (row < table.days - 1)
    result = _on_lines(table.ut1_utc_intercept, table.ut1_utc_slope, np.where(inside, row, 0), x)
    result[~inside] = 0.0
    result[nat] = np.nan
    return result


@functools.cache
def engine_model() -> np.ndarray:
    """The model above as the batch engine evaluates it at each instant, packed in
    one float64 array: first day, days, branches, terms, the lead-in's days and
    shift, the lead-out's days, then the table's four columns and the branches'
    bounds, origins, scales and coefficients (terms x branches)."""
    table = _table()
    first_year = _decimal_year(np.array([table.first_day], float))
    shift = table.delta_t_intercept[0] - _polynomial_delta_t(first_year)[0]
    terms, branches = _BRANCH_COEFFICIENTS.shape
    header = [table.first_day, table.days, branches, terms, _LEAD_IN_DAYS, shift, _LEAD_OUT_DAYS]
    packed = np.concatenate(
        [
            np.array(header, dtype=np.float64),
            table.delta_t_intercept,
            table.delta_t_slope,
            table.ut1_utc_intercept,
            table.ut1_utc_slope,
            _BRANCH_BOUNDS,
            _BRANCH_ORIGIN,
            _BRANCH_SCALE,
            _BRANCH_COEFFICIENTS.reshape(-1),
        ]
    )
    packed.flags.writeable = False
    return packed


_MODELS = """
    ======================  ==============================================
    years                   model
    ======================  ==============================================
    1962 to the table's     IERS Earth orientation data: daily values of
    end (its predictions    the EOP 20 C04 series, then IERS Bulletin A,
    reach about a year      its predictions included; linear between days,
    past its date)          leap seconds applied at their instants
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
    return _delta_t(*_ticks(t)).reshape(np.shape(t))


def delta_ut1_for(t):
    return _delta_ut1(*_ticks(t)).reshape(np.shape(t))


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

    See Also
    --------
    vexo.delta_ut1 : UT1 - UTC of the same defaults.
    vexo.solar_position : Takes these values unless they are given.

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

    See Also
    --------
    vexo.delta_t : ΔT of the same defaults.
    vexo.solar_position : Takes these values unless they are given.

    Notes
    -----"""
    + _MODELS
)


# The model over int64 ticks since 1970, per_day of them a day (NaT as INT64_MIN),
# for the capabilities that count in ticks rather than in datetime64: the sun's
# events work in microseconds, pvlib's drop-ins in years.


def delta_t_ticks(ticks: np.ndarray, per_day: int) -> np.ndarray:
    """ΔT in seconds at each instant of ``ticks``; NaN at NaT."""
    return _delta_t(ticks, per_day)


def delta_ut1_ticks(ticks: np.ndarray, per_day: int) -> np.ndarray:
    """UT1 - UTC in seconds at each instant of ``ticks``; NaN at NaT."""
    return _delta_ut1(ticks, per_day)


def ticks_functions(first: int, last: int, per_day: int):
    """The functions of ticks for ΔT and UT1 - UTC (as :func:`delta_t_ticks` and
    :func:`delta_ut1_ticks`) for instants from ``first`` to ``last``: the table's
    lines directly where they all lie in the table (the present day), which then
    need not be checked instant by instant."""
    table = _table()
    if _in_table(table, first, last, per_day):
        return (
            functools.partial(_delta_t_in_table, table),
            functools.partial(_delta_ut1_in_table, table),
        )
    return _delta_t, _delta_ut1


def polynomial_delta_t(year: np.ndarray) -> np.ndarray:
    """ΔT in seconds by the Espenak-Meeus polynomials alone at decimal years."""
    return _polynomial_delta_t(year)
