"""Single-axis trackers beside pvlib 0.16, every figure on one thread, in one run:

* single_axis_vs_pvlib: vexo.tracking.single_axis over a minutely year at one site,
  the sun computed in the same call, against pvlib's get_solarposition
  (method "nrel_numba", one thread) followed by pvlib.tracking.singleaxis;
* dropin_vs_pvlib: vexo.pvlib.tracking.singleaxis on the precomputed angles of that
  year (a Series of zeniths, so that both give a DataFrame) against pvlib's own;
* mean_cos_aoi_tracker_vs_instant: interval_solar_position's mean_cos_aoi on a
  tracker over an hourly year, per interval, over one instant of solar_position at
  the same site (the intervals' middles): how much the exact interval mean costs
  beside the sun at one instant of each interval.

The tracker: an axis running south, 60 degrees either way, gcr 0.35, backtracking.
The rounds of the calls compared take turns, so that a burst of load on the shared
machine spreads over both; each figure is the median of its rounds.

    .venv/bin/python bench/tracking.py            # one JSON object
"""

from __future__ import annotations

import json
import statistics

from timing import log, timed

SITE = {"latitude": 35.05, "longitude": -106.62, "altitude": 1619.0}  # Albuquerque
TRACKER = {"axis_tilt": 0.0, "axis_azimuth": 180.0, "max_angle": 60.0, "gcr": 0.35}
YEAR = "2025"
# What the issue asks for.
REQUIRED = {
    "single_axis_vs_pvlib": ("at least", 100.0),
    "dropin_vs_pvlib": ("at least", 10.0),
    "mean_cos_aoi_tracker_vs_instant": ("at most", 6.0),
}


def _rounds(calls: dict, repeat: int, count: int) -> dict[str, float]:
    """The median ns a position (or an interval) of each call, the calls taking turns."""
    samples: dict[str, list[float]] = {key: [] for key in calls}
    for _ in range(repeat):
        for key, call in calls.items():
            samples[key].append(timed(call) / count)
    return {key: statistics.median(values) for key, values in samples.items()}


def run(repeat: int) -> dict:
    import numpy as np
    import pandas as pd
    import pvlib

    import vexo
    from vexo.pvlib import tracking as dropin

    minutes = pd.date_range(f"{YEAR}-01-01", periods=525600, freq="min", tz="UTC")
    lat, lon, alt = SITE["latitude"], SITE["longitude"], SITE["altitude"]
    tracker_args = {k: TRACKER[k] for k in ("axis_tilt", "axis_azimuth", "max_angle", "gcr")}

    def ours_single_axis():
        return vexo.tracking.single_axis(minutes, lat, lon, alt, **tracker_args, threads=1)

    def pvlib_single_axis():
        sun = pvlib.solarposition.get_solarposition(
            minutes, lat, lon, alt, method="nrel_numba", numthreads=1
        )
        return pvlib.tracking.singleaxis(sun["apparent_zenith"], sun["azimuth"], **tracker_args)

    log("tracking: pvlib's numba solar position compiles on its first call ...")
    pvlib_single_axis()
    ours = ours_single_axis()
    sun = vexo.solar_position(minutes, lat, lon, alt, threads=1)
    zenith, azimuth = sun["apparent_zenith"], sun["azimuth"]
    log(f"tracking: a minutely year, {repeat} rounds ...")
    single = _rounds({"vexo": ours_single_axis, "pvlib": pvlib_single_axis}, repeat, len(minutes))
    log("tracking: the drop-in on precomputed angles ...")
    dropins = _rounds(
        {
            "vexo": lambda: dropin.singleaxis(zenith, azimuth, **tracker_args, threads=1),
            "pvlib": lambda: pvlib.tracking.singleaxis(zenith, azimuth, **tracker_args),
        },
        repeat * 3,
        len(minutes),
    )
    theirs = pvlib.tracking.singleaxis(zenith, azimuth, **tracker_args)
    agreement = float(np.nanmax(np.abs(ours["tracker_theta"] - theirs["tracker_theta"])))

    hours = pd.date_range(f"{YEAR}-01-01", periods=8760, freq="h", tz="UTC")
    middles = hours + pd.Timedelta(minutes=30)
    tracker = vexo.tracking.SingleAxis(**TRACKER)
    log("tracking: mean_cos_aoi over an hourly year ...")
    intervals = _rounds(
        {
            "mean_cos_aoi": lambda: vexo.interval_solar_position(
                hours, lat, lon, alt, freq="1h", label="left", tracker=tracker, threads=1
            ),
            "instant": lambda: vexo.solar_position(middles, lat, lon, alt, threads=1),
        },
        repeat * 3,
        len(hours),
    )
    ratios = {
        "single_axis_vs_pvlib": single["pvlib"] / single["vexo"],
        "dropin_vs_pvlib": dropins["pvlib"] / dropins["vexo"],
        "mean_cos_aoi_tracker_vs_instant": intervals["mean_cos_aoi"] / intervals["instant"],
    }
    met = {
        key: (
            value >= REQUIRED[key][1]
            if REQUIRED[key][0] == "at least"
            else value <= REQUIRED[key][1]
        )
        for key, value in ratios.items()
    }
    return {
        **ratios,
        "required": {key: f"{how} {value:g}" for key, (how, value) in REQUIRED.items()},
        "met": met,
        "ns": {
            "single_axis_per_instant": single,
            "dropin_per_instant": dropins,
            "interval_per_interval": intervals,
        },
        "largest_theta_difference_vs_pvlib_on_our_sun": agreement,
        "site": SITE,
        "tracker": TRACKER,
        "threads": 1,
        "pvlib": pvlib.__version__,
    }


def print_tracking(t: dict) -> None:
    print()
    if "error" in t:
        print(f"tracking: {t['error']}")
        return
    ns = t["ns"]
    print(
        "tracking, one thread: single_axis {:.1f} ns an instant with its sun, pvlib {:.0f} ns "
        "({:.1f}×, {}); drop-in singleaxis {:.1f} ns, pvlib {:.1f} ns ({:.1f}×, {}); "
        "mean_cos_aoi on a tracker {:.0f} ns an hourly interval, {:.1f} ns an instant "
        "({:.1f}×, {})".format(
            ns["single_axis_per_instant"]["vexo"], ns["single_axis_per_instant"]["pvlib"],
            t["single_axis_vs_pvlib"], t["required"]["single_axis_vs_pvlib"],
            ns["dropin_per_instant"]["vexo"], ns["dropin_per_instant"]["pvlib"],
            t["dropin_vs_pvlib"], t["required"]["dropin_vs_pvlib"],
            ns["interval_per_interval"]["mean_cos_aoi"], ns["interval_per_interval"]["instant"],
            t["mean_cos_aoi_tracker_vs_instant"], t["required"]["mean_cos_aoi_tracker_vs_instant"],
        )
    )  # fmt: skip


if __name__ == "__main__":
    print(json.dumps(run(3), indent=2))
