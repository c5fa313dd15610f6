"""Single-axis trackers: the rotation that points a row of modules at the sun, turned
back where rows would shade each other, on level or sloping ground.

A tracker turns about one axis, which lies along ``axis_azimuth`` (degrees east of
north) tilted down towards it by ``axis_tilt``. Its rotation ``tracker_theta`` is 0
with the modules level across the axis and positive for a right-handed turn about
the axis direction: an axis running south (``axis_azimuth=180``) faces west at
positive angles. These are pvlib's conventions (``pvlib.tracking.singleaxis``),
whose results every function here equals.

:func:`single_axis` computes the sun and the tracker in one engine call, on every
core; :class:`SingleAxis` holds a tracker for :func:`vexo.interval_solar_position`
(the mean incidence over each interval); :func:`projected_solar_zenith_angle` and
:func:`shaded_fraction` give the sun across the axis and the shade of one row on
the next; :func:`axis_tilt_from_slope` and :func:`cross_axis_tilt_from_slope` lay
rows on a slope. :mod:`vexo.pvlib.tracking` and :mod:`vexo.pvlib.shading` hold
drop-ins for pvlib's own functions.
"""

from __future__ import annotations

import math
import numbers
from collections.abc import Sequence
from typing import TYPE_CHECKING, Any

import numpy as np
from numpy.typing import ArrayLike

from vexo import _arguments, _buffers, _engine, _results, earth_rotation
from vexo._time import engine_ticks, utc_datetime64

if TYPE_CHECKING:
    import pandas
    import xarray

    from vexo._time import TimeLike

__all__ = [
    "SingleAxis",
    "TRACKER_COLUMNS",
    "axis_tilt_from_slope",
    "cross_axis_tilt_from_slope",
    "projected_solar_zenith_angle",
    "shaded_fraction",
    "single_axis",
    "single_axis_arrays",
]

# The tracker's outputs, in the engine's order.
TRACKER_COLUMNS = ("tracker_theta", "surface_tilt", "surface_azimuth", "aoi")
# The sun's outputs that may stand beside them: those of solar_position that need
# no surface and no solar constant.
_SUN_COLUMNS = (
    "apparent_zenith",
    "zenith",
    "apparent_elevation",
    "elevation",
    "azimuth",
    "equation_of_time",
    "declination",
    "right_ascension",
    "hour_angle",
    "geocentric_declination",
    "geocentric_right_ascension",
    "earth_sun_distance",
)
# The arguments that may be arrays (or DataArrays), in the engine's order.
_SITE = ("latitude", "longitude", "elevation", "pressure", "temperature")
_TRACKER = ("axis_tilt", "axis_azimuth", "gcr", "cross_axis_tilt")


class SingleAxis:
    """A single-axis tracker, for :func:`vexo.interval_solar_position`'s ``tracker``.

    Parameters
    ----------
    axis_tilt : float, default 0
        Tilt of the axis down towards ``axis_azimuth``, degrees, -90 to 90.
    axis_azimuth : float, default 0
        Direction of the axis, degrees east of north.
    max_angle : float or (float, float), default 90
        Largest rotation either way from level, degrees (0 to 180), or the
        (min, max) pair of limits.
    backtrack : bool, default True
        Whether the rows turn back to keep out of each other's shadow.
    gcr : float, default 2/7
        Ground coverage ratio, module width over row pitch: above 0, at most 1.
    cross_axis_tilt : float, default 0
        Slope of the ground across the axis, degrees, signed as the rotation
        (:func:`cross_axis_tilt_from_slope`), above -90 to below 90.

    See Also
    --------
    vexo.tracking.single_axis : The tracker and the sun in one call.
    vexo.interval_solar_position : Takes a tracker as tracker=.

    Examples
    --------
    >>> import pandas as pd
    >>> import vexo
    >>> from vexo.tracking import SingleAxis
    >>> tracker = SingleAxis(axis_azimuth=180.0, max_angle=60.0, gcr=0.4)
    >>> hours = pd.date_range("2024-06-21 15:00", periods=2, freq="1h", tz="UTC")
    >>> print(vexo.interval_solar_position(hours, 35.05, -106.62, tracker=tracker)["mean_cos_aoi"].round(4))
    2024-06-21 15:00:00+00:00    0.9881
    2024-06-21 16:00:00+00:00    0.9992
    Freq: h, Name: mean_cos_aoi, dtype: float64
    """

    __slots__ = ("axis_azimuth", "axis_tilt", "backtrack", "cross_axis_tilt", "gcr", "limits")

    def __init__(
        self,
        axis_tilt: float = 0.0,
        axis_azimuth: float = 0.0,
        max_angle: float | tuple[float, float] = 90.0,
        backtrack: bool = True,
        gcr: float = 2.0 / 7.0,
        cross_axis_tilt: float = 0.0,
    ):
        self.axis_tilt = _number("axis_tilt", axis_tilt)
        self.axis_azimuth = _number("axis_azimuth", axis_azimuth)
        self.limits = _limits(max_angle)
        self.backtrack = _flag("backtrack", backtrack)
        self.gcr = _number("gcr", gcr)
        self.cross_axis_tilt = _number("cross_axis_tilt", cross_axis_tilt)
        _check_tracker(
            {
                "axis_tilt": np.asarray(self.axis_tilt),
                "axis_azimuth": np.asarray(self.axis_azimuth),
                "gcr": np.asarray(self.gcr),
                "cross_axis_tilt": np.asarray(self.cross_axis_tilt),
            }
        )

    def __repr__(self) -> str:
        low, high = self.limits
        limits = f"{high!r}" if low == -high else f"({low!r}, {high!r})"
        return (
            f"SingleAxis(axis_tilt={self.axis_tilt!r}, axis_azimuth={self.axis_azimuth!r}, "
            f"max_angle={limits}, backtrack={self.backtrack!r}, gcr={self.gcr!r}, "
            f"cross_axis_tilt={self.cross_axis_tilt!r})"
        )


