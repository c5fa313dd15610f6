"""Sun events of the local day: sunrise, sunset, transit, twilights, crossings of
any elevation, and the next or previous event from any instant.

Every event is solved on the engine's own positions, the instants at which the
true topocentric elevation (the ``elevation`` of :func:`vexo.solar_position`)
crosses its threshold, or at which the topocentric hour angle is 0 (transit) or
180 degrees (antitransit). The library's event solver (``spa_events.h``) does the
numerics for windows of time, every core at once; this module turns dates, zones
and instants into those windows and the solver's seconds back into instants.
"""

from __future__ import annotations

import datetime
import math
import re
from typing import TYPE_CHECKING

import numpy as np
from numpy.typing import ArrayLike

from vexo import _arguments, _engine, _profiles, _results, earth_rotation
from vexo._local_days import local_days
from vexo._time import microseconds, utc_datetime64, zoned
from vexo.positions import solar_position_arrays

if TYPE_CHECKING:
    import pandas

    from vexo._time import TimeLike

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
# The dtypes of the columns beside the events, for DataArray arguments.
_SUMMARY_DTYPES = {
    "day_length": np.dtype("timedelta64[ns]"),
    "max_elevation": np.dtype(np.float64),
    "min_elevation": np.dtype(np.float64),
    "day_kind": np.dtype(object),
}
_INSTANTS = np.dtype("datetime64[ns]")
# What sun_events adds over a skyline.
_SKYLINE_DTYPES = {
    "sunlit_time": np.dtype("timedelta64[ns]"),
    "sunlit_spans": np.dtype(np.float64),
}
# The kinds of day, by its sunrise and sunset, else by its highest elevation.
DAY_KINDS = ("sunrise and sunset", "sunrise only", "sunset only", "polar night", "midnight sun")

_MICROSECONDS = 1_000_000
_US_PER_DAY = 86_400 * _MICROSECONDS
# The most values that one pass of the event instants' conversion takes at once.
_PASS_VALUES = 1 << 15
_NS_PER_US = 1000
# The most the elevation of one instant and that of the same instant a day later
# differ: the sun moves by 0.4 degrees of declination a day at most, and its hour
# angle by 0.13 degrees as the equation of time changes by half a minute.
_DAY_CHANGE = 0.5  # degrees
# What the window's extremes may miss of the true ones, in degrees: they are taken
# at its ends and culminations, and near a pole the extreme lies off the meridian.
_EXTREME_MARGIN = 0.05
# How far sun_event looks for an event before it gives NaT: every crossing that the
# sun makes at all is made within a year.
_SEARCH_SECONDS = 400 * 86400.0
_SEARCH_WINDOW = 4 * 86400.0
_NAT_US = np.iinfo(np.int64).min
# More change of UT1 - UTC over a window than a day's drift (a few milliseconds): a
# leap second, or the end of the Earth-rotation table, where it steps to 0.
_UT1_STEP = 0.01  # seconds
# Bennett's refraction at the level horizon, cot(7.31 / 4.4 degrees): the skyline's
# refraction is scaled by it to atmos_refract there.
_BENNETT_LEVEL = 1.0 / math.tan(math.radians(7.31 / 4.4))
_NS_FIRST_US = np.iinfo(np.int64).min // 1000 + 1
_NS_LAST_US = np.iinfo(np.int64).max // 1000 - 1


class _Sites:
    """The flattened problems of a call: a reference instant (integer microseconds)
    and the site of each; ``delta_t`` and ``delta_ut1`` are None where they follow
    the instants."""

    def __init__(self, reference_us, latitude, longitude, elevation, delta_t, delta_ut1, threads,
                 refuse):  # fmt: skip
        self.refuse = refuse
        self.reference_us = reference_us
        self.latitude = latitude
        self.longitude = longitude
        self.elevation = elevation
        self.delta_t = delta_t
        self.delta_ut1 = delta_ut1
        self.threads = threads

    def take(self, values, rows):
        # rows are increasing problems, all of them where there are as many.
        if values is None or values.size == 1 or values.size == rows.size:
            return values
        return values[rows]


