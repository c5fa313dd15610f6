"""Sun events: vexo.sun_rise_set_transit beside PyEphem, astral and pvlib's
sun_rise_set_transit_spa compiled by numba, on the same (date, site) work.

Two cases: a year of dates at one site (Golden, Colorado, in America/Denver),
and 100,000 random pairs of a UTC date (2000 to 2030) and a site (latitudes
within 65 degrees, where every peer has each event). Rates count events of the
three kinds sunrise, sunset and transit: three a date. vexo computes each case
in one call, on all cores and on one thread; the peers work the way they are
made to: PyEphem one event a call, astral one event a call, pvlib one site a
call (numba on all cores), each timed on a share of the pairs. The rounds of
all timed calls take turns, so that a burst of load on the shared machine
spreads over all of them; each figure is the median of its rounds.

    python bench/events.py [--json] [--repeat R]
"""

from __future__ import annotations

import argparse
import datetime as dt
import json
import os
import statistics
import sys
from collections.abc import Callable

from timing import log, timed

SITE = (39.742476, -105.1786, "America/Denver")
YEAR = 2025
RANDOM_COUNT = 100_000
RANDOM_YEARS = (2000, 2030)
RANDOM_LATITUDE = 65.0
# The shares of the pairs that the one-at-a-time peers are timed on.
EPHEM_PAIRS = 1_000
ASTRAL_PAIRS = 1_000
PVLIB_PAIRS = 300
EVENTS_PER_DATE = 3
REQUIRED = {"random_all_per_s": 1_000_000, "ephem": 50.0, "astral": 10.0, "pvlib_numba_all": 2.0}


def random_pairs(seed: int = 17102003) -> dict:
    import numpy as np

    rng = np.random.default_rng(seed)
    first, end = (np.datetime64(f"{y}-01-01", "D").astype(np.int64) for y in RANDOM_YEARS)
    return {
        "date": rng.integers(first, end, RANDOM_COUNT).view("datetime64[D]"),
        "latitude": rng.uniform(-RANDOM_LATITUDE, RANDOM_LATITUDE, RANDOM_COUNT),
        "longitude": rng.uniform(-180.0, 180.0, RANDOM_COUNT),
    }


def year_days():
    import pandas as pd

    return pd.date_range(f"{YEAR}-01-01", f"{YEAR}-12-31", freq="D", tz=SITE[2])


def ours_calls(days, pairs, threads_all: int) -> dict[str, Callable[[], object]]:
    import vexo

    latitude, longitude, _ = SITE
    return {
        "year_all": lambda: vexo.sun_rise_set_transit(days, latitude, longitude),
        "year_1thread": lambda: vexo.sun_rise_set_transit(days, latitude, longitude, threads=1),
        "random_all": lambda: vexo.sun_rise_set_transit(
            pairs["date"], pairs["latitude"], pairs["longitude"], threads=threads_all
        ),
        "random_1thread": lambda: vexo.sun_rise_set_transit(
            pairs["date"], pairs["latitude"], pairs["longitude"], threads=1
        ),
    }


def ephem_calls(days, pairs):
    """PyEphem one event a call from each day's start: the sun's upper limb on the
    almanac's horizon (-34 arcminutes of refraction at its standard pressure)."""
    import ephem

    def events(latitude, longitude, starts):
        observer = ephem.Observer()
        observer.lat, observer.lon = str(latitude), str(longitude)
        observer.horizon = "-0:34"
        sun = ephem.Sun()
        found = []
        for start in starts:
            observer.date = start
            row = []
            for step in (observer.next_rising, observer.next_setting, observer.next_transit):
                try:
                    row.append(step(sun) if step is observer.next_transit else step(sun))
                except (ephem.AlwaysUpError, ephem.NeverUpError):
                    row.append(None)
            found.append(row)
        return found

    year_starts = [ephem.Date(day.tz_convert("UTC").to_pydatetime()) for day in days]
    share = range(EPHEM_PAIRS)
    pair_starts = [ephem.Date(str(pairs["date"][p])) for p in share]
    latitude, longitude, _ = SITE

    def random_pairs_call():
        for p in share:
            events(pairs["latitude"][p], pairs["longitude"][p], pair_starts[p : p + 1])

    return {
        "year": (lambda: events(latitude, longitude, year_starts), len(days)),
        "random": (random_pairs_call, EPHEM_PAIRS),
    }


