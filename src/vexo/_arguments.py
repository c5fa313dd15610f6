"""The arguments of every capability, converted and checked once, before the engine.

A capability reads as: its signature and docstring, its arguments through here,
one engine call, its results through :mod:`vexo._results`. For an array function
over sites, say ``horizon_arrays(time, latitude, longitude, *, threads=None)``::

    time = arguments.datetimes(time)                  # datetime64, native order, a unit
    thread_count = arguments.thread_count(threads)    # TypeError/ValueError naming threads
    given = {"latitude": arguments.floats("latitude", latitude), ...}
    shape = arguments.broadcast_shape({"time": time, **given})
    arguments.require_memory(shape, columns)          # before anything is allocated
    ticks, ticks_per_second = engine_ticks(time)      # vexo._time
    out = _buffers.empty((columns, math.prod(shape)))
    code, first_invalid = _engine.something(
        arguments.each(ticks, shape), ticks_per_second,
        arguments.flat(given["latitude"], shape), ..., out, thread_count)
    if code:
        raise arguments.refusal(code, first_invalid, shape, {"time": time, **given}, {}, "time")

What is here:

* :func:`floats`: a number or an array as float64, refusing what is not numbers
  (texts, None, masked values) with the argument's name and the item's place.
* :func:`broadcast_shape`: NumPy's broadcasting of the named arguments, refusing
  shapes that do not broadcast with every argument's shape named.
* :func:`flat` and :func:`each`: an argument as the engine reads it, one shared
  value or one per position (only an array of another shape is copied).
* :func:`thread_count`: the ``threads`` argument as the engine's count.
* :func:`require_memory`: refuses a result larger than the machine's memory.
* :func:`refusal`: the ValueError for an engine's refusal code, naming the
  argument, its range, the caller's own value and its place in the broadcast.
* :func:`default_at`: the default ΔT or UT1 - UTC at each instant.
* :func:`angles`, :func:`check_solar_constant`: checks that name their argument.
* :func:`on_index`: a pandas Series argument checked to lie on the time's index.
* :func:`any_data_array`: whether a call goes to the xarray lifter instead.

Nothing here imports a capability module.
"""

from __future__ import annotations

import decimal
import itertools
import math
import numbers
import operator
import os
import sys
from typing import Any

import numpy as np

from vexo._time import native_order, unmasked, with_unit

# The engine's refusal codes: the parameter as the caller named it, and its range.
# The record measures the surface's azimuth from south (azm_rotation, -360 to 360);
# callers give it east of north, 180 degrees more.
RANGES = {
    1: ("time", "years -2000 to 6000"),
    # The calendar days of record_rise_set_transit come from its dates and are always
    # valid; named all the same, so that no refusal reaches a caller as a bare number.
    2: ("month", "1 to 12"),
    3: ("day", "1 to 31"),
    7: ("delta_t", "-8000 to 8000 seconds"),
    8: ("time zone offset", "-18 to 18 hours"),
    9: ("longitude", "-180 to 180 degrees"),
    10: ("latitude", "-90 to 90 degrees"),
    11: ("elevation", "-6500000 to 1e11 metres"),
    12: ("pressure", "0 to 5000 millibars"),
    13: ("temperature", "above -273 to 6000 degrees Celsius"),
    14: ("surface_tilt", "-360 to 360 degrees"),
    15: ("surface_azimuth", "-180 to 540 degrees"),
    16: ("atmos_refract", "-5 to 5 degrees"),
    17: ("delta_ut1", "above -1 to below 1 seconds"),
}
# In degrees Celsius; the record refuses a little more, up to -273.
_ABSOLUTE_ZERO = -273.15
# The whole years in which the default ΔT lies within the algorithm's ±8000 s:
# the long-term parabola of the polynomials reaches 8000 s late in 266 and early
# in 3403. Outside them the caller has to give delta_t.
DEFAULT_DELTA_T_YEARS = (267, 3402)
# The most threads the native pool runs for one call (the caller's and 255 helpers);
# a larger request is taken as this, and so always fits the engine's C int.
MAX_THREADS = 256
# Bytes of results that any machine holds, so that a call of them asks the system
# nothing.
SURELY_HELD = 64 << 20
# Instants per call of the earth-rotation functions, whose temporaries would
# otherwise grow with the whole series.
_DEFAULTS_CHUNK = 1 << 16