def _solve(sites, rows, start, end, thresholds, *, last=False, day_length=None,
           culminations=("transit", "antitransit"), skyline=None):  # fmt: skip
    """The events of windows [start, end) (seconds from each problem's reference),
    by the library's event solver.

    ``thresholds``: name to the elevation (one value or one per row) whose rising
    and setting crossings are wanted. Returns a dict: for each name a pair
    (rising, setting), the first (or last) of each window, NaN where none;
    ``transit`` and ``antitransit``; ``max_elevation``, ``min_elevation``; and
    ``day_length`` (seconds above the threshold named by ``day_length``); instants
    in seconds from each problem's reference. Of ``transit`` and ``antitransit``
    only those named in ``culminations`` are solved, the others NaN.

    ``skyline``: None, or the crossings of a horizon profile to solve as well in
    the same windows, a dict of ``skyline`` (a ``_profiles.Skyline``), ``profile``
    (the profile of each row, or None), ``offset`` and ``refraction`` (as
    ``spa_horizon.h`` takes them, one value or one per row); the result's
    ``skyline`` is then a dict of ``first_rising``, ``last_rising``,
    ``first_setting``, ``last_setting`` (instants as above), ``time_above``,
    ``spans``, ``max_elevation`` and ``min_elevation``. With no thresholds and no
    culminations only the skyline's are solved.
    """
    reference = sites.take(sites.reference_us, rows)
    if reference.shape != rows.shape:
        reference = np.broadcast_to(reference, rows.shape)
    if isinstance(start, float) and start == 0.0:
        # Windows from the references themselves (the local days): 0.0 + x is x.
        start_us = np.ascontiguousarray(reference)
        length = np.asarray(end, dtype=np.float64)
        if length.shape != rows.shape or not length.flags.c_contiguous:
            length = np.ascontiguousarray(np.broadcast_to(length, rows.shape))
    else:
        start = np.broadcast_to(np.asarray(start, dtype=np.float64), rows.shape)
        start_us = reference + np.rint(start * _MICROSECONDS).astype(np.int64)
        length = np.ascontiguousarray(np.broadcast_to(end - start, rows.shape), dtype=np.float64)
    # Where the caller gave no delta T or UT1 - UTC, the window's middle gives them:
    # delta T moves the sun by 1e-8 degrees in the few milliseconds it changes in a
    # day, UT1 - UTC (which turns the Earth, and so moves each event by as much) by
    # 1.5 ms at most across half a day; only a step inside a window (a leap second, the
    # table's end) moves its events further, and there each event is moved by the change to its own instant.
    delta_t = sites.take(sites.delta_t, rows)
    delta_ut1 = sites.take(sites.delta_ut1, rows)
    leaps = None
    if delta_t is None or delta_ut1 is None:
        end_us = start_us + np.rint(length * _MICROSECONDS).astype(np.int64)
        # Windows of the table's years (the present day) take its lines directly.
        if start_us.size:
            delta_t_of, delta_ut1_of = earth_rotation.ticks_functions(
                start_us.min(), end_us.max(), _US_PER_DAY
            )
        else:
            delta_t_of = earth_rotation.delta_t_ticks
            delta_ut1_of = earth_rotation.delta_ut1_ticks
    if delta_t is None:
        middle = start_us + (end_us - start_us) // 2
        delta_t = delta_t_of(middle, _US_PER_DAY)
    if delta_ut1 is None:
        at_ends = delta_ut1_of(np.concatenate([start_us, end_us]), _US_PER_DAY)
        at_start, at_end = at_ends[: start_us.size], at_ends[start_us.size :]
        delta_ut1 = at_start + at_end
        delta_ut1 *= 0.5
        change = at_end - at_start
        if change.size and (change.max() > _UT1_STEP or change.min() < -_UT1_STEP):
            leaps = np.nonzero(np.abs(change) > _UT1_STEP)[0]
            middle = start_us[leaps] + (end_us[leaps] - start_us[leaps]) // 2
            delta_ut1[leaps] = delta_ut1_of(middle, _US_PER_DAY)
    # One value is shared by every window: the solver reads it for each.
    levels = [
        np.ascontiguousarray(level, dtype=np.float64).reshape(-1)
        if np.size(level) in (1, rows.size)
        else np.ascontiguousarray(np.broadcast_to(np.asarray(level, dtype=np.float64), rows.shape))
        for level in thresholds.values()
    ]
    out = np.full((3 * len(levels) + 4, rows.size), np.nan)
    skyline_out = None
    if skyline is not None:
        sky = skyline["skyline"]
        skyline_out = np.full((8, rows.size), np.nan)
        code, first_invalid = _engine.horizon_events(
            start_us, length, sites.take(sites.latitude, rows),
            sites.take(sites.longitude, rows), sites.take(sites.elevation, rows),
            np.ascontiguousarray(delta_t, dtype=np.float64).reshape(-1),
            np.ascontiguousarray(delta_ut1, dtype=np.float64).reshape(-1),
            sky.azimuth, sky.elevation, skyline["profile"],
            np.ascontiguousarray(skyline["offset"], dtype=np.float64).reshape(-1),
            np.ascontiguousarray(skyline["refraction"], dtype=np.float64).reshape(-1),
            skyline_out, sites.threads,
        )  # fmt: skip
        if not levels and not culminations:
            out[-2:] = skyline_out[6:]
    else:
        code, first_invalid = 0, 0
    if not code and (skyline_out is None or levels or culminations):
        code, first_invalid = _engine.sun_events(
            start_us,
            length,
            sites.take(sites.latitude, rows),
            sites.take(sites.longitude, rows),
            sites.take(sites.elevation, rows),
            np.ascontiguousarray(delta_t, dtype=np.float64).reshape(-1),
            np.ascontiguousarray(delta_ut1, dtype=np.float64).reshape(-1),
            levels,
            bool(last),
            "transit" in culminations,
            "antitransit" in culminations,
            out,
            sites.threads,
        )
    if code:
        sites.refuse()
        at = start_us[first_invalid].view("datetime64[us]")
        raise ValueError(
            f"the events searched for from {at} leave the years -2000 to 6000 of the algorithm"
            if code == 1
            else f"the event solver refused its input (code {code}) at {at}"
        )

    def instants(row, values=None):
        values = out[row] if values is None else values
        if leaps is None and isinstance(start, float) and start == 0.0:
            return values  # 0.0 + x, but for the sign of a zero, which no instant keeps
        seconds = start + values
        if leaps is not None:
            found = seconds[leaps]
            at = reference[leaps] + np.rint(np.nan_to_num(found) * _MICROSECONDS).astype(np.int64)
            change = earth_rotation.delta_ut1_ticks(at, _US_PER_DAY) - delta_ut1[leaps]
            seconds[leaps] = found - change
        return seconds

    result = {}
    for k, name in enumerate(thresholds):
        result[name] = (instants(3 * k), instants(3 * k + 1))
        if name == day_length:
            result["day_length"] = out[3 * k + 2]
    top = 3 * len(levels)
    result["transit"] = instants(top)
    result["antitransit"] = instants(top + 1)
    result["max_elevation"] = out[top + 2]
    result["min_elevation"] = out[top + 3]
    if skyline_out is not None:
        names = ("first_rising", "last_rising", "first_setting", "last_setting")
        result["skyline"] = {name: instants(None, skyline_out[k]) for k, name in enumerate(names)}
        for k, name in enumerate(("time_above", "spans", "max_elevation", "min_elevation"), 4):
            result["skyline"][name] = skyline_out[k]
    return result


