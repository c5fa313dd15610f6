"""The sun's position for many instants and sites at once.

One engine function, :func:`solar_position_arrays`, works on plain NumPy arrays:
it broadcasts its arguments, hands them to the native batch engine (scalars are
shared, not copied) and returns a dict of arrays of the broadcast shape. The
public :func:`solar_position` converts the caller's time type and wraps the
result in a pandas ``DataFrame`` when the time is a ``DatetimeIndex``; other
adapters (xarray) wrap the same function. No adapter computes anything itself.

This module was ``vexo.solar``, a name that still imports it.
"""

from __future__ import annotations

import datetime
import functools
import math
from typing import TYPE_CHECKING, Any

import numpy as np
from numpy.typing import ArrayLike

from vexo import _arguments, _buffers, _engine, _profiles, _results, earth_rotation
from vexo._time import TICKS_PER_SECOND, engine_ticks, unmasked, utc_datetime64

if TYPE_CHECKING:
    from collections.abc import Sequence

    import pandas
    import xarray

    from vexo._time import TimeLike

__all__ = [
    "COLUMNS",
    "OUTPUTS",
    "delta_t",
    "delta_ut1",
    "solar_position",
    "record_rise_set_transit",
    "solar_position_arrays",
]

# pvlib's get_solarposition names and meanings, in the engine's output order.
COLUMNS = (
    "apparent_zenith",
    "zenith",
    "apparent_elevation",
    "elevation",
    "azimuth",
    "equation_of_time",
)
# Every output by its name here, with its unit: the default COLUMNS (and aoi), then
# the algorithm's other quantities.
OUTPUTS = {
    "apparent_zenith": "degrees",
    "zenith": "degrees",
    "apparent_elevation": "degrees",
    "elevation": "degrees",
    "azimuth": "degrees",
    "equation_of_time": "minutes",
    "aoi": "degrees",
    "declination": "degrees",
    "right_ascension": "degrees",
    "hour_angle": "degrees",
    "geocentric_declination": "degrees",
    "geocentric_right_ascension": "degrees",
    "earth_sun_distance": "au",
    "dni_extra": "W/m²",
    "ghi_extra": "W/m²",
    # With a horizon profile: its elevation h(a) at the sun's azimuth.
    "horizon_elevation": "degrees",
}
# The engine's names where they differ from ours.
_ENGINE_FIELDS = {"aoi": "incidence"}

_RTS_COLUMNS = ("sunrise", "sunset", "transit")
_NANOSECONDS_PER_HOUR = 3_600_000_000_000
# The microseconds of the first and last instants that int64 nanoseconds since
# 1970 hold with every nanosecond below them (INT64_MIN itself is NaT).
_NS_FIRST_US = np.iinfo(np.int64).min // 1000 + 1
_NS_LAST_US = np.iinfo(np.int64).max // 1000 - 1


def solar_position_arrays(
    time: np.ndarray,
    latitude: ArrayLike,
    longitude: ArrayLike,
    elevation: ArrayLike = 0.0,
    *,
    pressure: ArrayLike = 1013.25,
    temperature: ArrayLike = 12.0,
    delta_t: ArrayLike | None = None,
    delta_ut1: ArrayLike | None = None,
    atmos_refract: ArrayLike = 0.5667,
    surface_tilt: ArrayLike | None = None,
    surface_azimuth: ArrayLike | None = None,
    threads: int | None = None,
    outputs: Sequence[str] | None = None,
    solar_constant: float = 1361.0,
    horizon: Any = None,
) -> dict[str, np.ndarray]:
    """The sun's topocentric position over plain NumPy arrays: the engine behind
    :func:`solar_position` and its adapters.

    Parameters
    ----------
    time : numpy.ndarray of datetime64
        UTC instants, any unit and shape; NaT gives NaN in every output.
    latitude, longitude, elevation, pressure, temperature, delta_t, delta_ut1, \
atmos_refract, surface_tilt, surface_azimuth, threads
        As for :func:`solar_position`: numbers or arrays that broadcast against
        ``time``.
    outputs, solar_constant, horizon
        As for :func:`solar_position`.

    Returns
    -------
    dict of str to numpy.ndarray
        float64 arrays of the broadcast shape, keyed by ``outputs``: by default
        :data:`COLUMNS`, and ``aoi`` when ``surface_tilt`` and
        ``surface_azimuth`` are given.

    Raises
    ------
    ValueError
        For arrays that do not broadcast, and for a value out of its range (or
        NaN), naming the parameter, its range and the first such value; nothing
        is computed then.
    TypeError
        For a ``time`` that is not datetime64 or an argument that is not numeric.

    See Also
    --------
    vexo.solar_position : Any form of time and site, a DataFrame on an index.

    Examples
    --------
    >>> import numpy as np
    >>> from vexo.positions import solar_position_arrays
    >>> time = np.array(["2024-06-21T18:00", "2024-12-21T18:00"], dtype="datetime64[ns]")
    >>> result = solar_position_arrays(time, 39.74, -105.18, outputs=["zenith", "azimuth"])
    >>> print(result["zenith"].round(3), result["azimuth"].round(3))
    [21.006 64.67 ] [136.249 164.988]
    """
    rows, engine_names, names = _position_rows(
        time, latitude, longitude, elevation, pressure=pressure, temperature=temperature,
        delta_t=delta_t, delta_ut1=delta_ut1, atmos_refract=atmos_refract,
        surface_tilt=surface_tilt, surface_azimuth=surface_azimuth, threads=threads,
        outputs=outputs, solar_constant=solar_constant, horizon=horizon,
    )  # fmt: skip
    return _by_name(rows, engine_names, names)


