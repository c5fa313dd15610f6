"""A global grid through a month: solar_position eager on every core, and on a dask cluster.

The workload of a resource analyst: the sun over a 1° grid of latitudes and
longitudes every hour for a month (64,800 sites by 744 hours, 48 million
positions), reduced to the daily mean of the cosine of the zenith angle, clipped
at 0 (the sun's share of a horizontal surface). The same xarray code runs twice
in one process: on NumPy arrays, the engine using every core, and on
dask-chunked arrays computed by a LocalCluster of worker processes, one engine
thread a task. Each figure is the median of --rounds runs; the cluster's start
is timed apart.

    .venv/bin/python bench/grid.py            # a table
    .venv/bin/python bench/grid.py --json     # one JSON object
"""

import argparse
import json
import os
import statistics
import time

import numpy as np
import xarray as xr

import vexo


def grid(resolution, days, chunks=None):
    half = resolution / 2
    lat = np.arange(90 - half, -90, -resolution)
    lon = np.arange(-180 + half, 180, resolution)
    hours = np.arange(0, days * 24).astype("timedelta64[h]")
    times = (np.datetime64("2024-01-01T00", "h") + hours).astype("datetime64[ns]")
    arrays = (
        xr.DataArray(times, dims="time", coords={"time": times}),
        xr.DataArray(lat, dims="lat", coords={"lat": lat}),
        xr.DataArray(lon, dims="lon", coords={"lon": lon}),
    )
    if chunks:
        arrays = tuple(a.chunk({a.dims[0]: chunks[a.dims[0]]}) for a in arrays)
    return arrays


def daily_sunshine(time, lat, lon):
    """Daily mean of max(cos(zenith), 0): the code a user writes, eager or on dask."""
    zenith = vexo.solar_position(time, lat, lon)["zenith"]
    return np.cos(np.radians(zenith)).clip(min=0).resample(time="1D").mean()


def timed(rounds, run):
    seconds, result = [], None
    for _ in range(rounds):
        start = time.perf_counter()
        result = run()
        seconds.append(time.perf_counter() - start)
    return statistics.median(seconds), result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--resolution", type=float, default=1.0, help="degrees (default: 1)")
    parser.add_argument("--days", type=int, default=31, help="hourly days from 2024-01-01")
    parser.add_argument("--rounds", type=int, default=3, help="timed runs of each (median)")
    parser.add_argument(
        "--workers",
        type=int,
        default=len(os.sched_getaffinity(0)),
        help="worker processes of the cluster, one thread each (default: every core)",
    )
    parser.add_argument("--json", action="store_true", help="print one JSON object")
    args = parser.parse_args()

    import distributed

    cores = len(os.sched_getaffinity(0))
    time_grid, lat_grid, lon_grid = grid(args.resolution, args.days)
    positions = time_grid.size * lat_grid.size * lon_grid.size
    eager_seconds, eager = timed(
        args.rounds, lambda: daily_sunshine(time_grid, lat_grid, lon_grid).values
    )

    started = time.perf_counter()
    cluster = distributed.LocalCluster(
        n_workers=args.workers, threads_per_worker=1, processes=True, dashboard_address=":0"
    )
    client = distributed.Client(cluster)
    # One day of hours by 30 latitudes: 259,200 positions a task, a dozen tasks per
    # worker so that none waits long for the last.
    chunks = {"time": 24, "lat": max(1, round(30 / args.resolution)), "lon": lon_grid.size}
    chunked = grid(args.resolution, args.days, chunks)
    daily_sunshine(*grid(args.resolution, 1, chunks)).compute()  # workers import vexo
    cluster_seconds = time.perf_counter() - started
    dask_seconds, lazy = timed(args.rounds, lambda: daily_sunshine(*chunked).values)
    client.close()
    cluster.close()

    report = {
        "positions": positions,
        "grid": [time_grid.size, lat_grid.size, lon_grid.size],
        "cores": cores,
        "eager_s": round(eager_seconds, 3),
        "dask_s": round(dask_seconds, 3),
        "dask_over_eager": round(dask_seconds / eager_seconds, 3),
        "eager_ns_per_position": round(eager_seconds / positions * 1e9, 1),
        "dask_ns_per_position": round(dask_seconds / positions * 1e9, 1),
        "cluster_start_s": round(cluster_seconds, 3),
        "workers": args.workers,
        "chunk": [chunks["time"], chunks["lat"], chunks["lon"]],
        "max_difference": float(np.max(np.abs(eager - lazy))),
    }
    if args.json:
        print(json.dumps(report))
        return
    print(
        f"{positions:,} positions: {report['grid'][0]} hours x {report['grid'][1]} latitudes "
        f"x {report['grid'][2]} longitudes, reduced to daily means of max(cos zenith, 0)"
    )
    print("| run | seconds | ns per position |")
    print("| --- | ---: | ---: |")
    print(f"| eager, engine on {cores} cores | {eager_seconds:.2f} | "
          f"{report['eager_ns_per_position']} |")  # fmt: skip
    print(f"| dask LocalCluster, {args.workers} worker processes x 1 thread | {dask_seconds:.2f} | "
          f"{report['dask_ns_per_position']} |")  # fmt: skip
    print(f"dask / eager: {report['dask_over_eager']}; cluster start {cluster_seconds:.1f} s; "
          f"largest difference {report['max_difference']:.1e}")  # fmt: skip


if __name__ == "__main__":
    main()