def single_axis_arrays(
    time: np.ndarray,
    latitude: ArrayLike,
    longitude: ArrayLike,
    elevation: ArrayLike = 0.0,
    *,
    axis_tilt: ArrayLike = 0.0,
    axis_azimuth: ArrayLike = 0.0,
    max_angle: float | tuple[float, float] = 90.0,
    backtrack: bool = True,
    gcr: ArrayLike = 2.0 / 7.0,
    cross_axis_tilt: ArrayLike = 0.0,
    stow_angle: float | None = None,
    pressure: ArrayLike = 1013.25,
    temperature: ArrayLike = 12.0,
    delta_t: ArrayLike | None = None,
    delta_ut1: ArrayLike | None = None,
    atmos_refract: ArrayLike = 0.5667,
    threads: int | None = None,
    outputs: Sequence[str] | None = None,
) -> dict[str, np.ndarray]:
    """The tracker over plain NumPy arrays: the engine behind :func:`single_axis`
    and its adapters.

    Parameters
    ----------
    time : numpy.ndarray of datetime64
        UTC instants, any unit and shape; NaT gives NaN in every output.
    latitude, longitude, elevation, axis_tilt, axis_azimuth, max_angle, backtrack, gcr, \
cross_axis_tilt, stow_angle, pressure, temperature, delta_t, delta_ut1, atmos_refract, \
threads, outputs
        As for :func:`single_axis`.

    Returns
    -------
    dict of str to numpy.ndarray
        float64 arrays of the broadcast shape, keyed by ``outputs``.

    See Also
    --------
    vexo.tracking.single_axis : Any form of time, a DataFrame on an index.

    Examples
    --------
    >>> import numpy as np
    >>> from vexo.tracking import single_axis_arrays
    >>> time = np.array(["2024-06-21T14:00", "2024-06-21T19:00"], dtype="datetime64[ns]")
    >>> print(single_axis_arrays(time, 35.05, -106.62, axis_azimuth=180.0)["tracker_theta"].round(2))
    [-66.08  -1.98]
    """
    time = _arguments.datetimes(time)
    thread_count = _arguments.thread_count(threads)
    names = _output_names(outputs)
    low, high = _limits(max_angle)
    backtrack = _flag("backtrack", backtrack)
    stow = None if stow_angle is None else _stow(stow_angle)

    given = _arguments.site(latitude, longitude, elevation, pressure, temperature,
                            atmos_refract, delta_t, delta_ut1)  # fmt: skip
    tracker = {
        "axis_tilt": _arguments.floats("axis_tilt", axis_tilt),
        "axis_azimuth": _arguments.floats("axis_azimuth", axis_azimuth),
        "gcr": _arguments.floats("gcr", gcr),
        "cross_axis_tilt": _arguments.floats("cross_axis_tilt", cross_axis_tilt),
    }
    _check_tracker(tracker)
    shape = _arguments.broadcast_shape({"time": time, **given, **tracker})
    _arguments.require_memory(shape, len(names) + 2)

    ticks, ticks_per_second = engine_ticks(time)
    defaults = {
        name: function
        for name, value, function in (
            ("delta_t", delta_t, earth_rotation.delta_t_for),
            ("delta_ut1", delta_ut1, earth_rotation.delta_ut1_for),
        )
        if value is None
    }
    count = math.prod(shape)
    # The tracker reads the sun's apparent zenith and azimuth: rows of their own
    # where they are not asked for.
    sun_names = [name for name in names if name in _SUN_COLUMNS]
    sun_names += [name for name in ("apparent_zenith", "azimuth") if name not in sun_names]
    out = _buffers.empty((len(sun_names) + len(TRACKER_COLUMNS), count))
    sun = dict(zip(sun_names, out[len(TRACKER_COLUMNS) :]))
    code, first_invalid = _engine.single_axis(
        _arguments.each(ticks, shape),
        ticks_per_second,
        *(_arguments.flat(given[name], shape) for name in _SITE),
        _arguments.flat(given["delta_t"], shape) if delta_t is not None else None,
        _arguments.flat(given["delta_ut1"], shape) if delta_ut1 is not None else None,
        _arguments.flat(given["atmos_refract"], shape),
        sun,
        _arguments.flat(tracker["axis_tilt"], shape),
        _arguments.flat(tracker["axis_azimuth"], shape),
        np.asarray(low),
        np.asarray(high),
        backtrack,
        _arguments.flat(tracker["gcr"], shape),
        _arguments.flat(tracker["cross_axis_tilt"], shape),
        None if stow is None else np.asarray(stow),
        out[: len(TRACKER_COLUMNS)],
        thread_count,
        earth_rotation.engine_model() if defaults else None,
    )
    if code:
        raise _arguments.refusal(
            code, first_invalid, shape, {"time": time, **given}, defaults, "time"
        )
    rows = dict(zip(TRACKER_COLUMNS, out[: len(TRACKER_COLUMNS)]))
    rows.update(sun)
    return {name: rows[name].reshape(shape) for name in names}