def datetimes(time: Any) -> np.ndarray:
    """The ``time`` of an array function: a datetime64 array in native byte order
    with a unit (masked entries as NaT); TypeError for any other array."""
    time = np.asarray(unmasked(time))
    if time.dtype.kind != "M":
        raise TypeError(f"time must be a NumPy datetime64 array, not an array of {time.dtype}")
    return with_unit(native_order(time))


def thread_count(threads: Any) -> int:
    """``threads`` as the engine's count: every core this process may run on for
    None, at most :data:`MAX_THREADS`; TypeError or ValueError naming ``threads``."""
    if threads is None:
        return len(os.sched_getaffinity(0))
    if isinstance(threads, bool):
        raise TypeError("threads must be an integer or None, not bool")
    try:
        count = operator.index(threads)
    except TypeError:
        raise TypeError(
            f"threads must be an integer or None, not {type(threads).__name__}"
        ) from None
    if count < 1:
        raise ValueError(f"threads must be 1 or more (or None for every core), got {count}")
    return min(count, MAX_THREADS)


def floats(name: str, value: Any) -> np.ndarray:
    """value as a float64 array, without a copy when it is one already; TypeError
    naming ``name`` and the place of an item that is not a number, ValueError for
    a masked array with masked values."""
    # The common arguments, numbers for certain: a float, and an int that a float
    # holds exactly, as NumPy's conversion gives them.
    if type(value) is float or (type(value) is int and -_EXACT_INT < value < _EXACT_INT):
        return np.asarray(float(value))
    if isinstance(value, np.ma.MaskedArray):
        if np.ma.getmaskarray(value).any():
            # NaN in its place would be refused as out of range, a value the caller never gave.
            raise ValueError(
                f"{name} has masked values, which give nothing to compute with: fill them "
                f"({name}.filled(...)), or mask the times instead, whose masked instants give NaN"
            )
        value = value.data
    array = np.asarray(value)
    if array.dtype == np.float64:
        return array
    if array.dtype.kind in "iuf":
        return array.astype(np.float64, copy=False)
    if array.dtype.kind == "O":
        # Item by item: a cast would read texts as numbers and None as NaN.
        for position, item in enumerate(array.flat):
            if isinstance(item, bool) or not isinstance(item, (numbers.Real, decimal.Decimal)):
                raise _not_numbers(name, item, position, array.shape)
        return array.astype(np.float64)
    if array.size == 0:
        raise TypeError(
            f"{name} must be a number or an array of numbers, not an array of {array.dtype}"
        )
    if not isinstance(value, np.ndarray):
        # NumPy reads [40, "x"] as two texts: quote the item as given, not as read.
        try:
            return floats(name, np.array(value, dtype=object))
        except ValueError:
            pass  # ragged nesting, which gives no object array either
    raise _not_numbers(name, array.flat[0].item(), 0, array.shape)


def site(latitude: Any, longitude: Any, elevation: Any, pressure: Any, temperature: Any,
         atmos_refract: Any, delta_t: Any, delta_ut1: Any) -> dict[str, np.ndarray]:
    """The site's arguments of every room that computes positions, each as
    :func:`floats` takes it, by name in this order; ΔT and UT1 - UTC only where
    given (None: the defaults at each instant, worked out later)."""
    given = {
        "latitude": floats("latitude", latitude),
        "longitude": floats("longitude", longitude),
        "elevation": floats("elevation", elevation),
        "pressure": floats("pressure", pressure),
        "temperature": floats("temperature", temperature),
        "atmos_refract": floats("atmos_refract", atmos_refract),
    }
    for name, value in (("delta_t", delta_t), ("delta_ut1", delta_ut1)):
        if value is not None:
            given[name] = floats(name, value)
    return given


def _not_numbers(name: str, item: Any, position: int, shape: tuple[int, ...]) -> TypeError:
    """The refusal of an item that is not a number, quoted as the caller gave it."""
    return TypeError(
        f"{name} must be a number or an array of numbers, not {item!r} "
        f"({type(item).__name__}){at_index(position, shape)}"
    )


def shape_of(value: Any) -> tuple[int, ...]:
    """np.shape(value), without NumPy's dispatch for None and Python numbers."""
    if value is None or type(value) in _PYTHON_NUMBERS:
        return ()
    return np.shape(value)


