"""The sun over intervals: vexo.interval_solar_position over a global grid of hourly
intervals, beside solar_position at the same intervals' middles, and what the
midpoint shortcut costs in mean cos zenith.

The grid: 1° cells (64,800 sites, their centres), hourly for January 2024 (744
intervals labelled by their end, as ERA5's accumulations are), 48 million
intervals, on every core. The instants are the intervals' middles, where the
shortcut takes the sun; both calls take the default delta T and UT1 - UTC. The
rounds of the two calls take turns, so that a burst of load on the shared
machine spreads over both; each figure is the median of its rounds.

The shortcut's error is max(cos zenith at the middle, 0) - mean_cos_zenith for
every interval of the grid: largest, and typical (the median and the mean of its
size over the intervals with the sun up during some of it).

    .venv/bin/python bench/interval.py            # one JSON object
"""

from __future__ import annotations

import json
import os
import statistics

from timing import log, timed

RESOLUTION = 1.0
DAYS = 31
START = "2024-01-01T01"
# What the issue asks for: an interval at most four times one instant's cost.
REQUIRED_RATIO = 4.0


def grid(resolution: float = RESOLUTION, days: int = DAYS):
    """Interval ends (hours, 1), latitudes (sites, 1) and longitudes: a grid that
    broadcasts to (hours, latitudes, longitudes), hours outermost."""
    import numpy as np

    half = resolution / 2
    latitude = np.arange(90 - half, -90, -resolution)
    longitude = np.arange(-180 + half, 180, resolution)
    ends = np.datetime64(START, "ns") + np.arange(days * 24) * np.timedelta64(1, "h")
    return ends[:, None, None], latitude[:, None], longitude


def run(repeat: int, threads: int | None = None) -> dict:
    import numpy as np

    import vexo

    ends, latitude, longitude = grid()
    middles = ends - np.timedelta64(30, "m")
    count = ends.size * latitude.size * longitude.size
    calls = {
        "interval": lambda: vexo.interval_solar_position(
            ends, latitude, longitude, freq="1h", label="right", threads=threads
        ),
        "instant": lambda: vexo.solar_position(middles, latitude, longitude, threads=threads),
        "instant_zenith_only": lambda: vexo.solar_position(
            middles, latitude, longitude, threads=threads, outputs=["zenith"]
        ),
    }
    log(f"interval: {count} hourly intervals of a {RESOLUTION}° grid, {repeat} rounds ...")
    # Warm-up, and the answers for the shortcut's error.
    mean_cos_zenith = calls["interval"]()["mean_cos_zenith"]
    zenith = calls["instant_zenith_only"]()["zenith"]
    samples: dict[str, list[float]] = {key: [] for key in calls}
    for _ in range(repeat):
        for key, call in calls.items():
            samples[key].append(timed(call) / count)

    interval_ns = statistics.median(samples["interval"])
    instant_ns = statistics.median(samples["instant"])
    zenith_only_ns = statistics.median(samples["instant_zenith_only"])
    shortcut = np.maximum(np.cos(np.radians(zenith)), 0.0)
    shortcut -= mean_cos_zenith
    size = np.abs(shortcut)
    daylit = (mean_cos_zenith > 0) | (size > 0)
    worst = np.unravel_index(np.argmax(size), size.shape)
    ratio = interval_ns / instant_ns
    return {
        "grid": {
            "resolution_degrees": RESOLUTION,
            "sites": latitude.size * longitude.size,
            "hours": ends.size,
            "first_interval_end": START,
            "label": "right",
            "intervals": count,
        },
        "threads": threads or len(os.sched_getaffinity(0)),
        "hourly_grid_ns_per_interval": interval_ns,
        "instant_ns_per_position": instant_ns,
        "instant_zenith_only_ns_per_position": zenith_only_ns,
        "ratio_interval_to_instant": ratio,
        "ratio_interval_to_zenith_only_instant": interval_ns / zenith_only_ns,
        "required_ratio": REQUIRED_RATIO,
        "met": ratio <= REQUIRED_RATIO,
        "midpoint_shortcut_error": {
            "what": "max(cos zenith at the middle, 0) - mean_cos_zenith",
            "largest": float(size.max()),
            "largest_signed": float(shortcut[worst]),
            "largest_at": {
                "interval_end": str(ends[worst[0], 0, 0]),
                "latitude": float(latitude[worst[1], 0]),
                "longitude": float(longitude[worst[2]]),
                "mean_cos_zenith": float(mean_cos_zenith[worst]),
            },
            "median_daylit": float(np.median(size[daylit])),
            "mean_daylit": float(size[daylit].mean()),
            "daylit_intervals": int(daylit.sum()),
            "share_above_0.01": float((size[daylit] > 0.01).mean()),
        },
        "samples_ns": samples,
    }


if __name__ == "__main__":
    print(json.dumps(run(3), indent=2))