@functools.lru_cache(maxsize=64)
def _engine_fields(names: tuple[str, ...]) -> tuple[str, ...]:
    """The engine's names of the outputs ``names``."""
    return tuple(_ENGINE_FIELDS.get(name, name) for name in names)


def _by_name(rows: np.ndarray, engine_names, names) -> dict[str, np.ndarray]:
    """The rows of the engine's outputs as a dict of the outputs asked for, in order."""
    # Iterating gives the rows as views at once; for a single instant it would give
    # NumPy scalars, where rows[k, ...] stays an array of shape ().
    if rows.ndim > 1:
        result = dict(zip(engine_names, rows))
    else:
        result = {name: rows[k, ...] for k, name in enumerate(engine_names)}
    if tuple(result) == names:  # the rows are the outputs asked for, in order
        return result
    return {name: result[name] for name in names}


def _position_rows(
    time, latitude, longitude, elevation, *, pressure, temperature, delta_t, delta_ut1,
    atmos_refract, surface_tilt, surface_azimuth, threads, outputs, solar_constant, horizon,
) -> tuple[np.ndarray, list[str], tuple[str, ...]]:  # fmt: skip
    """solar_position_arrays's work: one block of rows of the broadcast shape, the
    names of its rows, and the names of the outputs asked for, in order."""
    rows = _plain_rows(
        time, (latitude, longitude, elevation, pressure, temperature, atmos_refract),
        delta_t, delta_ut1, threads, solar_constant, outputs, horizon, surface_tilt,
        surface_azimuth,
    )  # fmt: skip
    if rows is not None:
        return rows, list(COLUMNS), COLUMNS
    time = _arguments.datetimes(time)
    thread_count = _arguments.thread_count(threads)
    if (surface_tilt is None) != (surface_azimuth is None):
        raise TypeError("surface_tilt and surface_azimuth must be given together")
    skyline = None if horizon is None else _profiles.skyline(horizon)
    names = _output_names(outputs, surface_tilt is not None, skyline is not None)
    if "dni_extra" in names or "ghi_extra" in names:
        _arguments.check_solar_constant(solar_constant)

    given = _arguments.site(latitude, longitude, elevation, pressure, temperature,
                            atmos_refract, delta_t, delta_ut1)  # fmt: skip
    incidence = "aoi" in names
    if incidence:
        given["surface_tilt"] = _arguments.floats("surface_tilt", surface_tilt)
        given["surface_azimuth"] = _arguments.floats("surface_azimuth", surface_azimuth)
    shapes = {"time": time, **given}
    # The skyline's h(a) is read at the sun's azimuth, after the engine; an array of
    # profiles broadcasts by its leading axes, one profile a site.
    engine_names = [name for name in names if name != "horizon_elevation"]
    if skyline is not None:
        shapes["horizon"] = np.broadcast_to(0.0, skyline.shape)
        if "azimuth" not in engine_names:
            engine_names.append("azimuth")
    shape = _arguments.broadcast_shape(shapes)
    _arguments.require_memory(shape, len(engine_names) + (skyline is not None))

    ticks, ticks_per_second = engine_ticks(time)
    # The engine evaluates the defaults at each position, on its threads, from the
    # model that vexo.delta_t and vexo.delta_ut1 evaluate.
    defaults = {}
    if delta_t is None:
        defaults["delta_t"] = earth_rotation.delta_t_for
    if delta_ut1 is None:
        defaults["delta_ut1"] = earth_rotation.delta_ut1_for
    values = given
    rotation = values["surface_azimuth"] - 180.0 if incidence else None

    count = math.prod(shape)
    # One more row for the skyline, so that the result is one block of memory.
    out = _buffers.empty((len(engine_names) + (skyline is not None), count))
    code, first_invalid = _engine.solar_position(
        _arguments.each(ticks, shape),
        ticks_per_second,
        _arguments.flat(values["latitude"], shape),
        _arguments.flat(values["longitude"], shape),
        _arguments.flat(values["elevation"], shape),
        _arguments.flat(values["pressure"], shape),
        _arguments.flat(values["temperature"], shape),
        _arguments.flat(values["delta_t"], shape) if delta_t is not None else None,
        _arguments.flat(values["delta_ut1"], shape) if delta_ut1 is not None else None,
        _arguments.flat(values["atmos_refract"], shape),
        _arguments.flat(values["surface_tilt"], shape) if incidence else None,
        _arguments.flat(rotation, shape) if incidence else None,
        float(solar_constant),
        dict(zip(_engine_fields(tuple(engine_names)), out)),
        thread_count,
        earth_rotation.engine_model() if defaults else None,
    )
    if code:
        raise _arguments.refusal(
            code, first_invalid, shape, {"time": time, **values}, defaults, "time"
        )
    if skyline is not None:
        skyline.at(out[engine_names.index("azimuth")], skyline.indices(shape), out=out[-1])
        engine_names.append("horizon_elevation")
    return out.reshape((len(engine_names), *shape)), engine_names, names


