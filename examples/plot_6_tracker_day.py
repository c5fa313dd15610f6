"""
A tracker's day on flat and sloped ground
=========================================

A north-south single-axis tracker at Albuquerque on the summer solstice, by
:func:`vexo.tracking.single_axis`, which computes the sun and the tracker in one
engine call: true tracking follows the sun to the limits; backtracking turns the
rows back in the morning and evening so that they do not shade each other, and
on ground that falls to the west it turns back earlier on one side than the
other.
"""

import matplotlib.pyplot as plt
import pandas as pd

import vexo.tracking

times = pd.date_range("2025-06-21 04:30", "2025-06-21 20:30", freq="2min", tz="America/Denver")
site = {"latitude": 35.05, "longitude": -106.62, "elevation": 1619.0}
hours = times.hour + times.minute / 60
fig, ax = plt.subplots(figsize=(8, 4.2))
for cross_axis_tilt, style in ((0.0, "-"), (10.0, "--")):
    ground = "level ground" if cross_axis_tilt == 0 else "ground falling 10° to the west"
    for backtrack, colour in ((False, "tab:orange"), (True, "tab:blue")):
        angles = vexo.tracking.single_axis(
            times, **site, axis_azimuth=180.0, max_angle=60.0, gcr=0.4,
            backtrack=backtrack, cross_axis_tilt=cross_axis_tilt,
        )
        how = "backtracking" if backtrack else "true tracking"
        ax.plot(hours, angles["tracker_theta"], style, color=colour, label=f"{how}, {ground}")
        early = angles["tracker_theta"].loc["2025-06-21 06:30"]
        print(f"{how}, {ground}: {early:.1f}° at 06:30")
ax.set_xlabel("hour of 2025-06-21, America/Denver")
ax.set_ylabel("tracker_theta (degrees, west positive)")
ax.set_title("A north-south tracker at Albuquerque, ±60°, gcr 0.4")
ax.grid(alpha=0.3)
ax.legend(fontsize=8, loc="upper left")
fig.tight_layout()