class _Problems:
    """The broadcast of a call's instants and sites, flattened, with the instants
    that are NaT left out of ``rows``."""

    def __init__(self, reference_us, latitude, longitude, elevation, delta_t, delta_ut1,
                 atmos_refract, threads, time_name, angle=None, skyline=None):  # fmt: skip
        thread_count = _arguments.thread_count(threads)
        given = {
            "latitude": _arguments.floats("latitude", latitude),
            "longitude": _arguments.floats("longitude", longitude),
            "elevation": _arguments.floats("elevation", elevation),
            "atmos_refract": _arguments.floats("atmos_refract", atmos_refract),
        }
        for name, value in (("delta_t", delta_t), ("delta_ut1", delta_ut1)):
            given[name] = None if value is None else _arguments.floats(name, value)
        self._given = given
        self._time_name = time_name
        self._instants = reference_us
        refraction = given["atmos_refract"]
        if refraction.ndim == 0:
            if not -5.0 <= float(refraction) <= 5.0:
                self.refuse()
        elif not ((refraction >= -5.0) & (refraction <= 5.0)).all():
            self.refuse()
        shapes = [v.shape for v in given.values() if v is not None]
        if angle is not None:
            shapes.append(angle.shape)
        if skyline is not None:
            shapes.append(skyline.shape)  # an array of profiles, one a site
        try:
            self.shape = reference_us.shape
            if any(shapes):
                self.shape = np.broadcast_shapes(reference_us.shape, *shapes)
        except ValueError:
            raise ValueError(
                f"the arguments do not broadcast to one shape: {time_name} "
                f"{reference_us.shape}, the others {', '.join(map(str, shapes))}"
            ) from None
        # The shapes of the sites, which decide the shape of the result.
        self.site_shapes = shapes
        self.angle = None if angle is None else _flat(angle, self.shape)
        flat = {
            name: None if value is None else _flat(value, self.shape)
            for name, value in given.items()
        }
        self.reference_us = _flat(reference_us, self.shape)
        if self.reference_us.size == 1:
            self.reference_us = np.broadcast_to(self.reference_us, (math.prod(self.shape),))
        self.rows = np.nonzero(self.reference_us != _NAT_US)[0]
        self.skyline = skyline
        profiles = None if skyline is None else skyline.indices(self.shape)
        self.profiles = None if profiles is None else np.ascontiguousarray(profiles[self.rows])
        self.atmos_refract = flat["atmos_refract"]
        self.sites = _Sites(
            self.reference_us,
            flat["latitude"],
            flat["longitude"],
            flat["elevation"],
            flat["delta_t"],
            flat["delta_ut1"],
            thread_count,
            self.refuse,
        )

    def refuse(self):
        """Raises the ValueError that names the first value out of range, with its
        place in the broadcast, as solar_position does: the solver's own refusal
        tells only that one is."""
        instants = np.where(self._instants == _NAT_US, _NAT_US, self._instants)
        try:
            solar_position_arrays(
                instants.view("datetime64[us]"), **self._given, threads=1, outputs=["elevation"]
            )
        except ValueError as error:
            raise ValueError(re.sub(r"^time\b", self._time_name, str(error))) from None

    def sunrise_threshold(self):
        return -(SUN_RADIUS + self.sites.take(self.atmos_refract, self.rows))

    def over_skyline(self, offset, refraction, pending=None):
        """The skyline's crossings for _solve, of rows[pending] (all rows by default):
        those of h(a) + offset - r(h(a)), r the refraction scaled to r(0) =
        refraction (degrees, one value or one per row)."""
        profiles = self.profiles
        if pending is not None:
            profiles = None if profiles is None else np.ascontiguousarray(profiles[pending])
            offset, refraction = (
                value[pending] if np.size(value) > 1 else value for value in (offset, refraction)
            )
        return {"skyline": self.skyline, "profile": profiles, "offset": offset,
                "refraction": refraction}  # fmt: skip

    def skyline_range(self, offset, refraction, pending):
        """The lowest and highest elevation that the sun crosses the skyline at,
        for rows[pending]: g(h) rises with h, so those of the profile's ends."""
        elevation = self.skyline.elevation
        lowest, highest = elevation.min(axis=1), elevation.max(axis=1)
        if self.profiles is not None:
            lowest, highest = lowest[self.profiles[pending]], highest[self.profiles[pending]]
        else:
            lowest, highest = lowest[0], highest[0]
        if np.size(refraction) > 1:
            refraction = refraction[pending]
        if np.size(offset) > 1:
            offset = offset[pending]

        def target(h):
            x = np.maximum(h, -1.0)
            bennett = 1.0 / np.tan(np.radians(x + 7.31 / (x + 4.4)))
            return h + offset - refraction * bennett / _BENNETT_LEVEL

        return target(lowest), target(highest)

    def instants(self, seconds, names):
        """Seconds from the references of ``rows``, one array for each of ``names``
        (the events, as errors name them), as datetime64[ns]: an array of shape
        (len(names), *broadcast shape), one row an event. Few events go in one pass
        for all; many, a few rows at a time, whose passes stay in the caches."""
        total = math.prod(self.shape)
        every = self.rows.size == total
        step = max(1, _PASS_VALUES // max(self.rows.size, 1))
        if step >= len(names) and every:
            values = self._nanoseconds(np.asarray(seconds, dtype=np.float64), names)
            return values.view("datetime64[ns]").reshape(len(names), *self.shape)
        out = np.full((len(names), total), _NAT_US, dtype=np.int64)
        for first in range(0, len(names), step):
            # Rows of a block as one array of two dimensions, even of one row.
            block = np.stack(
                [np.asarray(one, dtype=np.float64) for one in seconds[first : first + step]]
            )
            values = self._nanoseconds(block, names[first:])
            if every:
                out[first : first + step] = values
            else:
                out[first : first + step, self.rows] = values
        return out.view("datetime64[ns]").reshape(len(names), *self.shape)

    def _nanoseconds(self, seconds, names):
        """Rows of seconds from the references of ``rows`` as int64 nanoseconds."""
        found = ~np.isnan(seconds)
        given_us = np.where(found, seconds, 0.0)
        given_us *= _MICROSECONDS
        whole_us = np.floor(given_us)
        instant_us = self.sites.take(self.reference_us, self.rows) + whole_us.astype(np.int64)
        if instant_us.size and (instant_us.min() < _NS_FIRST_US or instant_us.max() > _NS_LAST_US):
            outside = found & ((instant_us < _NS_FIRST_US) | (instant_us > _NS_LAST_US))
            if outside.any():
                name, at = np.unravel_index(np.argmax(outside), outside.shape)
                raise ValueError(
                    f"the {names[name]} at index {int(self.rows[at])} falls outside the years "
                    "1677 to 2262 that nanosecond timestamps hold"
                )
        # The nanoseconds below each microsecond, in place.
        given_us -= whole_us
        given_us *= _NS_PER_US
        instant_us *= _NS_PER_US
        instant_us += np.rint(given_us, out=given_us).astype(np.int64)
        instant_us[~found] = _NAT_US
        return instant_us

    def floats(self, values):
        out = np.full(math.prod(self.shape), np.nan)
        out[self.rows] = values
        return out.reshape(self.shape)


def _flat(array, shape):
    """_arguments.flat, one-dimensional even for one value: the solver indexes it."""
    return _arguments.flat(array, shape).reshape(-1)


def _lifted(function, arguments, columns, threads, options=None):
    """``function`` over DataArray arguments, by the xarray lifter: each block is
    one call of the function on NumPy arrays."""
    from vexo import _xarray

    return _xarray.lifted(
        function, arguments, columns, threads=threads, options=options, time=None,
        feature=f"vexo.{function.__name__}",
    )  # fmt: skip


def _event_frame(problems, index, zone, names, instants, others=None):
    """The events ``names``, the rows of ``instants`` (from ``_Problems.instants``),
    then the columns of ``others``: a DataFrame on ``index`` (events in ``zone``)
    when the call was a DatetimeIndex with scalar sites; a dict of arrays otherwise."""
    if not _results.tabular(index, problems.site_shapes):
        return {**dict(zip(names, instants)), **(others or {})}
    return _results.event_frame(index, zone, names, instants, others)


def _day_problems(dates, latitude, longitude, elevation, delta_t, delta_ut1, atmos_refract,
                  threads, angle=None, skyline=None):  # fmt: skip
    start, end, index, zone = local_days(dates)
    problems = _Problems(start, latitude, longitude, elevation, delta_t, delta_ut1,
                         atmos_refract, threads, "dates", angle, skyline)  # fmt: skip
    length_us = _flat(end - start, problems.shape)
    if length_us.size == 1:
        length_us = np.broadcast_to(length_us, problems.reference_us.shape)
    if problems.rows.size != length_us.size:
        length_us = length_us[problems.rows]
    return problems, 0.0, length_us / _MICROSECONDS, index, zone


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
    horizon: ArrayLike | None = None,
) -> pandas.DataFrame | dict[str, np.ndarray]:
    """The sun's events of each date's local day: sunrise, sunset, transit,
    antitransit and the three twilights, with the day length and the day's highest
    and lowest elevation.

    The local day of a date runs from the first instant at or after 00:00 of that
    date in its zone (inclusive) to the first at or after 00:00 of the next date
    (exclusive): 23 or 25 hours on the days that daylight saving time begins or
    ends, and where the clocks jump over a midnight the day starts where they land.
    Each event is the first instant of the day at which the sun's true topocentric
    elevation (the ``elevation`` of :func:`vexo.solar_position`, no refraction)
    crosses the event's threshold, or its topocentric hour angle is 0 (transit) or
    180 degrees (antitransit), solved on the engine's positions to a millisecond.

    ========================  ==================================================
    event                     crossing of the elevation
    ========================  ==================================================
    sunrise, sunset           -(0.26667 + atmos_refract): the upper limb on a
                              level horizon, -0.83337 by default
    civil_dawn, civil_dusk    -6
    nautical_dawn, ..._dusk   -12
    astronomical_dawn, ...    -18
    ========================  ==================================================

    Parameters
    ----------
    dates : pandas.DatetimeIndex, numpy.ndarray, datetime, or sequence of datetime
        The days. Aware dates (a tz-aware index, Series, Timestamp or datetime,
        or an array or sequence of aware datetimes of one zone) give each date's
        day in their zone, as an index of them does; naive ones and datetime64
        arrays the UTC days that hold them. A zone named by a string is pytz's
        under pandas 2, which has no daylight saving time after 2037: give a
        ``zoneinfo.ZoneInfo`` for later days. NaT gives NaT and NaN.
    latitude, longitude, elevation, delta_t, delta_ut1, atmos_refract, threads
        As for :func:`vexo.solar_position`, broadcast against ``dates``; ``delta_t``
        and ``delta_ut1`` by default those of each instant.
    horizon : array_like or pandas.Series, optional
        The site's skyline, a horizon profile in any form of :mod:`vexo.horizon`.
        Sunrise and sunset are then the day's first rise over it and last set
        behind it: the upper limb touching the skyline h(a) seen through
        refraction, a crossing of the true elevation through h(a) - 0.26667 -
        r(h(a)), r Bennett's refraction scaled to atmos_refract at 0. The
        twilights, the day length and the culminations stay those of the level
        horizon: the sky's brightness does not depend on the ridge in front.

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
        ``min_elevation`` above it a polar day; ``day_kind`` names the day by its
        sunrise and sunset on the level horizon: "sunrise and sunset", "sunrise
        only", "sunset only", and for a day with neither, "polar night" (the sun
        below the sunrise threshold all day) or "midnight sun" (above it); None for
        NaT. With a ``horizon``, also ``sunlit_time``, the time of the day with the
        sun above the skyline (a Timedelta, timedelta64[ns]), and ``sunlit_spans``,
        the number of separate stretches of it (2 where a gap between two peaks
        shows the sun twice; a float, NaN for NaT).

    Raises
    ------
    ValueError
        As :func:`vexo.solar_position`, for an event outside the years 1677 to
        2262 that datetime64[ns] holds, and for aware dates of several zones.

    See Also
    --------
    vexo.sun_rise_set_transit : Sunrise, sunset and transit alone.
    vexo.sun_crossing_times : Crossings of any elevation.
    vexo.sun_event : The next or previous event from any instant.

    Notes
    -----
    Against PyEphem (the sun's centre, airless) the events agree within 0.22 s
    below 65° of latitude, 0.55 s from 65° to 80° and 6.4 s beyond, with up to
    2.7 s on days whose extreme elevation grazes the threshold; at the poles,
    where the elevation changes by 0.4° a day at most, within 28 s
    (``bench/events_accuracy.py``).

    Examples
    --------
    >>> import pandas as pd
    >>> import vexo
    >>> days = pd.date_range("2024-06-20", periods=2, tz="America/Denver")
    >>> events = vexo.sun_events(days, 39.74, -105.18, 1830.0)
    >>> print(events[["sunrise", "sunset"]].apply(lambda c: c.dt.strftime("%H:%M:%S")).to_string())
                                sunrise    sunset
    2024-06-20 00:00:00-06:00  05:32:50  20:32:08
    2024-06-21 00:00:00-06:00  05:33:03  20:32:19
    >>> print(events["day_length"].dt.round("s").iloc[0])
    0 days 14:59:18
    """
    if _arguments.any_data_array(
        latitude, longitude, elevation, delta_t, delta_ut1, atmos_refract, dates
    ):
        skyline = _profiles.one_for_every_site(horizon)
        return _lifted(
            sun_events,
            {"dates": dates, "latitude": latitude, "longitude": longitude,
             "elevation": elevation, "delta_t": delta_t, "delta_ut1": delta_ut1,
             "atmos_refract": atmos_refract},
            {**dict.fromkeys(EVENT_COLUMNS, _INSTANTS), **_SUMMARY_DTYPES,
             **(_SKYLINE_DTYPES if skyline is not None else {})},
            threads,
            {"horizon": skyline},
        )  # fmt: skip
    skyline = None if horizon is None else _profiles.skyline(horizon)
    problems, start, end, index, zone = _day_problems(
        dates, latitude, longitude, elevation, delta_t, delta_ut1, atmos_refract, threads,
        skyline=skyline,
    )  # fmt: skip
    thresholds = {"sun": problems.sunrise_threshold()}
    for name, angle in _TWILIGHTS:
        thresholds[name] = angle
    over = None
    if skyline is not None:
        refraction = problems.sites.take(problems.atmos_refract, problems.rows)
        over = problems.over_skyline(-SUN_RADIUS, refraction)
    solved = _solve(
        problems.sites, problems.rows, start, end, thresholds, day_length="sun", skyline=over
    )
    rise_set = solved["sun"]
    if skyline is not None:
        rise_set = (solved["skyline"]["first_rising"], solved["skyline"]["last_setting"])
    seconds = {
        "sunrise": rise_set[0],
        "sunset": rise_set[1],
        "transit": solved["transit"],
        "antitransit": solved["antitransit"],
    }
    for name, _ in _TWILIGHTS:
        seconds[f"{name}_dawn"], seconds[f"{name}_dusk"] = solved[name]
    instants = problems.instants([seconds[name] for name in EVENT_COLUMNS], EVENT_COLUMNS)
    day_ns = np.rint(solved["day_length"] * 1e9)
    day_ns = problems.floats(day_ns)
    others = {
        "day_length": np.where(
            np.isnan(day_ns), np.iinfo(np.int64).min, np.nan_to_num(day_ns).astype(np.int64)
        ).view("timedelta64[ns]"),
        "max_elevation": problems.floats(solved["max_elevation"]),
        "min_elevation": problems.floats(solved["min_elevation"]),
    }
    # The kind of the day on the level horizon, whatever a skyline hides.
    level = [problems.floats(seconds) for seconds in solved["sun"]]
    others["day_kind"] = _day_kinds(*level, others["max_elevation"], thresholds["sun"], problems)
    if skyline is not None:
        others["sunlit_time"] = _durations(problems, solved["skyline"]["time_above"])
        others["sunlit_spans"] = problems.floats(solved["skyline"]["spans"])
    return _event_frame(problems, index, zone, EVENT_COLUMNS, instants, others)


