"""The site's skyline: horizon profiles of terrain and buildings, read, checked and
computed from elevation models.

A horizon profile h(a) is the elevation angle of the skyline seen from the site
towards azimuth a (degrees east of north), given at points and taken between them
by linear interpolation in azimuth, wrapping at 360. :func:`vexo.solar_position`,
the sun's events and the interval geometry take one as ``horizon=`` in any of
these forms:

- an array of elevations at equally spaced azimuths from north: 48 values for
  0, 7.5, ... 352.5 degrees;
- a pandas Series of elevations indexed by azimuth, pvlib's form (what
  :func:`read_pvgis` gives);
- an array of profiles, one per site: its last axis is the azimuth's, the others
  broadcast against the site's arguments like them.

The library's skyline code (``spa_horizon.h``) interpolates the profiles, solves
the sun's crossings of them and marches the rays of :func:`from_elevation_model`,
every core at once.
"""

from __future__ import annotations

import os
import sys
import warnings
from typing import TYPE_CHECKING, Any

import numpy as np
from numpy.typing import ArrayLike

from vexo import _engine, _extras, _profiles
from vexo._arguments import at_index as _at_index
from vexo._arguments import floats as _floats
from vexo._arguments import thread_count as _thread_count

if TYPE_CHECKING:
    import pandas

__all__ = ["dip", "from_elevation_model", "read_pvgis"]

# The almanacs' dip of the sea horizon, in arcminutes a square root of metres,
# with standard terrestrial refraction.
_DIP_ARCMINUTES = 1.76
# The engine's refusals of from_elevation_model's sites.
_OUTSIDE, _NO_DATA = 201, 202
# The largest relative unevenness of a model's coordinate steps that is still a
# grid: rounding in the files' coordinates, not a different cell.
_EVEN_STEPS = 1e-6


def dip(height: ArrayLike, *, azimuths: int = 360) -> np.ndarray:
    """The level skyline of an observer ``height`` metres above a level surface (a
    sea, a plain): the dip, -1.76 * sqrt(height) arcminutes, with standard
    terrestrial refraction.

    Parameters
    ----------
    height : array_like
        Metres above the surface, 0 or more; one value a site.
    azimuths : int
        The profile's points, at 360 / azimuths degrees from north (the default
        of :func:`from_elevation_model`, so that the two combine with
        ``numpy.maximum``).

    Returns
    -------
    numpy.ndarray
        Degrees, of shape ``(*numpy.shape(height), azimuths)``: a profile a site.

    See Also
    --------
    vexo.horizon.from_elevation_model : The skyline of terrain.

    Examples
    --------
    >>> from vexo import horizon
    >>> print(horizon.dip([0.0, 100.0, 1000.0], azimuths=4).round(3))
    [[-0.    -0.    -0.    -0.   ]
     [-0.293 -0.293 -0.293 -0.293]
     [-0.928 -0.928 -0.928 -0.928]]
    """
    height = _floats("height", height)
    bad = ~(height >= 0.0) | ~np.isfinite(height)
    if bad.any():
        at = np.unravel_index(np.argmax(bad), height.shape) if height.ndim else ()
        where = f" at index {tuple(map(int, at))}" if at else ""
        raise ValueError(
            f"height must be finite and 0 or more metres; got {float(height[at])!r}{where}"
        )
    azimuths = _azimuth_count(azimuths)
    level = -_DIP_ARCMINUTES * np.sqrt(height) / 60.0
    return np.repeat(level[..., np.newaxis], azimuths, axis=-1)


def _azimuth_count(azimuths: Any) -> int:
    if isinstance(azimuths, bool) or not isinstance(azimuths, (int, np.integer)):
        raise TypeError(f"azimuths must be an integer, not {type(azimuths).__name__}")
    if azimuths < 3:
        raise ValueError(f"azimuths must be 3 or more, got {azimuths}")
    return int(azimuths)


