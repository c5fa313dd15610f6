"""How far vexo.sun_events lies from PyEphem's events: random site-days of 1900 to
2100 (UTC days) in bands of latitude, each event of the day beside PyEphem's first
of that kind in the same day (the sun's centre, airless, UT1 = UTC), vexo given
delta_ut1=0 and PyEphem's own delta T: at the poles, where the sun's elevation
changes by 0.4 degrees a day at most, the models' delta T apart by 23 s in 2100
would move an event by as much. At the poles, where PyEphem's root finder finds no rising
or setting at all, vexo.sun_event's next crossings from random instants beside
the roots of PyEphem's altitude of the sun, bisected around them.

Per band and event kind: the largest and the 99th percentile of the difference
in seconds, over the days on which both have the event, and the days on which
only one of them has it. A day is grazing for a threshold when its highest or
lowest elevation lies within 0.05 degrees of it: there the crossing is shallow,
an error in the elevation moves it furthest, and the two may disagree on whether
it happens at all.

    .venv/bin/python bench/events_accuracy.py            # one JSON object
"""

from __future__ import annotations

import json
import math

import numpy as np

SUNRISE = -(0.26667 + 0.5667)
EVENTS = {
    "sunrise": ("rising", SUNRISE),
    "sunset": ("setting", SUNRISE),
    "civil_dawn": ("rising", -6.0),
    "nautical_dusk": ("setting", -12.0),
    "astronomical_dawn": ("rising", -18.0),
    "transit": ("transit", None),
}
BANDS = {
    "below 65": (0.0, 65.0),
    "65 to 80": (65.0, 80.0),
    "80 to 89.99": (80.0, 89.99),
}
DAYS_PER_BAND = 2000
GRAZING = 0.05  # degrees


def site_days(rng, low, high, count):
    days = np.datetime64("1900-01-01") + rng.integers(0, 73048, count).astype("timedelta64[D]")
    latitude = rng.uniform(low, high, count) * rng.choice([-1.0, 1.0], count)
    longitude = rng.uniform(-180.0, 180.0, count)
    return days, latitude, longitude


def ephem_event(ephem, day, latitude, longitude, kind, threshold):
    """PyEphem's first event of the kind in the UTC day, or None."""
    observer = ephem.Observer()
    observer.lat = ephem.degrees(math.radians(latitude))
    observer.lon = ephem.degrees(math.radians(longitude))
    observer.elevation = 0.0
    observer.pressure = 0.0
    observer.horizon = ephem.degrees(math.radians(threshold or 0.0))
    start = ephem.Date(str(day).replace("-", "/"))
    observer.date = start
    sun = ephem.Sun()
    try:
        if kind == "rising":
            found = observer.next_rising(sun, use_center=True)
        elif kind == "setting":
            found = observer.next_setting(sun, use_center=True)
        else:
            found = observer.next_transit(sun)
    except (ephem.AlwaysUpError, ephem.NeverUpError):
        return None
    return None if found >= start + 1 else found


POLE_STARTS = 100


def ephem_root(ephem, instant, latitude, kind, threshold, span_s=120.0):
    """The instant within span_s of ``instant`` at which PyEphem's airless altitude
    of the sun's centre at the pole crosses ``threshold``, by bisection."""
    observer = ephem.Observer()
    observer.lat = ephem.degrees(math.radians(latitude))
    observer.lon = 0.0
    observer.pressure = 0.0
    sun = ephem.Sun()

    def above(seconds):
        observer.date = ephem.Date(instant) + seconds / 86400.0
        sun.compute(observer)
        return math.degrees(sun.alt) > threshold

    low, high = -span_s, span_s
    if above(low) == above(high):
        return None
    rising_low = above(low)
    for _ in range(40):
        middle = 0.5 * (low + high)
        if above(middle) == rising_low:
            low = middle
        else:
            high = middle
    return 0.5 * (low + high)


def poles(ephem, rng) -> dict:
    import vexo

    starts = np.datetime64("1900-01-01", "ns") + (
        rng.uniform(0, 73048 * 86400.0, POLE_STARTS) * 1e9
    ).astype("timedelta64[ns]")
    rows = {}
    for name, (kind, threshold) in EVENTS.items():
        if threshold is None:
            continue
        apart = []
        delta_t = [
            ephem.delta_t(ephem.Date(start.astype("datetime64[us]").item())) for start in starts
        ]
        for latitude in (90.0, -90.0):
            found = vexo.sun_event(starts, latitude, 0.0, name, delta_t=delta_t, delta_ut1=0.0)
            for instant in found[~np.isnat(found)]:
                at = instant.astype("datetime64[us]").item()
                seconds = ephem_root(ephem, at, latitude, kind, threshold)
                if seconds is not None:
                    apart.append(abs(seconds))
        rows[name] = {"events": len(apart), "largest_s": max(apart, default=None)}
    return rows


def run(seed: int = 31) -> dict:
    import ephem

    import vexo

    rng = np.random.default_rng(seed)
    result = {"site_days_per_band": DAYS_PER_BAND, "grazing_degrees": GRAZING, "bands": {}}
    for band, (low, high) in BANDS.items():
        days, latitude, longitude = site_days(rng, low, high, DAYS_PER_BAND)
        delta_t = [ephem.delta_t(str(day).replace("-", "/")) for day in days]
        ours = vexo.sun_events(
            days.astype("datetime64[ns]"), latitude, longitude, delta_t=delta_t, delta_ut1=0.0
        )
        rows = {}
        for name, (kind, threshold) in EVENTS.items():
            apart, grazing_apart, only_one, grazing_only_one = [], [], 0, 0
            for k in range(days.size):
                theirs = ephem_event(ephem, days[k], latitude[k], longitude[k], kind, threshold)
                mine = ours[name][k]
                grazing = threshold is not None and (
                    abs(ours["max_elevation"][k] - threshold) < GRAZING
                    or abs(ours["min_elevation"][k] - threshold) < GRAZING
                )
                if (theirs is None) != np.isnat(mine):
                    only_one += int(not grazing)
                    grazing_only_one += int(grazing)
                    continue
                if theirs is None:
                    continue
                their_ns = np.datetime64(ephem.Date(theirs).datetime(), "ns")
                seconds = abs(float((mine - their_ns) / np.timedelta64(1, "ns"))) / 1e9
                (grazing_apart if grazing else apart).append(seconds)
            rows[name] = {
                "days_with_both": len(apart),
                "largest_s": max(apart, default=None),
                "p99_s": float(np.percentile(apart, 99)) if apart else None,
                "days_with_one_only": only_one,
                "grazing_days_with_both": len(grazing_apart),
                "grazing_largest_s": max(grazing_apart, default=None),
                "grazing_days_with_one_only": grazing_only_one,
            }
        result["bands"][band] = rows
    result["bands"]["poles"] = poles(ephem, rng)
    return result


if __name__ == "__main__":
    print(json.dumps(run(), indent=2))
