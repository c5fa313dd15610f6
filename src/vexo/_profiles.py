"""Horizon profiles as the capabilities take them (``horizon=``), converted and
checked once: an array of elevations at equally spaced azimuths from north, a
pandas Series indexed by azimuth, or an array of profiles with one profile a
site along its leading axes. :mod:`vexo.horizon` documents the forms and reads
and computes profiles; the positions, events and intervals call :func:`skyline`.

Nothing here imports a capability module.
"""

from __future__ import annotations

import os
import sys
from typing import Any

import numpy as np

from vexo import _engine
from vexo._arguments import floats


class Skyline:
    """Profiles checked and ready for the engine: ``azimuth`` (points,) and
    ``elevation`` (profiles, points), one profile for each element of ``shape``
    (the leading axes of an array of profiles, () for one)."""

    def __init__(self, azimuth: np.ndarray, elevation: np.ndarray):
        self.azimuth = np.ascontiguousarray(azimuth, dtype=np.float64)
        self.shape = elevation.shape[:-1]
        self.elevation = np.ascontiguousarray(elevation.reshape(-1, azimuth.size))

    def indices(self, shape: tuple[int, ...]) -> np.ndarray | None:
        """The profile of each element of a call's broadcast ``shape``, flat: None
        where one profile serves all."""
        if self.elevation.shape[0] == 1:
            return None
        numbers = np.arange(self.elevation.shape[0], dtype=np.int64).reshape(self.shape)
        return np.ascontiguousarray(np.broadcast_to(numbers, shape)).reshape(-1)

    def at(self, azimuth: np.ndarray, profile: np.ndarray | None = None, out=None) -> np.ndarray:
        """h(azimuth) of flat azimuths, of each one's profile, into ``out`` (a
        contiguous float64 array of their count) when given."""
        azimuth = np.ascontiguousarray(azimuth, dtype=np.float64).reshape(-1)
        if out is None:
            out = np.empty_like(azimuth)
        _engine.horizon_elevation(azimuth, self.azimuth, self.elevation, profile, out)
        return out


def skyline(horizon: Any, name: str = "horizon") -> Skyline:
    """A profile in any of the forms the module's docstring lists, checked: at least
    3 points, increasing azimuths within [0, 360], elevations -90 to 90, each
    refused naming its point."""
    if isinstance(horizon, Skyline):
        return horizon
    pandas = sys.modules.get("pandas")
    if pandas is not None and isinstance(horizon, pandas.DataFrame):
        raise TypeError(
            f"{name} must be a Series of elevations indexed by azimuth, or an array, not a "
            "DataFrame"
        )
    if pandas is not None and isinstance(horizon, pandas.Series):
        azimuth = floats(f"{name}'s azimuths (its index)", horizon.index.to_numpy())
        elevation = floats(name, horizon.to_numpy())
    else:
        if horizon is None or isinstance(horizon, (str, bytes, os.PathLike)):
            raise TypeError(
                f"{name} must be an array of elevations or a Series indexed by azimuth, "
                f"not {type(horizon).__name__}; read files with vexo.horizon.read_pvgis"
            )
        elevation = floats(name, horizon)
        if elevation.ndim == 0:
            raise ValueError(
                f"{name} must hold 3 or more elevations along its last axis, not one number: "
                "vexo.horizon.dip(height) gives the level skyline"
            )
        points = elevation.shape[-1]
        azimuth = 360.0 * np.arange(points) / max(points, 1)
    return checked(azimuth, elevation, name)


def checked(azimuth: np.ndarray, elevation: np.ndarray, name: str) -> Skyline:
    points = elevation.shape[-1] if elevation.ndim else 0
    if points < 3:
        raise ValueError(f"{name} must have 3 or more points, not {points}")
    if azimuth.ndim != 1:
        raise ValueError(f"{name}'s azimuths must be one-dimensional")
    for k, a in enumerate(azimuth.tolist()):
        if not 0.0 <= a <= 360.0:
            raise ValueError(
                f"{name}'s azimuth at point {k} is {a!r}, out of 0 to 360 degrees east of north"
            )
        if k and not a > azimuth[k - 1]:
            raise ValueError(
                f"{name}'s azimuths must increase: point {k} ({a!r}) follows {float(azimuth[k - 1])!r}"
            )
    bad = ~((elevation >= -90.0) & (elevation <= 90.0))
    if bad.any():
        place = np.unravel_index(np.argmax(bad), elevation.shape)
        profile = f" of profile {tuple(map(int, place[:-1]))}" if elevation.ndim > 1 else ""
        raise ValueError(
            f"{name}'s elevation at point {int(place[-1])} (azimuth {float(azimuth[place[-1]])!r})"
            f"{profile} is {float(elevation[place])!r}, out of -90 to 90 degrees"
        )
    return Skyline(azimuth, elevation)
