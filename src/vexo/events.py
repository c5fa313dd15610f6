"""Sun events of the local day: sunrise, sunset, transit, twilights, crossings of
any elevation, and the next or previous event from any instant.

Every event is solved on the engine's own positions, the instants at which the
true topocentric elevation (the ``elevation`` of :func:`vexo.solar_position`)
crosses its threshold, or at which the topocentric hour angle is 0 (transit) or
180 degrees (antitransit). Between two culminations of the sun the elevation is
monotone, so a window of time is cut at its culminations and each piece that
changes sides of a threshold holds exactly one root, refined by Newton steps on
the engine (bisection where a step would leave the piece). All days and sites
of a call are solved together, a few engine calls in all.
"""

from __future__ import annotations

import math
import re
import sys
from typing import TYPE_CHECKING

import numpy as np
from numpy.typing import ArrayLike

from vexo._time import TICKS_PER_SECOND, unmasked, utc_datetime64
from vexo.solar import _floats, _thread_count, solar_position_arrays

if TYPE_CHECKING:
    import pandas

    from vexo.solar import TimeLike

__all__ = [
    "EVENT_COLUMNS",
    "crossing_times",
    "sun_crossing_times",
    "sun_event",
    "sun_events",
    "sun_rise_set_transit",
]

# The sun's mean apparent radius in degrees: sunrise and sunset are the upper limb
# on a level horizon seen through atmos_refract of refraction.
SUN_RADIUS = 0.26667
# Twilights by the depression of the sun's centre.
_TWILIGHTS = (("civil", -6.0), ("nautical", -12.0), ("astronomical", -18.0))
EVENT_COLUMNS = (
    "sunrise",
    "sunset",
    "transit",
    "antitransit",
    "civil_dawn",
    "civil_dusk",
    "nautical_dawn",
    "nautical_dusk",
    "astronomical_dawn",
    "astronomical_dusk",
)
_SUMMARY_COLUMNS = ("day_length", "max_elevation", "min_elevation")
_RTS_COLUMNS = ("sunrise", "sunset", "transit")

# The hour angle advances 360 degrees a mean solar day; the true rate differs by the
# change of the equation of time, at most about 30 s a day (3.5e-4 of it).
_HOUR_ANGLE_RATE = 360.0 / 86400.0  # degrees per second
_HALF_DAY = 43200.0  # seconds
# A culmination lies within this of its first estimate a day ahead.
_CULMINATION_MARGIN = 600.0  # seconds
# Newton and bisection steps stop once the instant moves by less than this.
_TOLERANCE = 1e-3  # seconds
_MAX_STEPS = 80  # bisection of 12 hours to the tolerance takes 26
_MICROSECONDS = 1_000_000
_US_PER_DAY = 86_400 * _MICROSECONDS
_NS_PER_US = 1000
# The most the day's extreme elevation changes in a day: the declination moves by
# 0.4 degrees a day at most.
_EXTREME_RATE = 0.5 / 86400.0  # degrees per second
# How far sun_event looks for an event before it gives NaT: every crossing that the
# sun makes at all is made within a year.
_SEARCH_SECONDS = 400 * 86400.0
_SEARCH_WINDOW = 4 * 86400.0
_NAT_US = np.iinfo(np.int64).min
# What each sample of the engine gives: the true elevation, the topocentric hour
# angle in (-180, 180] and the topocentric declination, degrees.
_SAMPLED = ("elevation", "hour_angle", "declination")
_NS_FIRST_US = np.iinfo(np.int64).min // 1000 + 1
_NS_LAST_US = np.iinfo(np.int64).max // 1000 - 1


class _Sites:
    """The flattened problems of a call: a reference instant (integer microseconds)
    and the site of each, evaluated on the engine at seconds from the reference."""

    def __init__(self, reference_us, latitude, longitude, elevation, delta_t, delta_ut1, threads):
        self.reference_us = reference_us
        self.latitude = latitude
        self.longitude = longitude
        self.elevation = elevation
        self.delta_t = delta_t
        self.delta_ut1 = delta_ut1
        self.threads = threads
        sin_latitude = np.sin(np.radians(latitude))
        self.sin_latitude = sin_latitude
        self.cos_latitude = np.cos(np.radians(latitude))

    def take(self, values, rows):
        if values is None or values.size == 1:
            return values
        return values[rows]

    def at(self, rows: np.ndarray, seconds: np.ndarray):
        """Elevation, topocentric hour angle and declination (degrees) of the problems
        ``rows`` at ``seconds`` after their reference."""
        ticks = self.take(self.reference_us, rows) + np.rint(seconds * _MICROSECONDS).astype(
            np.int64
        )
        result = solar_position_arrays(
            ticks.view("datetime64[us]"),
            self.take(self.latitude, rows),
            self.take(self.longitude, rows),
            self.take(self.elevation, rows),
            delta_t=self.take(self.delta_t, rows),
            delta_ut1=self.take(self.delta_ut1, rows),
            threads=self.threads,
            outputs=_SAMPLED,
        )
        return tuple(result[name] for name in _SAMPLED)


def _wrap(angle):
    """angle in degrees, taken into [-180, 180)."""
    return (angle + 180.0) % 360.0 - 180.0