def _plain_rows(
    time, site: tuple, delta_t, delta_ut1, threads, solar_constant, outputs, horizon,
    surface_tilt, surface_azimuth,
) -> np.ndarray | None:  # fmt: skip
    """The rows of the default columns for the call most make, a datetime64 array in
    a unit the engine reads and Python numbers for the site, with none of the
    general path's conversions; None for any other call, and for one the engine
    refuses, which the general path then refuses with its message."""
    if (
        type(time) is not np.ndarray or horizon is not None
        or (outputs is not None and outputs is not COLUMNS)
        or surface_tilt is not None or surface_azimuth is not None
    ):  # fmt: skip
        return None
    # One look-up for the kind, the unit, its multiple and the byte order.
    ticks_per_second = _PLAIN_TICKS.get(time.dtype)
    count = time.size
    if ticks_per_second is None or count > _PLAIN_MOST:
        return None
    # A call of one block runs on the calling thread whatever the count: the
    # cores need not be counted for it.
    small = threads is None and count <= _ONE_BLOCK
    thread_count = 1 if small else _arguments.thread_count(threads)
    shape = (len(COLUMNS), count)
    # As _buffers.empty gives it, without its call for the small result most are.
    out = np.empty(shape) if count * _ROW_BYTES < _buffers.LEAST_BYTES else _buffers.empty(shape)
    # The engine reads the numbers and the time as they are, and answers None for
    # anything else (an array, a NumPy scalar, a time that is not contiguous).
    code = _engine.default_rows(
        time, ticks_per_second, site, delta_t, delta_ut1, solar_constant, out, thread_count,
        earth_rotation.engine_model(),
    )  # fmt: skip
    if code != 0:
        return None
    return out if time.ndim == 1 else out.reshape((len(COLUMNS), *time.shape))


# The positions of the engine's least chunk, which one thread computes.
_ONE_BLOCK = 256
# The bytes of one position's default columns.
_ROW_BYTES = 8 * len(COLUMNS)
# The most positions of the plain path: results that require_memory passes unasked.
_PLAIN_MOST = _arguments.SURELY_HELD // _ROW_BYTES
# The datetime64 types the engine reads as they are, native, by ticks a second.
_PLAIN_TICKS = {np.dtype(f"datetime64[{unit}]"): ticks for unit, ticks in TICKS_PER_SECOND.items()}


