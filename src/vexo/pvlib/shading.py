"""Drop-ins for pvlib's ``pvlib.shading``, computed by vexo's engine.

::

    from pvlib.shading import projected_solar_zenith_angle, shaded_fraction1d   # before
    from vexo.pvlib.shading import projected_solar_zenith_angle, shaded_fraction1d   # after

Both take pvlib's arguments in pvlib's order, units and defaults, broadcast them
as NumPy does and return a number, an array of the broadcast shape, or a
``Series`` on the index of the first ``Series`` among the arguments, as pvlib
does; the angles equal pvlib's to 1e-9 degrees and the fractions to 1e-12.
pvlib itself is never imported.
"""

from __future__ import annotations

import math
from typing import TYPE_CHECKING, Any

import numpy as np

from vexo import _arguments, _engine, _results

if TYPE_CHECKING:
    from numpy.typing import ArrayLike

__all__ = ["projected_solar_zenith_angle", "shaded_fraction1d"]


def projected_solar_zenith_angle(
    solar_zenith: ArrayLike,
    solar_azimuth: ArrayLike,
    axis_tilt: ArrayLike,
    axis_azimuth: ArrayLike,
    *,
    threads: int | None = None,
) -> Any:
    """The sun's zenith projected onto the plane perpendicular to an axis, as
    pvlib's ``pvlib.shading.projected_solar_zenith_angle`` gives it: signed as
    a tracker's rotation, the rotation of true tracking.

    Parameters
    ----------
    solar_zenith : numeric
        The sun's apparent zenith, degrees.
    solar_azimuth : numeric
        The sun's azimuth, degrees east of north.
    axis_tilt : numeric
        Tilt of the axis from level, degrees.
    axis_azimuth : numeric
        Direction of the axis, degrees east of north.
    threads : int, optional
        vexo's own: threads to compute on; every core by default.

    Returns
    -------
    numeric
        The projected zenith, degrees, in (-180, 180].

    See Also
    --------
    vexo.tracking.projected_solar_zenith_angle : vexo's own, with the axis's tilt and azimuth by default.

    Examples
    --------
    >>> from vexo.pvlib import shading
    >>> print(shading.projected_solar_zenith_angle(30.0, 90.0, 0.0, 180.0).round(3))
    -30.0
    """
    arguments = (solar_zenith, solar_azimuth, axis_tilt, axis_azimuth)
    # The engine takes the sun one a position, the axis shared or one a position.
    return _computed(_engine.projected_zenith, arguments, threads, each=2)


def shaded_fraction1d(
    solar_zenith: ArrayLike,
    solar_azimuth: ArrayLike,
    axis_azimuth: ArrayLike,
    shaded_row_rotation: ArrayLike,
    *,
    collector_width: ArrayLike,
    pitch: ArrayLike,
    axis_tilt: ArrayLike = 0,
    surface_to_axis_offset: ArrayLike = 0,
    cross_axis_slope: ArrayLike = 0,
    shading_row_rotation: ArrayLike | None = None,
    threads: int | None = None,
) -> Any:
    """The fraction of a row's width in the shadow of the row in front, as
    pvlib's ``pvlib.shading.shaded_fraction1d`` gives it (Anderson and Jensen,
    2024, eq. 12).

    Parameters
    ----------
    solar_zenith, solar_azimuth : numeric
        The sun's zenith and azimuth (east of north), degrees.
    axis_azimuth : numeric
        Direction of the rows' axis, degrees east of north.
    shaded_row_rotation : numeric
        Rotation of the row that receives the shadow, degrees, right-handed
        about the axis.
    collector_width : numeric
        Width of a row across its axis.
    pitch : numeric
        Horizontal distance between the axes of neighbouring rows, in the unit
        of ``collector_width``.
    axis_tilt : numeric, default 0
        Tilt of the axis from level, degrees.
    surface_to_axis_offset : numeric, default 0
        Distance from the axis to the modules' surface, in the same unit.
    cross_axis_slope : numeric, default 0
        Slope of the plane of the axes across them, degrees, right-handed.
    shading_row_rotation : numeric, optional
        Rotation of the row that casts the shadow; that of the shaded row by
        default.
    threads : int, optional
        vexo's own: threads to compute on; every core by default.

    Returns
    -------
    numeric
        The shaded fraction, 0 (no shade) to 1 (all shaded).

    See Also
    --------
    vexo.tracking.shaded_fraction : vexo's own name.

    Examples
    --------
    >>> from vexo.pvlib import shading
    >>> print(shading.shaded_fraction1d(80.0, 90.0, 180.0, -50.0, collector_width=2.0, pitch=5.0).round(4))
    0.4987
    """
    if shading_row_rotation is None:
        shading_row_rotation = shaded_row_rotation
    arguments = (
        solar_zenith,
        solar_azimuth,
        axis_azimuth,
        shaded_row_rotation,
        shading_row_rotation,
        collector_width,
        pitch,
        axis_tilt,
        surface_to_axis_offset,
        cross_axis_slope,
    )
    return _computed(_engine.shaded_fraction, arguments, threads)


def _computed(function, arguments: tuple, threads: Any, each: int = 0) -> Any:
    """The engine's ``function`` over the arguments, read and broadcast as pvlib's
    NumPy does (the first ``each`` of them one a position, the others shared where
    they are one value), shaped as pvlib returns it: a number for numbers, else an
    array of the broadcast shape or a Series on the index of the first Series given."""
    arrays = [np.asarray(argument, dtype=np.float64) for argument in arguments]
    shape = np.broadcast_shapes(*(array.shape for array in arrays))
    out = np.empty(math.prod(shape))
    function(
        *(_arguments.each(array, shape) for array in arrays[:each]),
        *(_arguments.flat(array, shape) for array in arrays[each:]),
        out,
        _arguments.thread_count(threads),
    )
    if not shape:
        return out[0]
    result = out.reshape(shape)
    index = _results.series_index(arguments)
    if index is None:
        return result
    import pandas

    return pandas.Series(result, index=index)
