"""Instants from the time types callers hold, as NumPy datetime64 arrays in UTC.

Every public function of vexo takes the same kinds of ``time``: a pandas
``DatetimeIndex`` (tz-aware, or naive meaning UTC), a NumPy ``datetime64`` array of
any unit and shape (UTC), a sequence of ``datetime`` objects, or one ``datetime``.
Aware datetimes are converted to UTC, naive ones are taken as UTC. Every form goes
through :func:`zoned`, which also gives the zones of aware times (the local days
of :mod:`vexo._local_days` are their zone's). A conversion to other ticks
(:func:`engine_ticks`, :func:`microseconds`) refuses an instant outside the
algorithm's years first, quoting it as given, with the engine's own message
(:func:`refuse_outside_years`), where the ticks would otherwise wrap around int64.
pandas is looked at only when the object is a pandas object, so that it is never
imported for callers who do not use it.
"""

from __future__ import annotations

import collections.abc as _abc
import datetime as _dt
import os
import sys
from typing import TYPE_CHECKING

import numpy as np

if TYPE_CHECKING:
    from collections.abc import Sequence

    import pandas

    # Every form of time the capabilities take.
    TimeLike = (
        pandas.DatetimeIndex | np.ndarray | _dt.datetime | np.datetime64 | Sequence[_dt.datetime]
    )

# The units the native engine counts in, with their ticks per second.
TICKS_PER_SECOND = {"s": 1, "ms": 1_000, "us": 1_000_000, "ns": 1_000_000_000}

# Approximate seconds per tick of the units that are converted before they reach
# the engine; months and years by their mean Gregorian length. Only used to find
# values whose conversion to seconds would overflow int64 without a word from
# NumPy, so a rough length is enough.
_APPROX_SECONDS = {
    "Y": 365.2425 * 86400,
    "M": 30.436875 * 86400,
    "W": 7 * 86400.0,
    "D": 86400.0,
    "h": 3600.0,
    "m": 60.0,
    "s": 1.0,
    "ms": 1e-3,
    "us": 1e-6,
    "ns": 1e-9,
}
# Far beyond the years any solar position is computed for (the algorithm's -2000
# to 6000 lie within about 1.3e11 s of 1970), and far inside int64 seconds.
_MAX_ABS_SECONDS = 1e15
# NaT's ticks in every unit.
_NAT = np.iinfo(np.int64).min
# The algorithm's years -2000 to 6000 as days since 1970, as the engine bounds them:
# from -2000-01-01 up to, not including, 6001-01-01.
_FIRST_DAY = np.datetime64(-1450030, "D")
_END_DAY = np.datetime64(1472293, "D")
# The units whose every instant lies within those years: nanoseconds and finer.
_NARROW_UNITS = ("ns", "ps", "fs", "as", "generic")


def utc_datetime64(time, name: str = "time") -> np.ndarray:
    """``time`` as a datetime64 array in UTC, of ``time``'s shape (``()`` for one instant).

    Raises TypeError for any other type, naming ``name``.
    """
    return zoned(time, name)[0]


def zoned(time, name: str = "time") -> tuple[np.ndarray, list]:
    """``time`` as :func:`utc_datetime64` gives it, with the distinct zones of its
    aware instants: ``[]`` for naive times and datetime64 arrays, one zone for a
    tz-aware index, Series, Timestamp or datetime, those of the items of an array
    or sequence of datetimes (None for a naive one among aware ones). pytz's
    zones come as the zone itself, as pandas keeps it, not the offset of an instant.
    """
    time = unmasked(time)
    if isinstance(time, np.ndarray):
        if time.dtype.kind == "M":
            return with_unit(native_order(time), name), []
        if time.dtype.kind == "O":
            fast = _timestamps(time)
            if fast is not None:
                return fast
            utc, zones = _from_items(time.ravel().tolist(), name)
            return utc.reshape(time.shape), zones
        raise TypeError(_type_message(name, f"a NumPy array of {time.dtype}"))
    if isinstance(time, np.datetime64):
        return with_unit(np.asarray(time), name), []
    if isinstance(time, _dt.datetime):
        return np.asarray(_one(time, name)), _zones([time])
    pandas = sys.modules.get("pandas")
    if pandas is not None:
        if isinstance(time, (pandas.DatetimeIndex, pandas.arrays.DatetimeArray)):
            # The instants as pandas holds them, in UTC for an aware index: the
            # memory that tz_convert(None).to_numpy() would view, without an
            # index made for it. pandas before 2.0 holds nanoseconds alone.
            utc = time.asi8.view(f"datetime64[{getattr(time, 'unit', 'ns')}]")
            return utc, [] if time.tz is None else [time.tz]
        if isinstance(time, pandas.Series) and isinstance(
            time.dtype, (pandas.DatetimeTZDtype, np.dtype)
        ):
            if isinstance(time.dtype, pandas.DatetimeTZDtype):
                return time.dt.tz_convert(None).to_numpy(), [time.dt.tz]
            if time.dtype.kind == "M":
                return time.to_numpy(), []
    if isinstance(time, (str, bytes, _dt.date)):
        raise TypeError(_type_message(name, f"a {type(time).__name__}"))
    if isinstance(time, _abc.Set) and not isinstance(time, _abc.MappingView):
        raise TypeError(
            _type_message(name, f"a {type(time).__name__}")
            + ": its items have no order, and the results would come in an arbitrary one; "
            "give a list or an array"
        )
    try:
        items = list(time)
    except TypeError:
        raise TypeError(_type_message(name, f"a {type(time).__name__}")) from None
    return _from_items(items, name)