def _elevation_rate(sites, rows, elevation, hour_angle, declination, declination_rate):
    """de/dt in degrees per second from the diurnal motion and the declination's drift."""
    sin_lat = sites.take(sites.sin_latitude, rows)
    cos_lat = sites.take(sites.cos_latitude, rows)
    h = np.radians(hour_angle)
    d = np.radians(declination)
    cos_e = np.maximum(np.cos(np.radians(elevation)), 1e-9)
    diurnal = -cos_lat * np.cos(d) * np.sin(h) * _HOUR_ANGLE_RATE
    drift = (sin_lat * np.cos(d) - cos_lat * np.sin(d) * np.cos(h)) * declination_rate
    return (diurnal + drift) / cos_e


def _roots(sites, rows, lower, upper, below_lower, threshold, at_lower, at_upper, guess=None):
    """The instant (seconds from each problem's reference) in each bracket at which
    the elevation crosses ``threshold``.

    ``lower``, ``upper``: the bracket's ends, between which the elevation is monotone
    and on opposite sides of the threshold; ``below_lower``: whether it is at or below
    the threshold at ``lower`` (a rising crossing). ``at_lower``, ``at_upper``: the
    (elevation, hour angle, declination) there, from which the first estimate and
    the declination's drift come.
    """
    lower = lower.astype(np.float64, copy=True)
    upper = upper.astype(np.float64, copy=True)
    _, hour_lower, dec_lower = at_lower
    _, _, dec_upper = at_upper
    span = np.maximum(upper - lower, 1e-9)
    declination_rate = (dec_upper - dec_lower) / span
    if guess is None:
        # The hour angle at which a sun of the bracket's mean declination reaches the
        # threshold; where it never does (near the poles) the middle of the bracket.
        dec = np.radians(0.5 * (dec_lower + dec_upper))
        sin_lat = sites.take(sites.sin_latitude, rows)
        cos_lat = sites.take(sites.cos_latitude, rows)
        with np.errstate(divide="ignore", invalid="ignore"):
            cos_h = (np.sin(np.radians(threshold)) - sin_lat * np.sin(dec)) / (
                cos_lat * np.cos(dec)
            )
        target = np.degrees(np.arccos(np.clip(cos_h, -1.0, 1.0)))
        target = np.where(below_lower, -target, target)
        guess = lower + (target - hour_lower) % 360.0 / _HOUR_ANGLE_RATE
        inside = np.isfinite(guess) & (guess > lower) & (guess < upper)
        guess = np.where(inside, guess, 0.5 * (lower + upper))
    t = np.array(guess, dtype=np.float64)
    result = np.full(t.shape, np.nan)
    active = np.arange(t.size)
    for _ in range(_MAX_STEPS):
        if active.size == 0:
            break
        row = rows[active]
        e, hour_angle, dec = sites.at(row, t[active])
        f = e - threshold[active] if np.ndim(threshold) else e - threshold
        below = f <= 0.0
        rising = below_lower[active]
        # The bracket keeps its ends on either side of the threshold.
        moves_lower = below == rising
        lo = np.where(moves_lower, t[active], lower[active])
        hi = np.where(moves_lower, upper[active], t[active])
        lower[active] = lo
        upper[active] = hi
        rate = _elevation_rate(sites, row, e, hour_angle, dec, declination_rate[active])
        with np.errstate(divide="ignore", invalid="ignore"):
            stepped = t[active] - f / rate
        bisect = ~((stepped > lo) & (stepped < hi))
        stepped = np.where(bisect, 0.5 * (lo + hi), stepped)
        done = np.where(bisect, hi - lo < _TOLERANCE, np.abs(stepped - t[active]) < _TOLERANCE)
        done |= f == 0.0
        stepped = np.where(f == 0.0, t[active], stepped)
        t[active] = stepped
        result[active[done]] = stepped[done]
        active = active[~done]
    result[active] = t[active]
    return result


def _culminations(sites, rows, start, end, hour_start):
    """Culminations after ``start`` and before ``end`` (seconds), for each problem.

    Returns node times (rows, K), node samples (elevation, hour angle, declination,
    each (rows, K)), the refined instants of the culminations and whether each is
    a transit; nodes outside (start, end) are NaN.
    """
    count = int(math.ceil(float(np.max(end - start, initial=0.0)) / _HALF_DAY)) + 1
    # The first culmination after start, and its kind: transit where it comes at an
    # hour angle of 0, antitransit at 180.
    since = hour_start % 180.0
    first = start + (180.0 - since) / _HOUR_ANGLE_RATE
    first_is_transit = np.abs(_wrap(hour_start + (180.0 - since))) < 90.0
    k = np.arange(count)
    estimate = first[:, None] + k * _HALF_DAY
    transit = first_is_transit[:, None] ^ (k % 2 == 1)
    target = np.where(transit, 0.0, 180.0)
    wanted = estimate < (end + _CULMINATION_MARGIN)[:, None]
    node = np.full(estimate.shape, np.nan)
    samples = [np.full(estimate.shape, np.nan) for _ in range(3)]
    instant = np.full(estimate.shape, np.nan)
    which = np.nonzero(wanted)
    if which[0].size:
        problem_rows = rows[which[0]]
        t = estimate[which]
        _, hour_angle, _ = sites.at(problem_rows, t)
        t = t - _wrap(hour_angle - target[which]) / _HOUR_ANGLE_RATE
        sample = sites.at(problem_rows, t)
        instant[which] = t - _wrap(sample[1] - target[which]) / _HOUR_ANGLE_RATE
        inside = (t > start[which[0]]) & (t < end[which[0]])
        node[which] = np.where(inside, t, np.nan)
        for values, new in zip(samples, sample):
            values[which] = np.where(inside, new, np.nan)
    return node, samples, instant, transit