def solar_position(
    time: TimeLike,
    latitude: ArrayLike,
    longitude: ArrayLike,
    elevation: ArrayLike = 0.0,
    *,
    pressure: ArrayLike = 1013.25,
    temperature: ArrayLike = 12.0,
    delta_t: ArrayLike | None = None,
    delta_ut1: ArrayLike | None = None,
    atmos_refract: ArrayLike = 0.5667,
    surface_tilt: ArrayLike | None = None,
    surface_azimuth: ArrayLike | None = None,
    threads: int | None = None,
    outputs: Sequence[str] | None = None,
    solar_constant: float = 1361.0,
    horizon: Any = None,
) -> pandas.DataFrame | xarray.Dataset | dict[str, np.ndarray]:
    """Topocentric solar position by the Solar Position Algorithm of Reda and
    Andreas (NREL, accurate to 0.0003 degrees from the year -2000 to 6000).

    Every argument after ``time`` is a number or an array; all broadcast against
    ``time`` by NumPy's rules (times of shape (T, 1) and latitudes of shape (1, S)
    give (T, S)).

    Parameters
    ----------
    time : pandas.DatetimeIndex, numpy.ndarray of datetime64, sequence of datetime, or datetime
        The instants. A tz-aware index or datetime is converted to UTC; naive
        ones and datetime64 arrays (any unit and shape) are UTC. NaT, or a
        masked entry of a NumPy masked array, gives a row of NaN.
    latitude : array_like
        Latitude in decimal degrees, north positive, -90 to 90.
    longitude : array_like
        Longitude in decimal degrees, east positive, -180 to 180.
    elevation : array_like, default 0
        Elevation above sea level in metres, -6500000 to 1e11.
    pressure : array_like, default 1013.25
        Annual mean local pressure in millibars (hPa), 0 to 5000; only
        refraction uses it.
    temperature : array_like, default 12
        Annual mean local temperature in degrees Celsius, above -273 to 6000;
        only refraction uses it. The refraction of the ``apparent_*`` columns
        is the algorithm's formula for air near the ground, 1.02 / (60 tan(e0 +
        10.3 / (e0 + 5.11))) degrees at the elevation e0, scaled by
        (pressure / 1010) (283 / (273 + temperature)) and applied while the sun
        is above -(0.26667 + atmos_refract) degrees. It describes the lower
        atmosphere at the pressures and temperatures met on the ground: far
        from them the factor makes a refraction that no air gives (tens of
        degrees at 5000 millibars and -272 degrees), and only the columns
        without refraction keep their meaning. A temperature at or below
        absolute zero (-273.15) is refused.
    delta_t : array_like, optional
        TT - UT1 in seconds, -8000 to 8000. By default :func:`delta_t` of each
        instant, which lies in that range for the years 267 to 3402 only: pass
        ``delta_t`` for instants outside them.
    delta_ut1 : array_like, optional
        UT1 - UTC in seconds, above -1 to below 1. By default
        :func:`delta_ut1` of each instant.
    atmos_refract : array_like, default 0.5667
        Atmospheric refraction at sunrise and sunset in degrees, -5 to 5.
    surface_tilt : array_like, optional
        Tilt of a surface from horizontal in degrees, -360 to 360; given with
        ``surface_azimuth``, the result also holds ``aoi``.
    surface_azimuth : array_like, optional
        Azimuth of the surface's normal in degrees east of north (180 faces
        south), -180 to 540.
    threads : int, optional
        Threads to compute on: by default every core this process may run on
        (``os.sched_getaffinity``); 1 computes on the calling thread; more than
        256, the most the engine runs, are taken as 256. The interpreter lock is
        released while computing. With dask-backed arguments, by default 1 for
        each dask task, whose workers already run a task on each of their
        threads.
    outputs : sequence of str, optional
        The outputs to compute, in the order wanted (names below); only these
        are computed and returned. By default pvlib's six columns, and ``aoi``
        when ``surface_tilt`` and ``surface_azimuth`` are given.
    solar_constant : float, default 1361
        Irradiance at one astronomical unit from the sun, W/m², for
        ``dni_extra`` and ``ghi_extra``.
    horizon : array_like or pandas.Series, optional
        The site's skyline, a horizon profile in any form of :mod:`vexo.horizon`
        (one profile, or one a site along its leading axes, which broadcast
        like the other arguments; with xarray arguments, one profile for every
        site); the result then also holds
        ``horizon_elevation``. The sun is above the skyline where
        ``apparent_elevation`` exceeds it.

    Returns
    -------
    pandas.DataFrame, xarray.Dataset or dict of str to numpy.ndarray
        A DataFrame on ``time`` when ``time`` is a DatetimeIndex and every
        other argument a scalar or one value per instant (a pandas Series on
        that index, or on its instants in another zone, or a one-dimensional
        array of its length); an xarray
        Dataset over the broadcast of the arguments' dimensions when any
        argument is an ``xarray.DataArray`` (lazy on dask when any is chunked;
        the other arguments must then be scalars); otherwise a dict of float64
        arrays of the broadcast shape. Columns (keys, variables), the first six
        as pvlib's ``get_solarposition``:

        * ``apparent_zenith``: zenith angle with refraction, degrees
        * ``zenith``: zenith angle without refraction, degrees
        * ``apparent_elevation``: elevation angle with refraction, degrees
        * ``elevation``: elevation angle without refraction, degrees
        * ``azimuth``: azimuth east of north, degrees, [0, 360)
        * ``equation_of_time``: minutes
        * ``aoi``: angle of incidence on the surface, degrees (with
          ``surface_tilt`` and ``surface_azimuth`` only), of the apparent
          (refracted) position, as the algorithm computes it: pvlib's
          ``irradiance.aoi`` of ``apparent_zenith`` and ``azimuth``
        * ``declination``, ``right_ascension``: the sun's topocentric
          declination and right ascension, degrees, right ascension in [0, 360)
        * ``hour_angle``: topocentric local hour angle, degrees, (-180, 180],
          positive west of the meridian
        * ``geocentric_declination``, ``geocentric_right_ascension``: degrees
        * ``earth_sun_distance``: astronomical units
        * ``dni_extra``: irradiance normal to the sun at the top of the
          atmosphere, ``solar_constant / earth_sun_distance**2``, W/m²
        * ``ghi_extra``: the same on a horizontal plane,
          ``dni_extra * max(cos(zenith), 0)`` with the zenith without refraction
        * ``horizon_elevation``: the ``horizon`` profile's elevation at the sun's
          azimuth, degrees (with ``horizon`` only)

    Raises
    ------
    ValueError
        For arrays that do not broadcast, for a value out of its range (or NaN),
        naming the parameter, its range and the first such value, for a
        masked array with masked values as any argument but ``time``, for a
        pandas Series on an index other than the DatetimeIndex ``time``, and
        for an empty, unknown or repeated ``outputs``; nothing is computed then.
    TypeError
        For a time or argument of a type that cannot be read, and for ``aoi``
        asked for without a surface, or a surface given without ``aoi``.

    See Also
    --------
    vexo.positions.solar_position_arrays : The same over plain arrays, a dict of arrays.
    vexo.interval_solar_position : The sun over intervals of time.
    vexo.sun_events : The sun's events of each local day.
    vexo.pvlib.get_solarposition : pvlib's signature and frame.

    Examples
    --------
    >>> import pandas as pd
    >>> import vexo
    >>> times = pd.date_range("2024-06-21 06:00", periods=3, freq="6h", tz="America/Denver")
    >>> print(vexo.solar_position(times, 39.74, -105.18, 1830.0)[["apparent_zenith", "azimuth"]].round(3))
                               apparent_zenith  azimuth
    2024-06-21 06:00:00-06:00           86.142   62.282
    2024-06-21 12:00:00-06:00           21.000  136.249
    2024-06-21 18:00:00-06:00           63.544  279.461
    >>> print(vexo.solar_position(times[1], [0.0, 60.0], 0.0, outputs=["zenith"])["zenith"].round(3))
    [89.549 69.613]
    """
    # The call most make, with no xarray, pandas or profile in it.
    plain = (latitude, longitude, elevation, pressure, temperature, atmos_refract)
    rows = _plain_rows(
        time, plain, delta_t, delta_ut1, threads, solar_constant, outputs, horizon,
        surface_tilt, surface_azimuth,
    )  # fmt: skip
    if rows is not None:
        # Iterating gives the rows as views at once (for one instant of shape (),
        # NumPy scalars: _by_name keeps those arrays).
        return dict(zip(COLUMNS, rows)) if rows.ndim > 1 else _by_name(rows, COLUMNS, COLUMNS)
    # The same on an index: a frame of the rows, whose site is the same at every instant.
    index = _results.index_of(time)
    utc = None
    if index is not None:
        utc = utc_datetime64(index)
        rows = _plain_rows(
            utc, plain, delta_t, delta_ut1, threads, solar_constant, outputs, horizon,
            surface_tilt, surface_azimuth,
        )  # fmt: skip
        if rows is not None:
            return _results.frame_of_rows(rows, COLUMNS, index)
    if _arguments.any_data_array(
        time, latitude, longitude, elevation, pressure, temperature, delta_t, delta_ut1,
        atmos_refract, surface_tilt, surface_azimuth,
    ):  # fmt: skip
        from vexo import _xarray

        skyline = _profiles.one_for_every_site(horizon)
        if (surface_tilt is None) != (surface_azimuth is None):
            raise TypeError("surface_tilt and surface_azimuth must be given together")
        names = _output_names(outputs, surface_tilt is not None, skyline is not None)
        if "dni_extra" in names or "ghi_extra" in names:
            _arguments.check_solar_constant(solar_constant)
        return _xarray.lifted(
            solar_position_arrays,
            {
                "time": time, "latitude": latitude, "longitude": longitude,
                "elevation": elevation, "pressure": pressure, "temperature": temperature,
                "delta_t": delta_t, "delta_ut1": delta_ut1, "atmos_refract": atmos_refract,
                "surface_tilt": surface_tilt, "surface_azimuth": surface_azimuth,
            },
            dict.fromkeys(names, np.float64),
            threads=threads,
            options={"outputs": names, "solar_constant": solar_constant, "horizon": skyline},
            # No output: the engine only checks.
            checking={"outputs": _CHECK_ONLY, "horizon": None},
            feature="vexo.solar_position",
        )  # fmt: skip
    site = {
        "latitude": latitude,
        "longitude": longitude,
        "elevation": elevation,
        "pressure": pressure,
        "temperature": temperature,
        "delta_t": delta_t,
        "delta_ut1": delta_ut1,
        "atmos_refract": atmos_refract,
        "surface_tilt": surface_tilt,
        "surface_azimuth": surface_azimuth,
    }
    if index is not None:
        site = {name: _arguments.on_index(index, name, value) for name, value in site.items()}
    skyline = None if horizon is None else _profiles.skyline(horizon)
    rows, engine_names, names = _position_rows(
        utc_datetime64(time) if utc is None else utc, **site, threads=threads, outputs=outputs,
        solar_constant=solar_constant, horizon=skyline,
    )  # fmt: skip
    # pvlib's shape of result: one row an instant, whose sites may vary by instant.
    # Anything with more dimensions (a grid of sites) stays a dict of arrays.
    if index is not None:
        shapes = [_arguments.shape_of(value) for value in site.values()]
        if skyline is not None:
            shapes.append(skyline.shape)
        if _results.tabular(index, shapes, per_instant=True):
            if tuple(engine_names) == names:
                # The engine's rows are the frame's columns, in order: one block.
                return _results.frame_of_rows(rows, names, index)
            return _results.frame(_by_name(rows, engine_names, names), index)
    return _by_name(rows, engine_names, names)


