"""The sun over intervals of time, as hourly or 15-minute data describe them.

Irradiance data sets give means or accumulations over intervals (ERA5's hourly
accumulations are labelled by the end of their hour), and the sun's position at
one instant of an interval misses what happens within it: a sunrise or sunset
inside it, and the curvature of the cosine of the zenith angle over it.
:func:`interval_solar_position` integrates the engine's positions over each
interval instead:

* ``mean_cos_zenith``: the mean of max(sin e, 0) over the interval, e the true
  elevation; the factor that turns the top-of-atmosphere normal irradiance
  into the interval's mean horizontal irradiance;
* ``sunlit_fraction``: the fraction of the interval with the sun's centre above
  the horizon;
* ``effective_zenith``: the zenith angle whose cosine is the mean over the sunlit
  part, ``arccos(mean_cos_zenith / sunlit_fraction)``;
* ``effective_azimuth``: the azimuth of the mean of the sun's 3-D unit vectors
  over the sunlit part, weighted by max(sin e, 0).

The integrals are Gauss-Legendre sums on each sunlit part, whose ends are the
roots of e = 0 inside the interval, computed natively (``libspa``'s
``spa_interval_batch``) on every core.
"""

from __future__ import annotations

import datetime
import functools
from typing import TYPE_CHECKING, Any

import numpy as np
from numpy.typing import ArrayLike

from vexo import _arguments, _buffers, _engine, _profiles, _results, earth_rotation
from vexo._time import TICKS_PER_SECOND, engine_ticks, utc_datetime64

if TYPE_CHECKING:
    import pandas
    import xarray

    from vexo._time import TimeLike

__all__ = ["INTERVAL_COLUMNS", "interval_solar_position", "interval_solar_position_arrays"]

INTERVAL_COLUMNS = ("mean_cos_zenith", "sunlit_fraction", "effective_zenith", "effective_azimuth")
LABELS = ("left", "right", "center")

_NS_PER_SECOND = 1_000_000_000
# The engine cuts an interval into hours, three positions each: a year and a day
# is the longest it takes.
_LONGEST_NS = 366 * 86400 * _NS_PER_SECOND
_UNITS = ("s", "ms", "us", "ns")
_INT64_MIN = np.iinfo(np.int64).min
_INT64_MAX = np.iinfo(np.int64).max


def interval_solar_position_arrays(
    time: np.ndarray,
    latitude: ArrayLike,
    longitude: ArrayLike,
    elevation: ArrayLike = 0.0,
    *,
    freq: Any,
    label: str = "right",
    delta_t: ArrayLike | None = None,
    delta_ut1: ArrayLike | None = None,
    threads: int | None = None,
    horizon: Any = None,
    surface_tilt: ArrayLike | None = None,
    surface_azimuth: ArrayLike | None = None,
    tracker: Any = None,
) -> dict[str, np.ndarray]:
    """The sun over intervals, over plain NumPy arrays: the engine behind
    :func:`interval_solar_position` and its adapters.

    Parameters
    ----------
    time : numpy.ndarray of datetime64
        The intervals' labels, UTC, any unit and shape; NaT gives NaN.
    latitude, longitude, elevation, freq, label, delta_t, delta_ut1, threads, horizon, \
surface_tilt, surface_azimuth, tracker
        As for :func:`interval_solar_position`.

    Returns
    -------
    dict of str to numpy.ndarray
        float64 arrays of the broadcast shape, keyed by :data:`INTERVAL_COLUMNS`,
        then ``mean_cos_aoi`` with a surface or a tracker.

    See Also
    --------
    vexo.interval_solar_position : Any form of time, a DataFrame on an index.

    Examples
    --------
    >>> import numpy as np
    >>> from vexo.intervals import interval_solar_position_arrays
    >>> end = np.array(["2024-03-20T12:00"], dtype="datetime64[ns]")
    >>> result = interval_solar_position_arrays(end, [0.0, 45.0], 0.0, freq=np.timedelta64(1, "h"))
    >>> print(result["mean_cos_zenith"].round(4))
    [0.984  0.6974]
    """
    columns, rows = _interval_rows(
        time, latitude, longitude, elevation, freq=freq, label=label, delta_t=delta_t,
        delta_ut1=delta_ut1, threads=threads, horizon=horizon, surface_tilt=surface_tilt,
        surface_azimuth=surface_azimuth, tracker=tracker,
    )  # fmt: skip
    return {name: rows[k, ...] for k, name in enumerate(columns)}


