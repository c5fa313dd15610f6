"""
An hour's mean cos zenith over the globe, ERA5-labelled
=======================================================

ERA5 labels its accumulated radiation by the end of the hour it sums:
the value at 12:00 is the mean over 11:00 to 12:00. :func:`vexo.interval_solar_position`
with ``label="right"`` gives the sun over the same hour, integrated rather than
taken at its middle, which is what a flux of that hour should be divided by.
"""

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd

import vexo

# ERA5's own grid is 0.25°; a 1° grid keeps this page quick (64,800 cells).
lat = np.arange(89.5, -90, -1.0)
lon = np.arange(-179.5, 180, 1.0)
hour = pd.DatetimeIndex(["2025-03-20 12:00"], tz="UTC")
result = vexo.interval_solar_position(
    hour.values, lat[:, None], lon[None, :], freq="1h", label="right"
)
mean = result["mean_cos_zenith"]

# %%
# The midpoint shortcut, cos zenith at 11:30, errs most where the sun rises or
# sets within the hour:
middle = vexo.solar_position(np.datetime64("2025-03-20T11:30"), lat[:, None], lon[None, :],
                             outputs=["zenith"])
shortcut = np.maximum(np.cos(np.radians(middle["zenith"])), 0)
print(f"grid {mean.shape}, global mean {mean.mean():.4f}; "
      f"midpoint shortcut off by up to {np.abs(shortcut - mean).max():.4f}")

fig, ax = plt.subplots(figsize=(8, 4))
image = ax.pcolormesh(lon, lat, mean, cmap="magma", shading="nearest")
fig.colorbar(image, ax=ax, label="mean cos zenith, 11:00-12:00 UTC")
ax.set_xlabel("longitude")
ax.set_ylabel("latitude")
ax.set_title("2025-03-20 12:00 UTC, labelled as ERA5 labels it")
fig.tight_layout()
