"""Drop-ins for pvlib's solar position functions, computed by vexo's engine.

A notebook written for pvlib switches in one line::

    from pvlib.solarposition import get_solarposition   # before
    from vexo.pvlib import get_solarposition            # after

    solpos = get_solarposition(times, 37.39, -5.98, 12, weather.pressure, weather.temp_air)

:func:`get_solarposition`, :func:`spa_python` and :func:`nrel_earthsun_distance`
take pvlib's arguments in pvlib's order, units and defaults (pressure in pascals,
ΔT 67 s, UT1 taken for UTC) and return pvlib's ``DataFrame`` or ``Series`` on the
same index, with the same columns and dtypes; the numbers equal pvlib's to
1e-6 degrees (1e-7 au). pvlib itself is never imported.

pvlib's defaults of a fixed ΔT and UT1 = UTC put today's positions off by up to
0.004 degrees. vexo's own :func:`vexo.solar_position` takes ΔT and UT1 - UTC of
each instant from the IERS tables when they are not given (``delta_t=None``,
``delta_ut1=None``), in vexo's units (elevation in metres, pressure in
millibars)::

    solpos = vexo.solar_position(times, 37.39, -5.98, 12,
                                 pressure=weather.pressure / 100, temperature=weather.temp_air)
"""

from __future__ import annotations

import datetime
from typing import TYPE_CHECKING, Any

import numpy as np

from vexo import earth_rotation
from vexo._results import require_pandas
from vexo.positions import COLUMNS, solar_position

if TYPE_CHECKING:
    import pandas
    from numpy.typing import ArrayLike

__all__ = ["get_solarposition", "nrel_earthsun_distance", "spa_python"]

# Every method of pvlib's that computes the NREL algorithm runs our engine.
_NREL_METHODS = ("nrel_numpy", "nrel_numba", "nrel_c")
_OTHER_METHODS = ("pyephem", "ephemeris")
_HOW = ("numpy", "numba")
# The engine's 5000 millibars.
_MOST_PASCALS = 500000.0


def get_solarposition(
    time: pandas.DatetimeIndex | datetime.datetime,
    latitude: ArrayLike,
    longitude: ArrayLike,
    altitude: ArrayLike | None = None,
    pressure: ArrayLike | None = None,
    method: str = "nrel_numpy",
    temperature: ArrayLike = 12.0,
    **kwargs: Any,
) -> pandas.DataFrame:
    """The solar position as pvlib's ``pvlib.solarposition.get_solarposition``
    gives it, by vexo's engine.

    Parameters
    ----------
    time : pandas.DatetimeIndex or datetime
        The instants; naive ones are UTC.
    latitude : float or array
        Latitude in decimal degrees, north positive, -90 to 90.
    longitude : float or array
        Longitude in decimal degrees, east positive, -180 to 180.
    altitude : float or array, optional
        Height above sea level in metres. If not given, worked out from
        ``pressure`` as pvlib's ``pres2alt`` does; 0 if neither is given.
    pressure : float or array, optional
        Air pressure in pascals. If not given, worked out from ``altitude`` as
        pvlib's ``alt2pres`` does; 101325 if neither is given.
    method : str, default 'nrel_numpy'
        'nrel_numpy', 'nrel_numba' and 'nrel_c' all compute the NREL solar
        position algorithm on vexo's engine. 'pyephem' and 'ephemeris' are
        refused.
    temperature : float or array, default 12
        Air temperature in degrees Celsius.
    **kwargs
        Passed to :func:`spa_python`: ``delta_t`` (default 67 s),
        ``atmos_refract``, ``how``, ``numthreads``.

    Returns
    -------
    pandas.DataFrame
        On ``time``, float64 columns ``apparent_zenith``, ``zenith``,
        ``apparent_elevation``, ``elevation``, ``azimuth`` (degrees) and
        ``equation_of_time`` (minutes).

    Raises
    ------
    ValueError
        For a method other than pvlib's, and for values out of the
        algorithm's range, naming the parameter.
    """
    if altitude is None and pressure is None:
        altitude, pressure = 0.0, 101325.0
    elif altitude is None:
        altitude = _pressure_to_altitude(pressure)
    elif pressure is None:
        pressure = _altitude_to_pressure(altitude)
    if not isinstance(method, str):
        raise TypeError(f"method must be a str, not {type(method).__name__}")
    method = method.lower()
    if method in _OTHER_METHODS:
        raise ValueError(
            f"method {method!r} is pvlib's own low-precision code, which vexo does not compute: "
            "use method='nrel_numpy' (the default), the NREL algorithm, more accurate and "
            f"faster here; or call pvlib.solarposition.get_solarposition for {method!r}"
        )
    if method not in _NREL_METHODS:
        raise ValueError(
            f"Invalid solar position method {method!r}: one of {', '.join(_NREL_METHODS)}"
        )
    if isinstance(time, datetime.datetime):
        time = require_pandas("vexo.pvlib.get_solarposition").DatetimeIndex([time])
    return spa_python(time, latitude, longitude, altitude, pressure, temperature, **kwargs)