def record_rise_set_transit(
    dates: pandas.DatetimeIndex | Sequence[datetime.date],
    latitude: ArrayLike,
    longitude: ArrayLike,
    *,
    delta_t: ArrayLike | None = None,
    atmos_refract: ArrayLike = 0.5667,
    threads: int | None = None,
) -> pandas.DataFrame:
    """Sunrise, sunset and sun transit for each date's local calendar day as the
    Solar Position Algorithm of Reda and Andreas defines them (its function 2);
    :func:`vexo.sun_rise_set_transit` gives the local day's own events.

    Each date is computed as the algorithm does for a local date: for its
    calendar day in its own zone, at that zone's UTC offset at the date's
    instant.

    Parameters
    ----------
    dates : pandas.DatetimeIndex or sequence of date or datetime
        The days, as instants of the zone the results are wanted in (a tz-aware
        index), all in one zone; naive ones are UTC. NaT, or a masked entry of a
        NumPy masked array, gives a row of NaT.
    latitude : array_like
        Latitude in decimal degrees, north positive, -90 to 90; a number or one
        per date.
    longitude : array_like
        Longitude in decimal degrees, east positive, -180 to 180; a number or
        one per date.
    delta_t : array_like, optional
        TT - UT1 in seconds, -8000 to 8000. By default :func:`delta_t` of each
        date, which lies in that range for the years 267 to 3402 only: pass
        ``delta_t`` for dates outside them.
    atmos_refract : array_like, default 0.5667
        Atmospheric refraction at sunrise and sunset in degrees, -5 to 5; the
        sun rises and sets when its centre is this much plus its radius
        (0.26667 degrees) below the horizon.
    threads : int, optional
        As for :func:`solar_position`.

    Returns
    -------
    pandas.DataFrame
        On ``dates``, columns ``sunrise``, ``sunset`` and ``transit``: tz-aware
        Timestamps in the dates' zone (UTC for naive dates); NaT where the sun
        does not rise or does not set that day. In nanoseconds for dates in
        nanoseconds (which hold the years 1677 to 2262 only), otherwise in
        microseconds (dates in seconds reach every year of the algorithm).

    Raises
    ------
    ValueError
        For a value out of its range (or NaN), naming the parameter, its range
        and the first such value, and for latitudes or longitudes that do not
        broadcast to one per date.
    ImportError
        When pandas is not installed.

    See Also
    --------
    vexo.sun_rise_set_transit : Sunrise, transit and sunset of local days, exact on the engine's positions.
    vexo.pvlib.sun_rise_set_transit_spa : These events as pvlib dates them.

    Notes
    -----
    As the algorithm defines them, the events are those of the UT day that
    starts at 0 UT of the local date, given as clock times of that date. A
    sunset that comes after the end of that UT day (in the Americas in summer)
    is the evening before's, off from the date's own by one day's change of the
    sunset time; where the zone lies far from the longitude's own time, any
    event may belong to the day before or after.

    Examples
    --------
    >>> import pandas as pd
    >>> from vexo.positions import record_rise_set_transit
    >>> days = pd.DatetimeIndex(["2024-06-21"], tz="UTC")
    >>> events = record_rise_set_transit(days, 39.74, -105.18)
    >>> print(events.apply(lambda c: c.dt.strftime("%H:%M:%S")).to_string())
                                sunrise    sunset   transit
    2024-06-21 00:00:00+00:00  11:33:02  02:32:09  19:02:42
    """
    pandas = _results.require_pandas("record_rise_set_transit")
    thread_count = _arguments.thread_count(threads)
    if isinstance(dates, pandas.DatetimeIndex):
        index = dates
    elif isinstance(dates, (str, bytes)) or np.ndim(dates) == 0:
        raise TypeError(
            "dates must be a pandas DatetimeIndex or a sequence of dates, "
            f"not {type(dates).__name__}"
        )
    elif np.ndim(dates) != 1:
        raise ValueError(f"dates must be one-dimensional, not of shape {np.shape(dates)}")
    else:
        index = _date_index(pandas, dates)
    zone = index.tz
    local = index.tz_localize(None) if zone is not None else index
    utc = index.tz_convert(None) if zone is not None else index
    missing = np.asarray(index.isna())
    # A NaT has no calendar day; any valid one keeps the engine's checks quiet,
    # and its row becomes NaT below.
    # Days by integer floor division: NumPy's cast of nanoseconds to days wraps the
    # first day of the nanosecond range (1677-09-22 becomes 2262-04-11).
    local_time = local.to_numpy()
    ticks_per_day = 86400 * TICKS_PER_SECOND[np.datetime_data(local_time.dtype)[0]]
    day_start = np.floor_divide(local_time.view(np.int64), ticks_per_day).view("datetime64[D]")
    day_start[missing] = np.datetime64("2000-01-01")
    offset_ns = np.where(
        missing, 0, (local.to_numpy() - utc.to_numpy()).astype("timedelta64[ns]").view(np.int64)
    )

    given = {
        "latitude": _arguments.floats("latitude", latitude),
        "longitude": _arguments.floats("longitude", longitude),
        "atmos_refract": _arguments.floats("atmos_refract", atmos_refract),
    }
    if delta_t is not None:
        given["delta_t"] = _arguments.floats("delta_t", delta_t)
    try:
        shape = np.broadcast_shapes(day_start.shape, *(value.shape for value in given.values()))
    except ValueError:
        shape = None
    if shape != day_start.shape:
        raise ValueError(
            f"latitude, longitude, delta_t and atmos_refract must be numbers or hold one value "
            f"per date ({len(index)}); they broadcast to the shape {shape}"
        )
    defaults = {}
    if delta_t is None:
        defaults["delta_t"] = _arguments.default_at(earth_rotation.delta_t_for, utc.to_numpy())
    values = {**given, **defaults}

    year, month, day = _calendar(day_start)
    timezone_hours = offset_ns / _NANOSECONDS_PER_HOUR
    out = np.empty((3, len(index)))
    code, first_invalid = _engine.rise_set_transit(
        year,
        month,
        day,
        _arguments.flat(timezone_hours, shape),
        _arguments.flat(values["latitude"], shape),
        _arguments.flat(values["longitude"], shape),
        _arguments.flat(values["delta_t"], shape),
        _arguments.flat(values["atmos_refract"], shape),
        out,
        thread_count,
    )
    if code:
        calendar = {"month": month, "day": day, "time zone offset": timezone_hours}
        calendar["local dates"] = local_time
        raise _arguments.refusal(
            code,
            first_invalid,
            shape,
            {"dates": utc.to_numpy(), **values, **calendar},
            defaults,
            "dates",
        )

    # Local hours of the local day, at the offset they were computed for: the
    # instant is that day's midnight in UTC, less the offset, plus the hours. Counted
    # in integer microseconds, which hold every year of the algorithm (nanoseconds
    # since 1970 end in 1677 and 2262 and would wrap without a word), with the
    # nanoseconds below them apart: float64 nanoseconds since 1970 would be off by
    # up to 128 ns.
    nanosecond_dates = np.datetime_data(utc.to_numpy().dtype)[0] == "ns"
    midnight_us = day_start.astype("datetime64[us]").view(np.int64)
    columns = {}
    for name, hours in zip(("sunrise", "transit", "sunset"), out):
        unset = missing | np.isnan(hours)
        elapsed_ns = np.round(np.where(unset, 0.0, hours) * _NANOSECONDS_PER_HOUR).astype(np.int64)
        after_midnight_us, below_us_ns = np.divmod(elapsed_ns - offset_ns, 1000)
        instant_us = midnight_us + after_midnight_us
        if nanosecond_dates:
            instants = _nanosecond_instants(instant_us, below_us_ns, unset, name, index)
        else:
            instants = (instant_us + (below_us_ns >= 500)).view("datetime64[us]")
        instants[unset] = np.datetime64("NaT", "ns")
        columns[name] = (
            pandas.DatetimeIndex(instants)
            .tz_localize("UTC")
            .tz_convert("UTC" if zone is None else zone)
        )
    return pandas.DataFrame({name: columns[name] for name in _RTS_COLUMNS}, index=index)


