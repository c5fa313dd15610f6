"""
A moving observer: a ship's route
=================================

A ship from Lisbon to New York in May, its place known each half hour.
:func:`vexo.solar_position` broadcasts the site's arguments against the
instants like any other array, so a latitude and longitude for each instant
give each instant its own observer: the whole voyage is one call.
"""

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd

import vexo

# Eight days along the great circle from Lisbon to New York, half-hourly.
times = pd.date_range("2025-05-01 18:00", "2025-05-09 18:00", freq="30min", tz="UTC")
start = np.radians([38.70, -9.14])
end = np.radians([40.70, -74.01])
points = [np.array([np.cos(p[0]) * np.cos(p[1]), np.cos(p[0]) * np.sin(p[1]), np.sin(p[0])])
          for p in (start, end)]
angle = np.arccos(points[0] @ points[1])
f = np.linspace(0, 1, len(times))[:, None]
xyz = (np.sin((1 - f) * angle) * points[0] + np.sin(f * angle) * points[1]) / np.sin(angle)
latitude = np.degrees(np.arcsin(xyz[:, 2]))
longitude = np.degrees(np.arctan2(xyz[:, 1], xyz[:, 0]))

# One call: the i-th instant is seen from the i-th place.
sun = vexo.solar_position(times, latitude, longitude)
noon = sun["apparent_elevation"].groupby(sun.index.date).max()
print(noon.round(2).rename("highest sun (°)").to_string())

fig, ax = plt.subplots(figsize=(8, 3.5))
ax.plot(times, sun["apparent_elevation"], color="tab:blue")
ax.axhline(0, color="gray", linewidth=0.8)
ax.set_ylabel("apparent elevation (degrees)")
ax.set_title("The sun seen from a ship, Lisbon to New York, 2025-05-01 to 05-09")
fig.autofmt_xdate()
fig.tight_layout()