def read_pvgis(path: str | os.PathLike) -> pandas.Series:
    """A horizon profile from the JSON or CSV file that PVGIS's horizon tool writes.

    PVGIS measures its horizon's azimuth from south, positive towards west; the
    profile's index is east of north (180 degrees more), as pvlib's
    ``get_pvgis_horizon`` gives it.

    Parameters
    ----------
    path : str or os.PathLike
        A ``.json`` file (its ``outputs.horizon_profile``) or a CSV file, with the
        columns ``A`` and ``H_hor`` in degrees.

    Returns
    -------
    pandas.Series
        ``horizon_elevation`` in degrees, indexed by ``horizon_azimuth`` in degrees
        east of north, from 0 to 360.

    Raises
    ------
    ValueError
        For a file that holds no PVGIS horizon, or a profile that is not valid.

    See Also
    --------
    vexo.horizon.from_elevation_model : A skyline computed from an elevation model.

    Examples
    --------
    >>> import pathlib
    >>> import tempfile
    >>> from vexo import horizon
    >>> path = pathlib.Path(tempfile.mkdtemp()) / "horizon.csv"
    >>> _ = path.write_text("A\\tH_hor\\n-180.0\\t2.3\\n-90.0\\t5.0\\n0.0\\t11.5\\n90.0\\t4.2\\n180.0\\t2.3\\n")
    >>> print(horizon.read_pvgis(path).to_string())
    horizon_azimuth
    0.0       2.3
    90.0      5.0
    180.0    11.5
    270.0     4.2
    360.0     2.3
    """
    pandas = _extras.require("pandas", "pandas", "vexo.horizon.read_pvgis")
    azimuth, elevation = _profiles.pvgis_points(path)
    index = pandas.Index(azimuth, name="horizon_azimuth")
    return pandas.Series(elevation, index=index, name="horizon_elevation")