def one_zone(zones: list, name: str = "time"):
    """The one zone of ``zones`` (from :func:`zoned`), None for none; a ValueError
    naming ``name`` for times of several zones, or aware and naive ones together,
    whose local days would be no one zone's (as pandas refuses them an index)."""
    if not zones:
        return None
    if len(zones) > 1:
        names = ", ".join("naive" if zone is None else str(zone) for zone in zones)
        raise ValueError(
            f"{name} holds times of more than one zone ({names}): their local days are "
            "no one zone's; give them in one zone, or in UTC for the UTC days"
        )
    return zones[0]


def refuse_outside_years(time: np.ndarray, name: str = "time") -> None:
    """The ValueError that the engine's refusal of an instant outside the years
    -2000 to 6000 makes, naming ``name`` and quoting the first such instant as
    given, for the conversions that come before the engine (to microseconds, to
    seconds), where it would otherwise wrap around int64 or quote a converted value."""
    refusal = f"{name} out of range: years -2000 to 6000"
    refuse_far(time, refusal)
    if np.datetime_data(time.dtype)[0] in _NARROW_UNITS:
        return
    # Within 1e15 s of 1970 (refuse_far) the comparisons' common unit holds every
    # instant; NaT compares false.
    outside = (time < _FIRST_DAY) | (time >= _END_DAY)
    if outside.any():
        _refuse_first(time, outside, refusal)


def unmasked(time):
    """time with the masked entries of a NumPy masked array as NaT (None for
    objects), so that they give NaN rather than positions of the values under the mask."""
    if not isinstance(time, np.ma.MaskedArray):
        return time
    if time.dtype.kind == "M":
        # NaT by its integer, the same in every unit: NumPy 2.5 deprecates a NaT
        # made without one.
        filled = time.data.copy()
        filled.view(np.int64)[np.ma.getmaskarray(time)] = np.iinfo(np.int64).min
        return filled
    if time.dtype.kind == "O":
        # filled(None) would fill with the default fill value, not None.
        return np.where(np.ma.getmaskarray(time), None, time.data)
    return time.data


def with_unit(time: np.ndarray, name: str = "time") -> np.ndarray:
    """A datetime64 array with a unit: one without (NumPy's ``np.datetime64("NaT")``)
    holds only NaT, which stays NaT in seconds.

    Raises TypeError for a unitless array with other values, whose instants are unknown.
    """
    if np.datetime_data(time.dtype)[0] != "generic":
        return time
    if not np.isnat(time).all():
        raise TypeError(
            f"{name} must be a NumPy datetime64 array with a unit (such as datetime64[s]); "
            "one without a unit can only hold NaT"
        )
    return time.astype("datetime64[s]")


def engine_ticks(time: np.ndarray, name: str = "time") -> tuple[np.ndarray, int]:
    """A datetime64 array as int64 ticks since 1970 (NaT stays INT64_MIN) in one of
    the engine's units, with that unit's ticks per second.

    Seconds, milliseconds, microseconds and nanoseconds are viewed, not copied;
    other units are converted to seconds (coarser ones) or nanoseconds (finer ones).
    Raises ValueError for an instant too far from 1970 to convert.
    """
    time = native_order(time)
    unit, count = np.datetime_data(time.dtype)
    if count == 1 and unit in TICKS_PER_SECOND:
        return time.view(np.int64), TICKS_PER_SECOND[unit]
    if unit == "generic":
        # Only NaT can be generic: a value needs a unit.
        return time.astype("datetime64[s]").view(np.int64), 1
    if unit not in _APPROX_SECONDS:
        # Picoseconds and finer span a few months around 1970 at most: nanoseconds hold them.
        return time.astype("datetime64[ns]").view(np.int64), TICKS_PER_SECOND["ns"]
    refuse_far(time, f"{name} out of range: years -2000 to 6000")
    # Coarse units go to seconds; a multiple of a fine one (such as 10 ms) to the
    # fine unit itself, since nanoseconds hold only the years 1678 to 2262.
    target = "s" if _APPROX_SECONDS[unit] >= 1 else unit
    return time.astype(f"datetime64[{target}]").view(np.int64), TICKS_PER_SECOND[target]


