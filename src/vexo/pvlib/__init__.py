"""Drop-ins for pvlib's solar position functions, computed by vexo's engine.

A notebook written for pvlib switches in one line::

    from pvlib.solarposition import get_solarposition   # before
    from vexo.pvlib import get_solarposition            # after

    solpos = get_solarposition(times, 37.39, -5.98, 12, weather.pressure, weather.temp_air)

:func:`get_solarposition`, :func:`spa_python` and :func:`nrel_earthsun_distance`
take pvlib's arguments in pvlib's order, units and defaults (pressure in pascals,
ΔT 67 s, UT1 taken for UTC) and return pvlib's ``DataFrame`` or ``Series`` on the
same index, with the same columns and dtypes; the numbers equal pvlib's to
1e-6 degrees (1e-7 au). :func:`get_extra_radiation` is pvlib's ``irradiance``
function of that name by its method 'nrel', to 1e-9 of its value, and
:func:`sun_rise_set_transit_spa` pvlib's events of the record, to 1 ms. pvlib
itself is never imported.

pvlib's defaults of a fixed ΔT and UT1 = UTC put today's positions off by up to
0.004 degrees. vexo's own :func:`vexo.solar_position` takes ΔT and UT1 - UTC of
each instant from the IERS tables when they are not given (``delta_t=None``,
``delta_ut1=None``), in vexo's units (elevation in metres, pressure in
millibars)::

    solpos = vexo.solar_position(times, 37.39, -5.98, 12,
                                 pressure=weather.pressure / 100, temperature=weather.temp_air)
"""

from __future__ import annotations

# What this module imports goes by private names: its namespace holds pvlib's
# names alone, as pvlib's modules would be read for them.
import datetime as _datetime
import operator as _operator
import typing as _typing

import numpy as _np

from vexo import _arguments, _results
from vexo import earth_rotation as _earth_rotation
from vexo import positions as _positions

if _typing.TYPE_CHECKING:
    from typing import Any

    import pandas
    from numpy.typing import ArrayLike

del annotations  # the future import's binding, which is no name of pvlib's

__all__ = [
    "get_extra_radiation",
    "get_solarposition",
    "nrel_earthsun_distance",
    "spa_python",
    "sun_rise_set_transit_spa",
]

# Every method of pvlib's that computes the NREL algorithm runs our engine.
_NREL_METHODS = ("nrel_numpy", "nrel_numba", "nrel_c")
_OTHER_METHODS = ("pyephem", "ephemeris")
_HOW = ("numpy", "numba")
# The engine's 5000 millibars.
_MOST_PASCALS = 500000.0
# pvlib's other ways to the extraterrestrial radiation.
_OTHER_EXTRA_RADIATION_METHODS = ("spencer", "asce", "pyephem")
# pvlib's sun rises and sets at -0.8333 degrees; the record's refraction there
# plus its 0.26667 degrees of the sun's radius.
_PVLIB_RISE_SET_REFRACTION = 0.8333 - 0.26667
# A day of the year counted in microseconds, which hold every year of the algorithm;
# ten million days reach past all of them from any epoch year.
_MICROSECONDS_PER_DAY = 86_400_000_000
_MOST_DAYS_OF_YEAR = 1e7