def single_axis(
    time: TimeLike,
    latitude: ArrayLike,
    longitude: ArrayLike,
    elevation: ArrayLike = 0.0,
    *,
    axis_tilt: ArrayLike = 0.0,
    axis_azimuth: ArrayLike = 0.0,
    max_angle: float | tuple[float, float] = 90.0,
    backtrack: bool = True,
    gcr: ArrayLike = 2.0 / 7.0,
    cross_axis_tilt: ArrayLike = 0.0,
    stow_angle: float | None = None,
    pressure: ArrayLike = 1013.25,
    temperature: ArrayLike = 12.0,
    delta_t: ArrayLike | None = None,
    delta_ut1: ArrayLike | None = None,
    atmos_refract: ArrayLike = 0.5667,
    threads: int | None = None,
    outputs: Sequence[str] | None = None,
) -> pandas.DataFrame | xarray.Dataset | dict[str, np.ndarray]:
    """The rotation of a single-axis tracker, its surface and the sun's angle of
    incidence on it, with the sun computed in the same engine call.

    The rotation is pvlib's (``pvlib.tracking.singleaxis``): true tracking
    (Marion and Dobos, NREL/TP-6A20-58891), turned back where rows of ground
    coverage ratio ``gcr`` would shade each other on ground that slopes across
    the axis by ``cross_axis_tilt`` (Anderson and Mikofski, NREL/TP-5K00-76626),
    then held within the limits, all from the sun's apparent zenith and azimuth.

    Every argument but ``time``, ``max_angle``, ``backtrack`` and ``stow_angle``
    is a number or an array; all broadcast against ``time`` as in
    :func:`vexo.solar_position`, whose site arguments these are.

    Parameters
    ----------
    time : pandas.DatetimeIndex, numpy.ndarray of datetime64, sequence of datetime, or datetime
        The instants, as for :func:`vexo.solar_position`.
    latitude, longitude, elevation
        The site, as for :func:`vexo.solar_position`.
    axis_tilt : array_like, default 0
        Tilt of the axis down towards ``axis_azimuth``, degrees, -90 to 90
        (:func:`axis_tilt_from_slope` for rows on a slope).
    axis_azimuth : array_like, default 0
        Direction of the axis, degrees east of north.
    max_angle : float or (float, float), default 90
        Largest rotation either way from level, degrees (0 to 180), or the
        (min, max) pair of limits.
    backtrack : bool, default True
        Whether the rows turn back to keep out of each other's shadow.
    gcr : array_like, default 2/7
        Ground coverage ratio, module width over row pitch: above 0, at most 1.
    cross_axis_tilt : array_like, default 0
        Slope of the ground across the axis, degrees, above -90 to below 90,
        signed as the rotation (:func:`cross_axis_tilt_from_slope`).
    stow_angle : float, optional
        The rotation while the sun's apparent zenith exceeds 90 degrees, -180 to
        180; the tracker's angles are NaN then by default, as pvlib's.
    pressure, temperature, delta_t, delta_ut1, atmos_refract, threads
        As for :func:`vexo.solar_position`.
    outputs : sequence of str, optional
        The outputs, in the order wanted: by default :data:`TRACKER_COLUMNS`;
        also any of the sun's outputs of :func:`vexo.solar_position` but
        ``aoi``, ``dni_extra`` and ``ghi_extra`` (``apparent_zenith`` and
        ``azimuth`` among them).

    Returns
    -------
    pandas.DataFrame, xarray.Dataset or dict of str to numpy.ndarray
        By :func:`vexo.solar_position`'s rule (a DataFrame on a DatetimeIndex
        ``time`` when every other argument is a number or one value an
        instant). Columns, degrees:

        * ``tracker_theta``: the rotation
        * ``surface_tilt``: the modules' tilt from level, 0 to 180
        * ``surface_azimuth``: the azimuth of the modules' normal, [0, 360);
          ``axis_azimuth - 90`` where they are level
        * ``aoi``: the sun's angle of incidence on them, 0 to 180

    Raises
    ------
    ValueError
        As :func:`vexo.solar_position`, and for tracker arguments out of their
        ranges, naming them; nothing is computed then.
    TypeError
        For arguments of a type that cannot be read.

    See Also
    --------
    vexo.tracking.SingleAxis : A tracker's parameters as one object.
    vexo.pvlib.tracking.singleaxis : pvlib's signature, from given sun angles.

    Examples
    --------
    >>> import pandas as pd
    >>> import vexo.tracking
    >>> times = pd.date_range("2024-06-21 07:00", periods=3, freq="5h", tz="America/Denver")
    >>> rows = {"axis_azimuth": 180.0, "max_angle": 60.0, "gcr": 0.4}
    >>> result = vexo.tracking.single_axis(times, 35.05, -106.62, **rows)
    >>> print(result[["tracker_theta", "aoi"]].round(2))
                               tracker_theta    aoi
    2024-06-21 07:00:00-06:00         -20.14  59.64
    2024-06-21 12:00:00-06:00         -15.92  10.25
    2024-06-21 17:00:00-06:00          51.04   2.60
    """
    site = {
        "latitude": latitude,
        "longitude": longitude,
        "elevation": elevation,
        "pressure": pressure,
        "temperature": temperature,
        "delta_t": delta_t,
        "delta_ut1": delta_ut1,
        "atmos_refract": atmos_refract,
        "axis_tilt": axis_tilt,
        "axis_azimuth": axis_azimuth,
        "gcr": gcr,
        "cross_axis_tilt": cross_axis_tilt,
    }
    options = {
        "max_angle": max_angle,
        "backtrack": backtrack,
        "stow_angle": stow_angle,
        "outputs": _output_names(outputs),
    }
    if _arguments.any_data_array(time, *site.values()):
        from vexo import _xarray

        return _xarray.lifted(
            single_axis_arrays,
            {"time": time, **site},
            dict.fromkeys(options["outputs"], np.float64),
            threads=threads,
            options=options,
            feature="vexo.tracking.single_axis",
        )
    index = _results.index_of(time)
    if index is not None:
        site = {name: _arguments.on_index(index, name, value) for name, value in site.items()}
    result = single_axis_arrays(utc_datetime64(time), **site, **options, threads=threads)
    if _results.tabular(index, [np.shape(value) for value in site.values()], per_instant=True):
        return _results.frame(result, index)
    return result