def _date_index(pandas, dates) -> pandas.DatetimeIndex:
    """A sequence of dates as an index; naive ones outside the years that
    nanoseconds hold (1677 to 2262) in microseconds."""
    dates = unmasked(dates)
    items = dates if isinstance(dates, np.ndarray) else list(dates)
    try:
        return pandas.DatetimeIndex(items)
    except (TypeError, ValueError) as error:
        reason = error
    zones = set()
    naive = False
    for item in items:
        if isinstance(item, datetime.datetime) and item.utcoffset() is not None:
            zones.add(str(item.tzinfo))
        elif isinstance(item, (datetime.date, np.datetime64)):
            naive = True
    if len(zones) > 1 or (zones and naive):
        raise ValueError(
            "dates must be all naive (UTC) or all in one time zone, whose days the "
            f"events are given for; they hold {', '.join(sorted(zones))}"
            + (" and naive dates" if naive else "")
        ) from None
    if not zones:
        try:
            return pandas.DatetimeIndex(np.array(items, dtype="datetime64[us]"))
        except (TypeError, ValueError):
            pass
    raise ValueError(f"dates could not be read as dates: {reason}") from None


def delta_t(time: TimeLike) -> np.ndarray:
    return earth_rotation.delta_t_for(utc_datetime64(time))


