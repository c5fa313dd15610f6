"""
A fleet of 10,000 sites over a year on dask
===========================================

Every site of a fleet, every hour of a year: 87.6 million positions. With
xarray arguments chunked on dask, :func:`vexo.solar_position` builds a lazy
Dataset, each block one engine call, and a reduction computes it block by block
without holding the whole: here the hours of each site's year with the sun
above 10°. The fleet's sites are random points over Europe; the same code runs
on a ``distributed`` cluster for a larger fleet (see :doc:`/xarray`).
"""

import time

import dask
import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import xarray as xr

import vexo

rng = np.random.default_rng(1)
sites = 10_000
lat = xr.DataArray(rng.uniform(36, 70, sites), dims="site").chunk(site=2_500)
lon = xr.DataArray(rng.uniform(-10, 30, sites), dims="site").chunk(site=2_500)
hours = pd.date_range("2025-01-01", "2026-01-01", freq="1h", inclusive="left")
time_ = xr.DataArray(hours, dims="time", coords={"time": hours}).chunk(time=24 * 61)

# Lazy: nothing is computed yet. One engine thread a task, one task a core.
sun = vexo.solar_position(time_, lat, lon, outputs=["apparent_elevation"], threads=1)
sunny_hours = (sun["apparent_elevation"] > 10).sum("time")

started = time.perf_counter()
with dask.config.set(scheduler="threads"):
    sunny_hours = sunny_hours.compute()
seconds = time.perf_counter() - started
print(f"{sites * len(hours):,} positions in {seconds:.1f} s on {dask.system.CPU_COUNT} cores")

fig, ax = plt.subplots(figsize=(8, 4.5))
points = ax.scatter(lon.values, lat.values, c=sunny_hours.values, s=2, cmap="viridis")
fig.colorbar(points, ax=ax, label="hours of 2025 with the sun above 10°")
ax.set_xlabel("longitude")
ax.set_ylabel("latitude")
ax.set_title("10,000 sites, an hourly year each")
fig.tight_layout()