class _Window:
    """The culminations and crossings of windows [start, end) of a few days at most."""

    def __init__(self, sites, rows, start, end):
        self.sites = sites
        self.rows = rows
        self.start = start
        self.end = end
        first = sites.at(rows, start)
        last = sites.at(rows, end)
        node, samples, instant, transit = _culminations(sites, rows, start, end, first[1])
        # Nodes in time order: the window's start, its culminations, its end. A
        # culmination outside the window repeats its neighbour, a piece of no length.
        times = np.concatenate([start[:, None], node, end[:, None]], axis=1)
        values = [
            np.concatenate([a[:, None], middle, b[:, None]], axis=1)
            for a, middle, b in zip(first, samples, last)
        ]
        # A culmination outside the window repeats the start: sorted, it makes
        # pieces of no length, which hold no crossing.
        missing = np.isnan(times)
        times = np.where(missing, times[:, :1], times)
        values = [np.where(missing, v[:, :1], v) for v in values]
        # The nodes must be in order whichever fill was used: sort each row.
        order = np.argsort(times, axis=1, kind="stable")
        self.times = np.take_along_axis(times, order, axis=1)
        self.values = [np.take_along_axis(v, order, axis=1) for v in values]
        self.culmination = instant
        self.transit = transit
        elevation = self.values[0]
        self.max_elevation = np.max(elevation, axis=1)
        self.min_elevation = np.min(elevation, axis=1)

    def culminations(self, transit: bool, last: bool = False):
        """The first (or last) transit or antitransit in each window; NaN where none."""
        kind = self.transit == transit
        inside = (
            kind
            & (self.culmination >= self.start[:, None])
            & (self.culmination < self.end[:, None])
        )
        times = np.where(inside, self.culmination, np.nan)
        with np.errstate(all="ignore"):
            if last:
                return np.where(
                    inside.any(axis=1), np.nanmax(np.where(inside, times, -np.inf), axis=1), np.nan
                )
            return np.where(
                inside.any(axis=1), np.nanmin(np.where(inside, times, np.inf), axis=1), np.nan
            )

    def crossings(self, threshold):
        """Every crossing of ``threshold`` (one value, or one per window) in each piece:
        (rising, setting), each (windows, pieces) of seconds, NaN where none."""
        threshold = np.broadcast_to(np.asarray(threshold, dtype=np.float64), self.start.shape)
        elevation = self.values[0]
        above = elevation > threshold[:, None]
        rising = ~above[:, :-1] & above[:, 1:]
        setting = above[:, :-1] & ~above[:, 1:]
        bracket = rising | setting
        roots = np.full(rising.shape, np.nan)
        window, piece = np.nonzero(bracket)
        if window.size:
            lower_samples = tuple(v[window, piece] for v in self.values)
            upper_samples = tuple(v[window, piece + 1] for v in self.values)
            roots[window, piece] = _roots(
                self.sites,
                self.rows[window],
                self.times[window, piece],
                self.times[window, piece + 1],
                rising[window, piece],
                threshold[window],
                lower_samples,
                upper_samples,
            )
        self._above = above
        return np.where(rising, roots, np.nan), np.where(setting, roots, np.nan)

    def time_above(self, threshold, rising, setting):
        """Seconds of each window with the elevation above ``threshold``, from the
        crossings that :meth:`crossings` gave for it."""
        threshold = np.broadcast_to(np.asarray(threshold, dtype=np.float64), self.start.shape)
        above = self.values[0] > threshold[:, None]
        lower, upper = self.times[:, :-1], self.times[:, 1:]
        whole = np.where(above[:, :-1] & above[:, 1:], upper - lower, 0.0)
        whole = np.where(np.isnan(rising), whole, upper - rising)
        whole = np.where(np.isnan(setting), whole, setting - lower)
        return whole.sum(axis=1)


def _first(values):
    with np.errstate(all="ignore"):
        found = ~np.isnan(values)
        return np.where(
            found.any(axis=1), np.nanmin(np.where(found, values, np.inf), axis=1), np.nan
        )


def _last(values):
    with np.errstate(all="ignore"):
        found = ~np.isnan(values)
        return np.where(
            found.any(axis=1), np.nanmax(np.where(found, values, -np.inf), axis=1), np.nan
        )


def _solve(sites, rows, start, end, thresholds, *, last=False, day_length=None):
    """The events of windows [start, end) (seconds from each problem's reference).

    ``thresholds``: name to the elevation (one value or one per row) whose rising
    and setting crossings are wanted. Returns a dict: for each name a pair
    (rising, setting), the first (or last) of each window, NaN where none;
    ``transit`` and ``antitransit``; ``max_elevation``, ``min_elevation``; and
    ``day_length`` (seconds above the threshold named by ``day_length``).
    """
    window = _Window(sites, rows, start, end)
    pick = _last if last else _first
    result = {}
    for name, threshold in thresholds.items():
        rising, setting = window.crossings(threshold)
        result[name] = (pick(rising), pick(setting))
        if name == day_length:
            result["day_length"] = window.time_above(threshold, rising, setting)
    result["transit"] = window.culminations(True, last)
    result["antitransit"] = window.culminations(False, last)
    result["max_elevation"] = window.max_elevation
    result["min_elevation"] = window.min_elevation
    return result