def projected_solar_zenith_angle(
    solar_zenith: ArrayLike,
    solar_azimuth: ArrayLike,
    axis_tilt: ArrayLike = 0.0,
    axis_azimuth: ArrayLike = 0.0,
    *,
    threads: int | None = None,
) -> np.ndarray:
    """The sun's zenith projected onto the plane perpendicular to an axis, signed as
    a tracker's rotation: the rotation of true tracking, as pvlib's
    ``shading.projected_solar_zenith_angle`` defines it.

    Parameters
    ----------
    solar_zenith, solar_azimuth : array_like
        The sun's zenith and azimuth (east of north), degrees.
    axis_tilt, axis_azimuth : array_like, default 0
        The axis, as for :func:`single_axis`.
    threads : int, optional
        As for :func:`vexo.solar_position`.

    Returns
    -------
    numpy.ndarray
        Degrees in (-180, 180], of the arguments' broadcast shape.

    See Also
    --------
    vexo.tracking.single_axis : The true-tracking rotation, and the sun with it.

    Examples
    --------
    >>> from vexo.tracking import projected_solar_zenith_angle
    >>> print(projected_solar_zenith_angle([30.0, 60.0], [90.0, 240.0], axis_azimuth=180.0).round(3))
    [-30.    56.31]
    """
    arrays = _broadcast_floats(
        solar_zenith=solar_zenith,
        solar_azimuth=solar_azimuth,
        axis_tilt=axis_tilt,
        axis_azimuth=axis_azimuth,
    )
    shape = _arguments.broadcast_shape(arrays)
    out = np.empty(math.prod(shape))
    # The engine takes the sun one a position, the axis shared or one a position.
    _engine.projected_zenith(
        _arguments.each(arrays["solar_zenith"], shape),
        _arguments.each(arrays["solar_azimuth"], shape),
        _arguments.flat(arrays["axis_tilt"], shape),
        _arguments.flat(arrays["axis_azimuth"], shape),
        out,
        _arguments.thread_count(threads),
    )
    return out.reshape(shape)