def refuse_far(time: np.ndarray, refusal: str) -> None:
    """A ValueError starting with ``refusal`` for the first instant beyond
    ±1e15 seconds of 1970, which a cast to seconds or days could wrap around."""
    unit, count = np.datetime_data(time.dtype)
    ticks = time.view(np.int64)
    # Units finer than nanoseconds span a few months around 1970 at most.
    seconds = np.abs(ticks.astype(np.float64)) * (_APPROX_SECONDS.get(unit, 0.0) * count)
    too_far = (seconds > _MAX_ABS_SECONDS) & ~np.isnat(time)
    if too_far.any():
        _refuse_first(time, too_far, refusal)


def _refuse_first(time: np.ndarray, refused: np.ndarray, refusal: str):
    where = np.unravel_index(np.argmax(refused), time.shape)
    raise ValueError(
        f"{refusal}; got {time[where]}" + (f" at index {_index_text(where)}" if time.ndim else "")
    )


def microseconds(time: np.ndarray, name: str | None = None) -> np.ndarray:
    """datetime64 as int64 microseconds since 1970, floored; NaT as INT64_MIN.

    With ``name``, the instants of a caller: those outside the algorithm's years
    are refused first (:func:`refuse_outside_years`), as given; the coarse units'
    far instants would otherwise wrap around int64 on the way.
    """
    if name is not None:
        refuse_outside_years(time, name)
    unit = np.datetime_data(time.dtype)[0]
    ticks = (
        time.view(np.int64)
        if unit in TICKS_PER_SECOND
        else time.astype("datetime64[us]").view(np.int64)
    )
    if unit in TICKS_PER_SECOND:
        per_us = TICKS_PER_SECOND[unit] / 1_000_000
        if per_us > 1:
            ticks = np.where(ticks == _NAT, _NAT, np.floor_divide(ticks, int(per_us)))
        elif per_us < 1:
            ticks = np.where(ticks == _NAT, _NAT, ticks * int(round(1 / per_us)))
    return ticks


def native_order(time: np.ndarray) -> np.ndarray:
    """time in this machine's byte order: its ticks are read as native integers."""
    return time if time.dtype.isnative else time.astype(time.dtype.newbyteorder("="))


def _one(value: _dt.datetime, name: str) -> np.datetime64:
    to_datetime64 = getattr(value, "to_datetime64", None)
    if to_datetime64 is not None:
        # A pandas Timestamp (or NaT): its own value is UTC and keeps nanoseconds.
        return to_datetime64()
    if value.tzinfo is not None and value.utcoffset() is not None:
        value = value.astimezone(_dt.timezone.utc).replace(tzinfo=None)
    return np.datetime64(value.replace(tzinfo=None), "us")


def _from_items(items: list, name: str) -> tuple[np.ndarray, list]:
    if items and all(type(item) is _dt.datetime and item.tzinfo is None for item in items):
        return _from_naive(items), []
    pandas = sys.modules.get("pandas")
    if pandas is not None and len(items) > 1 and type(items[0]) is pandas.Timestamp:
        objects = np.empty(len(items), dtype=object)
        objects[:] = items
        fast = _timestamps(objects)
        if fast is not None:
            return fast
    values = []
    for position, item in enumerate(items):
        if isinstance(item, _dt.datetime):
            values.append(_one(item, name))
        elif isinstance(item, np.datetime64):
            values.append(item)
        elif item is None:
            values.append(np.datetime64("NaT", "s"))
        else:
            raise TypeError(
                f"{name} must hold datetime objects; item {position} is a {type(item).__name__}"
            )
    if not values:
        return np.array([], dtype="datetime64[s]"), []
    datetimes = [item for item in items if isinstance(item, _dt.datetime)]
    return with_unit(np.array(values), name), _zones(datetimes)