class _Problems:
    """The broadcast of a call's instants and sites, flattened, with the instants
    that are NaT left out of ``rows``."""

    def __init__(self, reference_us, latitude, longitude, elevation, delta_t, delta_ut1,
                 atmos_refract, threads, time_name, angle=None):  # fmt: skip
        thread_count = _thread_count(threads)
        given = {
            "latitude": _floats("latitude", latitude),
            "longitude": _floats("longitude", longitude),
            "elevation": _floats("elevation", elevation),
            "atmos_refract": _floats("atmos_refract", atmos_refract),
        }
        for name, value in (("delta_t", delta_t), ("delta_ut1", delta_ut1)):
            given[name] = None if value is None else _floats(name, value)
        instants = np.where(reference_us == _NAT_US, _NAT_US, reference_us).view("datetime64[us]")
        # One engine call at the references checks every value and names a refused
        # one with its place in the broadcast, before anything is solved.
        try:
            solar_position_arrays(instants, **given, threads=thread_count)
        except ValueError as error:
            raise ValueError(re.sub(r"^time\b", time_name, str(error))) from None
        shapes = [v.shape for v in given.values() if v is not None]
        if angle is not None:
            shapes.append(angle.shape)
        try:
            self.shape = np.broadcast_shapes(reference_us.shape, *shapes)
        except ValueError:
            raise ValueError(
                f"the arguments do not broadcast to one shape: {time_name} "
                f"{reference_us.shape}, the others {', '.join(map(str, shapes))}"
            ) from None
        self.scalar_sites = not any(shapes) and (angle is None or angle.ndim == 0)
        self.angle = None if angle is None else _flat(angle, self.shape)
        flat = {
            name: None if value is None else _flat(value, self.shape)
            for name, value in given.items()
        }
        self.reference_us = _flat(reference_us, self.shape)
        if self.reference_us.size == 1:
            self.reference_us = np.broadcast_to(self.reference_us, (math.prod(self.shape),))
        self.rows = np.nonzero(self.reference_us != _NAT_US)[0]
        self.atmos_refract = flat["atmos_refract"]
        self.sites = _Sites(
            self.reference_us,
            flat["latitude"],
            flat["longitude"],
            flat["elevation"],
            flat["delta_t"],
            flat["delta_ut1"],
            thread_count,
        )

    def sunrise_threshold(self):
        return -(SUN_RADIUS + self.sites.take(self.atmos_refract, self.rows))

    def instants(self, seconds, name="event"):
        """Seconds from the references of ``rows`` as datetime64[ns] of the broadcast shape."""
        out = np.full(math.prod(self.shape), _NAT_US, dtype=np.int64)
        found = ~np.isnan(seconds)
        reference = self.reference_us[self.rows]
        whole_us = np.floor(np.where(found, seconds, 0.0) * _MICROSECONDS)
        instant_us = reference + whole_us.astype(np.int64)
        outside = found & ((instant_us < _NS_FIRST_US) | (instant_us > _NS_LAST_US))
        if outside.any():
            at = int(self.rows[np.argmax(outside)])
            raise ValueError(
                f"the {name} at index {at} falls outside the years 1677 to 2262 that "
                "nanosecond timestamps hold"
            )
        below_ns = np.rint((np.where(found, seconds, 0.0) * _MICROSECONDS - whole_us) * _NS_PER_US)
        values = instant_us * _NS_PER_US + below_ns.astype(np.int64)
        out[self.rows] = np.where(found, values, np.iinfo(np.int64).min)
        return out.view("datetime64[ns]").reshape(self.shape)

    def floats(self, values):
        out = np.full(math.prod(self.shape), np.nan)
        out[self.rows] = values
        return out.reshape(self.shape)


def _flat(array, shape):
    if array.size == 1:
        return array.reshape(1)
    return np.broadcast_to(array, shape).ravel()


def _local_days(dates):
    """Start and end (UTC microseconds, INT64_MIN for NaT) of each date's local day,
    with the index and zone of a DatetimeIndex (None otherwise)."""
    pandas = sys.modules.get("pandas")
    if pandas is not None and isinstance(dates, pandas.DatetimeIndex):
        zone = dates.tz
        local = dates.tz_localize(None) if zone is not None else dates
        midnight = local.normalize()
        following = midnight + pandas.Timedelta(days=1)
        if zone is not None:
            # A skipped midnight starts the day at the first instant after it; a
            # repeated one at its first occurrence.
            first = np.ones(len(dates), dtype=bool)
            midnight = midnight.tz_localize(zone, ambiguous=first, nonexistent="shift_forward")
            following = following.tz_localize(zone, ambiguous=first, nonexistent="shift_forward")
            midnight = midnight.tz_convert(None)
            following = following.tz_convert(None)
        start = _microseconds(midnight.to_numpy())
        end = _microseconds(following.to_numpy())
        return start, end, dates, zone
    time = utc_datetime64(unmasked(dates), "dates")
    ticks = _microseconds(time)
    start = np.where(ticks == _NAT_US, _NAT_US, np.floor_divide(ticks, _US_PER_DAY) * _US_PER_DAY)
    end = np.where(ticks == _NAT_US, _NAT_US, start + _US_PER_DAY)
    return start, end, None, None