def shaded_fraction(
    solar_zenith: ArrayLike,
    solar_azimuth: ArrayLike,
    axis_azimuth: ArrayLike,
    shaded_row_rotation: ArrayLike,
    *,
    collector_width: ArrayLike,
    pitch: ArrayLike,
    axis_tilt: ArrayLike = 0.0,
    surface_to_axis_offset: ArrayLike = 0.0,
    cross_axis_slope: ArrayLike = 0.0,
    shading_row_rotation: ArrayLike | None = None,
    threads: int | None = None,
) -> np.ndarray:
    """The fraction of a row's width in the shadow of the row in front, as pvlib's
    ``shading.shaded_fraction1d`` defines it (Anderson and Jensen, 2024).

    Parameters
    ----------
    solar_zenith, solar_azimuth : array_like
        The sun's zenith and azimuth (east of north), degrees.
    axis_azimuth : array_like
        Direction of the rows' axis, degrees east of north.
    shaded_row_rotation : array_like
        Rotation of the row that receives the shadow, degrees, right-handed
        about the axis.
    collector_width, pitch : array_like
        The rows' width across the axis and the horizontal distance between
        their axes, in one unit, above 0.
    axis_tilt : array_like, default 0
        Tilt of the axis, degrees.
    surface_to_axis_offset : array_like, default 0
        Distance from the axis to the modules' surface, in that unit.
    cross_axis_slope : array_like, default 0
        Slope of the plane of the axes across them, degrees.
    shading_row_rotation : array_like, optional
        Rotation of the row that casts the shadow; the shaded row's by default.
    threads : int, optional
        As for :func:`vexo.solar_position`.

    Returns
    -------
    numpy.ndarray
        0 (no shade) to 1 (all shaded), of the arguments' broadcast shape.

    See Also
    --------
    vexo.tracking.single_axis : Rotations that backtrack out of the shade.

    Examples
    --------
    >>> from vexo.tracking import shaded_fraction
    >>> print(shaded_fraction(80.0, 90.0, 180.0, -50.0, collector_width=2.0, pitch=5.0).round(4))
    0.4987
    """
    if shading_row_rotation is None:
        shading_row_rotation = shaded_row_rotation
    arrays = _broadcast_floats(
        solar_zenith=solar_zenith,
        solar_azimuth=solar_azimuth,
        axis_azimuth=axis_azimuth,
        shaded_row_rotation=shaded_row_rotation,
        shading_row_rotation=shading_row_rotation,
        collector_width=collector_width,
        pitch=pitch,
        axis_tilt=axis_tilt,
        surface_to_axis_offset=surface_to_axis_offset,
        cross_axis_slope=cross_axis_slope,
    )
    for name in ("collector_width", "pitch"):
        _require(name, arrays[name], arrays[name] > 0.0, "above 0")
    shape = _arguments.broadcast_shape(arrays)
    out = np.empty(math.prod(shape))
    _engine.shaded_fraction(
        *(_arguments.flat(array, shape) for array in arrays.values()),
        out,
        _arguments.thread_count(threads),
    )
    return out.reshape(shape)