def _zones(datetimes: list) -> list:
    """The distinct zones of ``datetimes``, in order of first appearance: None for
    naive ones, and only if there are aware ones too; pytz's offsets of an
    instant as their zone."""
    zones, seen = [], set()
    for value in datetimes:
        zone = value.tzinfo if value.tzinfo is not None and value.utcoffset() is not None else None
        zone = _zone_of(zone)
        key = id(zone) if zone is None else zone
        try:
            new = key not in seen
            seen.add(key)
        except TypeError:  # a zone that does not hash: by identity
            new = id(zone) not in seen
            seen.add(id(zone))
        if new:
            zones.append(zone)
    return [] if zones == [None] else zones


def _zone_of(tzinfo):
    """A datetime's tzinfo as its zone: pytz gives each instant an object of its
    own offset (CET, CEST), whose zone is the one of the name."""
    pytz = sys.modules.get("pytz")
    if pytz is not None and isinstance(tzinfo, pytz.tzinfo.BaseTzInfo):
        return pytz.timezone(tzinfo.zone)
    return tzinfo


# Where pandas keeps a Timestamp's count and unit code within the object, found
# once (see _timestamp_layout); False where they cannot be found.
_LAYOUT = {}


def _timestamps(objects: np.ndarray):
    """(UTC datetime64 array, zones) of an object array that holds pandas
    Timestamps of one unit (and NaT or None) alone, read by the engine from the
    objects themselves; None for any other array, which takes the general path.
    pandas' own conversion of such an array costs hundreds of nanoseconds an item."""
    pandas = sys.modules.get("pandas")
    if pandas is None or objects.size < 2 or type(objects.flat[0]) is not pandas.Timestamp:
        return None
    layout = _LAYOUT.get(pandas.Timestamp)
    if layout is None:
        layout = _LAYOUT[pandas.Timestamp] = _timestamp_layout(pandas)
    if not layout:
        return None
    from vexo import _engine

    # A few threads read a long array several times as fast: the reads wait on memory.
    found = _engine.timestamp_ticks(
        np.ascontiguousarray(objects.reshape(-1)), pandas.Timestamp, *layout, pandas.NaT,
        len(os.sched_getaffinity(0)),
    )  # fmt: skip
    if found is None:
        return None
    ticks, code, tzinfos = found
    unit = _UNIT_CODES.get(code, "ns" if code == -1 else None)
    if unit is None:
        return None
    utc = ticks.view(f"datetime64[{unit}]").reshape(objects.shape)
    zones = []
    for tzinfo in map(_zone_of, tzinfos):
        if all(tzinfo is not zone and tzinfo != zone for zone in zones):
            zones.append(tzinfo)
    return utc, [] if zones == [None] else zones


# pandas' unit codes (NumPy's NPY_DATETIMEUNIT) of the units Timestamps come in.
_UNIT_CODES = {7: "s", 8: "ms", 9: "us", 10: "ns"}


def _timestamp_layout(pandas):
    """The offsets of a Timestamp's count and unit code, found in Timestamps of
    four units and distinct values; False if this pandas keeps no such fields, or
    keeps them where they cannot be told apart."""
    try:
        samples = [
            pandas.Timestamp("2001-02-03 04:05:06.789012345", tz="UTC"),
            pandas.Timestamp("1987-06-05 04:03:02.5").as_unit("ms"),
            pandas.Timestamp("2040-07-01 12:34:56.123456", tz="Asia/Kolkata").as_unit("us"),
            pandas.Timestamp("1903-10-11 12:13:14").as_unit("s"),
        ]
        codes = [sample._creso for sample in samples]
        values = [sample._value for sample in samples]
    except (AttributeError, TypeError, ValueError):  # a pandas without units
        return False
    if sorted(codes) != sorted(_UNIT_CODES):
        return False
    from vexo import _engine

    value_offset, unit_offset = _engine.timestamp_layout(samples, values, codes)
    return (value_offset, unit_offset) if value_offset >= 0 else False


def _from_naive(items: list) -> np.ndarray:
    """Naive datetimes (UTC) as datetime64[us], converted in bulk: one at a time they
    cost a few microseconds each."""
    pandas = sys.modules.get("pandas")
    if pandas is not None:
        try:
            # Over ten times faster than NumPy's own conversion of datetime objects.
            return pandas.DatetimeIndex(items).to_numpy().astype("datetime64[us]")
        except (ValueError, OverflowError):
            pass  # outside the years nanoseconds hold: NumPy's microseconds hold them
    return np.array(items, dtype="datetime64[us]")


def _type_message(name: str, got: str) -> str:
    return (
        f"{name} must be a pandas DatetimeIndex, a NumPy datetime64 array, a sequence of "
        f"datetimes or one datetime, not {got}"
    )


def _index_text(index: tuple) -> str:
    return str(index[0]) if len(index) == 1 else str(tuple(int(i) for i in index))