def astral_calls(days, pairs):
    """astral one event a call: sunrise, noon and sunset of each date."""
    from astral import Observer
    from astral import sun as astral_sun

    def events(observer, date, zone):
        for step in (astral_sun.sunrise, astral_sun.noon, astral_sun.sunset):
            try:
                step(observer, date, tzinfo=zone)
            except ValueError:  # "Sun never reaches the horizon" and its kin
                pass

    latitude, longitude, zone_name = SITE
    import zoneinfo

    zone = zoneinfo.ZoneInfo(zone_name)
    here = Observer(latitude=latitude, longitude=longitude)
    year_dates = [day.date() for day in days]
    share = range(ASTRAL_PAIRS)
    observers = [Observer(pairs["latitude"][p], pairs["longitude"][p]) for p in share]
    dates = [pairs["date"][p].astype(dt.date) for p in share]

    def year():
        for date in year_dates:
            events(here, date, zone)

    def random_pairs_call():
        for observer, date in zip(observers, dates):
            events(observer, date, dt.timezone.utc)

    return {"year": (year, len(days)), "random": (random_pairs_call, ASTRAL_PAIRS)}


def pvlib_calls(days, pairs, threads_all: int):
    """pvlib's sun_rise_set_transit_spa with numba on all cores: one call for the year,
    one call a pair (it takes one site a call)."""
    import pandas as pd
    from pvlib_peer import spa_in_phase

    spa_in_phase("numba")
    import pvlib.solarposition as ps

    latitude, longitude, _ = SITE

    def call(index, lat, lon):
        return ps.sun_rise_set_transit_spa(
            index, lat, lon, how="numba", delta_t=None, numthreads=threads_all
        )

    share = range(PVLIB_PAIRS)
    indexes = [pd.DatetimeIndex([pairs["date"][p]], tz="UTC") for p in share]

    def random_pairs_call():
        for p in share:
            call(indexes[p], pairs["latitude"][p], pairs["longitude"][p])

    call(days, latitude, longitude)  # compiled before timing
    return {
        "year": (lambda: call(days, latitude, longitude), len(days)),
        "random": (random_pairs_call, PVLIB_PAIRS),
    }


def agreement_with_ephem(pairs, count=300) -> dict:
    """The largest difference in seconds between our sunrise and PyEphem's on the first
    pairs, both the sun's centre with no atmosphere at 0 degrees (UT1 - UTC 0)."""
    import ephem
    import numpy as np

    import vexo

    found = vexo.sun_crossing_times(
        pairs["date"][:count], pairs["latitude"][:count], pairs["longitude"][:count], 0.0,
        delta_ut1=0.0,
    )["rising"]  # fmt: skip
    worst = 0.0
    for p in range(count):
        observer = ephem.Observer()
        observer.lat, observer.lon = str(pairs["latitude"][p]), str(pairs["longitude"][p])
        observer.pressure = 0.0
        observer.date = ephem.Date(str(pairs["date"][p]))
        try:
            theirs = ephem.Date(observer.next_rising(ephem.Sun(), use_center=True)).datetime()
        except (ephem.AlwaysUpError, ephem.NeverUpError):
            continue
        day_end = pairs["date"][p].astype("datetime64[s]").astype(dt.datetime) + dt.timedelta(1)
        if np.isnat(found[p]) or theirs >= day_end:
            continue
        ours = found[p].astype("datetime64[us]").astype(dt.datetime)
        worst = max(worst, abs((ours - theirs).total_seconds()))
    return {"pairs": count, "max_sunrise_difference_s": worst}


