"""Horizon profiles as the capabilities take them (``horizon=``), converted and
checked once: an array of elevations at equally spaced azimuths from north, a
pandas Series indexed by azimuth, or an array of profiles with one profile a
site along its leading axes; and the profile files that the command reads (PVGIS's
horizon files, or lines of azimuth,elevation). :mod:`vexo.horizon` documents the
forms and reads and computes profiles; the positions, events and intervals call
:func:`skyline`.

Nothing here imports a capability module.
"""

from __future__ import annotations

import json
import os
import re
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


def one_for_every_site(horizon: Any) -> Skyline | None:
    """The profile of a call with xarray arguments, checked: one for every site,
    since an array of profiles has no dimension names to line up with theirs."""
    if horizon is None:
        return None
    profile = skyline(horizon)
    if profile.shape:
        raise ValueError(
            "with xarray arguments, horizon takes one profile for every site, not an array of "
            f"profiles of shape {profile.shape}"
        )
    return profile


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


def pvgis_points(path: str | os.PathLike) -> tuple[np.ndarray, np.ndarray]:
    """The points of a PVGIS horizon file, azimuths east of north, checked."""
    with open(path, encoding="utf-8") as file:
        text = file.read()
    points = _pvgis_json(text, path) if text.lstrip().startswith("{") else _pvgis_csv(text, path)
    if not points:
        raise ValueError(f"{path} holds no PVGIS horizon profile (columns A and H_hor)")
    azimuth = np.array([a for a, _ in points], dtype=np.float64) + 180.0
    elevation = np.array([h for _, h in points], dtype=np.float64)
    checked(azimuth, elevation, f"the horizon of {path}")
    return azimuth, elevation


def _pvgis_json(text: str, path) -> list[tuple[float, float]]:
    try:
        profile = json.loads(text)["outputs"]["horizon_profile"]
        return [(float(p["A"]), float(p["H_hor"])) for p in profile]
    except (ValueError, KeyError, TypeError) as error:
        raise ValueError(
            f"{path} is not a PVGIS horizon in JSON (outputs.horizon_profile of A and H_hor)"
        ) from error


def _pvgis_csv(text: str, path) -> list[tuple[float, float]]:
    points: list[tuple[float, float]] = []
    columns = None
    for line in text.splitlines():
        fields = [f for f in re.split(r"[\t,;]|\s{2,}", line.strip()) if f != ""]
        if columns is None:
            if "A" in fields and "H_hor" in fields:
                columns = fields.index("A"), fields.index("H_hor")
            continue
        try:
            points.append((float(fields[columns[0]]), float(fields[columns[1]])))
        except (ValueError, IndexError):
            if points:
                break  # the notes that follow the table
    return points


def read_file(path: str | os.PathLike) -> Skyline:
    """A profile file of the command: a PVGIS horizon (JSON or CSV), or a CSV of two
    columns, azimuth east of north and elevation, in degrees, with or without a
    header line."""
    with open(path, encoding="utf-8") as file:
        text = file.read()
    if text.lstrip().startswith("{") or re.search(r"\bH_hor\b", text):
        azimuth, elevation = pvgis_points(path)
    else:
        rows = []
        for number, line in enumerate(text.splitlines(), 1):
            fields = [f.strip() for f in re.split(r"[,;\t]", line.strip())]
            if fields == [""]:
                continue
            try:
                rows.append((float(fields[0]), float(fields[1])))
            except (ValueError, IndexError):
                if rows or number > 1:
                    raise ValueError(
                        f"{path}, line {number}: expected azimuth,elevation in degrees, got "
                        f"{line.strip()!r}"
                    ) from None
        if not rows:
            raise ValueError(f"{path} holds no profile: lines of azimuth,elevation in degrees")
        azimuth = np.array([a for a, _ in rows])
        elevation = np.array([h for _, h in rows])
    return checked(azimuth, elevation, f"the horizon of {path}")