def spa_python(
    time: pandas.DatetimeIndex,
    latitude: ArrayLike,
    longitude: ArrayLike,
    altitude: ArrayLike = 0.0,
    pressure: ArrayLike = 101325.0,
    temperature: ArrayLike = 12.0,
    delta_t: ArrayLike | None = 67.0,
    atmos_refract: float | None = None,
    how: str = "numpy",
    numthreads: int = 4,
) -> pandas.DataFrame:
    """The solar position as pvlib's ``pvlib.solarposition.spa_python`` gives
    it, by vexo's engine.

    Parameters
    ----------
    time : pandas.DatetimeIndex
        The instants; naive ones are UTC. Anything else is read by
        ``pandas.DatetimeIndex``.
    latitude, longitude : float or array
        Decimal degrees, north and east positive, -90 to 90 and -180 to 180.
    altitude : float or array, default 0
        Height above sea level in metres, -6500000 to 1e11.
    pressure : float or array, default 101325
        Annual mean air pressure in pascals, 0 to 500000.
    temperature : float or array, default 12
        Annual mean air temperature in degrees Celsius, above -273 to 6000.
    delta_t : float, array or None, default 67
        TT - UT1 in seconds, -8000 to 8000. None takes pvlib's ``calculate_deltat`` of each
        instant's UTC year and month (the Espenak-Meeus polynomials).
    atmos_refract : float, optional
        Refraction at sunrise and sunset in degrees, -5 to 5; None (or 0) is
        0.5667.
    how : {'numpy', 'numba'}, default 'numpy'
        Accepted for pvlib's sake; the engine is the same either way.
    numthreads : int, default 4
        Accepted for pvlib's sake; the engine computes on every core.

    Returns
    -------
    pandas.DataFrame
        As :func:`get_solarposition`.
    """
    pandas = require_pandas("vexo.pvlib.spa_python")
    time = _index(pandas, time)
    _check_how(how)
    return solar_position(
        time,
        latitude,
        longitude,
        altitude,
        pressure=_millibars(pressure, len(time)),
        temperature=temperature,
        delta_t=_pvlib_delta_t(time) if delta_t is None else delta_t,
        delta_ut1=0.0,
        # pvlib reads a refraction of 0 as "not given".
        atmos_refract=atmos_refract or 0.5667,
        outputs=COLUMNS,
    )