def delta_ut1(time: TimeLike) -> np.ndarray:
    return earth_rotation.delta_ut1_for(utc_datetime64(time))


def _shared_doc(function) -> str:
    """earth_rotation's docstring with the time types of this module for its ``t``."""
    doc = function.__doc__ or ""
    ours = (
        "time : pandas.DatetimeIndex, numpy.ndarray of datetime64, sequence of datetime, "
        "or datetime\n"
        "        The instants, as for :func:`solar_position`: tz-aware ones are converted "
        "to UTC,\n        naive ones and datetime64 arrays (any unit and shape) are UTC.\n"
    )
    head, separator, rest = doc.partition("Parameters\n    ----------\n")
    if not separator:
        return doc + "\n\n    Parameters\n    ----------\n    " + ours
    _, returns, tail = rest.partition("\n    Returns")
    return (head + separator + "    " + ours + returns + tail).replace("``t``", "``time``")


delta_t.__doc__ = _shared_doc(earth_rotation.delta_t_for) + """
    Examples
    --------
    >>> import numpy as np
    >>> import vexo
    >>> times = np.array(["1900-01-01", "2024-01-01", "2100-01-01"], dtype="datetime64[ns]")
    >>> print(vexo.delta_t(times).round(2))
    [ -2.79  69.18 202.74]
"""
delta_ut1.__doc__ = _shared_doc(earth_rotation.delta_ut1_for) + """
    Examples
    --------
    >>> import numpy as np
    >>> import vexo
    >>> print(vexo.delta_ut1(np.array(["2024-01-01"], dtype="datetime64[ns]")).round(4))
    [0.0088]
"""