def axis_tilt_from_slope(
    slope_tilt: ArrayLike, slope_azimuth: ArrayLike, axis_azimuth: ArrayLike
) -> np.ndarray:
    """The tilt of an axis laid along ``axis_azimuth`` on a slope, as pvlib's
    ``tracking.calc_axis_tilt`` gives it (Anderson and Mikofski, eqs. 18-19).

    Parameters
    ----------
    slope_tilt : array_like
        Tilt of the slope from level, degrees, 0 to below 90.
    slope_azimuth : array_like
        Direction the slope faces (its normal on the ground), degrees east of north.
    axis_azimuth : array_like
        Direction of the axis, degrees east of north.

    Returns
    -------
    numpy.ndarray
        The axis tilt, degrees, positive where the axis falls towards ``axis_azimuth``.

    See Also
    --------
    vexo.tracking.cross_axis_tilt_from_slope : The slope across the axis.

    Examples
    --------
    >>> from vexo.tracking import axis_tilt_from_slope
    >>> print(axis_tilt_from_slope(10.0, 180.0, [180.0, 90.0]).round(3))
    [10.  0.]
    """
    arrays = _slope(slope_tilt, slope_azimuth, axis_azimuth)
    delta_gamma = arrays["axis_azimuth"] - arrays["slope_azimuth"]
    return np.degrees(np.arctan(np.cos(np.radians(delta_gamma)) * _tan(arrays["slope_tilt"])))


def cross_axis_tilt_from_slope(
    slope_tilt: ArrayLike,
    slope_azimuth: ArrayLike,
    axis_azimuth: ArrayLike,
    axis_tilt: ArrayLike | None = None,
) -> np.ndarray:
    """The slope of the ground across an axis laid on it, as pvlib's
    ``tracking.calc_cross_axis_tilt`` gives it (Anderson and Mikofski, eqs. 22-26),
    signed as the rotation: for an axis running south, negative where the ground
    falls to the east.

    Parameters
    ----------
    slope_tilt, slope_azimuth, axis_azimuth : array_like
        As for :func:`axis_tilt_from_slope`.
    axis_tilt : array_like, optional
        The axis's tilt; :func:`axis_tilt_from_slope` by default, an axis that
        lies in the slope.

    Returns
    -------
    numpy.ndarray
        The cross-axis tilt, degrees.

    See Also
    --------
    vexo.tracking.axis_tilt_from_slope : The axis's own tilt on the slope.

    Examples
    --------
    >>> from vexo.tracking import cross_axis_tilt_from_slope
    >>> print(cross_axis_tilt_from_slope(10.0, 270.0, 180.0).round(3))
    10.0
    """
    arrays = _slope(slope_tilt, slope_azimuth, axis_azimuth)
    if axis_tilt is None:
        axis_tilt = axis_tilt_from_slope(slope_tilt, slope_azimuth, axis_azimuth)
    tilt = _arguments.floats("axis_tilt", axis_tilt)
    _require("axis_tilt", tilt, np.abs(tilt) <= 90.0, "-90 to 90 degrees")
    delta_gamma = np.radians(arrays["axis_azimuth"] - arrays["slope_azimuth"])
    axis_rad, ground_rad = np.radians(tilt), np.radians(arrays["slope_tilt"])
    cos_axis, sin_axis = np.cos(axis_rad), np.sin(axis_rad)
    cos_ground, sin_ground = np.cos(ground_rad), np.sin(ground_rad)
    cos_gamma, sin_gamma = np.cos(delta_gamma), np.sin(delta_gamma)
    # The normal to the plane across the axis within the slope, then its angle
    # from level.
    vx = sin_gamma * cos_axis * cos_ground
    vy = sin_axis * sin_ground + cos_gamma * cos_axis * cos_ground
    vz = -sin_gamma * sin_ground * cos_axis
    norm = np.sqrt(vx * vx + vy * vy + vz * vz)
    across = ((vx * cos_gamma - vy * sin_gamma) * sin_axis + vz * cos_axis) / norm
    return np.degrees(np.arcsin(np.clip(across, -1.0, 1.0)))