def nrel_earthsun_distance(
    time: pandas.DatetimeIndex,
    how: str = "numpy",
    delta_t: ArrayLike | None = 67.0,
    numthreads: int = 4,
) -> pandas.Series:
    """The Earth-Sun distance as pvlib's
    ``pvlib.solarposition.nrel_earthsun_distance`` gives it, by vexo's engine.

    Parameters
    ----------
    time : pandas.DatetimeIndex
        The instants; naive ones are UTC.
    how, numthreads
        Accepted for pvlib's sake, as for :func:`spa_python`.
    delta_t : float, array or None, default 67
        As for :func:`spa_python`.

    Returns
    -------
    pandas.Series
        On ``time``, the distance in astronomical units, float64.
    """
    pandas = require_pandas("vexo.pvlib.nrel_earthsun_distance")
    time = _index(pandas, time)
    _check_how(how)
    frame = solar_position(
        time,
        0.0,
        0.0,
        delta_t=_pvlib_delta_t(time) if delta_t is None else delta_t,
        delta_ut1=0.0,
        outputs=["earth_sun_distance"],
    )
    return pandas.Series(frame["earth_sun_distance"].to_numpy(), index=time)


def _index(pandas, time) -> pandas.DatetimeIndex:
    """time as pvlib reads it: a DatetimeIndex, else one made of it or of [time]."""
    if isinstance(time, pandas.DatetimeIndex):
        return time
    try:
        return pandas.DatetimeIndex(time)
    except (TypeError, ValueError):
        return pandas.DatetimeIndex([time])


def _check_how(how: Any) -> None:
    if how not in _HOW:
        raise ValueError(f"how must be either 'numba' or 'numpy', not {how!r}")


def _millibars(pressure: Any, count: int) -> Any:
    """pressure in pascals as the engine takes it, in millibars; a value out of
    range is refused here, in the caller's unit, rather than by the engine in its own."""
    pascals = _numbers(pressure)
    try:
        values = np.asarray(pascals, dtype=np.float64)
    except (TypeError, ValueError):
        return pascals  # not numbers: solar_position's refusal quotes it as given
    if values.ndim <= 1:
        flat = np.broadcast_to(values, (count,)) if values.size == 1 else values.ravel()
        bad = np.flatnonzero(~((flat >= 0.0) & (flat <= _MOST_PASCALS)))
        if bad.size:
            where = f" at index {bad[0]}" if values.ndim else ""
            raise ValueError(
                f"pressure out of range: 0 to {_MOST_PASCALS:.0f} pascals; "
                f"got {float(flat[bad[0]])!r}{where}"
            )
    return pascals / 100.0


def _pvlib_delta_t(time) -> np.ndarray:
    """pvlib's calculate_deltat: the polynomials at the middle of each instant's
    UTC month."""
    utc = time.tz_convert(None) if time.tz is not None else time
    year = np.asarray(utc.year, dtype=np.float64)
    month = np.asarray(utc.month, dtype=np.float64)
    delta_t = earth_rotation.polynomial_delta_t(year + (month - 0.5) / 12.0)
    # NaT has no year; its row is NaN whatever the value.
    return np.where(np.isnan(delta_t), 0.0, delta_t)


def _numbers(value: Any) -> Any:
    # A Series stays one, as in pvlib, so that its index can be checked.
    # (A list has an index method too.)
    series = hasattr(value, "index") and hasattr(value, "to_numpy")
    if series:
        return value
    try:
        return np.asarray(value, dtype=np.float64)
    except (TypeError, ValueError):
        return value  # not numbers: solar_position's refusal quotes it as given


def _altitude_to_pressure(altitude: Any) -> Any:
    """pvlib's alt2pres: pascals at a height in metres, by the standard atmosphere."""
    altitude = _numbers(altitude)
    return 100.0 * ((44331.514 - altitude) / 11880.516) ** (1.0 / 0.1902632)


def _pressure_to_altitude(pressure: Any) -> Any:
    """pvlib's pres2alt: the height in metres of a pressure in pascals."""
    pressure = _numbers(pressure)
    # A negative pressure has no height; spa_python refuses it in pascals.
    with np.errstate(invalid="ignore"):
        return 44331.5 - 4946.62 * pressure**0.190263
