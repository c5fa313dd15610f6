"""Instants from the time types callers hold, as NumPy datetime64 arrays in UTC.

Every public function of vexo takes the same kinds of ``time``: a pandas
``DatetimeIndex`` (tz-aware, or naive meaning UTC), a NumPy ``datetime64`` array of
any unit and shape (UTC), a sequence of ``datetime`` objects, or one ``datetime``.
Aware datetimes are converted to UTC, naive ones are taken as UTC. pandas is
looked at only when the object is a pandas object, so that it is never imported
for callers who do not use it.
"""

from __future__ import annotations

import collections.abc as _abc
import datetime as _dt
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


def utc_datetime64(time, name: str = "time") -> np.ndarray:
    """``time`` as a datetime64 array in UTC, of ``time``'s shape (``()`` for one instant).

    Raises TypeError for any other type, naming ``name``.
    """
    time = unmasked(time)
    if isinstance(time, np.ndarray):
        if time.dtype.kind == "M":
            return with_unit(native_order(time), name)
        if time.dtype.kind == "O":
            return _from_items(time.ravel().tolist(), name).reshape(time.shape)
        raise TypeError(_type_message(name, f"a NumPy array of {time.dtype}"))
    if isinstance(time, np.datetime64):
        return with_unit(np.asarray(time), name)
    if isinstance(time, _dt.datetime):
        return np.asarray(_one(time, name))
    pandas = sys.modules.get("pandas")
    if pandas is not None:
        if isinstance(time, (pandas.DatetimeIndex, pandas.arrays.DatetimeArray)):
            return (time if time.tz is None else time.tz_convert(None)).to_numpy()
        if isinstance(time, pandas.Series) and isinstance(
            time.dtype, (pandas.DatetimeTZDtype, np.dtype)
        ):
            if isinstance(time.dtype, pandas.DatetimeTZDtype):
                return time.dt.tz_convert(None).to_numpy()
            if time.dtype.kind == "M":
                return time.to_numpy()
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
        where = np.unravel_index(np.argmax(too_far), time.shape)
        raise ValueError(
            f"{refusal}; got {time[where]}"
            + (f" at index {_index_text(where)}" if time.ndim else "")
        )


def microseconds(time: np.ndarray) -> np.ndarray:
    """datetime64 as int64 microseconds since 1970, floored; NaT as INT64_MIN."""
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


def _from_items(items: list, name: str) -> np.ndarray:
    if items and all(type(item) is _dt.datetime and item.tzinfo is None for item in items):
        return _from_naive(items)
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
        return np.array([], dtype="datetime64[s]")
    return with_unit(np.array(values), name)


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