def _interval_rows(
    time: np.ndarray,
    latitude: ArrayLike,
    longitude: ArrayLike,
    elevation: ArrayLike = 0.0,
    *,
    freq: Any,
    label: str = "right",
    delta_t: ArrayLike | None = None,
    delta_ut1: ArrayLike | None = None,
    threads: int | None = None,
    horizon: Any = None,
    surface_tilt: ArrayLike | None = None,
    surface_azimuth: ArrayLike | None = None,
    tracker: Any = None,
) -> tuple[tuple[str, ...], np.ndarray]:
    """interval_solar_position_arrays' columns, with the block that holds them:
    one row a column, each of the broadcast shape."""
    time = _arguments.datetimes(time)
    length_ns = interval_length_ns(freq)
    offset_ns = _label_offset_ns(label, length_ns)
    thread_count = _arguments.thread_count(threads)

    given = {
        "latitude": _arguments.floats("latitude", latitude),
        "longitude": _arguments.floats("longitude", longitude),
        "elevation": _arguments.floats("elevation", elevation),
    }
    for name, value in (("delta_t", delta_t), ("delta_ut1", delta_ut1)):
        if value is not None:
            given[name] = _arguments.floats(name, value)
    surface = _surface_arguments(surface_tilt, surface_azimuth, tracker)
    shapes = {"time": time, **given, **surface}
    skyline = None if horizon is None else _profiles.skyline(horizon)
    if skyline is not None:
        shapes["horizon"] = np.broadcast_to(0.0, skyline.shape)  # one profile a site
    shape = _arguments.broadcast_shape(shapes)

    ticks, ticks_per_second = engine_ticks(time)
    start, ticks_per_second = _starts(ticks, ticks_per_second, time, length_ns, offset_ns)
    length = length_ns * ticks_per_second // _NS_PER_SECOND
    # delta T and UT1 - UTC of each interval's middle, in time's shape.
    unit = _unit_of(ticks_per_second)
    missing = start == _INT64_MIN
    middle = np.where(missing, _INT64_MIN, start + length // 2).view(f"datetime64[{unit}]")
    defaults = {}
    if delta_t is None:
        defaults["delta_t"] = _arguments.default_at(earth_rotation.delta_t_for, middle)
    if delta_ut1 is None:
        defaults["delta_ut1"] = _arguments.default_at(earth_rotation.delta_ut1_for, middle)
    values = {**given, **defaults}

    count = int(np.prod(shape))
    columns = (*INTERVAL_COLUMNS, "mean_cos_aoi") if surface or tracker else INTERVAL_COLUMNS
    out = _buffers.empty((len(columns), count))
    arrays = (
        _arguments.each(start, shape),
        ticks_per_second,
        length,
        _arguments.flat(values["latitude"], shape),
        _arguments.flat(values["longitude"], shape),
        _arguments.flat(values["elevation"], shape),
        _arguments.flat(values["delta_t"], shape),
        _arguments.flat(values["delta_ut1"], shape),
    )
    if tracker is not None or surface:
        sky = (
            {}
            if skyline is None
            else {
                "horizon_azimuth": skyline.azimuth,
                "horizon_elevation": skyline.elevation,
                "profile": skyline.indices(shape),
            }
        )
        code, first_invalid = _engine.interval_incidence(
            *arrays, *_surface_engine_arguments(surface, tracker, shape), out, thread_count, **sky
        )
    elif skyline is None:
        code, first_invalid = _engine.interval_geometry(*arrays, out, thread_count)
    else:
        code, first_invalid = _engine.horizon_interval_geometry(
            *arrays, skyline.azimuth, skyline.elevation, skyline.indices(shape), out, thread_count
        )
    if code:
        raise _arguments.refusal(
            code, first_invalid, shape, {"time": time, **values}, defaults, "time"
        )
    return columns, out.reshape((len(columns), *shape))


def interval_solar_position(
    time: TimeLike,
    latitude: ArrayLike,
    longitude: ArrayLike,
    elevation: ArrayLike = 0.0,
    *,
    freq: Any = None,
    label: str = "right",
    delta_t: ArrayLike | None = None,
    delta_ut1: ArrayLike | None = None,
    threads: int | None = None,
    horizon: Any = None,
    surface_tilt: ArrayLike | None = None,
    surface_azimuth: ArrayLike | None = None,
    tracker: Any = None,
) -> pandas.DataFrame | xarray.Dataset | dict[str, np.ndarray]:
    """The sun over each interval of length ``freq`` that ``time`` labels,
    integrated over the engine's positions (the algorithm of Reda and Andreas).

    Parameters
    ----------
    time : pandas.DatetimeIndex, numpy.ndarray of datetime64, sequence of datetime, or datetime
        The intervals' labels, as for :func:`vexo.solar_position` (UTC unless
        tz-aware; NaT gives NaN).
    latitude, longitude, elevation : array_like
        The site, as for :func:`vexo.solar_position`; all arguments broadcast
        against ``time`` by NumPy's rules.
    freq : str, pandas offset, datetime.timedelta or numpy.timedelta64, optional
        The intervals' length: a fixed pandas frequency (``"1h"``, ``"15min"``;
        strings need pandas) or a duration, above 0 and up to 366 days. By
        default the ``freq`` of ``time`` when it is a ``DatetimeIndex`` that has
        one (as ``pandas.date_range`` makes them); required otherwise.
    label : {"right", "left", "center"}, default "right"
        Which instant of its interval each ``time`` is, as in pandas'
        ``resample``: ``"right"`` labels the interval that ends at it (ERA5's
        accumulations), ``"left"`` the one that starts at it, ``"center"`` the
        one around it.
    delta_t, delta_ut1 : array_like, optional
        As for :func:`vexo.solar_position`; by default those of each interval's
        middle.
    threads : int, optional
        As for :func:`vexo.solar_position`.
    horizon : array_like or pandas.Series, optional
        The site's skyline, a horizon profile in any form of :mod:`vexo.horizon`:
        the sun then counts only while its true elevation lies above it, e >
        h(a) (the line of sight, without refraction), in every column.
    surface_tilt, surface_azimuth : array_like, optional
        A fixed surface, degrees from level and east of north (180 faces
        south), given together: the result then adds ``mean_cos_aoi``.
    tracker : vexo.tracking.SingleAxis, optional
        A single-axis tracker, whose rotation follows the sun through each
        interval as :func:`vexo.tracking.single_axis` gives it: the result then
        adds ``mean_cos_aoi`` on it.

    Returns
    -------
    pandas.DataFrame, xarray.Dataset or dict of str to numpy.ndarray
        As :func:`vexo.solar_position` gives them, with the columns:

        * ``mean_cos_zenith``: mean of max(cos zenith, 0) over the interval
        * ``sunlit_fraction``: fraction of the interval with the sun's centre
          above the horizon (true elevation above 0)
        * ``effective_zenith``: degrees, arccos(mean_cos_zenith /
          sunlit_fraction); NaN where the sun stays down
        * ``effective_azimuth``: degrees east of north, [0, 360), of the mean
          of the sun's 3-D unit vectors over the sunlit part weighted by cos
          zenith; NaN where the sun stays down

        * ``mean_cos_aoi``: with a surface or a tracker, the mean over the
          interval of max(cos aoi, 0) at the instants with the sun above the
          horizon (true elevation above 0, and above the skyline with
          ``horizon``), aoi the angle of incidence of the
          sun's apparent direction (the refraction of 1013.25 millibars and 12
          degrees Celsius, as aoi and single_axis take it by default): the
          factor that turns the interval's mean direct normal irradiance into
          its mean direct irradiance on the surface

        Refraction plays no part in the other columns: their angles are those
        of the true position.

    Raises
    ------
    ValueError
        For arrays that do not broadcast, a value out of its range (an interval
        must lie within the years -2000 to 6000), a ``freq`` that is not a fixed
        positive length, or an unknown ``label``; nothing is computed then.
    TypeError
        For a time, ``freq`` or argument of a type that cannot be read.

    See Also
    --------
    vexo.solar_position : The sun at instants.
    vexo.intervals.interval_solar_position_arrays : The same over plain arrays.

    Examples
    --------
    >>> import pandas as pd
    >>> import vexo
    >>> hours = pd.date_range("2024-06-21 05:00", periods=3, freq="1h", tz="UTC")
    >>> print(vexo.interval_solar_position(hours, 51.5, 0.0)[["mean_cos_zenith", "sunlit_fraction"]].round(4))
                               mean_cos_zenith  sunlit_fraction
    2024-06-21 05:00:00+00:00           0.0890              1.0
    2024-06-21 06:00:00+00:00           0.2323              1.0
    2024-06-21 07:00:00+00:00           0.3810              1.0
    """
    arguments = {"latitude": latitude, "longitude": longitude, "elevation": elevation}
    arguments.update(delta_t=delta_t, delta_ut1=delta_ut1)
    if freq is None:
        freq = _index_frequency(time)
    if surface_tilt is not None or surface_azimuth is not None:
        arguments.update(surface_tilt=surface_tilt, surface_azimuth=surface_azimuth)
    columns = INTERVAL_COLUMNS
    if tracker is not None or "surface_tilt" in arguments:
        columns = (*INTERVAL_COLUMNS, "mean_cos_aoi")
    if _arguments.any_data_array(time, *arguments.values()):
        from vexo import _xarray

        skyline = _profiles.one_for_every_site(horizon)

        # Refused here rather than when a lazy result is computed.
        interval_length_ns(freq)
        _label_offset_ns(label, 0)
        return _xarray.lifted(
            interval_solar_position_arrays,
            {"time": time, **arguments},
            dict.fromkeys(columns, np.float64),
            threads=threads,
            options={"freq": freq, "label": label, "tracker": tracker, "horizon": skyline},
            feature="vexo.interval_solar_position",
        )
    skyline = None if horizon is None else _profiles.skyline(horizon)
    columns, rows = _interval_rows(
        utc_datetime64(time), freq=freq, label=label, threads=threads, horizon=skyline,
        tracker=tracker, **arguments,
    )  # fmt: skip
    index = _results.index_of(time)
    shapes = [np.shape(value) for value in arguments.values()]
    if skyline is not None:
        shapes.append(skyline.shape)
    if _results.tabular(index, shapes):
        # The rows as one block, which the frame takes as it is: a frame of a dict
        # of columns checks and lays out each, a tenth of an hourly year's call
        # outside the engine.
        return _results.frame_of_rows(rows, columns, index)
    return {name: rows[k, ...] for k, name in enumerate(columns)}


def _index_frequency(time: Any) -> Any:
    """The frequency of a DatetimeIndex that has one, for a call that gives none."""
    index = _results.index_of(time)
    if index is None:
        raise TypeError(
            "freq must be given: the intervals' length is taken from time only when it is "
            "a pandas DatetimeIndex with a frequency of its own"
        )
    if index.freq is None:
        raise TypeError(
            "freq must be given: time is a DatetimeIndex without a frequency of its own "
            "(time.freq is None; pandas.date_range gives one, and so may pandas.infer_freq)"
        )
    return index.freq


def interval_length_ns(freq: Any) -> int:
    """The length ``freq`` names, in nanoseconds; ValueError or TypeError for
    anything but a fixed length above 0 and up to 366 days."""
    if isinstance(freq, np.timedelta64):
        if np.isnat(freq):
            raise ValueError("freq must be a length of time, not NaT")
        unit, _ = np.datetime_data(freq.dtype)
        if unit in ("Y", "M", "generic"):
            raise ValueError(
                f"freq must be a fixed length of time; {freq} has no fixed length in seconds"
            )
        length = int(freq.astype("timedelta64[ns]").astype(np.int64))
    elif isinstance(freq, datetime.timedelta):
        to_timedelta64 = getattr(freq, "to_timedelta64", None)  # pandas.Timedelta
        if to_timedelta64 is not None:
            length = int(to_timedelta64().astype("timedelta64[ns]").astype(np.int64))
        else:
            length = (freq.days * 86400 + freq.seconds) * _NS_PER_SECOND + freq.microseconds * 1000
    elif isinstance(freq, str):
        length = _named_length_ns(freq)
    elif type(freq).__module__.startswith("pandas"):
        length = _pandas_length_ns(freq)
    else:
        raise TypeError(
            "freq must be a pandas frequency (such as '1h'), a datetime.timedelta or a "
            f"numpy.timedelta64, not {type(freq).__name__}"
        )
    if not 0 < length <= _LONGEST_NS:
        raise ValueError(f"freq must be above 0 and up to 366 days long, got {freq!r}")
    return length


@functools.lru_cache(maxsize=64)
def _named_length_ns(freq: str) -> int:
    # pandas' parse of a frequency's name costs more than the rest of the
    # arguments' handling, and a program names the same few again and again.
    return _pandas_length_ns(freq)


def _pandas_length_ns(freq) -> int:
    try:
        import pandas
    except ImportError:
        raise TypeError(
            f"freq {freq!r} is a pandas frequency, which needs pandas; give a "
            "datetime.timedelta or numpy.timedelta64 instead"
        ) from None
    try:
        offset = pandas.tseries.frequencies.to_offset(freq)
    except (TypeError, ValueError) as error:
        raise ValueError(f"freq {freq!r} is not a pandas frequency: {error}") from None
    if not isinstance(offset, pandas.tseries.offsets.Tick):
        raise ValueError(
            f"freq must be a fixed length of time, such as '1h' or '15min'; {freq!r} is not"
        )
    return int(offset.nanos)


def _label_offset_ns(label: Any, length_ns: int) -> int:
    """How far each interval starts before its label."""
    if not isinstance(label, str) or label not in LABELS:
        raise ValueError(f"label must be 'right', 'left' or 'center', not {label!r}")
    return {"left": 0, "right": length_ns, "center": length_ns // 2}[label]


def _starts(
    ticks: np.ndarray, ticks_per_second: int, time: np.ndarray, length_ns: int, offset_ns: int
) -> tuple[np.ndarray, int]:
    """The intervals' starts as ticks of the coarsest unit, no coarser than the
    labels', that holds the length and the label's offset exactly."""
    for unit in _UNITS[_UNITS.index(_unit_of(ticks_per_second)) :]:
        target = TICKS_PER_SECOND[unit]
        if all(ns * target % _NS_PER_SECOND == 0 for ns in (length_ns, offset_ns)):
            break
    factor = target // ticks_per_second
    offset = offset_ns * target // _NS_PER_SECOND
    if factor == 1 and offset == 0:
        # The labels are the starts, every one of them held, and NaT stays NaT.
        return ticks, target
    missing = ticks == _INT64_MIN
    # Both bounds far inside int64 for every instant the algorithm serves, whose
    # refusal then names the year range.
    lowest, highest = (_INT64_MIN + 1 + offset) // factor, _INT64_MAX // factor
    outside = ~missing & ((ticks < lowest) | (ticks > highest))
    if outside.any():
        first = int(np.argmax(outside))
        where = np.unravel_index(first, ticks.shape)
        at = _arguments.at_index(first, ticks.shape)
        if unit == "ns" and ticks[where] < lowest:
            # A label of the algorithm's years, whose interval starts before the
            # first instant that nanoseconds since 1970 hold.
            raise ValueError(
                f"time's interval{at} starts before {_FIRST_NS}, the first instant that "
                f"datetime64[ns] holds, in which its start is counted; got {time[where]}: "
                "labels in microseconds (time.astype('datetime64[us]')) reach every year "
                "of the algorithm"
            )
        raise ValueError(f"time out of range: years -2000 to 6000; got {time[where]}{at}")
    start = np.where(missing, _INT64_MIN, ticks * factor - offset)
    return start, target


_FIRST_NS = np.datetime64(_INT64_MIN + 1, "ns")


def _unit_of(ticks_per_second: int) -> str:
    return next(unit for unit, tps in TICKS_PER_SECOND.items() if tps == ticks_per_second)


def _surface_arguments(surface_tilt: Any, surface_azimuth: Any, tracker: Any) -> dict:
    """The fixed surface's arrays, checked; {} for none (or a tracker)."""
    if tracker is not None:
        from vexo.tracking import SingleAxis

        if not isinstance(tracker, SingleAxis):
            raise TypeError(
                f"tracker must be a vexo.tracking.SingleAxis, not {type(tracker).__name__}"
            )
        if surface_tilt is not None or surface_azimuth is not None:
            raise TypeError("give a fixed surface (surface_tilt, surface_azimuth) or a tracker")
        return {}
    if surface_tilt is None and surface_azimuth is None:
        return {}
    if surface_tilt is None or surface_azimuth is None:
        raise TypeError("surface_tilt and surface_azimuth must be given together")
    surface = {
        "surface_tilt": _arguments.floats("surface_tilt", surface_tilt),
        "surface_azimuth": _arguments.floats("surface_azimuth", surface_azimuth),
    }
    for name, (low, high) in (
        ("surface_tilt", (-360.0, 360.0)),
        ("surface_azimuth", (-180.0, 540.0)),
    ):
        values = surface[name]
        bad = np.flatnonzero(~((values >= low) & (values <= high)))
        if bad.size:
            raise ValueError(
                f"{name} out of range: {low:g} to {high:g} degrees; "
                f"got {float(values.flat[bad[0]])!r}"
                f"{_arguments.at_index(int(bad[0]), values.shape)}"
            )
    return surface


def _surface_engine_arguments(surface: dict, tracker: Any, shape: tuple[int, ...]) -> tuple:
    """interval_incidence's surface arguments, from the fixed surface or the tracker."""
    zero = np.asarray(0.0)
    if tracker is None:
        fixed = tuple(
            _arguments.flat(surface[name], shape) for name in ("surface_tilt", "surface_azimuth")
        )
        return (False, *fixed, zero, zero, zero, zero, False, np.asarray(1.0), zero)
    low, high = tracker.limits
    return (
        True, zero, zero, np.asarray(tracker.axis_tilt), np.asarray(tracker.axis_azimuth),
        np.asarray(low), np.asarray(high), tracker.backtrack, np.asarray(tracker.gcr),
        np.asarray(tracker.cross_axis_tilt),
    )  # fmt: skip