def _microseconds(time):
    """datetime64 as int64 microseconds since 1970, floored; NaT as INT64_MIN."""
    unit = np.datetime_data(time.dtype)[0]
    ticks = (
        time.view(np.int64)
        if unit in TICKS_PER_SECOND
        else time.astype("datetime64[us]").view(np.int64)
    )
    if unit in TICKS_PER_SECOND:
        per_us = TICKS_PER_SECOND[unit] / _MICROSECONDS
        if per_us > 1:
            ticks = np.where(ticks == _NAT_US, _NAT_US, np.floor_divide(ticks, int(per_us)))
        elif per_us < 1:
            ticks = np.where(ticks == _NAT_US, _NAT_US, ticks * int(round(1 / per_us)))
    return ticks


def _event_frame(problems, index, zone, columns):
    """A DataFrame on ``index`` (events in ``zone``) when the call was a DatetimeIndex
    with scalar sites; the dict of arrays otherwise."""
    if index is None or problems.shape != (len(index),) or not problems.scalar_sites:
        return columns
    import pandas

    frame = {}
    for name, values in columns.items():
        if values.dtype.kind == "M":
            frame[name] = pandas.DatetimeIndex(values).tz_localize("UTC").tz_convert(zone or "UTC")
        elif values.dtype.kind == "m":
            frame[name] = pandas.TimedeltaIndex(values)
        else:
            frame[name] = values
    return pandas.DataFrame(frame, index=index)


def _day_problems(dates, latitude, longitude, elevation, delta_t, delta_ut1, atmos_refract,
                  threads, angle=None):  # fmt: skip
    start, end, index, zone = _local_days(dates)
    problems = _Problems(start, latitude, longitude, elevation, delta_t, delta_ut1,
                         atmos_refract, threads, "dates", angle)  # fmt: skip
    length_us = _flat(end - start, problems.shape)
    if length_us.size == 1:
        length_us = np.broadcast_to(length_us, problems.reference_us.shape)
    length = length_us[problems.rows] / _MICROSECONDS
    return problems, np.zeros(length.shape), length, index, zone


def sun_events(
    dates: pandas.DatetimeIndex | np.ndarray,
    latitude: ArrayLike,
    longitude: ArrayLike,
    elevation: ArrayLike = 0.0,
    *,
    delta_t: ArrayLike | None = None,
    delta_ut1: ArrayLike | None = None,
    atmos_refract: ArrayLike = 0.5667,
    threads: int | None = None,
) -> pandas.DataFrame | dict[str, np.ndarray]:
    """The sun's events of each date's local day: sunrise, sunset, transit,
    antitransit and the three twilights, with the day length and the day's highest
    and lowest elevation.

    The local day of a date runs from 00:00 of that date in its zone (inclusive) to
    00:00 of the next date (exclusive): 23 or 25 hours on the days that daylight
    saving time begins or ends. Each event is the first instant of the day at which
    the sun's true topocentric elevation (the ``elevation`` of
    :func:`vexo.solar_position`, no refraction) crosses the event's threshold, or
    its topocentric hour angle is 0 (transit) or 180 degrees (antitransit), solved
    on the engine's positions to a millisecond.

    ========================  ==================================================
    event                     crossing of the elevation
    ========================  ==================================================
    sunrise, sunset           -(0.26667 + atmos_refract): the upper limb on a
                              level horizon, -0.8333 by default
    civil_dawn, civil_dusk    -6
    nautical_dawn, ..._dusk   -12
    astronomical_dawn, ...    -18
    ========================  ==================================================

    Parameters
    ----------
    dates : pandas.DatetimeIndex, numpy.ndarray of datetime64, or sequence of datetime
        The days. A tz-aware index gives each date's day in its zone, a naive one
        the UTC day; any other dates are the UTC days that hold them. NaT gives
        NaT and NaN.
    latitude, longitude, elevation, delta_t, delta_ut1, atmos_refract, threads
        As for :func:`vexo.solar_position`, broadcast against ``dates``; ``delta_t``
        and ``delta_ut1`` by default those of each instant.

    Returns
    -------
    pandas.DataFrame or dict of str to numpy.ndarray
        A DataFrame on ``dates`` when they are a DatetimeIndex and every other
        argument a scalar, the events as Timestamps in the dates' zone (UTC for
        naive ones); otherwise a dict of arrays of the broadcast shape, the events
        as datetime64[ns] in UTC. NaT where the event does not occur that day.
        Beside the events: ``day_length``, the time of the day with the elevation
        above the sunrise threshold (a Timedelta, timedelta64[ns]), and
        ``max_elevation`` and ``min_elevation``, the day's highest and lowest true
        elevation in degrees, at its culminations and its ends: a day with
        ``max_elevation`` below a threshold is a polar night for it, one with
        ``min_elevation`` above it a polar day.

    Raises
    ------
    ValueError
        As :func:`vexo.solar_position`, and for an event outside the years 1677 to
        2262 that datetime64[ns] holds.
    """
    if _any_data_array(latitude, longitude, elevation, delta_t, delta_ut1, atmos_refract, dates):
        from vexo import _xarray_events

        return _xarray_events.apply(
            "sun_events", dates, latitude=latitude, longitude=longitude, elevation=elevation,
            delta_t=delta_t, delta_ut1=delta_ut1, atmos_refract=atmos_refract, threads=threads,
        )  # fmt: skip
    problems, start, end, index, zone = _day_problems(
        dates, latitude, longitude, elevation, delta_t, delta_ut1, atmos_refract, threads
    )
    thresholds = {"sun": problems.sunrise_threshold()}
    for name, angle in _TWILIGHTS:
        thresholds[name] = angle
    solved = _solve(problems.sites, problems.rows, start, end, thresholds, day_length="sun")
    columns = {}
    for name, (rising, setting) in (
        ("sunrise", ("sun", 0)),
        ("sunset", ("sun", 1)),
        ("transit", ("transit", None)),
        ("antitransit", ("antitransit", None)),
    ):
        value = solved[rising] if setting is None else solved[rising][setting]
        columns[name] = problems.instants(value, name)
    for name, _ in _TWILIGHTS:
        columns[f"{name}_dawn"] = problems.instants(solved[name][0], f"{name}_dawn")
        columns[f"{name}_dusk"] = problems.instants(solved[name][1], f"{name}_dusk")
    day_ns = np.rint(solved["day_length"] * 1e9)
    day_ns = problems.floats(day_ns)
    columns["day_length"] = np.where(
        np.isnan(day_ns), np.iinfo(np.int64).min, np.nan_to_num(day_ns).astype(np.int64)
    ).view("timedelta64[ns]")
    columns["max_elevation"] = problems.floats(solved["max_elevation"])
    columns["min_elevation"] = problems.floats(solved["min_elevation"])
    ordered = {name: columns[name] for name in (*EVENT_COLUMNS, *_SUMMARY_COLUMNS)}
    return _event_frame(problems, index, zone, ordered)