def from_elevation_model(
    dem: Any,
    latitude: ArrayLike,
    longitude: ArrayLike,
    height_above_ground: ArrayLike = 0.0,
    *,
    azimuths: int = 360,
    distance: float = 50_000.0,
    threads: int | None = None,
) -> np.ndarray:
    """The skyline of each site from an elevation model of the terrain around it.

    At each azimuth, the largest elevation angle of the terrain along the great
    circle that leaves the site that way, out to ``distance``: for a point at
    distance d with height z, atan((z - z0 - (1 - k) d^2 / (2 R)) / d), with z0
    the model's height at the site plus ``height_above_ground``, R = 6371 km the
    Earth's mean radius and k = 0.13 the coefficient of terrestrial refraction.
    The terrain is read by bilinear interpolation of the model in steps no longer
    than its cell. Cells without data count no terrain; a ray that leaves the
    model counts what it crossed inside (with a warning that names the sites),
    and one that finds no terrain at all sees level ground at the site's height.

    Parameters
    ----------
    dem : xarray.DataArray, tuple or path
        Heights in metres on a grid of geographic coordinates, equally spaced:
        a DataArray with ``latitude`` and ``longitude`` (or ``lat`` and ``lon``,
        or ``y`` and ``x``) coordinates; a tuple ``(heights, latitudes,
        longitudes)`` of a NumPy array of shape (latitudes, longitudes) and its
        coordinate vectors in degrees; or the path of a GeoTIFF in geographic
        coordinates (SRTM and Copernicus DEM tiles), read with rasterio (``pip
        install 'vexo-solar[dem]'``), its no-data value taken as missing. NaN
        marks a cell without data.
    latitude, longitude : array_like
        The sites in degrees, inside the model; broadcast against each other.
    height_above_ground : array_like
        Metres of the observer above the model's terrain, 0 or more.
    azimuths : int
        Points of each profile, at 360 / azimuths degrees from north.
    distance : float
        Metres along the ground to search, above 0 and at most 1,000 km.
    threads : int, optional
        Threads, as for :func:`vexo.solar_position`; every core by default.

    Returns
    -------
    numpy.ndarray
        Degrees, of shape ``(*broadcast shape of the sites, azimuths)``: an array
        of profiles, a ``horizon=`` for the same sites.

    Raises
    ------
    ValueError
        For a site outside the model or on a cell without data (naming it), a
        model whose coordinates are not an even grid, or arguments out of range.

    See Also
    --------
    vexo.horizon.dip : The level skyline of an elevated observer.
    vexo.solar_position : Takes the profile as horizon=.

    Examples
    --------
    >>> import numpy as np
    >>> from vexo import horizon
    >>> lat = np.arange(45.9, 46.1, 0.001)
    >>> lon = np.arange(8.9, 9.1, 0.001)
    >>> heights = 500 + 1000 * np.exp(-((lat[:, None] - 45.97) ** 2 + (lon - 9.0) ** 2) / 1e-4)
    >>> model = (heights, lat, lon)
    >>> profile = horizon.from_elevation_model(model, 46.0, 9.0, azimuths=8, distance=5_000)
    >>> print(profile.round(1) + 0.0)
    [ 0.   0.   0.   0.1 17.1  0.1  0.   0. ]
    """
    heights, latitudes, longitudes = _model(dem)
    azimuths = _azimuth_count(azimuths)
    if isinstance(distance, bool) or not isinstance(distance, (int, float, np.number)):
        raise TypeError(f"distance must be a number of metres, not {type(distance).__name__}")
    if not 0.0 < float(distance) <= 1.0e6:
        raise ValueError(f"distance must lie above 0 and at most 1,000,000 metres, got {distance}")
    given = {
        "latitude": _floats("latitude", latitude),
        "longitude": _floats("longitude", longitude),
        "height_above_ground": _floats("height_above_ground", height_above_ground),
    }
    try:
        shape = np.broadcast_shapes(*(v.shape for v in given.values()))
    except ValueError:
        raise ValueError(
            "latitude, longitude and height_above_ground do not broadcast to one shape: "
            + ", ".join(str(v.shape) for v in given.values())
        ) from None
    flat = {
        k: np.ascontiguousarray(np.broadcast_to(v, shape)).reshape(-1) for k, v in given.items()
    }
    for name, value in flat.items():
        bad = ~np.isfinite(value)
        if name == "height_above_ground":
            bad |= ~(value >= 0.0)
        if bad.any():
            at = int(np.argmax(bad))
            rule = "finite and 0 or more metres" if name == "height_above_ground" else "finite"
            raise ValueError(
                f"{name} must be {rule}; got {float(value[at])!r}{_at_index(at, shape)}"
            )
    count = flat["latitude"].size
    out = np.empty((count, azimuths))
    ground, reach = np.empty(count), np.empty(count)
    lat_step = _even_step("latitudes", latitudes)
    lon_step = _even_step("longitudes", longitudes)
    code, first = _engine.skyline_from_model(
        heights, float(latitudes[0]), lat_step, float(longitudes[0]), lon_step,
        flat["latitude"], flat["longitude"], flat["height_above_ground"], azimuths,
        float(distance), out, ground, reach, _thread_count(threads),
    )  # fmt: skip
    if code:
        site = (
            f"the site{_at_index(first, shape)} ({float(flat['latitude'][first])!r}, "
            f"{float(flat['longitude'][first])!r})"
        )
        if code == _OUTSIDE:
            raise ValueError(
                f"{site} lies outside the elevation model, which covers latitudes "
                f"{min(latitudes[0], latitudes[-1])} to {max(latitudes[0], latitudes[-1])} and "
                f"longitudes {min(longitudes[0], longitudes[-1])} to "
                f"{max(longitudes[0], longitudes[-1])}"
            )
        raise ValueError(f"the elevation model has no data at {site}")
    short = reach < float(distance)
    if short.any():
        first = int(np.argmax(short))
        warnings.warn(
            f"{int(short.sum())} of the sites see rays leave the elevation model before "
            f"{float(distance):g} m (the site{_at_index(first, shape)} after "
            f"{reach[first]:.0f} m): their skylines count only the terrain inside it",
            UserWarning,
            stacklevel=2,
        )
    return out.reshape(*shape, azimuths)