_PYTHON_NUMBERS = (float, int)
_EXACT_INT = 2**53


def place(flat_index: int, shape: tuple[int, ...]) -> str:
    """The index of a flat position in an array of ``shape``, as refusals give it:
    ``3`` in one dimension, ``(3, 1)`` in more."""
    index = np.unravel_index(flat_index, shape)
    return str(int(index[0])) if len(index) == 1 else str(tuple(map(int, index)))


def at_index(flat_index: int, shape: tuple[int, ...]) -> str:
    """Where a refused value lies, as refusals end: `` at index`` and its
    :func:`place`, or nothing for a scalar."""
    return f" at index {place(flat_index, shape)}" if shape else ""


def broadcast_shape(arrays: dict[str, np.ndarray]) -> tuple[int, ...]:
    """The shape that the named arrays broadcast to by NumPy's rules; ValueError
    naming every argument's shape when they do not."""
    shapes = {array.shape for array in arrays.values()}
    if len(shapes - {()}) <= 1:
        # One shape and scalars, the common call: no broadcasting to work out.
        return max(shapes, key=len)
    # By NumPy's rules, worked out in Python's integers: np.broadcast_shapes
    # refuses shapes of 2**63 or more elements as if they did not broadcast.
    shape = []
    for sizes in itertools.zip_longest(*(reversed(shape) for shape in shapes), fillvalue=1):
        larger = set(sizes) - {1}
        if len(larger) > 1:
            given = ", ".join(
                f"{name} {array.shape}" for name, array in arrays.items() if array.ndim
            )
            raise ValueError(f"the arguments do not broadcast to one shape: {given}")
        shape.append(larger.pop() if larger else 1)
    return tuple(reversed(shape))


def require_memory(shape: tuple[int, ...], columns: int) -> None:
    """Refuses a result larger than this machine's memory before anything is allocated."""
    size = math.prod(shape) * columns * np.dtype(np.float64).itemsize
    if size <= SURELY_HELD:
        return
    try:
        memory = os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
    except (ValueError, OSError):
        return
    if size > memory:
        raise ValueError(
            f"the result is too large: {math.prod(shape):,} positions of the shape {shape}, "
            f"whose {columns} float64 columns take {_binary_size(size)}, more than this machine's "
            f"{_binary_size(memory)} of memory; compute it in parts, or lazily by giving "
            "xarray DataArrays on dask"
        )


def _binary_size(size: int) -> str:
    for unit in ("bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"):
        if size < 1024 or unit == "EiB":
            return f"{size:.0f} {unit}" if unit == "bytes" else f"{size:.1f} {unit}"
        size /= 1024
    raise AssertionError("unreachable")


def flat(array: np.ndarray, shape: tuple[int, ...]) -> np.ndarray:
    """array as the engine reads it: one shared value, or one per position of
    shape in C order. Only an array of another shape or layout is copied."""
    if array.size == 1:
        # The engine reads a 0-d array as one shared value too.
        return array if array.ndim <= 1 else array.reshape(1)
    if array.shape == shape:
        return array.ravel()
    return np.broadcast_to(array, shape).ravel()


def each(array: np.ndarray, shape: tuple[int, ...]) -> np.ndarray:
    """array with one value per position of shape, contiguous: how the engine reads times."""
    if array.shape == shape:
        return array.ravel()
    return np.broadcast_to(array, shape).ravel()


def default_at(function, time: np.ndarray) -> np.ndarray:
    """function (delta_t_for, delta_ut1_for) at each instant; 0 at NaT, whose row
    is NaN whatever the value, so that the engine does not refuse the NaN."""
    if time.size <= _DEFAULTS_CHUNK:
        values = np.asarray(function(time), dtype=np.float64)
    else:
        flat_time = time.reshape(-1)
        values = np.empty(time.size)
        for start in range(0, time.size, _DEFAULTS_CHUNK):
            part = slice(start, start + _DEFAULTS_CHUNK)
            values[part] = function(flat_time[part])
        values = values.reshape(time.shape)
    return np.where(np.isnat(time), 0.0, values) if values.ndim else values


