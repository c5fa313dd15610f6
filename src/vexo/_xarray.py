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
import threading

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


def _block(*blocks, labelled, fixed, columns, threads, refusals=None, engine=None):
    """One engine call on NumPy blocks; module-level so that dask can ship it to workers.

    `refusals`: for a block of a lazy result, the search for the first refused
    position of the whole result, whose message a refused block raises in place
    of its own, so that every block and every run name the position that an
    eager call names. `engine`: the function over plain arrays,
    solar_position_arrays unless given.
    """
    if engine is None:
        from vexo.positions import solar_position_arrays as engine

    # A block that dask sent between processes may lie at any byte offset of the
    # message it came in; the engine reads whole doubles and int64s.
    blocks = [np.require(block, requirements="A") for block in blocks]
    try:
        result = engine(**dict(zip(labelled, blocks)), **fixed, threads=threads)
    except ValueError:
        message = refusals.first() if refusals is not None else None
        if message is None:
            raise
        raise ValueError(message) from None
    values = tuple(result[name] for name in columns)
    # apply_ufunc takes one output bare, not in a tuple.
    return values if len(values) != 1 else values[0]


def _verdict(*blocks, labelled, axes, fixed, threads, shape, engine=None):
    """The first refused position of one block of a lazy result, as the one cell
    of a block: None, or its flat index in the whole result and the message.

    `blocks`: those of the labelled arguments, each with its own `axes` of the
    result only, then those of each axis's positions in the whole result.
    """
    checks = dict(fixed)
    if engine is None:
        from vexo.positions import solar_position_arrays as engine

        checks["outputs"] = ()  # no output: the engine only checks

    ndim = len(shape)
    arguments = {}
    for name, block, own in zip(labelled, blocks, axes):
        # The engine broadcasts by position: every axis, of length 1 where the
        # argument has none.
        block = np.require(block, requirements="A")
        arguments[name] = block.reshape(
            [block.shape[own.index(axis)] if axis in own else 1 for axis in range(ndim)]
        )
    offsets = [np.ravel(block) for block in blocks[len(labelled) :]]
    cell = np.full((1,) * ndim, None, dtype=object)
    try:
        engine(**arguments, **checks, threads=threads)
    except ValueError as error:
        text = str(error)
        at = _REFUSED_AT.search(text)
        place = [int(part) for part in re.findall(r"\d+", at.group(1))] if at else [0] * ndim
        whole = [int(offset[k]) for k, offset in zip(place, offsets)]
        if at:
            named = whole[0] if ndim == 1 else tuple(whole)
            text = f"{text[: at.start()]} at index {named}{text[at.end() :]}"
        cell[(0,) * ndim] = (int(np.ravel_multi_index(whole, shape)), text)
    return cell


class _Refusals:
    """The first refused position of a lazy result, searched for by the first of
    its blocks that the engine refuses, and shared by the blocks of its process.

    Nothing is checked ahead of the computation, which therefore costs nothing
    more; only a refusal reads the arguments again, up to the first refused
    position's slab of blocks.
    """

    def __init__(self, verdicts):
        self._verdicts = verdicts  # a dask array of one _verdict cell a block
        self._lock = threading.Lock()
        self._searched = False
        self._first = None

    def __getstate__(self):
        return {"verdicts": self._verdicts}

    def __setstate__(self, state):
        self.__init__(state["verdicts"])

    def __dask_tokenize__(self):
        return ("vexo-refusals", self._verdicts.name)

    def first(self):
        """The message of the first refused position, or None."""
        with self._lock:
            if not self._searched:
                self._first = self._search()
                self._searched = True
        return self._first

    def _search(self):
        import dask

        # C order runs through a slab of blocks along the first axis before the
        # next, so the first slab that holds a refusal holds the first.
        for slab in range(self._verdicts.numblocks[0]):
            (cells,) = dask.compute(self._verdicts[slab : slab + 1], scheduler="sync")
            found = [cell for cell in np.ravel(cells) if cell is not None]
            if found:
                return min(found)[1]
        return None


def _verdicts(labelled, chunks, fixed, threads, engine):
    """The lazy block array of _verdict cells over the result's blocks."""
    import dask.array

    dims = list(chunks)
    shape = tuple(sum(chunks[dim]) for dim in dims)
    pairs, axes = [], []
    for value in labelled.values():
        own = [dim for dim in dims if dim in value.dims]
        value = value.transpose(*own)
        data = value.data if value.chunks is not None else np.asarray(value.values)
        index = tuple(dims.index(dim) for dim in own)
        pairs += [dask.array.asarray(data), index]
        axes.append(index)
    # Each task makes the positions of its own block, so that building the result
    # costs a task a block, not memory a position.
    for axis, dim in enumerate(dims):
        pairs += [dask.array.arange(shape[axis], chunks=(chunks[dim],)), (axis,)]
    return dask.array.blockwise(
        _verdict,
        tuple(range(len(dims))),
        *pairs,
        adjust_chunks=dict.fromkeys(range(len(dims)), lambda _: 1),
        dtype=object,
        meta=np.empty((0,) * len(dims), dtype=object),
        labelled=tuple(labelled),
        axes=tuple(axes),
        fixed=fixed,
        threads=threads,
        shape=shape,
        engine=engine,
    )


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
    from vexo._arguments import check_solar_constant
    from vexo.positions import _output_names

    incidence = [arguments.get(name) is not None for name in ("surface_tilt", "surface_azimuth")]
    if incidence[0] != incidence[1]:
        raise TypeError("surface_tilt and surface_azimuth must be given together")
    columns = _output_names(outputs, all(incidence))
    if "dni_extra" in columns or "ghi_extra" in columns:
        check_solar_constant(solar_constant)
    ordered = {name: arguments[name] for name in ARGUMENTS if name in arguments}
    options = {"outputs": columns, "solar_constant": solar_constant}
    return lifted(None, columns, threads, ordered, options, feature="vexo.solar_position")


def lifted(engine, columns, threads, arguments, options=None, *, feature):
    """`engine` (a function over plain arrays with a ``threads`` keyword, the
    solar position engine when None) over DataArray and scalar `arguments` as an
    xarray.Dataset of `columns`, lazy on dask when any argument is; `options` go
    to every call unchanged. `feature` names the caller in an ImportError."""
    xr = require("xarray", "dask", f"{feature} with xarray arguments")
    from vexo._arguments import thread_count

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
        thread_count(threads)
    lazy = any(value.chunks is not None for value in labelled.values())
    if threads is None and lazy:
        threads = 1
    refusals = None
    if lazy:
        # The result's dimensions come in the order the arguments first name them,
        # in the chunks of the first argument that chunks each.
        chunks = {}
        for value in labelled.values():
            blocks = value.chunksizes if value.chunks is not None else {}
            for dim, size in value.sizes.items():
                if dim not in chunks or (dim in blocks and len(chunks[dim]) == 1):
                    chunks[dim] = blocks.get(dim, (size,))
        refusals = _Refusals(_verdicts(labelled, chunks, fixed, threads, engine))
    inputs = list(labelled.values())
    outputs = xr.apply_ufunc(
        _block,
        *inputs,
        kwargs={
            "labelled": tuple(labelled),
            "fixed": fixed,
            "columns": columns,
            "threads": threads,
            "refusals": refusals,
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