def sun_rise_set_transit(
    dates: pandas.DatetimeIndex | np.ndarray,
    latitude: ArrayLike,
    longitude: ArrayLike,
    elevation: ArrayLike = 0.0,
    *,
    delta_t: ArrayLike | None = None,
    delta_ut1: ArrayLike | None = None,
    atmos_refract: ArrayLike = 0.5667,
    threads: int | None = None,
) -> pandas.DataFrame | dict[str, np.ndarray]:
    """Sunrise, sunset and transit of each date's local day, with pvlib's column
    names (``sun_rise_set_transit_spa``): the same events as :func:`sun_events`.

    Arguments and results as for :func:`sun_events`, with the columns ``sunrise``,
    ``sunset`` and ``transit`` only.

    Notes
    -----
    These are the local day's own events, solved on the engine's positions. The
    Solar Position Algorithm's own sunrise, transit and sunset (its function 2,
    ``SPA_ZA_RTS`` of the C record, and ``vexo.solar.record_rise_set_transit``)
    are another definition: the events of the UT day that starts at 0 UT of the
    local date, by interpolation between three geocentric positions a day apart,
    given as clock times of that date. Where that UT day and the local day differ
    (a summer sunset after 0 UT in the Americas, a sunrise before 0 UT east of
    UTC) its event is the neighbouring day's, off by one day's change of the
    event's time, up to minutes near the polar circles; it takes the sun's centre
    at the geocentric declination and ignores UT1 - UTC.
    """
    if _any_data_array(latitude, longitude, elevation, delta_t, delta_ut1, atmos_refract, dates):
        from vexo import _xarray_events

        return _xarray_events.apply(
            "sun_rise_set_transit", dates, latitude=latitude, longitude=longitude,
            elevation=elevation, delta_t=delta_t, delta_ut1=delta_ut1,
            atmos_refract=atmos_refract, threads=threads,
        )  # fmt: skip
    problems, start, end, index, zone = _day_problems(
        dates, latitude, longitude, elevation, delta_t, delta_ut1, atmos_refract, threads
    )
    thresholds = {"sun": problems.sunrise_threshold()}
    solved = _solve(problems.sites, problems.rows, start, end, thresholds)
    columns = {
        "sunrise": problems.instants(solved["sun"][0], "sunrise"),
        "sunset": problems.instants(solved["sun"][1], "sunset"),
        "transit": problems.instants(solved["transit"], "transit"),
    }
    return _event_frame(problems, index, zone, columns)