def _durations(problems, seconds):
    nanoseconds = problems.floats(np.rint(seconds * 1e9))
    return np.where(
        np.isnan(nanoseconds), np.iinfo(np.int64).min, np.nan_to_num(nanoseconds).astype(np.int64)
    ).view("timedelta64[ns]")


def _day_kinds(sunrise, sunset, max_elevation, threshold, problems):
    """The kind of each day (one of DAY_KINDS, None for NaT): by its sunrise and
    sunset (seconds, NaN where none), and where it has neither, by whether the sun's
    highest elevation stays below the sunrise threshold (polar night) or not, its
    lowest then above it (midnight sun)."""
    rises, sets = ~np.isnan(sunrise), ~np.isnan(sunset)
    threshold = problems.floats(threshold)
    conditions = [rises & sets, rises, sets, max_elevation < threshold, max_elevation >= threshold]
    kind = np.select(conditions, range(len(DAY_KINDS)), len(DAY_KINDS))
    return np.array([*DAY_KINDS, None], dtype=object)[kind]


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

    Parameters
    ----------
    dates, latitude, longitude, elevation, delta_t, delta_ut1, atmos_refract, threads
        As for :func:`sun_events`: the days, the site in degrees and metres, ΔT and
        UT1 - UTC in seconds, the refraction at sunrise and sunset in degrees.

    Returns
    -------
    pandas.DataFrame or dict of str to numpy.ndarray
        As for :func:`sun_events`, with the columns ``sunrise``, ``sunset`` and
        ``transit`` only.

    See Also
    --------
    vexo.sun_events : Every event of the day, twilights and extremes too.
    vexo.positions.record_rise_set_transit : The record's own rise, transit and set.

    Notes
    -----
    These are the local day's own events, solved on the engine's positions. The
    Solar Position Algorithm's own sunrise, transit and sunset (its function 2,
    ``SPA_ZA_RTS`` of the C record, and ``vexo.positions.record_rise_set_transit``)
    are another definition: the events of the UT day that starts at 0 UT of the
    local date, by interpolation between three geocentric positions a day apart,
    given as clock times of that date. Where that UT day and the local day differ
    (a summer sunset after 0 UT in the Americas, a sunrise before 0 UT east of
    UTC) its event is the neighbouring day's, off by one day's change of the
    event's time, up to minutes near the polar circles; it takes the sun's centre
    at the geocentric declination and ignores UT1 - UTC.

    Examples
    --------
    >>> import pandas as pd
    >>> import vexo
    >>> days = pd.date_range("2024-12-21", periods=1, tz="Europe/Paris")
    >>> print(vexo.sun_rise_set_transit(days, 48.85, 2.35).apply(lambda c: c.dt.strftime("%H:%M")).to_string())
                              sunrise sunset transit
    2024-12-21 00:00:00+01:00   08:41  16:56   12:48
    """
    if _arguments.any_data_array(
        latitude, longitude, elevation, delta_t, delta_ut1, atmos_refract, dates
    ):
        return _lifted(
            sun_rise_set_transit,
            {"dates": dates, "latitude": latitude, "longitude": longitude,
             "elevation": elevation, "delta_t": delta_t, "delta_ut1": delta_ut1,
             "atmos_refract": atmos_refract},
            dict.fromkeys(("sunrise", "sunset", "transit"), _INSTANTS),
            threads,
        )  # fmt: skip
    problems, start, end, index, zone = _day_problems(
        dates, latitude, longitude, elevation, delta_t, delta_ut1, atmos_refract, threads
    )
    thresholds = {"sun": problems.sunrise_threshold()}
    solved = _solve(
        problems.sites, problems.rows, start, end, thresholds, culminations=("transit",)
    )
    names = ("sunrise", "sunset", "transit")
    instants = problems.instants([*solved["sun"], solved["transit"]], names)
    return _event_frame(problems, index, zone, names, instants)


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
    horizon: ArrayLike | None = None,
) -> pandas.DataFrame | dict[str, np.ndarray]:
    """The first instants of each date's local day at which the sun's true
    elevation rises through and sets through ``angle``.

    Parameters
    ----------
    dates, latitude, longitude, elevation, delta_t, delta_ut1, threads
        As for :func:`sun_events`.
    angle : array_like
        The true topocentric elevation of the sun's centre in degrees, -90 to 90:
        6 for the end of the morning's golden hour and the start of the evening's,
        say. An array broadcasts elementwise against the dates and the site by
        NumPy's rules, as they do against each other: one angle per date, say. A
        list or tuple of angles with a ``DatetimeIndex`` of dates gives each angle
        its own columns instead, named for it: ``rising_6``, ``setting_6``,
        ``rising_-6`` and ``setting_-6`` for ``[6, -6]``.
    horizon : array_like or pandas.Series, optional
        The site's skyline, a horizon profile in any form of :mod:`vexo.horizon`:
        ``angle`` is then measured from it, a crossing of the true elevation
        through h(a) + angle (no refraction), and ``rising`` is the day's first
        rise through it, ``setting`` its last set.

    Returns
    -------
    pandas.DataFrame or dict of str to numpy.ndarray
        Columns ``rising`` and ``setting`` (for a list of angles, those of each
        in turn), as the events of :func:`sun_events`; NaT where the sun does not
        cross ``angle`` that way that day.

    See Also
    --------
    vexo.sun_events : The standard thresholds of each day.
    vexo.events.crossing_times : Crossings within any windows of time.

    Examples
    --------
    >>> import pandas as pd
    >>> import vexo
    >>> days = pd.date_range("2024-06-21", periods=1, tz="Europe/Madrid")
    >>> crossings = vexo.sun_crossing_times(days, 37.39, -5.99, [10.0, 30.0])
    >>> print(crossings.apply(lambda c: c.dt.strftime("%H:%M")).T.to_string())
               2024-06-21 00:00:00+02:00
    rising_10                      08:04
    setting_10                     20:47
    rising_30                      09:48
    setting_30                     19:02
    """
    if isinstance(angle, (list, tuple)) and _results.index_of(dates) is not None:
        return _crossings_of_each(
            dates, angle, latitude=latitude, longitude=longitude, elevation=elevation,
            delta_t=delta_t, delta_ut1=delta_ut1, threads=threads, horizon=horizon,
        )  # fmt: skip
    if _arguments.any_data_array(latitude, longitude, angle, elevation, delta_t, delta_ut1, dates):
        return _lifted(
            sun_crossing_times,
            {"dates": dates, "latitude": latitude, "longitude": longitude, "angle": angle,
             "elevation": elevation, "delta_t": delta_t, "delta_ut1": delta_ut1},
            dict.fromkeys(("rising", "setting"), _INSTANTS),
            threads,
            {"horizon": _profiles.one_for_every_site(horizon)},
        )  # fmt: skip
    angle = _arguments.angles(angle)
    skyline = None if horizon is None else _profiles.skyline(horizon)
    problems, start, end, index, zone = _day_problems(
        dates, latitude, longitude, elevation, delta_t, delta_ut1, 0.5667, threads, angle, skyline
    )
    threshold = problems.sites.take(problems.angle, problems.rows)
    if skyline is None:
        solved = _solve(
            problems.sites, problems.rows, start, end, {"angle": threshold}, culminations=()
        )
        crossings = solved["angle"]
    else:
        over = problems.over_skyline(np.broadcast_to(threshold, problems.rows.shape), 0.0)
        solved = _solve(problems.sites, problems.rows, start, end, {}, culminations=(),
                        skyline=over)["skyline"]  # fmt: skip
        crossings = solved["first_rising"], solved["last_setting"]
    instants = problems.instants(crossings, ("rising crossing", "setting crossing"))
    return _event_frame(problems, index, zone, ("rising", "setting"), instants)


def _crossings_of_each(dates, angles, **arguments):
    """sun_crossing_times of a DatetimeIndex for a list of angles: the rising and
    setting columns of each angle in turn, named for it."""
    values = _arguments.angles(angles)
    if values.ndim != 1 or values.size == 0:
        raise ValueError(
            "angle as a list with a DatetimeIndex of dates holds one or more angles, each "
            f"given columns of its own; got {angles!r} (a NumPy array broadcasts elementwise)"
        )
    names = [_angle_name(value) for value in values]
    repeated = sorted({name for name in names if names.count(name) > 1}, key=names.index)
    if repeated:
        raise ValueError(
            f"angle holds {', '.join(repeated)} more than once: its columns would be named alike"
        )
    columns = {}
    for value, name in zip(values, names):
        crossings = sun_crossing_times(dates, angle=float(value), **arguments)
        for direction in ("rising", "setting"):
            columns[f"{direction}_{name}"] = crossings[direction]
    if isinstance(crossings, dict):  # sites that give arrays rather than a frame
        return columns
    import pandas

    return pandas.DataFrame({name: column.array for name, column in columns.items()}, index=dates)


def _angle_name(angle: float) -> str:
    """An angle as its columns' names give it: 6 for 6.0, -0.833 for -0.833."""
    text = repr(float(angle) + 0.0)  # 0 for -0.0
    return text[:-2] if text.endswith(".0") else text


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

    The root step of every event, for brackets in which the elevation is monotone
    (within the half day between two culminations, such as an hour of data that
    holds a sunrise): refined by Newton steps on the engine until the instant
    moves by less than a millisecond. Brackets of up to eight days. All
    arguments broadcast against each other by NumPy's rules.

    Parameters
    ----------
    lower, upper : numpy.ndarray of datetime64
        The brackets' ends, UTC, any unit; ``lower`` before ``upper``.
    latitude, longitude, elevation, delta_t, delta_ut1, threads
        As for :func:`vexo.solar_position`.
    angle : array_like
        The elevation in degrees, -90 to 90.

    Returns
    -------
    numpy.ndarray of datetime64[ns]
        The crossings, of the broadcast shape; NaT where the elevation is on the
        same side of ``angle`` at both ends (at or below it counts as below), or
        either end is NaT.

    See Also
    --------
    vexo.sun_crossing_times : The crossings of each local day.

    Examples
    --------
    >>> import numpy as np
    >>> from vexo.events import crossing_times
    >>> lower = np.array(["2024-06-21T00:00"], dtype="datetime64[ns]")
    >>> upper = lower + np.timedelta64(1, "D")
    >>> print(crossing_times(lower, upper, 0.0, 0.0, angle=0.0))
    ['2024-06-21T06:01:52.728284118']
    """
    lower_us = microseconds(utc_datetime64(lower, "lower"), "lower")
    upper_us = microseconds(utc_datetime64(upper, "upper"), "upper")
    angle = _arguments.angles(angle)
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
    threshold = np.broadcast_to(problems.sites.take(problems.angle, rows), rows.shape)
    # A bracket holds one crossing, of whichever direction: the solver's window
    # finds it, and the upper end itself counts.
    empty = span == 0.0
    span = np.where(empty, 1e-6, span + 1e-6)
    solved = _solve(problems.sites, rows, 0.0, span, {"angle": threshold}, culminations=())
    rising, setting = solved["angle"]
    roots = np.where(np.isnan(rising), setting, rising)
    roots[empty] = np.nan
    return problems.instants([roots], ("crossing",))[0]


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
        angle = _arguments.angles(event[1])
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
    horizon: ArrayLike | None = None,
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
    horizon : array_like or pandas.Series, optional
        The site's skyline, a horizon profile in any form of :mod:`vexo.horizon`:
        sunrise and sunset are then the sun's rising over it and setting behind
        it, as :func:`sun_events` defines them, and ``("rising", angle)`` and
        ``("setting", angle)`` crossings of h(a) + angle; the twilights and the
        culminations stay those of the level horizon.

    Returns
    -------
    pandas.Series or numpy.ndarray of datetime64[ns]
        A Series on ``time`` (in its zone) for a DatetimeIndex or a Series of
        aware times with scalar arguments, a Timestamp in its zone for an aware
        Timestamp or datetime, otherwise an array of the broadcast shape in UTC.
        NaT where the sun makes no such event within 400 days (an elevation it
        never reaches there), and for NaT instants.

    See Also
    --------
    vexo.sun_events : Every event of each local day.

    Examples
    --------
    >>> import pandas as pd
    >>> import vexo
    >>> now = pd.Timestamp("2024-06-21 22:00", tz="Europe/Oslo")
    >>> print(vexo.sun_event(now, 59.91, 10.75, "sunrise").round("s"))
    2024-06-22 03:54:11+02:00
    >>> print(vexo.sun_event(now, 59.91, 10.75, "sunset", next_or_previous="previous").round("s"))
    2024-06-20 22:43:43+02:00
    """
    if next_or_previous not in ("next", "previous"):
        raise ValueError(f"next_or_previous must be 'next' or 'previous', not {next_or_previous!r}")
    kind, angle = _event_kind(event)
    if _arguments.any_data_array(
        time, latitude, longitude, elevation, delta_t, delta_ut1, atmos_refract
    ):
        return _lifted(
            sun_event,
            {"time": time, "latitude": latitude, "longitude": longitude,
             "elevation": elevation, "delta_t": delta_t, "delta_ut1": delta_ut1,
             "atmos_refract": atmos_refract},
            ("sun_event", _INSTANTS),
            threads,
            {"event": event, "next_or_previous": next_or_previous,
             "horizon": _profiles.one_for_every_site(horizon)},
        )  # fmt: skip
    instants, zones = zoned(time)
    over = horizon is not None and (event in ("sunrise", "sunset") or isinstance(event, tuple))
    skyline = _profiles.skyline(horizon) if over else None
    problems = _Problems(microseconds(instants, "time"), latitude, longitude, elevation, delta_t,
                         delta_ut1, atmos_refract, threads, "time", skyline=skyline)  # fmt: skip
    rows = problems.rows
    previous = next_or_previous == "previous"
    crossing = kind in ("rising", "setting")
    if over:
        offset = np.full(rows.size, -SUN_RADIUS if angle is None else angle)
        refraction = 0.0 if angle is not None else problems.sites.take(problems.atmos_refract, rows)
        refraction = np.broadcast_to(refraction, rows.shape)
        which = ("last_" if previous else "first_") + kind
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
        thresholds = {"angle": threshold[pending]} if crossing and not over else {}
        solved = _solve(
            problems.sites, rows[pending], start, end, thresholds, last=previous,
            culminations=() if crossing else (kind,),
            skyline=problems.over_skyline(offset, refraction, pending) if over else None,
        )  # fmt: skip
        if over:
            value = solved["skyline"][which]
        elif crossing:
            value = solved["angle"][0 if kind == "rising" else 1]
        else:
            value = solved[kind]
        hit = ~np.isnan(value)
        found[pending[hit]] = value[hit]
        # Every instant after a window of a day or more lies a whole number of days
        # after one of the window's instants, and a day later the sun stands at most
        # _DAY_CHANGE higher or lower than it did: no crossing comes within the
        # whole days that the elevation needs to close the gap to the threshold.
        # The gap is measured from the window's extremes, not from its end, where
        # the elevation may lie nearer the threshold than any extreme of the window
        # shows (a night shallower than the next).
        skip = 0.0
        if crossing:
            lowest, highest = threshold[pending], threshold[pending]
            if over:
                # The skyline's crossings lie between its lowest and highest targets,
                # and its solver's extremes are those of samples, up to 0.06 degrees short.
                lowest, highest = problems.skyline_range(offset, refraction, pending)
                lowest, highest = lowest - 0.06, highest + 0.06
            gap = np.maximum(
                lowest - solved["max_elevation"],
                solved["min_elevation"] - highest,
            )
            days = np.ceil((gap - _EXTREME_MARGIN) / _DAY_CHANGE) - 1.0
            skip = np.maximum(days, 0.0) * 86400.0
        searched[pending] += length + skip
        pending = pending[~hit & (searched[pending] < _SEARCH_SECONDS)]
        length = _SEARCH_WINDOW
    result = problems.instants([found], (str(event),))[0]
    name = str(event) if isinstance(event, str) else None
    index = _results.index_of(time)
    if _results.tabular(index, problems.site_shapes):
        return _results.event_series(index, result, name)
    # An aware instant, or a Series of them, keeps its zone, as an index does.
    if len(zones) == 1 and zones[0] is not None and problems.shape == result.shape:
        import pandas

        if isinstance(time, datetime.datetime) and result.ndim == 0:
            return pandas.Timestamp(result).tz_localize("UTC").tz_convert(zones[0])
        if isinstance(time, pandas.Series) and _results.tabular(time.index, problems.site_shapes):
            values = pandas.DatetimeIndex(result).tz_localize("UTC").tz_convert(zones[0])
            return pandas.Series(values, index=time.index, name=name)
    return result
