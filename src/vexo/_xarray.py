"""Any capability's array function over xarray DataArrays, eager or lazy on dask.

:func:`lifted` is given an array function (one that takes NumPy arrays that
broadcast by position and gives a dict of arrays of the broadcast shape, or one
array), its arguments by name and the columns it gives; it lifts the function
with ``xarray.apply_ufunc``. xarray aligns and broadcasts the arguments by their
dimension names and hands each call NumPy blocks that broadcast against each
other by position, which is what the function takes. With any dask-backed
argument the result is lazy, one call a block, so that each dask task (in a
worker process of a cluster, say) computes its own block and no process ever
holds the whole input or output. A capability hands its call here when any
argument is a DataArray (:func:`vexo._arguments.any_data_array`), having
checked its options first, which a lazy result would otherwise meet only when
computed::

    if _arguments.any_data_array(time, latitude, longitude):
        from vexo import _xarray

        return _xarray.lifted(
            horizon_arrays,
            {"time": time, "latitude": latitude, "longitude": longitude},
            dict.fromkeys(HORIZON_COLUMNS, np.float64),
            threads=threads,
            feature="vexo.horizon_position",
        )

Threads: dask already runs one task per worker thread, so inside a dask task the
function computes on the task's thread alone (``threads=1``) unless the caller
gives ``threads``. Eager calls use every core, as the plain function does.

This module imports no capability: each hands it its own function, which dask
ships to the workers by its module and name.
"""

import re
import threading

import numpy as np

from vexo._arguments import thread_count
from vexo._extras import require
from vexo._time import utc_datetime64

# The place of a refused value as the engine gives it: one index, or a tuple of them.
_REFUSED_AT = re.compile(r" at index (\d+|\(\d+(?:, \d+)*\))")


def _block(*blocks, labelled, fixed, columns, threads, refusals, engine):
    """One call of `engine` on NumPy blocks; module-level so that dask can ship it
    to workers.

    `refusals`: for a block of a lazy result, the search for the first refused
    position of the whole result, whose message a refused block raises in place
    of its own, so that every block and every run name the position that an
    eager call names. `columns`: the names of the results to return, or None for
    an engine that returns one array.
    """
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
    if columns is None:
        return result
    values = tuple(result[name] for name in columns)
    # apply_ufunc takes one output bare, not in a tuple.
    return values if len(values) != 1 else values[0]


def _verdict(*blocks, labelled, axes, fixed, threads, shape, engine):
    """The first refused position of one block of a lazy result, as the one cell
    of a block: None, or its flat index in the whole result and the message.

    `blocks`: those of the labelled arguments, each with its own `axes` of the
    result only, then those of each axis's positions in the whole result.
    `fixed`: the other arguments, with the options that make the engine only
    check, where it has them.
    """
    checks = fixed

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


def lifted(
    engine, arguments, columns, *, threads=None, options=None, checking=None, time="time",
    feature,
):  # fmt: skip
    """`engine` over DataArray and scalar `arguments`: an xarray.Dataset of
    `columns`, or a DataArray, lazy on dask when any argument is.

    Parameters
    ----------
    engine : callable
        A function over NumPy arrays that broadcast by position, with a
        ``threads`` keyword, that returns a dict of arrays of the broadcast shape
        (or, for one `columns` pair, one array); it must be importable by its
        module and name where dask ships it to other processes.
    arguments : dict
        The arguments that may be DataArrays, by the engine's keywords, in the
        order whose dimensions the result takes: a DataArray, a scalar or None.
        An array without dimension names is refused.
    columns : dict or tuple
        The engine's outputs to give, name to dtype, as the Dataset's variables;
        or one pair (name, dtype) for an engine that returns one array, given as
        a DataArray of that name.
    threads : int, optional
        As the capability takes it; by default 1 in each dask task.
    options : dict, optional
        The other keywords of the engine, the same for every block; a DataArray
        among them is refused.
    checking : dict, optional
        Options that make the engine only check its arguments (such as
        ``{"outputs": ()}``), for the search of a lazy result's first refusal.
    time : str or None
        The argument that holds instants, converted to UTC datetime64 (a
        tz-aware one) before it is lifted; None for none.
    feature : str
        The capability, as an ImportError names it.
    """
    xr = require("xarray", "dask", f"{feature} with xarray arguments")

    labelled, fixed = {}, {}
    for name, value in arguments.items():
        if isinstance(value, xr.DataArray):
            labelled[name] = _utc_time(value) if name == time else value
        elif value is not None and np.ndim(value) != 0:
            # A bare array has no dimension names to line up with the others.
            raise ValueError(
                f"{name} is an array without dimension names: with xarray arguments, give "
                "every array argument as an xarray.DataArray (or a scalar)"
            )
        elif name == time and value is not None:
            fixed[name] = utc_datetime64(value)  # one instant for the whole grid
        else:
            fixed[name] = value
    for name, value in (options or {}).items():
        if isinstance(value, xr.DataArray):
            raise ValueError(f"{name} must be a scalar, not a DataArray")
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
        checks = {**fixed, **(checking or {})}
        refusals = _Refusals(_verdicts(labelled, chunks, checks, threads, engine))
    one = isinstance(columns, tuple)
    names = None if one else tuple(columns)
    dtypes = [columns[1]] if one else list(columns.values())
    inputs = list(labelled.values())
    outputs = xr.apply_ufunc(
        _block,
        *inputs,
        kwargs={
            "labelled": tuple(labelled),
            "fixed": fixed,
            "columns": names,
            "threads": threads,
            "refusals": refusals,
            "engine": engine,
        },
        input_core_dims=[[]] * len(inputs),
        output_core_dims=[[]] * len(dtypes),
        dask="parallelized" if lazy else "forbidden",
        output_dtypes=dtypes,
    )
    if one:
        return outputs.rename(columns[0])
    if len(names) == 1:
        outputs = (outputs,)
    return xr.Dataset(dict(zip(names, outputs)))
