"""A zone's local days: the UTC instants of the midnights that start and end each
date's day in its zone, for the events of local days, the command and any other
capability that works by days.

:func:`local_days` takes the dates as callers give them (a pandas
``DatetimeIndex``, tz-aware or naive; anything else that :mod:`vexo._time` reads,
whose days are UTC days) and gives each date's day as two int64 arrays of UTC
microseconds, the start (inclusive) and the end (exclusive): from the first
instant at or after the date's 00:00 to the first at or after the next date's,
23 or 25 hours on the days that daylight saving time begins or ends, 24 on the
day before a date that the zone skipped whole, NaT (INT64_MIN) at NaT. A
capability then works on windows ``[start, end)`` and puts its results back on the
dates' index and zone (:mod:`vexo._results`)::

    start, end, index, zone = local_days(dates)

Zones that list their offsets (pytz's zones and fixed offsets) are worked out
from the table of offsets, their midnights kept a run of days at a time and
shared by every call in the zone; other zones (zoneinfo, dateutil) go through
pandas' localisation. A midnight that the clocks skip or repeat, a few a century,
goes through pandas' localisation in either case, and a skipped one then to the
instant of the jump.
"""

from __future__ import annotations

import datetime
import functools
import sys

import numpy as np

from vexo._time import microseconds, one_zone, refuse_outside_years, unmasked, zoned

__all__ = ["day_bounds", "local_days"]

_US_PER_DAY = 86_400 * 1_000_000
_ONE_US = datetime.timedelta(microseconds=1)
_NAT_US = np.iinfo(np.int64).min


def local_days(dates):
    """Start and end (UTC microseconds, INT64_MIN for NaT) of each date's local day,
    with the index and zone of a DatetimeIndex (None otherwise). Aware dates of any
    other form (a Timestamp, a datetime, a Series, an array or sequence of aware
    datetimes of one zone) have the days of their zone, as an index of them would."""
    pandas = sys.modules.get("pandas")
    if pandas is not None and isinstance(dates, pandas.DatetimeIndex):
        start, end = _index_days(pandas, dates)
        return start, end, dates, dates.tz
    time, zones = zoned(unmasked(dates), "dates")
    zone = one_zone(zones, "dates")
    if zone is None:
        start, end = day_bounds(microseconds(time, "dates"))
        return start, end, None, None
    refuse_outside_years(time, "dates")
    import pandas

    utc = pandas.DatetimeIndex(time.reshape(-1)).tz_localize("UTC").tz_convert(zone)
    start, end = _index_days(pandas, utc)
    return start.reshape(time.shape), end.reshape(time.shape), None, zone


def _index_days(pandas, dates):
    zone = dates.tz
    if zone is None:
        return day_bounds(microseconds(dates.to_numpy()))
    table = _zone_offsets(zone)
    if table is None:
        wall = microseconds(dates.tz_localize(None).to_numpy())
        return _halves(_localized(pandas, zone, np.concatenate(day_bounds(wall))))
    utc = microseconds(dates.asi8.view(f"datetime64[{dates.dtype.unit}]"))
    return _table_days(pandas, zone, table, utc)


def _localized(pandas, zone, midnights):
    """The first UTC instants (microseconds) at or after the clock times
    ``midnights`` of ``zone``: a repeated midnight's first occurrence, and for a
    skipped one the instant at which the clocks jumped over it."""
    first = np.ones(midnights.size, dtype=bool)
    utc = (
        pandas.DatetimeIndex(midnights.view("datetime64[us]"))
        .tz_localize(zone, ambiguous=first, nonexistent="NaT")
        .tz_convert(None)
    )
    instants = microseconds(utc.to_numpy())
    skipped = (instants == _NAT_US) & (midnights != _NAT_US)
    if skipped.any():
        instants[skipped] = _jumps(pandas, zone, midnights[skipped])
    return instants


def _jumps(pandas, zone, skipped):
    """The UTC instants (microseconds) at which ``zone``'s clocks jumped over the
    clock times ``skipped``. pandas' own shift forward moves a skipped time by an
    hour whatever the gap it lies in: a whole skipped date, or the minutes by which
    a local mean time gave way to a standard offset, it moves by the wrong amount."""

    def clock(utc_us):
        utc = pandas.DatetimeIndex(utc_us.view("datetime64[us]")).tz_localize("UTC")
        return microseconds(utc.tz_convert(zone).tz_localize(None).to_numpy())

    # The jump lies between the instants of the clock time under the offset in force
    # a day after it, where the clock reads before it, and under the offset a day
    # before it, where the clock reads after it. Halve that span to the microsecond.
    low = skipped - (clock(skipped + _US_PER_DAY) - (skipped + _US_PER_DAY))
    high = skipped - (clock(skipped - _US_PER_DAY) - (skipped - _US_PER_DAY))
    while (high - low > 1).any():
        middle = low + (high - low) // 2
        after = clock(middle) >= skipped
        high = np.where(after, middle, high)
        low = np.where(after, low, middle)
    return high


def _zone_offsets(zone):
    """The UTC offsets of ``zone`` as a table (see _offset_table); None for a zone
    that does not list them: only pytz's zones and fixed offsets do."""
    pytz = sys.modules.get("pytz")
    if isinstance(zone, datetime.timezone) or (
        pytz is not None and isinstance(zone, pytz.tzinfo.BaseTzInfo)
    ):
        return _offset_table(zone)
    return None