# ---- arguments ----


def _output_names(outputs: Any) -> tuple[str, ...]:
    if outputs is None:
        return TRACKER_COLUMNS
    if isinstance(outputs, (str, bytes)):
        raise TypeError(f"outputs must be a sequence of names, such as [{outputs!r}], not a str")
    try:
        names = tuple(map(str, outputs))
    except TypeError:
        raise TypeError(
            f"outputs must be a sequence of names, not {type(outputs).__name__}"
        ) from None
    known = (*TRACKER_COLUMNS, *_SUN_COLUMNS)
    for name in names:
        if name not in known:
            raise ValueError(
                f"outputs: unknown output {name!r}; the outputs are {', '.join(known)}"
            )
    repeated = sorted({name for name in names if names.count(name) > 1})
    if repeated:
        raise ValueError(f"outputs names {', '.join(repeated)} more than once")
    if not names:
        raise ValueError("outputs names nothing to compute")
    return names


def _number(name: str, value: Any) -> float:
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}")
    return float(value)


def _flag(name: str, value: Any) -> bool:
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be True or False, not {value!r}")
    return bool(value)


def _limits(max_angle: Any) -> tuple[float, float]:
    """max_angle as the (min, max) limits of the rotation."""
    if isinstance(max_angle, (tuple, list)):
        if len(max_angle) != 2:
            raise ValueError(f"max_angle must be a number or a (min, max) pair, not {max_angle!r}")
        low, high = (_number("max_angle", value) for value in max_angle)
        if not (-180.0 <= low <= high <= 180.0):
            raise ValueError(
                f"max_angle's (min, max) must satisfy -180 <= min <= max <= 180; got {max_angle!r}"
            )
        return low, high
    high = _number("max_angle", max_angle)
    if not 0.0 <= high <= 180.0:
        raise ValueError(f"max_angle out of range: 0 to 180 degrees; got {high!r}")
    return -high, high


def _stow(stow_angle: Any) -> float:
    stow = _number("stow_angle", stow_angle)
    if not -180.0 <= stow <= 180.0:
        raise ValueError(f"stow_angle out of range: -180 to 180 degrees; got {stow!r}")
    return stow


def _require(name: str, values: np.ndarray, valid: np.ndarray, what: str) -> None:
    """ValueError naming ``name``, ``what`` its range is and its first value outside."""
    bad = np.flatnonzero(~np.broadcast_to(valid, values.shape))
    if bad.size:
        raise ValueError(
            f"{name} out of range: {what}; got {float(values.flat[bad[0]])!r}"
            f"{_arguments.at_index(int(bad[0]), values.shape)}"
        )


def _check_tracker(tracker: dict[str, np.ndarray]) -> None:
    _require("axis_tilt", tracker["axis_tilt"], np.abs(tracker["axis_tilt"]) <= 90.0,
             "-90 to 90 degrees")  # fmt: skip
    _require("axis_azimuth", tracker["axis_azimuth"], np.isfinite(tracker["axis_azimuth"]),
             "a finite number of degrees")  # fmt: skip
    gcr = tracker["gcr"]
    _require("gcr", gcr, (gcr > 0.0) & (gcr <= 1.0), "above 0 to 1")
    cross = tracker["cross_axis_tilt"]
    _require("cross_axis_tilt", cross, np.abs(cross) < 90.0, "above -90 to below 90 degrees")


def _broadcast_floats(**arguments: Any) -> dict[str, np.ndarray]:
    arrays = {name: _arguments.floats(name, value) for name, value in arguments.items()}
    _arguments.broadcast_shape(arrays)
    return arrays


def _slope(slope_tilt: Any, slope_azimuth: Any, axis_azimuth: Any) -> dict[str, np.ndarray]:
    arrays = _broadcast_floats(
        slope_tilt=slope_tilt, slope_azimuth=slope_azimuth, axis_azimuth=axis_azimuth
    )
    tilt = arrays["slope_tilt"]
    _require("slope_tilt", tilt, (tilt >= 0.0) & (tilt < 90.0), "0 to below 90 degrees")
    return arrays


def _tan(degrees: np.ndarray) -> np.ndarray:
    return np.tan(np.radians(degrees))
