"""
A valley site's skyline over its sun path
=========================================

A village on the floor of a valley that runs east to west, under a peak to the
south-south-east: :func:`vexo.horizon.from_elevation_model` computes its skyline
from a model of the terrain, the sun path diagram draws it under the year's
paths, and :func:`vexo.sun_events` with ``horizon=`` gives the hours it costs.
The model is made here; a real site reads a GeoTIFF (SRTM, Copernicus DEM) the
same way.
"""

import io

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd

import vexo
from vexo import horizon
from vexo.sunpath import sun_path_figure

latitude = np.round(np.arange(46.2, 46.8, 0.001), 3)
longitude = np.round(np.arange(8.6, 9.4, 0.0015), 4)
north = (latitude[:, None] - 46.5) * 111.2  # km from the village
east = (longitude - 9.0) * 76.5
slopes = 800 * np.clip((np.abs(north) - 1.5) / 4, 0, 1)
peak = 1000 * np.exp(-((north + 3.4) ** 2 + (east - 2.1) ** 2) / 0.5)
model = (600 + slopes + peak, latitude, longitude)
skyline = horizon.from_elevation_model(model, 46.5, 9.0, distance=25_000)
print(f"skyline: {skyline.max():.1f}° at its highest, azimuth {skyline.argmax()}°")

# %%
# The sun path of 2025 with the skyline filled under it. The diagram is a
# Figure of its own, drawn here through pyplot pixel for pixel:
buffer = io.BytesIO()
sun_path_figure(2025, 46.5, 9.0, 600.0, horizon=skyline).savefig(buffer, format="png", dpi=100)
image = plt.imread(io.BytesIO(buffer.getvalue()))
plt.figure(figsize=(image.shape[1] / 100, image.shape[0] / 100), dpi=100).figimage(image)

# %%
# The direct sun each month loses to the skyline: the day length above the
# level horizon against ``sunlit_time``, the time above the skyline:
days = pd.date_range("2025-01-01", "2025-12-31", freq="D", tz="Europe/Zurich")
level = vexo.sun_events(days, 46.5, 9.0, 600.0)["day_length"]
valley = vexo.sun_events(days, 46.5, 9.0, 600.0, horizon=skyline)["sunlit_time"]
lost = ((level - valley).dt.total_seconds() / 3600).groupby(days.month).mean()
print(lost.round(2).rename("hours lost a day").rename_axis("month").to_string())

fig, ax = plt.subplots(figsize=(8, 3.5))
ax.bar(lost.index, lost.values, color="tab:brown")
ax.set_xticks(range(1, 13), pd.date_range("2025-01", periods=12, freq="MS").strftime("%b"))
ax.set_ylabel("hours of sun lost a day")
ax.set_title("The valley's skyline, month by month")
fig.tight_layout()