def get_solarposition(
    time: pandas.DatetimeIndex | _datetime.datetime,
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

    See Also
    --------
    vexo.solar_position : vexo's own form, with every output.

    Examples
    --------
    >>> import pandas as pd
    >>> import vexo.pvlib
    >>> times = pd.date_range("2024-06-21 06:00", periods=3, freq="6h", tz="America/Denver")
    >>> print(vexo.pvlib.get_solarposition(times, 39.74, -105.18, 1830.0)[["apparent_zenith", "azimuth"]].round(3))
                               apparent_zenith  azimuth
    2024-06-21 06:00:00-06:00           86.182   62.282
    2024-06-21 12:00:00-06:00           21.001  136.249
    2024-06-21 18:00:00-06:00           63.551  279.461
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
    if isinstance(time, _datetime.datetime):
        time = _results.require_pandas("vexo.pvlib.get_solarposition").DatetimeIndex([time])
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

    See Also
    --------
    vexo.pvlib.get_solarposition : The same through pvlib's front door.

    Examples
    --------
    >>> import pandas as pd
    >>> import vexo.pvlib
    >>> times = pd.date_range("2024-06-21 06:00", periods=3, freq="6h", tz="America/Denver")
    >>> print(vexo.pvlib.spa_python(times, 39.74, -105.18)["elevation"].round(3))
    2024-06-21 06:00:00-06:00     3.657
    2024-06-21 12:00:00-06:00    68.994
    2024-06-21 18:00:00-06:00    26.422
    Freq: 6h, Name: elevation, dtype: float64
    """
    pandas = _results.require_pandas("vexo.pvlib.spa_python")
    time = _index(pandas, time)
    _check_how(how)
    return _positions.solar_position(
        time,
        latitude,
        longitude,
        _plain(altitude),
        pressure=_plain(_millibars(pressure, len(time))),
        temperature=temperature,
        delta_t=_pvlib_delta_t(time) if delta_t is None else delta_t,
        delta_ut1=0.0,
        # pvlib reads a refraction of 0 as "not given".
        atmos_refract=atmos_refract or 0.5667,
        outputs=_positions.COLUMNS,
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

    See Also
    --------
    vexo.pvlib.get_extra_radiation : The irradiance at the top of the atmosphere by this distance.

    Examples
    --------
    >>> import pandas as pd
    >>> import vexo.pvlib
    >>> days = pd.DatetimeIndex(["2024-01-03", "2024-07-05"], tz="UTC")
    >>> print(vexo.pvlib.nrel_earthsun_distance(days).round(5))
    2024-01-03 00:00:00+00:00    0.98331
    2024-07-05 00:00:00+00:00    1.01673
    dtype: float64
    """
    pandas = _results.require_pandas("vexo.pvlib.nrel_earthsun_distance")
    time = _index(pandas, time)
    _check_how(how)
    frame = _positions.solar_position(
        time,
        0.0,
        0.0,
        delta_t=_pvlib_delta_t(time) if delta_t is None else delta_t,
        delta_ut1=0.0,
        outputs=["earth_sun_distance"],
    )
    return pandas.Series(frame["earth_sun_distance"].to_numpy(), index=time)


def get_extra_radiation(
    datetime_or_doy: Any,
    solar_constant: float = 1366.1,
    method: str = "nrel",
    epoch_year: int = 2014,
    **kwargs: Any,
) -> Any:
    """The extraterrestrial radiation as pvlib's
    ``pvlib.irradiance.get_extra_radiation(method="nrel")`` gives it, by vexo's engine.

    ``solar_constant`` over the square of the NREL algorithm's Earth-Sun
    distance, :func:`nrel_earthsun_distance`, with pvlib's solar constant of
    1366.1 W/m². vexo's own outputs ``dni_extra`` and ``ghi_extra`` take 1361
    W/m² (:func:`vexo.solar_position`'s ``solar_constant``) and are 0.37 % lower.

    Parameters
    ----------
    datetime_or_doy : number, array, date, datetime, Timestamp or DatetimeIndex
        The instants (naive ones are UTC; a date is its midnight), or days of
        the year of ``epoch_year``: day 1 is 0 UT of 1 January, 1.5 its noon. A
        datetime64 array is read as instants. NaN and NaT give NaN.
    solar_constant : float, default 1366.1
        The solar constant in W/m².
    method : str, default 'nrel'
        'nrel' alone, the one vexo computes; pvlib's own default, 'spencer', and
        its 'asce' and 'pyephem' are refused. pvlib's result for them is pvlib's
        ``get_extra_radiation``.
    epoch_year : int, default 2014
        The year of days of the year.
    **kwargs
        Passed to :func:`nrel_earthsun_distance`: ``delta_t`` (default 67 s),
        ``how``, ``numthreads``.

    Returns
    -------
    float, numpy.ndarray or pandas.Series
        The radiation normal to the sun in W/m²: a ``Series`` on a
        ``DatetimeIndex`` given, a float for one instant or day, else an array
        of the shape given, as pvlib returns them.

    Raises
    ------
    ValueError
        For another method than 'nrel'.
    TypeError
        For days or a solar constant that are not numbers, and an epoch year
        that is not an integer.

    See Also
    --------
    vexo.pvlib.nrel_earthsun_distance : The distance it divides by.

    Examples
    --------
    >>> import pandas as pd
    >>> import vexo.pvlib
    >>> days = pd.DatetimeIndex(["2024-01-03", "2024-07-05"], tz="UTC")
    >>> print(vexo.pvlib.get_extra_radiation(days).round(1))
    2024-01-03 00:00:00+00:00    1412.9
    2024-07-05 00:00:00+00:00    1321.5
    dtype: float64
    """
    if not isinstance(method, str):
        raise TypeError(f"method must be a str, not {type(method).__name__}")
    method = method.lower()
    if method in _OTHER_EXTRA_RADIATION_METHODS:
        raise ValueError(
            f"method {method!r} is not computed by vexo, whose extraterrestrial radiation comes "
            "from the NREL algorithm's Earth-Sun distance alone: use method='nrel' (the default "
            f"here), or call pvlib.irradiance.get_extra_radiation for {method!r}"
        )
    if method != "nrel":
        raise ValueError(f"Invalid method {method!r}: 'nrel', the one vexo computes")
    constant = _arguments.floats("solar_constant", solar_constant)
    pandas = _results.require_pandas("vexo.pvlib.get_extra_radiation")
    given = datetime_or_doy
    if isinstance(given, pandas.DatetimeIndex):
        return constant / nrel_earthsun_distance(given, **kwargs) ** 2
    if isinstance(given, (_datetime.date, _np.datetime64)):  # NaT and Timestamp among them
        shape, times = None, pandas.DatetimeIndex([given])
    else:
        values = _np.asarray(given)
        shape = values.shape
        if values.dtype.kind == "M":
            times = pandas.DatetimeIndex(values.ravel())
        else:
            try:
                days = _arguments.floats("datetime_or_doy", given).ravel()
            except TypeError as refused:
                raise TypeError(
                    f"{refused} (days of the year), or a date, datetime, Timestamp, "
                    "DatetimeIndex or datetime64 array"
                ) from None
            times = pandas.DatetimeIndex(_day_of_year_instants(days, epoch_year))
    radiation = constant / nrel_earthsun_distance(times, **kwargs).to_numpy() ** 2
    # pvlib's types: a number for a number or one instant, an array otherwise.
    return float(radiation[0]) if not shape else radiation.reshape(shape)


def sun_rise_set_transit_spa(
    times: pandas.DatetimeIndex,
    latitude: ArrayLike,
    longitude: ArrayLike,
    how: str = "numpy",
    delta_t: ArrayLike | None = 67.0,
    numthreads: int = 4,
) -> pandas.DataFrame:
    """Sunrise, sunset and transit as pvlib's
    ``pvlib.solarposition.sun_rise_set_transit_spa`` gives them: the algorithm's
    record's own, by vexo's engine.

    For each time, the events that the record computes for the UT day that
    starts at 0 UT of the time's local date (pvlib's rule since its release
    0.16; earlier ones took the time's UTC date), dated as pvlib dates them: the
    transit by the day's approximate transit, the sunrise before it and the
    sunset after it, either of them possibly on the day before or after. The
    sun rises and sets at pvlib's -0.8333 degrees (the record's own
    -0.83337 moves the events by tens of milliseconds). The result equals
    pvlib's within 1 ms, but on days when the sun barely rises or sets, at the
    edge of polar day or night, where the record's refinement moves an event
    by hours and pvlib's may lie on another day.

    These are not the local day's own events: the record interpolates the sun
    over the UT day, and an event far from 0 UT is off by up to a day's change
    of its time (the published example's sunset, 17:20:19 at Golden on
    2003-10-17, is 88 s later than the sun's). :func:`vexo.sun_events` and
    :func:`vexo.sun_rise_set_transit` give the events of each local day as the
    sun makes them, with twilights, and their day length.

    Parameters
    ----------
    times : pandas.DatetimeIndex
        Localized to a time zone, as pvlib requires; the result is in it.
        Anything else is read by ``pandas.DatetimeIndex``. NaT gives a row of NaT.
    latitude, longitude : float or array
        Decimal degrees, north and east positive, -90 to 90 and -180 to 180; a
        number or one per time.
    how : {'numpy', 'numba'}, default 'numpy'
        Accepted for pvlib's sake; the engine is the same either way.
    delta_t : float, array or None, default 67
        TT - UT1 in seconds, -8000 to 8000. None takes pvlib's
        ``calculate_deltat`` of each time's UTC year and month.
    numthreads : int, default 4
        Accepted for pvlib's sake; the engine computes on every core.

    Returns
    -------
    pandas.DataFrame
        On ``times``, columns ``sunrise``, ``sunset`` and ``transit`` of
        ``datetime64[ns]`` in the zone of ``times``; NaT where the sun does not
        rise or does not set.

    Raises
    ------
    ValueError
        For naive times, values out of range (naming the parameter) and events
        outside the years 1677 to 2262 that nanoseconds hold.

    See Also
    --------
    vexo.sun_rise_set_transit : The events of local days, exact on the engine's positions.

    Examples
    --------
    >>> import pandas as pd
    >>> import vexo.pvlib
    >>> times = pd.DatetimeIndex(["2024-06-21 12:00"], tz="America/Denver")
    >>> print(vexo.pvlib.sun_rise_set_transit_spa(times, 39.74, -105.18).apply(lambda c: c.dt.strftime("%H:%M")).T.to_string())
            2024-06-21 12:00:00-06:00
    sunrise                     05:33
    sunset                      20:32
    transit                     13:02
    """
    pandas = _results.require_pandas("vexo.pvlib.sun_rise_set_transit_spa")
    times = _index(pandas, times)
    if times.tz is None:
        raise ValueError(
            "times must be localized to a time zone, as pvlib requires: the events are those "
            "of each time's local date (times.tz_localize(zone) gives the zone)"
        )
    _check_how(how)
    # pvlib's day: the UT day from 0 UT of each time's local date.
    try:
        days = times.tz_localize(None).normalize().tz_localize("UTC").as_unit("ns")
    except pandas.errors.OutOfBoundsDatetime:
        raise ValueError(
            "times must lie within the years 1677 to 2262, which pvlib's nanosecond results hold"
        ) from None
    events = _positions.record_rise_set_transit(
        days,
        latitude,
        longitude,
        delta_t=_pvlib_delta_t(times) if delta_t is None else delta_t,
        atmos_refract=_PVLIB_RISE_SET_REFRACTION,
    )
    # The record gives each event as an hour of that UT day, from 0 to 24. pvlib
    # counts them from the approximate transit m0, a fraction of the day from 0 to
    # 1: the transit lies seconds from it, the sunrise up to half a day before and
    # the sunset as much after, so that either may fall on the day before or after,
    # and the transit too when m0 is near midnight. m0 is the geocentric hour angle
    # at 0 UT, as the record takes it (ΔT 0), turned into the time to the meridian.
    sun = _positions.solar_position(
        days,
        latitude,
        longitude,
        delta_t=0.0,
        delta_ut1=0.0,
        outputs=["hour_angle", "right_ascension", "geocentric_right_ascension"],
    )
    hour_angle = sun["hour_angle"] + sun["right_ascension"] - sun["geocentric_right_ascension"]
    transit_m0 = _np.mod(-hour_angle.to_numpy() / 360.0, 1.0)
    one_day = pandas.Timedelta(days=1)
    columns = {}
    for name, from_m0 in (("sunrise", -0.25), ("sunset", 0.25), ("transit", 0.0)):
        event = pandas.DatetimeIndex(events[name])
        on_day = ((event - days) / one_day).to_numpy()
        # The whole days that put the event nearest its place from m0; NaT stays.
        shift = _np.round(_np.nan_to_num(transit_m0 + from_m0 - on_day)).astype(_np.int64)
        columns[name] = (event + shift * one_day).tz_convert(times.tz)
    return pandas.DataFrame(columns, index=times)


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
        values = _np.asarray(pascals, dtype=_np.float64)
    except (TypeError, ValueError):
        return pascals  # not numbers: solar_position's refusal quotes it as given
    if values.ndim <= 1:
        flat = _np.broadcast_to(values, (count,)) if values.size == 1 else values.ravel()
        bad = _np.flatnonzero(~((flat >= 0.0) & (flat <= _MOST_PASCALS)))
        if bad.size:
            where = f" at index {bad[0]}" if values.ndim else ""
            raise ValueError(
                f"pressure out of range: 0 to {_MOST_PASCALS:.0f} pascals; "
                f"got {float(flat[bad[0]])!r}{where}"
            )
    return pascals / 100.0


def _pvlib_delta_t(time) -> _np.ndarray:
    """pvlib's calculate_deltat: the polynomials at the middle of each instant's
    UTC month."""
    utc = time.tz_convert(None) if time.tz is not None else time
    year = _np.asarray(utc.year, dtype=_np.float64)
    month = _np.asarray(utc.month, dtype=_np.float64)
    delta_t = _earth_rotation.polynomial_delta_t(year + (month - 0.5) / 12.0)
    # NaT has no year; its row is NaN whatever the value.
    return _np.where(_np.isnan(delta_t), 0.0, delta_t)


def _day_of_year_instants(days: _np.ndarray, epoch_year: Any) -> _np.ndarray:
    """Days of the year of epoch_year as pvlib reads them: day 1 is 0 UT of
    1 January, 1.5 its noon; NaN is NaT."""
    try:
        year = _operator.index(epoch_year)
    except TypeError:
        raise TypeError(f"epoch_year must be an integer, not {type(epoch_year).__name__}") from None
    if not -2000 <= year <= 6000:
        raise ValueError(f"epoch_year out of range: -2000 to 6000; got {year}")
    known = _np.isfinite(days)
    # Beyond these the microseconds would wrap without a word; the engine refuses
    # the instants outside its years that lie within them.
    beyond = known & (_np.abs(days) > _MOST_DAYS_OF_YEAR)
    if beyond.any():
        at = int(_np.argmax(beyond))
        raise ValueError(
            f"datetime_or_doy out of range: days of the year from -{_MOST_DAYS_OF_YEAR:.0f} "
            f"to {_MOST_DAYS_OF_YEAR:.0f}; got {float(days[at])!r}"
            + (f" at index {at}" if days.size > 1 else "")
        )
    # 1 January of the year, as years since 1970; any year, B.C. ones too.
    new_year = _np.datetime64(year - 1970, "Y").astype("datetime64[us]")
    elapsed = _np.where(known, _np.round((days - 1.0) * _MICROSECONDS_PER_DAY), 0.0)
    instants = new_year + elapsed.astype(_np.int64).astype("timedelta64[us]")
    instants[~known] = _np.datetime64("NaT", "us")
    return instants


def _numbers(value: Any) -> Any:
    # A Series stays one, as in pvlib, so that its index can be checked.
    # (A list has an index method too.)
    series = hasattr(value, "index") and hasattr(value, "to_numpy")
    if series:
        return value
    try:
        return _np.asarray(value, dtype=_np.float64)
    except (TypeError, ValueError):
        return value  # not numbers: solar_position's refusal quotes it as given


def _plain(value: Any) -> Any:
    """A NumPy float64 scalar as the Python float of the same bits, which
    solar_position takes by its shortest way; anything else as it is."""
    return float(value) if type(value) is _np.float64 else value


def _altitude_to_pressure(altitude: Any) -> Any:
    """pvlib's alt2pres: pascals at a height in metres, by the standard atmosphere."""
    altitude = _numbers(altitude)
    return 100.0 * ((44331.514 - altitude) / 11880.516) ** (1.0 / 0.1902632)


def _pressure_to_altitude(pressure: Any) -> Any:
    """pvlib's pres2alt: the height in metres of a pressure in pascals."""
    pressure = _numbers(pressure)
    # A negative pressure has no height; spa_python refuses it in pascals.
    with _np.errstate(invalid="ignore"):
        return 44331.5 - 4946.62 * pressure**0.190263
