"""The sun's events over xarray DataArrays, eager or lazy on dask, as
``solar_position`` is: one call of the events over plain arrays a block, with the
other arguments scalars."""

import numpy as np

from vexo._extras import require

# The arguments that may be DataArrays, by function; the first is the dates or time.
_ARGUMENTS = {
    "sun_events": ("dates", "latitude", "longitude", "elevation", "delta_t", "delta_ut1",
                   "atmos_refract"),
    "sun_rise_set_transit": ("dates", "latitude", "longitude", "elevation", "delta_t",
                             "delta_ut1", "atmos_refract"),
    "sun_crossing_times": ("dates", "latitude", "longitude", "angle", "elevation", "delta_t",
                           "delta_ut1"),
    "sun_event": ("time", "latitude", "longitude", "elevation", "delta_t", "delta_ut1",
                  "atmos_refract"),
}  # fmt: skip


def _columns(function):
    from vexo import events

    return {
        "sun_events": (*events.EVENT_COLUMNS, "day_length", "max_elevation", "min_elevation"),
        "sun_rise_set_transit": ("sunrise", "sunset", "transit"),
        "sun_crossing_times": ("rising", "setting"),
    }.get(function)


def _block(*blocks, function, labelled, fixed, columns, threads):
    """One call of the events on NumPy blocks; module-level so that dask can ship it."""
    from vexo import events

    blocks = [np.require(block, requirements="A") for block in blocks]
    arguments = dict(zip(labelled, blocks))
    first = _ARGUMENTS[function][0]
    positional = [arguments.pop(first, fixed.get(first))]
    rest = {name: value for name, value in fixed.items() if name != first}
    result = getattr(events, function)(*positional, **arguments, **rest, threads=threads)
    if columns is None:
        return result
    return tuple(result[name] for name in columns)


def apply(function, first, threads=None, **arguments):
    """``vexo.events.<function>`` over DataArray arguments: a Dataset of its columns
    (a DataArray for sun_event) over the broadcast of their dimensions."""
    xr = require("xarray", "dask", f"vexo.{function} with xarray arguments")
    from vexo._arguments import thread_count

    names = _ARGUMENTS[function]
    arguments = {names[0]: first, **arguments}
    labelled, fixed = {}, {}
    for name, value in arguments.items():
        if isinstance(value, xr.DataArray):
            if name not in names:
                raise ValueError(f"{name} must be a scalar, not a DataArray")
            labelled[name] = value
        elif name in names and value is not None and np.ndim(value) != 0:
            raise ValueError(
                f"{name} is an array without dimension names: with xarray arguments, give "
                "every array argument as an xarray.DataArray (or a scalar)"
            )
        else:
            fixed[name] = value
    if threads is not None:
        thread_count(threads)
    lazy = any(value.chunks is not None for value in labelled.values())
    if threads is None and lazy:
        threads = 1
    columns = _columns(function)
    dtypes = {"max_elevation": np.float64, "min_elevation": np.float64}
    dtypes["day_length"] = np.dtype("timedelta64[ns]")
    output_dtypes = (
        [np.dtype("datetime64[ns]")]
        if columns is None
        else [dtypes.get(name, np.dtype("datetime64[ns]")) for name in columns]
    )
    outputs = xr.apply_ufunc(
        _block,
        *labelled.values(),
        kwargs={
            "function": function,
            "labelled": tuple(labelled),
            "fixed": fixed,
            "columns": columns,
            "threads": threads,
        },
        input_core_dims=[[]] * len(labelled),
        output_core_dims=[[]] * (1 if columns is None else len(columns)),
        dask="parallelized" if lazy else "forbidden",
        output_dtypes=output_dtypes,
    )
    if columns is None:
        return outputs.rename(function)
    return xr.Dataset(dict(zip(columns, outputs)))
