"""solar_position over xarray DataArrays, eager or lazy on dask.

The engine function over plain arrays is lifted with ``xarray.apply_ufunc``: xarray
aligns and broadcasts the arguments by their dimension names and hands each call
NumPy blocks that broadcast against each other by position, which is what the
engine takes. With any dask-backed argument the result is lazy, one engine call a
block, so that each dask task (in a worker process of a cluster, say) computes
its own block and no process ever holds the whole input or output.

Threads: dask already runs one task per worker thread, so inside a dask task the
engine computes on the task's thread alone (``threads=1``) unless the caller
gives ``threads``. Eager calls use every core, as the plain engine does.
"""

import re

import numpy as np

from vexo._extras import require
from vexo._time import utc_datetime64

# The arguments that may be DataArrays, in the engine's order.
ARGUMENTS = (
    "time",
    "latitude",
    "longitude",
    "elevation",
    "pressure",
    "temperature",
    "delta_t",
    "delta_ut1",
    "atmos_refract",
    "surface_tilt",
    "surface_azimuth",
)


# The place of a refused value as the engine gives it: one index, or a tuple of them.
_REFUSED_AT = re.compile(r" at index (\d+|\(\d+(?:, \d+)*\))")


def _block(*blocks, labelled, fixed, columns, threads, dimensions=0, engine=None):
    """One engine call on NumPy blocks; module-level so that dask can ship it to workers.

    `dimensions`: the number of trailing blocks that hold each output dimension's
    positions in the whole array, so that a refusal names the place of the value
    there and not its place in the block. `engine`: the function over plain arrays,
    solar_position_arrays unless given.
    """
    if engine is None:
        from vexo.solar import solar_position_arrays as engine

    # A block that dask sent between processes may lie at any byte offset of the
    # message it came in; the engine reads whole doubles and int64s.
    blocks = [np.require(block, requirements="A") for block in blocks]
    positions = blocks[len(blocks) - dimensions :]
    arguments = dict(zip(labelled, blocks[: len(blocks) - dimensions]))
    try:
        result = engine(**arguments, **fixed, threads=threads)
    except ValueError as error:
        if not positions:
            raise
        raise ValueError(
            _REFUSED_AT.sub(lambda at: _whole_place(at, positions), str(error))
        ) from None
    values = tuple(result[name] for name in columns)
    # apply_ufunc takes one output bare, not in a tuple.
    return values if len(values) != 1 else values[0]


def _whole_place(at, positions):
    place = [int(part) for part in re.findall(r"\d+", at.group(1))]
    whole = [int(np.ravel(offsets)[k]) for k, offsets in zip(place, positions)]
    return f" at index {whole[0] if len(whole) == 1 else tuple(whole)}"


def _utc_time(time):
    """A time DataArray as datetime64 in UTC: tz-aware pandas times (which xarray
    holds as they are) converted as a tz-aware DatetimeIndex is."""
    if isinstance(time.dtype, np.dtype) and time.dtype.kind == "M":
        return time
    if time.chunks is not None:
        raise TypeError(
            f"time must be a datetime64 array (UTC) when chunked, not an array of {time.dtype}: "
            "convert it to UTC before chunking it, or give it unchunked"
        )
    return time.copy(data=utc_datetime64(time.data))


def solar_position(threads=None, outputs=None, solar_constant=1361.0, **arguments):
    """The sun's position as an xarray.Dataset; the arguments of vexo.solar_position.

    Each DataArray argument contributes its dimensions and coordinates; the others
    must be scalars (or None where the engine allows it). The Dataset holds one
    variable a column of the engine over the broadcast of the dimensions, lazy
    and dask-backed when any argument is.
    """
    from vexo.solar import _check_solar_constant, _output_names

    incidence = [arguments.get(name) is not None for name in ("surface_tilt", "surface_azimuth")]
    if incidence[0] != incidence[1]:
        raise TypeError("surface_tilt and surface_azimuth must be given together")
    columns = _output_names(outputs, all(incidence))
    if "dni_extra" in columns or "ghi_extra" in columns:
        _check_solar_constant(solar_constant)
    ordered = {name: arguments[name] for name in ARGUMENTS if name in arguments}
    options = {"outputs": columns, "solar_constant": solar_constant}
    return lifted(None, columns, threads, ordered, options, feature="vexo.solar_position")


def lifted(engine, columns, threads, arguments, options=None, *, feature):
    """`engine` (a function over plain arrays with a ``threads`` keyword, the
    solar position engine when None) over DataArray and scalar `arguments` as an
    xarray.Dataset of `columns`, lazy on dask when any argument is; `options` go
    to every call unchanged. `feature` names the caller in an ImportError."""
    xr = require("xarray", "dask", f"{feature} with xarray arguments")
    from vexo.solar import _thread_count

    labelled, fixed = {}, dict(options or {})
    for name, value in arguments.items():
        if isinstance(value, xr.DataArray):
            labelled[name] = _utc_time(value) if name == "time" else value
        elif value is not None and np.ndim(value) != 0:
            # A bare array has no dimension names to line up with the others.
            raise ValueError(
                f"{name} is an array without dimension names: with xarray arguments, give "
                "every array argument as an xarray.DataArray (or a scalar)"
            )
        elif name == "time":
            fixed[name] = utc_datetime64(value)  # one instant for the whole grid
        elif name in arguments:
            fixed[name] = value
    # A lazy result would otherwise meet these only when computed.
    if threads is not None:
        _thread_count(threads)
    lazy = any(value.chunks is not None for value in labelled.values())
    if threads is None and lazy:
        threads = 1
    # Each block of a lazy result sees only itself: the positions of the whole
    # array go along, one lazy array a dimension in the arguments' own chunks,
    # to place a refused value. Each task makes the positions of its block
    # alone, so that building the result costs a task a block, not memory a
    # position.
    positions = []
    if lazy:
        import dask.array

        # The result's dimensions come in the order the arguments first name them.
        chunks = {}
        for value in labelled.values():
            blocks = value.chunksizes if value.chunks is not None else {}
            for dim, size in value.sizes.items():
                if dim not in chunks or (dim in blocks and len(chunks[dim]) == 1):
                    chunks[dim] = blocks.get(dim, (size,))
        positions = [
            xr.DataArray(dask.array.arange(sum(sizes), chunks=(sizes,)), dims=dim)
            for dim, sizes in chunks.items()
        ]
    inputs = [*labelled.values(), *positions]
    outputs = xr.apply_ufunc(
        _block,
        *inputs,
        kwargs={
            "labelled": tuple(labelled),
            "fixed": fixed,
            "columns": columns,
            "threads": threads,
            "dimensions": len(positions),
            "engine": engine,
        },
        input_core_dims=[[]] * len(inputs),
        output_core_dims=[[]] * len(columns),
        dask="parallelized" if lazy else "forbidden",
        output_dtypes=[np.float64] * len(columns),
    )
    if len(columns) == 1:
        outputs = (outputs,)
    return xr.Dataset(dict(zip(columns, outputs)))