def _even_step(name: str, values: np.ndarray) -> float:
    if values.ndim != 1 or values.size < 2 or not np.isfinite(values).all():
        raise ValueError(f"the elevation model's {name} must be 2 or more finite values")
    steps = np.diff(values)
    step = (values[-1] - values[0]) / (values.size - 1)
    if step == 0.0 or np.abs(steps - step).max() > _EVEN_STEPS * abs(step) * values.size:
        raise ValueError(f"the elevation model's {name} must be equally spaced, a grid")
    return float(step)


_LATITUDE_NAMES = ("latitude", "lat", "y")
_LONGITUDE_NAMES = ("longitude", "lon", "x")


def _model(dem: Any) -> tuple[np.ndarray, np.ndarray, np.ndarray]:
    """Heights as float32 (latitudes, longitudes), and the two coordinate vectors."""
    if isinstance(dem, (str, os.PathLike)):
        return _geotiff(dem)
    xarray = sys.modules.get("xarray")
    if xarray is not None and isinstance(dem, xarray.DataArray):
        names = [next((n for n in choices if n in dem.coords), None)
                 for choices in (_LATITUDE_NAMES, _LONGITUDE_NAMES)]  # fmt: skip
        if None in names or dem.ndim != 2:
            raise ValueError(
                "dem must be a two-dimensional DataArray with latitude and longitude "
                f"coordinates (or lat and lon, or y and x); got dimensions {dem.dims}"
            )
        dem = dem.transpose(dem[names[0]].dims[0], dem[names[1]].dims[0])
        heights, latitudes, longitudes = dem.values, dem[names[0]].values, dem[names[1]].values
    elif isinstance(dem, tuple) and len(dem) == 3:
        heights, latitudes, longitudes = dem
    else:
        raise TypeError(
            "dem must be an xarray DataArray, a tuple (heights, latitudes, longitudes) or the "
            f"path of a GeoTIFF, not {type(dem).__name__}"
        )
    heights = np.asarray(heights)
    if heights.dtype.kind not in "iuf":
        raise TypeError(f"the elevation model's heights must be numbers, not {heights.dtype}")
    latitudes = _floats("the elevation model's latitudes", latitudes)
    longitudes = _floats("the elevation model's longitudes", longitudes)
    if heights.ndim != 2 or heights.shape != (latitudes.size, longitudes.size):
        raise ValueError(
            f"the elevation model's heights must have the shape (latitudes, longitudes) = "
            f"({latitudes.size}, {longitudes.size}), not {heights.shape}"
        )
    return np.ascontiguousarray(heights, dtype=np.float32), latitudes, longitudes


def _geotiff(path) -> tuple[np.ndarray, np.ndarray, np.ndarray]:
    rasterio = _extras.require("rasterio", "dem", "vexo.horizon.from_elevation_model of a GeoTIFF")
    with rasterio.open(path) as source:
        if source.crs is None or not source.crs.is_geographic:
            raise ValueError(
                f"{path} is not in geographic coordinates (latitude and longitude): "
                f"its coordinate system is {source.crs}"
            )
        transform = source.transform
        if transform.b != 0.0 or transform.d != 0.0:
            raise ValueError(f"{path} is rotated: its grid must run along parallels and meridians")
        band = source.read(1, masked=True)
        heights = np.ma.filled(band.astype(np.float32), np.nan)
        rows, columns = heights.shape
        # Cell centres: the transform places the corner of each cell.
        longitudes = transform.c + transform.a * (np.arange(columns) + 0.5)
        latitudes = transform.f + transform.e * (np.arange(rows) + 0.5)
    return np.ascontiguousarray(heights), latitudes, longitudes