def sun_crossing_times(
    dates: pandas.DatetimeIndex | np.ndarray,
    latitude: ArrayLike,
    longitude: ArrayLike,
    angle: ArrayLike,
    elevation: ArrayLike = 0.0,
    *,
    delta_t: ArrayLike | None = None,
    delta_ut1: ArrayLike | None = None,
    threads: int | None = None,
) -> pandas.DataFrame | dict[str, np.ndarray]:
    """The first instants of each date's local day at which the sun's true
    elevation rises through and sets through ``angle``.

    Parameters
    ----------
    dates, latitude, longitude, elevation, delta_t, delta_ut1, threads
        As for :func:`sun_events`.
    angle : array_like
        The true topocentric elevation of the sun's centre in degrees, -90 to 90,
        broadcast like the site: 6 for the end of the morning's golden hour and
        the start of the evening's, say.

    Returns
    -------
    pandas.DataFrame or dict of str to numpy.ndarray
        Columns ``rising`` and ``setting``, as the events of :func:`sun_events`;
        NaT where the sun does not cross ``angle`` that way that day.
    """
    if _any_data_array(latitude, longitude, angle, elevation, delta_t, delta_ut1, dates):
        from vexo import _xarray_events

        return _xarray_events.apply(
            "sun_crossing_times", dates, latitude=latitude, longitude=longitude, angle=angle,
            elevation=elevation, delta_t=delta_t, delta_ut1=delta_ut1, threads=threads,
        )  # fmt: skip
    angle = _angles(angle)
    problems, start, end, index, zone = _day_problems(
        dates, latitude, longitude, elevation, delta_t, delta_ut1, 0.5667, threads, angle
    )
    threshold = problems.sites.take(problems.angle, problems.rows)
    solved = _solve(problems.sites, problems.rows, start, end, {"angle": threshold})
    columns = {
        "rising": problems.instants(solved["angle"][0], "rising crossing"),
        "setting": problems.instants(solved["angle"][1], "setting crossing"),
    }
    return _event_frame(problems, index, zone, columns)


def _angles(angle):
    angle = _floats("angle", angle)
    bad = ~((angle >= -90.0) & (angle <= 90.0))
    if bad.any():
        where = np.unravel_index(np.argmax(bad), angle.shape) if angle.ndim else ()
        at = f" at index {where[0] if len(where) == 1 else tuple(map(int, where))}" if where else ""
        raise ValueError(f"angle out of range: -90 to 90 degrees; got {float(angle[where])!r}{at}")
    return angle


def _any_data_array(*values):
    xarray = sys.modules.get("xarray")
    return xarray is not None and any(isinstance(value, xarray.DataArray) for value in values)


def crossing_times(
    lower: np.ndarray,
    upper: np.ndarray,
    latitude: ArrayLike,
    longitude: ArrayLike,
    elevation: ArrayLike = 0.0,
    *,
    angle: ArrayLike,
    delta_t: ArrayLike | None = None,
    delta_ut1: ArrayLike | None = None,
    threads: int | None = None,
) -> np.ndarray:
    """The instant in each bracket [lower, upper] at which the sun's true elevation
    (the ``elevation`` of :func:`vexo.solar_position`) crosses ``angle``.

    The root step of every event: for brackets in which the elevation is monotone
    (within the half day between two culminations, such as an hour of data that
    holds a sunrise), refined by Newton steps on the engine until the instant moves
    by less than a millisecond.

    Parameters
    ----------
    lower, upper : numpy.ndarray of datetime64
        The brackets' ends, UTC, any unit; ``lower`` before ``upper``.
    latitude, longitude, elevation, delta_t, delta_ut1, threads
        As for :func:`vexo.solar_position`.
    angle : array_like
        The elevation in degrees, -90 to 90.

    All arguments broadcast against each other by NumPy's rules.

    Returns
    -------
    numpy.ndarray of datetime64[ns]
        The crossings, of the broadcast shape; NaT where the elevation is on the
        same side of ``angle`` at both ends (at or below it counts as below), or
        either end is NaT.
    """
    lower_us = _microseconds(utc_datetime64(lower, "lower"))
    upper_us = _microseconds(utc_datetime64(upper, "upper"))
    angle = _angles(angle)
    shape = np.broadcast_shapes(lower_us.shape, upper_us.shape)
    lower_us = np.broadcast_to(lower_us, shape)
    upper_us = np.broadcast_to(upper_us, shape)
    missing = (lower_us == _NAT_US) | (upper_us == _NAT_US)
    problems = _Problems(np.where(missing, _NAT_US, lower_us), latitude, longitude, elevation,
                         delta_t, delta_ut1, 0.5667, threads, "lower", angle)  # fmt: skip
    rows = problems.rows
    span_us = _flat(np.where(missing, 0, upper_us - lower_us), problems.shape)
    span_us = np.broadcast_to(span_us, problems.reference_us.shape)[rows]
    if (span_us < 0).any():
        raise ValueError("lower must not come after upper")
    span = span_us / _MICROSECONDS
    sites = problems.sites
    threshold = sites.take(problems.angle, rows)
    threshold = np.broadcast_to(threshold, rows.shape)
    at_lower = sites.at(rows, np.zeros(span.shape))
    at_upper = sites.at(rows, span)
    below_lower = at_lower[0] <= threshold
    crosses = below_lower != (at_upper[0] <= threshold)
    roots = np.full(span.shape, np.nan)
    which = np.nonzero(crosses)[0]
    if which.size:
        roots[which] = _roots(
            sites,
            rows[which],
            np.zeros(which.size),
            span[which],
            below_lower[which],
            threshold[which],
            tuple(v[which] for v in at_lower),
            tuple(v[which] for v in at_upper),
        )
    return problems.instants(roots, "crossing")


