"""Aware times as objects: vexo.solar_position of a tz-aware DatetimeIndex beside
the same instants as the NumPy object array of Timestamps that the index's
to_numpy() gives, on all cores and on one.

The index is a minutely year in Europe/Paris (525,600 instants, across both
changes of the clocks) at one site with the default outputs, delta T and UT1 -
UTC. The rounds of the calls take turns, so that a burst of load on the shared
machine spreads over both; each figure is the median of its rounds, in ns a
position. The object array must cost at most twice the index.

    .venv/bin/python bench/object_times.py            # one JSON object
"""

from __future__ import annotations

import json
import os
import statistics

from timing import log, timed

REQUIRED_RATIO = 2.0


def run(repeat: int = 9) -> dict:
    import numpy as np
    import pandas as pd

    import vexo

    index = pd.date_range("2025-01-01", periods=525_600, freq="min", tz="Europe/Paris")
    objects = index.to_numpy()
    assert objects.dtype == object
    site = (48.85, 2.35)
    calls = {}
    for threads in (None, 1):
        calls[("index", threads)] = lambda t=threads: vexo.solar_position(index, *site, threads=t)
        calls[("objects", threads)] = lambda t=threads: vexo.solar_position(
            objects, *site, threads=t
        )
    log(f"object times: {index.size} instants, {repeat} rounds ...")
    ours, theirs = calls[("index", None)](), calls[("objects", None)]()
    for name in ours.columns:
        assert np.array_equal(ours[name].to_numpy(), theirs[name]), name
    samples = {key: [] for key in calls}
    for _ in range(repeat):
        for key, call in calls.items():
            samples[key].append(timed(call) / index.size)
    result = {"instants": index.size, "zone": "Europe/Paris", "required_ratio": REQUIRED_RATIO}
    for threads in (None, 1):
        label = "all_cores" if threads is None else "one_thread"
        index_ns = statistics.median(samples[("index", threads)])
        objects_ns = statistics.median(samples[("objects", threads)])
        result[label] = {
            "threads": threads or len(os.sched_getaffinity(0)),
            "index_ns_per_position": index_ns,
            "object_array_ns_per_position": objects_ns,
            "ratio": objects_ns / index_ns,
            "met": objects_ns / index_ns <= REQUIRED_RATIO,
        }
    return result


if __name__ == "__main__":
    print(json.dumps(run(), indent=2))