def run(repeat: int, threads_all: int, with_peers: bool = True) -> dict:
    days = year_days()
    pairs = random_pairs()
    # (who, case) -> (call, dates it computes)
    calls = {
        ("ours", case): (call, len(days) if case.startswith("year") else RANDOM_COUNT)
        for case, call in ours_calls(days, pairs, threads_all).items()
    }
    skipped = {}
    if with_peers:
        for name, make in (
            ("ephem", lambda: ephem_calls(days, pairs)),
            ("astral", lambda: astral_calls(days, pairs)),
            ("pvlib_numba_all", lambda: pvlib_calls(days, pairs, threads_all)),
        ):
            try:
                calls.update({(name, case): c for case, c in make().items()})
            except Exception as error:  # a peer that breaks must not take the others with it
                skipped[name] = f"{type(error).__name__}: {error}"
                log(f"events: {name} left out ({skipped[name]})")
    for call, _ in calls.values():
        call()  # warm-up: imports, tables, the pool's threads
    samples = {key: [] for key in calls}
    for round_ in range(repeat):
        log(f"events: round {round_ + 1} of {repeat} ...")
        for key, (call, _) in calls.items():
            samples[key].append(timed(call))
    rate = {
        key: EVENTS_PER_DATE * dates / (statistics.median(samples[key]) * 1e-9)
        for key, (_, dates) in calls.items()
    }
    result = {
        f"{case}_per_s": rate[("ours", case)]
        for case in ("year_all", "year_1thread", "random_all", "random_1thread")
    }
    for name in ("ephem", "astral", "pvlib_numba_all"):
        if ("ours", "random_all") in rate and (name, "random") in rate:
            result[f"{name}_per_s"] = rate[(name, "random")]
            result[f"{name}_year_per_s"] = rate[(name, "year")]
    ratios = {
        name: result["random_all_per_s"] / result[f"{name}_per_s"]
        for name in ("ephem", "astral", "pvlib_numba_all")
        if f"{name}_per_s" in result
    }
    result["ratios"] = ratios
    result["year_ratios"] = {
        name: result["year_all_per_s"] / result[f"{name}_year_per_s"] for name in ratios
    }
    met = {"random_all_per_s": result["random_all_per_s"] >= REQUIRED["random_all_per_s"]}
    met.update({name: ratios[name] >= REQUIRED[name] for name in ratios})
    result["required"] = REQUIRED
    result["met"] = met
    result["threads"] = threads_all
    result["repeat"] = repeat
    result["skipped"] = skipped
    result["counts"] = {
        "year_dates": len(days),
        "random_pairs": RANDOM_COUNT,
        "ephem_pairs": EPHEM_PAIRS,
        "astral_pairs": ASTRAL_PAIRS,
        "pvlib_pairs": PVLIB_PAIRS,
    }
    if with_peers and "ephem" not in skipped:
        result["agreement"] = agreement_with_ephem(pairs)
    return result


def print_events(e: dict) -> None:
    if "error" in e:
        print(f"events: {e['error']}")
        return
    print(f"events: sunrise, sunset and transit per second ({e['threads']} threads for all cores)")
    print(f"  {'case':<34}{'vexo, all cores':>18}{'vexo, 1 thread':>18}")
    for case, label in (
        ("year", "a year of dates at one site"),
        ("random", "100,000 random pairs"),
    ):
        print(f"  {label:<34}{e[f'{case}_all_per_s']:>18,.0f}{e[f'{case}_1thread_per_s']:>18,.0f}")
    for name, ratio in e["ratios"].items():
        print(
            f"  {name:<34}{e[f'{name}_per_s']:>18,.0f}  random: vexo all cores {ratio:,.1f}x "
            f"(required {REQUIRED[name]:g}x), year: {e['year_ratios'][name]:,.1f}x"
        )


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--json", action="store_true", help="print one JSON object")
    ap.add_argument("--repeat", type=int, default=5, help="rounds (default 5)")
    ap.add_argument("--no-peers", action="store_true", help="time vexo alone")
    args = ap.parse_args(argv)
    result = run(args.repeat, len(os.sched_getaffinity(0)), not args.no_peers)
    if args.json:
        print(json.dumps(result, indent=2))
    else:
        print_events(result)
    return 0


if __name__ == "__main__":
    sys.exit(main())
