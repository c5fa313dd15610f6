"""Drop-ins for pvlib's ``pvlib.tracking``, computed by vexo's engine.

::

    from pvlib.tracking import singleaxis   # before
    from vexo.pvlib.tracking import singleaxis   # after

:func:`singleaxis`, :func:`calc_surface_orientation`, :func:`calc_axis_tilt` and
:func:`calc_cross_axis_tilt` take pvlib's arguments in pvlib's order, units and
defaults and return what pvlib returns (a ``DataFrame`` on the index of a
``Series`` of zeniths, else a dict of arrays), equal to pvlib's to 1e-9 degrees.
The one exception is an angle of incidence within some 0.01 degrees of 0, which
pvlib takes as the arccosine of a rounded cosine: there both are uncertain by
up to 1e-6 degrees, and their cosines agree to 1e-14. pvlib itself is never
imported.

:func:`vexo.tracking.single_axis` computes the sun and the tracker in one call,
with a stow angle for the night.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any

import numpy as np

from vexo import _arguments, _buffers, _engine, _results

if TYPE_CHECKING:
    import pandas
    from numpy.typing import ArrayLike

__all__ = ["calc_axis_tilt", "calc_cross_axis_tilt", "calc_surface_orientation", "singleaxis"]

_COLUMNS = ("tracker_theta", "aoi", "surface_azimuth", "surface_tilt")
# The engine's rows.
_ROWS = ("tracker_theta", "surface_tilt", "surface_azimuth", "aoi")


def singleaxis(
    apparent_zenith: ArrayLike,
    solar_azimuth: ArrayLike,
    axis_tilt: ArrayLike = 0,
    axis_azimuth: ArrayLike = 0,
    max_angle: float | tuple[float, float] = 90,
    backtrack: bool = True,
    gcr: ArrayLike = 2.0 / 7.0,
    cross_axis_tilt: ArrayLike = 0,
    *,
    threads: int | None = None,
) -> dict[str, np.ndarray] | pandas.DataFrame:
    """The rotation of a single-axis tracker as pvlib's
    ``pvlib.tracking.singleaxis`` gives it, by vexo's engine.

    Parameters
    ----------
    apparent_zenith : float, 1d array or Series
        The sun's apparent zenith, degrees.
    solar_azimuth : float, 1d array or Series
        The sun's azimuth, degrees east of north.
    axis_tilt : float, default 0
        Tilt of the axis down towards ``axis_azimuth``, degrees.
    axis_azimuth : float, default 0
        Direction along which the axis lies, degrees east of north.
    max_angle : float or (float, float), default 90
        Largest rotation either way from level, degrees, or the (min, max) pair.
    backtrack : bool, default True
        Whether rows turn back to keep out of each other's shadow.
    gcr : float, default 2/7
        Ground coverage ratio: module width over row pitch, at most 1.
    cross_axis_tilt : float, default 0
        Slope of the ground across the axis, degrees, signed as the rotation
        (see :func:`calc_cross_axis_tilt`).
    threads : int, optional
        vexo's own: threads to compute on; every core by default.

    Returns
    -------
    dict of arrays, or pandas.DataFrame
        ``tracker_theta``, ``aoi``, ``surface_azimuth`` and ``surface_tilt``,
        degrees; a DataFrame on ``apparent_zenith``'s index where it is a
        Series. NaN where the apparent zenith exceeds 90.

    See Also
    --------
    vexo.tracking.single_axis : The sun and the tracker in one call.

    Examples
    --------
    >>> from vexo.pvlib import tracking
    >>> result = tracking.singleaxis([60.0, 30.0], [80.0, 200.0], axis_azimuth=180.0, max_angle=60.0)
    >>> print(result["tracker_theta"].round(2), result["surface_azimuth"].round(2))
    [-59.62  11.17] [ 90. 270.]
    """
    index = _results.series_index((apparent_zenith,))
    solar_azimuth = np.atleast_1d(np.asarray(solar_azimuth, dtype=np.float64))
    apparent_zenith = np.atleast_1d(np.asarray(apparent_zenith, dtype=np.float64))
    if solar_azimuth.ndim > 1 or apparent_zenith.ndim > 1:
        raise ValueError("Input dimensions must not exceed 1")
    apparent_zenith, solar_azimuth = np.broadcast_arrays(apparent_zenith, solar_azimuth)
    if np.isscalar(max_angle):
        min_angle = -max_angle
    else:
        min_angle, max_angle = max_angle
    count = apparent_zenith.size
    out = _buffers.empty((4, count))
    _engine.single_axis_angles(
        np.ascontiguousarray(apparent_zenith),
        np.ascontiguousarray(solar_azimuth),
        _parameter(axis_tilt, count),
        _parameter(axis_azimuth, count),
        _parameter(min_angle, count),
        _parameter(max_angle, count),
        bool(backtrack),
        _parameter(gcr, count),
        _parameter(cross_axis_tilt, count),
        None,
        out,
        _arguments.thread_count(threads),
    )
    columns = {name: out[_ROWS.index(name)] for name in _COLUMNS}
    return columns if index is None else _results.frame(columns, index)


def calc_surface_orientation(
    tracker_theta: ArrayLike, axis_tilt: float = 0, axis_azimuth: float = 0
) -> dict[str, Any] | pandas.DataFrame:
    """The surface's tilt and azimuth at a tracker rotation, as pvlib's
    ``pvlib.tracking.calc_surface_orientation`` gives them.

    Parameters
    ----------
    tracker_theta : numeric
        Rotation about the axis, degrees, right-handed about its direction.
    axis_tilt : float, default 0
        Tilt of the axis, degrees.
    axis_azimuth : float, default 0
        Direction of the axis, degrees east of north.

    Returns
    -------
    dict or pandas.DataFrame
        ``surface_tilt`` and ``surface_azimuth``, degrees; ``surface_azimuth``
        is ``axis_azimuth - 90`` where the surface is level. A DataFrame where
        ``tracker_theta`` has an index.

    See Also
    --------
    vexo.pvlib.tracking.singleaxis : The rotation that this orients.

    Examples
    --------
    >>> import pandas as pd
    >>> from vexo.pvlib import tracking
    >>> result = tracking.calc_surface_orientation(pd.Series([-30.0, 45.0]), axis_azimuth=180.0)
    >>> print(result.round(2))
       surface_tilt  surface_azimuth
    0          30.0             90.0
    1          45.0            270.0
    """
    theta = tracker_theta
    with np.errstate(invalid="ignore", divide="ignore"):
        surface_tilt = np.degrees(np.arccos(_cosd(theta) * _cosd(axis_tilt)))
    # The normal R_z(-axis_azimuth) R_x(-axis_tilt) R_y(theta) (0, 0, 1), on
    # the ground; pvlib's own steps, so that its roundings are ours.
    theta_1d = np.atleast_1d(np.asarray(theta))
    cos_a, sin_a = _cosd(-axis_azimuth), _sind(-axis_azimuth)
    sin_t = _sind(-axis_tilt)
    cos_theta, sin_theta = _cosd(theta_1d), _sind(theta_1d)
    east = sin_a * sin_t * cos_theta + cos_a * sin_theta
    north = sin_a * sin_theta - cos_a * sin_t * cos_theta
    surface_azimuth = np.degrees(np.arctan2(east, north))
    surface_azimuth = np.where(surface_tilt == 0.0, axis_azimuth - 90.0, surface_azimuth)
    surface_azimuth = np.mod(surface_azimuth, 360.0)
    out = {"surface_tilt": surface_tilt, "surface_azimuth": surface_azimuth}
    if hasattr(tracker_theta, "index"):
        import pandas

        return pandas.DataFrame(out)
    return out


def calc_axis_tilt(slope_azimuth: ArrayLike, slope_tilt: ArrayLike, axis_azimuth: ArrayLike):
    """The tilt of a tracker's axis laid along ``axis_azimuth`` on a slope, as
    pvlib's ``pvlib.tracking.calc_axis_tilt`` gives it (Anderson and Mikofski,
    eqs. 18-19).

    Parameters
    ----------
    slope_azimuth : float
        Direction of the slope's normal on the ground, degrees east of north.
    slope_tilt : float
        Tilt of the slope from level, degrees.
    axis_azimuth : float
        Direction of the axis on the ground, degrees east of north.

    Returns
    -------
    float
        The axis tilt, degrees.

    See Also
    --------
    vexo.tracking.axis_tilt_from_slope : vexo's name, with the slope's tilt first.

    Examples
    --------
    >>> from vexo.pvlib import tracking
    >>> print(tracking.calc_axis_tilt(180.0, 10.0, 180.0).round(3))
    10.0
    """
    delta_gamma = np.subtract(axis_azimuth, slope_azimuth)
    return np.degrees(np.arctan(_cosd(delta_gamma) * _tand(slope_tilt)))


def calc_cross_axis_tilt(
    slope_azimuth: ArrayLike, slope_tilt: ArrayLike, axis_azimuth: ArrayLike, axis_tilt: ArrayLike
):
    """The slope of the ground across a tracker's axis, as pvlib's
    ``pvlib.tracking.calc_cross_axis_tilt`` gives it (Anderson and Mikofski,
    eqs. 22-26): for an axis running south, negative where the ground falls to
    the east.

    Parameters
    ----------
    slope_azimuth : float
        Direction of the slope's normal on the ground, degrees east of north.
    slope_tilt : float
        Tilt of the slope from level, degrees.
    axis_azimuth : float
        Direction of the axis on the ground, degrees east of north.
    axis_tilt : float
        Tilt of the axis, degrees (see :func:`calc_axis_tilt`).

    Returns
    -------
    float
        The cross-axis tilt, degrees.

    See Also
    --------
    vexo.tracking.cross_axis_tilt_from_slope : vexo's name, with the slope's tilt first.

    Examples
    --------
    >>> from vexo.pvlib import tracking
    >>> print(tracking.calc_cross_axis_tilt(270.0, 10.0, 180.0, 0.0).round(3))
    10.0
    """
    delta_gamma = np.subtract(axis_azimuth, slope_azimuth)
    # The normal to the tracker's rotation plane within the slope, then its
    # angle from level across the axis.
    cos_axis, cos_ground, sin_ground = _cosd(axis_tilt), _cosd(slope_tilt), _sind(slope_tilt)
    sin_gamma = _sind(delta_gamma)
    vx = sin_gamma * cos_axis * cos_ground
    vy = _sind(axis_tilt) * sin_ground + _cosd(delta_gamma) * cos_axis * cos_ground
    vz = -sin_gamma * sin_ground * cos_axis
    norm = np.sqrt(np.dot((vx, vy, vz), (vx, vy, vz)))
    beta_c = np.arcsin(
        ((vx * _cosd(delta_gamma) - vy * _sind(delta_gamma)) * _sind(axis_tilt) + vz * cos_axis)
        / norm
    )
    return np.degrees(beta_c)


def _parameter(value: Any, count: int) -> np.ndarray:
    """A tracker parameter as the engine takes it: one value, or one a position."""
    array = np.asarray(value, dtype=np.float64)
    if array.ndim == 0:
        return array
    flat = np.ascontiguousarray(array.ravel())
    if flat.size not in (1, count):
        raise ValueError(f"tracker parameters must hold 1 or {count} values, not {flat.size}")
    return flat


def _cosd(angle: Any) -> Any:
    return np.cos(np.radians(angle))


def _sind(angle: Any) -> Any:
    return np.sin(np.radians(angle))


def _tand(angle: Any) -> Any:
    return np.tan(np.radians(angle))
