"""The site's skyline: what a horizon profile costs the positions, how fast the
events over one come, and the cost of a skyline from an elevation model.

- positions: a minutely year at one site on one thread, with a 48-point profile
  (``horizon_elevation`` added) and without; the ratio of the medians.
- events: sun_events over a profile of 48 points per site, 1,000 sites x 365
  days on every core, in site-days a second (the level events come with them).
- elevation model: from_elevation_model at sites of a synthetic 30 m model
  (one arcsecond north to south, as many metres east to west) of hills, 360
  azimuths out to 50 km, on one core, in milliseconds a site.

The rounds of the calls compared take turns; each figure is the median of its
rounds.

    .venv/bin/python bench/skyline.py            # one JSON object
"""

from __future__ import annotations

import json
import math
import os
import statistics

from timing import log, timed

SITE = (46.5, 9.0)
# What the issue asks of each figure.
REQUIRED = {"positions_ratio": 1.2, "events_site_days_per_s": 200_000, "dem_ms_per_site": 50.0}


def _profile(rng, shape=()):
    import numpy as np

    azimuth = np.radians(np.arange(48) * 7.5)
    phase = rng.uniform(0, 2 * np.pi, (*shape, 1))
    return 8 + 6 * np.sin(3 * azimuth + phase) + rng.uniform(0, 2, (*shape, 48))


def _model(half_degrees: float = 0.5):
    """A 30 m model of rolling hills around SITE: heights (float32), latitudes and
    longitudes."""
    import numpy as np

    step = 1 / 3600
    east_step = step / math.cos(math.radians(SITE[0]))
    latitude = SITE[0] + np.arange(-half_degrees, half_degrees + step / 2, step)
    reach = half_degrees / math.cos(math.radians(SITE[0]))
    longitude = SITE[1] + np.arange(-reach, reach + east_step / 2, east_step)
    y = np.radians(latitude - SITE[0])[:, None] * 6371.0  # km
    x = np.radians(longitude - SITE[1])[None, :] * 6371.0 * math.cos(math.radians(SITE[0]))
    heights = 800 + 600 * np.sin(x / 7.0) * np.cos(y / 9.0) + 300 * np.cos((x + y) / 3.0)
    return heights.astype(np.float32), latitude, longitude


def run(repeat: int, threads: int | None = None) -> dict:
    import numpy as np

    import vexo
    from vexo import horizon

    rng = np.random.default_rng(48)
    profile = _profile(rng)
    year = np.datetime64("2025-01-01", "ns") + np.arange(525_600) * np.timedelta64(1, "m")
    positions = {
        "plain": lambda: vexo.solar_position(year, *SITE, threads=1),
        "skyline": lambda: vexo.solar_position(year, *SITE, threads=1, horizon=profile),
    }
    days = np.datetime64("2025-01-01", "ns") + np.arange(365)[:, None] * np.timedelta64(1, "D")
    latitude = rng.uniform(-60, 60, 1000)
    longitude = rng.uniform(-180, 180, 1000)
    profiles = _profile(rng, (1000,))

    def events():
        return vexo.sun_events(days, latitude, longitude, horizon=profiles, threads=threads)

    heights, lat, lon = _model()
    sites = SITE[0] + rng.uniform(-0.05, 0.05, 4), SITE[1] + rng.uniform(-0.05, 0.05, 4)

    def model():
        return horizon.from_elevation_model((heights, lat, lon), *sites, threads=1)

    samples: dict[str, list[int]] = {"plain": [], "skyline": [], "events": [], "model": []}
    for call in (*positions.values(), events, model):
        call()  # warm-up
    for r in range(repeat):
        log(f"skyline: round {r + 1} of {repeat} ...")
        for name, call in positions.items():
            samples[name].append(timed(call))
        samples["events"].append(timed(events))
        samples["model"].append(timed(model))
    median = {name: statistics.median(values) for name, values in samples.items()}
    figures = {
        "positions_ratio": median["skyline"] / median["plain"],
        "events_site_days_per_s": days.size * latitude.size / (median["events"] / 1e9),
        "dem_ms_per_site": median["model"] / 1e6 / sites[0].size,
    }
    return {
        **figures,
        "meets": {
            "positions_ratio": figures["positions_ratio"] <= REQUIRED["positions_ratio"],
            "events_site_days_per_s": figures["events_site_days_per_s"]
            >= REQUIRED["events_site_days_per_s"],
            "dem_ms_per_site": figures["dem_ms_per_site"] <= REQUIRED["dem_ms_per_site"],
        },
        "required": REQUIRED,
        "positions_ns": {
            "plain": median["plain"] / year.size,
            "skyline": median["skyline"] / year.size,
        },
        "model_cells": list(heights.shape),
        "samples_ns": samples,
        "threads": threads or len(os.sched_getaffinity(0)),
        "repeat": repeat,
    }


def print_skyline(h: dict) -> None:
    print()
    if "error" in h:
        print(f"horizon: {h['error']}")
        return
    r = h["required"]
    print(
        f"horizon: positions with a 48-point profile {h['positions_ratio']:.2f}× those without "
        f"(at most {r['positions_ratio']:g}×); events over a skyline "
        f"{h['events_site_days_per_s']:,.0f} site-days/s on {h['threads']} threads (at least "
        f"{r['events_site_days_per_s']:,}); a 30 m elevation model's skyline "
        f"{h['dem_ms_per_site']:.1f} ms a site on one core (at most {r['dem_ms_per_site']:g})"
    )


if __name__ == "__main__":
    print(json.dumps(run(3), indent=2))
