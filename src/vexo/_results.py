"""The shape of what every capability gives back, decided by one rule.

The rule (pvlib's shape of result: one row an instant): when the caller's time
is a pandas ``DatetimeIndex`` and every other argument gives one value for the
whole call (a scalar) or, where the capability allows it, one value an instant,
the result is a ``DataFrame`` on that index, its instants (events) in the
index's zone (UTC for a naive index). Anything else, a grid of sites say, is a
dict of arrays of the broadcast shape, instants in UTC. xarray arguments give an
``xarray.Dataset`` instead, by :mod:`vexo._xarray`.

A capability ends with::

    index = results.index_of(time)          # before the time is converted
    ...                                     # the engine call, giving a dict of arrays
    if results.tabular(index, [np.shape(value) for value in others]):
        return results.frame(result, index)
    return result

or, for instants, :func:`event_frame` (a frame of tz-aware columns in the
index's zone) and :func:`event_series`. pandas is imported only for callers who
gave a pandas object, or by :func:`require_pandas` where a result is always one.
"""

from __future__ import annotations

import functools
import sys
from collections.abc import Iterable
from typing import Any

import numpy as np


def require_pandas(what: str):
    """pandas, or an ImportError saying that ``what`` returns a DataFrame."""
    try:
        import pandas
    except ImportError:
        raise ImportError(
            f"{what} returns a pandas DataFrame, which needs pandas: pip install 'vexo-solar[pandas]'"
        ) from None
    return pandas


def index_of(time: Any):
    """``time`` when it is a pandas DatetimeIndex, whose rows a result may be on;
    None otherwise."""
    pandas = sys.modules.get("pandas")  # no index can exist before pandas is imported
    if pandas is not None and isinstance(time, pandas.DatetimeIndex):
        return time
    return None


def series_index(values: Iterable[Any]):
    """The index of the first pandas Series among ``values``, on which pvlib's
    drop-ins give their results; None when there is none. A type named Series
    with an index is taken for one, so that pandas need not be imported to ask."""
    for value in values:
        if type(value).__name__ == "Series" and hasattr(value, "index"):
            return value.index
    return None


def tabular(index, shapes: Iterable[tuple[int, ...]], *, per_instant: bool = False) -> bool:
    """The rule: whether a result goes on ``index`` as a DataFrame, one row an
    instant. ``shapes``: those of the arguments besides the time, each a scalar's
    ``()`` or, with ``per_instant``, the index's own shape (one value an instant)."""
    if index is None:
        return False
    return all(shape == () or (per_instant and shape == index.shape) for shape in shapes)


def frame(result: dict[str, np.ndarray], index):
    """The columns of ``result`` as a DataFrame on ``index``, without a copy."""
    import pandas

    return pandas.DataFrame(result, index=index, copy=False)


def frame_of_rows(rows: np.ndarray, names, index):
    """The rows of a 2-D block, one a column named by ``names``, as a DataFrame on
    ``index`` of one block that holds ``rows`` itself, without a copy: pandas keeps
    a frame's float64 columns as the rows of one such block."""
    import pandas

    columns = _columns(pandas, names)
    internals = _block_internals(pandas)
    if internals is not None:
        # pandas' own block of these rows, which the frame takes as it is: the
        # public constructor's checks of the block and its axes cost a frame of
        # one instant more than its positions (7 µs, 4 this way).
        manager_type, make_block = internals
        try:
            block = make_block(rows, placement=slice(0, len(rows)), ndim=2)
            manager = manager_type((block,), [columns, index], verify_integrity=False)
            return pandas.DataFrame._from_mgr(manager, axes=manager.axes)
        except (AttributeError, TypeError):  # a pandas whose internals take other arguments
            pass
    return pandas.DataFrame(rows.T, index=index, columns=columns, copy=False)


@functools.cache
def _block_internals(pandas):
    """pandas' block manager and its maker of blocks, or None for a pandas without them."""
    try:
        from pandas.core.internals import BlockManager
        from pandas.core.internals.api import make_block
    except ImportError:
        return None
    return BlockManager, make_block


def event_frame(index, zone, names, instants, others=None):
    """The events ``names``, the rows of ``instants`` (UTC nanoseconds, one row
    an event), then the columns of ``others``, as a DataFrame on ``index`` with the
    events as Timestamps in ``zone`` (UTC for None)."""
    others = others or {}
    import pandas

    # The UTC nanoseconds as they are, read in the dates' zone: one index for all
    # the events, whose slices are the columns.
    dtype = pandas.DatetimeTZDtype("ns", zone or "UTC")
    try:
        # Each column wraps its row of UTC nanoseconds as it is, and the frame takes
        # them without a pass of checks: pandas' own constructors for arrays that
        # are already what its blocks hold (the public ones check and convert
        # every column, which costs a year's call a fifth of its time).
        arrays = [pandas.arrays.DatetimeArray._simple_new(row, dtype=dtype) for row in instants]
        for values in others.values():
            arrays.append(
                pandas.arrays.TimedeltaArray._simple_new(values, dtype=values.dtype)
                if values.dtype.kind == "m"
                else values
            )
        columns = _columns(pandas, (*names, *others))
        return pandas.DataFrame._from_arrays(arrays, columns, index, verify_integrity=False)
    except (AttributeError, TypeError):  # a pandas without them
        pass
    every = pandas.DatetimeIndex(instants.reshape(-1).view(np.int64), dtype=dtype)
    n = len(index)
    frame = {name: every[k * n : (k + 1) * n] for k, name in enumerate(names)}
    for name, values in others.items():
        frame[name] = pandas.TimedeltaIndex(values) if values.dtype.kind == "m" else values
    return pandas.DataFrame(frame, index=index, copy=False)


def event_series(index, instants: np.ndarray, name):
    """Instants (datetime64[ns], UTC) as a Series on ``index``, in its zone."""
    import pandas

    values = pandas.DatetimeIndex(instants).tz_localize("UTC").tz_convert(index.tz or "UTC")
    return pandas.Series(values, index=index, name=name)


def _columns(pandas, names):
    """The index of the columns ``names``, made once; each frame takes a view of its
    own, whose name the caller may set (a copy costs a one-instant frame a tenth
    of its time)."""
    columns = _column_index(pandas, names)
    view = getattr(columns, "_view", None)  # a new index on the same values
    return view() if view is not None else columns.copy()


@functools.lru_cache(maxsize=16)
def _column_index(pandas, names):
    return pandas.Index(names)