def angles(angle: Any, name: str = "angle") -> np.ndarray:
    """An elevation angle in degrees as float64, refusing any outside -90 to 90
    (or NaN) with its value and place."""
    angle = floats(name, angle)
    bad = ~((angle >= -90.0) & (angle <= 90.0))
    if bad.any():
        first = int(np.argmax(bad))
        raise ValueError(
            f"{name} out of range: -90 to 90 degrees; got {float(angle.flat[first])!r}"
            f"{at_index(first, angle.shape)}"
        )
    return angle


def check_solar_constant(solar_constant: Any) -> None:
    if isinstance(solar_constant, bool) or not isinstance(
        solar_constant, (int, float, np.integer, np.floating)
    ):
        raise TypeError(
            f"solar_constant must be a number in W/m², not {type(solar_constant).__name__}"
        )
    # dni_extra, the constant over the squared distance, overflows beyond this
    # at perihelion (0.98 astronomical units).
    if not 0.0 < solar_constant <= 1.7e308:
        raise ValueError(
            f"solar_constant must be above 0 and at most 1.7e308 W/m²; got {solar_constant!r}"
        )


def any_data_array(*values: Any) -> bool:
    """Whether any value is an xarray.DataArray: the call then goes to the xarray
    lifter. No DataArray can exist before xarray is imported, so this never imports it."""
    xarray = sys.modules.get("xarray")
    return xarray is not None and any(isinstance(value, xarray.DataArray) for value in values)


def refusal(
    code: int,
    first_invalid: int,
    shape: tuple[int, ...],
    values: dict[str, np.ndarray],
    defaults: dict[str, Any],
    time_name: str,
) -> ValueError:
    """The ValueError for the engine's refusal ``code`` at the flat position
    ``first_invalid`` of ``shape``, with the caller's own value.

    ``values``: every argument by the name the caller knows, the time under
    ``time_name``; ``defaults`` holds the defaulted inputs' arrays, or the
    functions that the engine evaluated.
    """
    name, valid = RANGES.get(code, (None, None))
    if name is None:
        return ValueError(f"the solar position engine refused its input (code {code})")
    if name == "time":
        name = time_name
    index = np.unravel_index(first_invalid, shape) if shape else ()
    at = np.broadcast_to(values[time_name], shape)[index]
    if name in values:
        value = np.broadcast_to(values[name], shape)[index]
    else:
        # A default that the engine evaluated: the same function, at that instant.
        value = defaults[name](np.asarray(at))
    shown = repr(float(value)) if np.asarray(value).dtype.kind == "f" else str(value)
    message = f"{name} out of range: {valid}; got {shown}{at_index(first_invalid, shape)}"
    if name == "delta_t" and name in defaults:
        first, last = DEFAULT_DELTA_T_YEARS
        message += (
            f" (the default, vexo.delta_t({at}): the default ΔT lies in this range only for"
            f" the years {first} to {last}; pass delta_t= in seconds, a number or an array,"
            " for instants outside them)"
        )
    elif name in defaults:
        message += f" (the default, vexo.{name}({at}); pass {name} to choose another)"
    elif name == "temperature" and value <= _ABSOLUTE_ZERO:
        message += " (at or below absolute zero, -273.15 degrees Celsius, no air refracts)"
    elif name == "time zone offset":
        local = np.broadcast_to(values["local dates"], shape)[index]
        message += f" (of the date {local} local time, {at} UTC)"
    return ValueError(message)


def on_index(index, name: str, value: Any) -> Any:
    """A pandas Series argument's values, once its index is found to be the time's
    own ``index`` (a DatetimeIndex): a Series on another index would be matched to
    the instants by position. Any other value as it is."""
    if value is None or type(value) in _PYTHON_NUMBERS:
        return value
    pandas = sys.modules["pandas"]  # index is a pandas object
    if not isinstance(value, pandas.Series):
        return value
    if not (value.index.equals(index) or _same_instants(pandas, value.index, index)):
        raise ValueError(
            f"{name} is a pandas Series on another index than time's, whose values would "
            f"meet the instants out of line: align it first ({name}.reindex(time)), or pass "
            "its values"
        )
    return value.to_numpy()


def _same_instants(pandas, index, other) -> bool:
    """Whether two tz-aware indexes hold the same instants in the same order, in
    whatever zones."""
    return (
        isinstance(index, pandas.DatetimeIndex)
        and index.tz is not None
        and other.tz is not None
        and index.tz_convert("UTC").equals(other.tz_convert("UTC"))
    )