@functools.lru_cache(maxsize=64)
def _offset_table(zone):
    """The UTC microseconds from which each of the zone's offsets holds (the first
    from the beginning of time), and the offsets in microseconds: pytz's own table,
    which pandas reads too."""
    if hasattr(zone, "_utc_transition_times"):
        starts = np.array(zone._utc_transition_times, dtype="datetime64[us]").view(np.int64)
        starts[0] = _NAT_US + 1  # pytz's first entry, the year 1, stands for always
        offsets = np.array([info[0] for info in zone._transition_info], dtype="timedelta64[us]")
        offsets = offsets.view(np.int64)
    else:
        starts = np.array([_NAT_US + 1])
        offsets = np.array([zone.utcoffset(datetime.datetime(2000, 1, 1)) // _ONE_US])
    # Shared by every call in the zone: read only.
    starts.flags.writeable = offsets.flags.writeable = False
    return starts, offsets


def _offset_at(table, utc_us):
    # The first start stands for always: every instant but INT64_MIN (NaT, which
    # no caller passes) finds an entry at or before it.
    starts, offsets = table
    return offsets[starts.searchsorted(utc_us, side="right") - 1]


def _table_days(pandas, zone, table, utc):
    """Start and end of the local days of the UTC instants ``utc`` (microseconds),
    from the zone's table of offsets: each instant's local date in a pass or two,
    then the instants of the zone's midnights from its runs of days (see
    _zone_midnights), shared by every call in the zone."""
    if not utc.size:
        return utc.copy(), utc.copy()
    missing = utc == _NAT_US
    nat = missing.any()
    # NaT takes the place of the first date that is one, which leaves the span of
    # the dates as it is.
    known = np.where(missing, 0 if missing.all() else utc[np.argmin(missing)], utc) if nat else utc
    local = known + _offset_at(table, known)
    day = local // _US_PER_DAY
    first, last = int(day.min()) // _RUN_DAYS, int(day.max()) // _RUN_DAYS
    if last - first < _MOST_RUNS:
        runs = [_zone_midnights(pandas, zone, run) for run in range(first, last + 1)]
        # Each run ends with the first midnight of the next.
        midnights = runs[0]
        if len(runs) > 1:
            midnights = np.concatenate([run[:-1] for run in runs] + [runs[-1][-1:]])
        at = day - first * _RUN_DAYS
        start, end = midnights[at], midnights[at + 1]
    else:
        days = np.concatenate([day, day + 1])
        start, end = _halves(_midnight_instants(pandas, zone, table, days * _US_PER_DAY))
    if nat:
        start[missing] = end[missing] = _NAT_US
    return start, end


# The zone's midnights are worked out and kept a run of days at a time; a call
# whose dates span more runs than this works its own out.
_RUN_DAYS = 1024
_MOST_RUNS = 16


@functools.lru_cache(maxsize=256)
def _zone_midnights(pandas, zone, run):
    """The UTC instants (microseconds) of the zone's midnights that start its local
    days run * _RUN_DAYS to (run + 1) * _RUN_DAYS since 1970, and the next one; read
    only, shared by every call."""
    days = np.arange(run * _RUN_DAYS, (run + 1) * _RUN_DAYS + 1, dtype=np.int64)
    instants = _midnight_instants(pandas, zone, _zone_offsets(zone), days * _US_PER_DAY)
    instants.flags.writeable = False
    return instants


def _midnight_instants(pandas, zone, table, midnights):
    """The UTC instants (microseconds) of the zone's local midnights ``midnights``
    (clock microseconds), from its table of offsets in a few passes over them; the
    midnights that the zone skips or repeats, a few a century, by pandas, as
    _localized."""
    # Each midnight's instant under the offsets in force a day before it and a day
    # after it: where just one of them gives back that clock time, or both give
    # the same instant, the midnight occurs once, at that instant. Both of each in
    # one pass: the before half, then the after half.
    twice = np.concatenate([midnights, midnights])
    shift = np.concatenate([midnights - _US_PER_DAY, midnights + _US_PER_DAY])
    candidates = twice - _offset_at(table, shift)
    holds = candidates + _offset_at(table, candidates) == twice
    before, after = _halves(candidates)
    before_holds, after_holds = _halves(holds)
    if holds.all() and (before == after).all():
        return before.copy()  # no change of offset within a day of any midnight
    instants = np.where(before_holds, before, after)
    once = (before_holds & after_holds & (before == after)) | (before_holds != after_holds)
    rare = ~once
    if rare.any():
        instants[rare] = _localized(pandas, zone, midnights[rare])
    return instants


def _halves(values):
    return values[: values.size // 2], values[values.size // 2 :]


def day_bounds(ticks_us):
    """The microseconds of the midnights that start and end each instant's day."""
    nat = ticks_us == _NAT_US
    start = np.where(nat, _NAT_US, np.floor_divide(ticks_us, _US_PER_DAY) * _US_PER_DAY)
    return start, np.where(nat, _NAT_US, start + _US_PER_DAY)