# The events sun_event takes by name: (kind, threshold) with the sunrise threshold
# as None, since it follows atmos_refract.
_NAMED_EVENTS = {
    "sunrise": ("rising", None),
    "sunset": ("setting", None),
    "transit": ("transit", None),
    "antitransit": ("antitransit", None),
    **{f"{name}_dawn": ("rising", angle) for name, angle in _TWILIGHTS},
    **{f"{name}_dusk": ("setting", angle) for name, angle in _TWILIGHTS},
}


def _event_kind(event):
    if isinstance(event, str):
        if event in _NAMED_EVENTS:
            return _NAMED_EVENTS[event]
    elif isinstance(event, tuple) and len(event) == 2 and event[0] in ("rising", "setting"):
        angle = _angles(event[1])
        if angle.ndim == 0:
            return event[0], float(angle)
    raise ValueError(
        f"event must be one of {', '.join(_NAMED_EVENTS)}, or ('rising', angle) or "
        f"('setting', angle) with one angle in degrees; got {event!r}"
    )


def sun_event(
    time: TimeLike,
    latitude: ArrayLike,
    longitude: ArrayLike,
    event: str | tuple[str, float],
    *,
    next_or_previous: str = "next",
    elevation: ArrayLike = 0.0,
    delta_t: ArrayLike | None = None,
    delta_ut1: ArrayLike | None = None,
    atmos_refract: ArrayLike = 0.5667,
    threads: int | None = None,
) -> pandas.Series | np.ndarray:
    """The next (or previous) sun event after (before) each instant, however far:
    at a pole the next sunrise may be half a year away.

    Parameters
    ----------
    time : pandas.DatetimeIndex, numpy.ndarray of datetime64, sequence of datetime, or datetime
        The instants, as for :func:`vexo.solar_position`.
    latitude, longitude, elevation, delta_t, delta_ut1, atmos_refract, threads
        As for :func:`vexo.solar_position`, broadcast against ``time``.
    event : str or tuple
        One of the events of :func:`sun_events` (``sunrise``, ``sunset``,
        ``transit``, ``antitransit``, ``civil_dawn``, ... ``astronomical_dusk``),
        or ``("rising", angle)`` or ``("setting", angle)`` for a crossing of any
        true elevation in degrees.
    next_or_previous : {"next", "previous"}
        The first event after the instant, or the last before it.

    Returns
    -------
    pandas.Series or numpy.ndarray of datetime64[ns]
        A Series on ``time`` (in its zone) for a DatetimeIndex with scalar
        arguments, otherwise an array of the broadcast shape in UTC. NaT where the
        sun makes no such event within 400 days (an elevation it never reaches
        there), and for NaT instants.
    """
    if next_or_previous not in ("next", "previous"):
        raise ValueError(f"next_or_previous must be 'next' or 'previous', not {next_or_previous!r}")
    kind, angle = _event_kind(event)
    if _any_data_array(time, latitude, longitude, elevation, delta_t, delta_ut1, atmos_refract):
        from vexo import _xarray_events

        return _xarray_events.apply(
            "sun_event", time, latitude=latitude, longitude=longitude, event=event,
            next_or_previous=next_or_previous, elevation=elevation, delta_t=delta_t,
            delta_ut1=delta_ut1, atmos_refract=atmos_refract, threads=threads,
        )  # fmt: skip
    instants = utc_datetime64(time)
    problems = _Problems(_microseconds(instants), latitude, longitude, elevation, delta_t,
                         delta_ut1, atmos_refract, threads, "time")  # fmt: skip
    rows = problems.rows
    previous = next_or_previous == "previous"
    crossing = kind in ("rising", "setting")
    threshold = None
    if crossing:
        threshold = problems.sunrise_threshold() if angle is None else np.full(rows.size, angle)
        threshold = np.broadcast_to(threshold, rows.shape)
    found = np.full(rows.size, np.nan)
    searched = np.zeros(rows.size)
    pending = np.arange(rows.size)
    length = 86400.0
    while pending.size:
        near = searched[pending]
        start, end = (-(near + length), -near) if previous else (near, near + length)
        thresholds = {"angle": threshold[pending]} if crossing else {}
        solved = _solve(problems.sites, rows[pending], start, end, thresholds, last=previous)
        if crossing:
            value = solved["angle"][0 if kind == "rising" else 1]
        else:
            value = solved[kind]
        hit = ~np.isnan(value)
        found[pending[hit]] = value[hit]
        # No crossing can come sooner than the extreme elevation can reach the
        # threshold, which a day moves by half a degree at most.
        skip = 0.0
        if crossing:
            gap = np.maximum(
                threshold[pending] - solved["max_elevation"],
                solved["min_elevation"] - threshold[pending],
            )
            skip = np.maximum(gap - 0.01, 0.0) / _EXTREME_RATE
        searched[pending] += length + skip
        pending = pending[~hit & (searched[pending] < _SEARCH_SECONDS)]
        length = _SEARCH_WINDOW
    result = problems.instants(found, str(event))
    pandas = sys.modules.get("pandas")
    if pandas is not None and isinstance(time, pandas.DatetimeIndex) and problems.scalar_sites:
        values = pandas.DatetimeIndex(result).tz_localize("UTC").tz_convert(time.tz or "UTC")
        return pandas.Series(
            values, index=time, name=str(event) if isinstance(event, str) else None
        )
    return result