class _CheckOnly(tuple):
    """The outputs of a call that only checks its arguments (the search of a lazy
    result's first refusal): none, without the refusal that a caller's empty
    sequence gets."""


_CHECK_ONLY = _CheckOnly()


def _output_names(outputs: Any, surface: bool, skyline: bool = False) -> tuple[str, ...]:
    """The names of the outputs asked for, checked, in the caller's order; with a
    skyline, horizon_elevation among them."""
    if outputs is None:
        names = (*COLUMNS, "aoi") if surface else COLUMNS
        return (*names, "horizon_elevation") if skyline else names
    if isinstance(outputs, (str, bytes)):
        raise TypeError(f"outputs must be a sequence of names, such as [{outputs!r}], not a str")
    try:
        names = tuple(outputs)
    except TypeError:
        raise TypeError(
            f"outputs must be a sequence of names, not {type(outputs).__name__}"
        ) from None
    if not names and not isinstance(outputs, _CheckOnly):
        raise ValueError(
            f"outputs: no output asked for; name one or more of {', '.join(OUTPUTS)}, or "
            "leave outputs out for the default columns"
        )
    for name in names:
        if name not in OUTPUTS:
            raise ValueError(
                f"outputs: unknown output {name!r}; the outputs are {', '.join(OUTPUTS)}"
            )
    names = tuple(map(str, names))  # NumPy's str_ names as plain ones
    repeated = sorted({name for name in names if names.count(name) > 1})
    if repeated:
        raise ValueError(f"outputs names {', '.join(repeated)} more than once")
    if "horizon_elevation" in names and not skyline:
        raise TypeError("horizon_elevation is the skyline's elevation: give the horizon profile")
    if skyline and "horizon_elevation" not in names:
        names = (*names, "horizon_elevation")
    if ("aoi" in names) != surface:
        remedy = "ask for it in outputs, or leave them out" if surface else "give them"
        raise TypeError(
            "aoi is the angle of incidence on the surface of surface_tilt and surface_azimuth: "
            + remedy
        )
    return names


def _nanosecond_instants(
    instant_us: np.ndarray, below_us_ns: np.ndarray, unset: np.ndarray, name: str, index
) -> np.ndarray:
    """Events as datetime64[ns], for dates given in nanoseconds; a ValueError for
    an event that nanoseconds since 1970 cannot hold, which would otherwise wrap."""
    outside = ~unset & ((instant_us < _NS_FIRST_US) | (instant_us > _NS_LAST_US))
    if outside.any():
        at = int(np.argmax(outside))
        raise ValueError(
            f"the {name} of {index[at]} (index {at}) falls outside the years 1677 to 2262 "
            "that nanosecond timestamps hold; give the dates in seconds or microseconds "
            "(dates.as_unit('us')), whose events are given in microseconds"
        )
    return (np.where(unset, 0, instant_us) * 1000 + below_us_ns).view("datetime64[ns]")


def _calendar(days: np.ndarray) -> tuple[np.ndarray, np.ndarray, np.ndarray]:
    years = days.astype("datetime64[Y]")
    months = days.astype("datetime64[M]")
    year = years.astype(np.int64) + 1970
    month = months.astype(np.int64) - years.astype("datetime64[M]").astype(np.int64) + 1
    day = (days - months.astype("datetime64[D]")).astype(np.int64) + 1
    return tuple(np.ascontiguousarray(part, dtype=np.int32) for part in (year, month, day))
