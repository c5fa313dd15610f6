"""Many positions in one call: vexo.solar_position on the batch engine, next to
pvlib's spa.solar_position compiled by numba, on the same work.

Dense: one site, the 525,600 minutes of 2024 from 2024-01-01 00:00 UTC. Random:
100,000 instants in whole seconds from 1700 to 2250, each at a site of its own.
Both take delta_t 69 s and UT1 - UTC 0, as pvlib can; the default call (ΔT and
UT1 - UTC of each instant from vexo's tables, the call users make) is timed beside
them, and sg2, a C++ library on one thread, on the same instants at one site. The rounds of all
the timed calls take turns, so that a burst of load on the shared machine
spreads over all of them. Peak memory of the dense year is measured in a fresh
process (``python bench/batch.py --memory``), where nothing else has grown the
heap before it.
"""

from __future__ import annotations

import json
import os
import statistics
import subprocess
import sys
from collections.abc import Callable

import instants as inst
from timing import log, timed

DENSE_START = "2024-01-01"
DENSE_COUNT = 525_600
# Minutely years before the Earth rotation table (1962) and after its end, where
# the defaults come from the polynomials.
OUTSIDE_YEARS = (1950, 2060)
# Ten years of minutes from 2020-01-01: outputs of 252 MB, fresh memory each call.
DECADE_START = "2020-01-01"
DECADE_COUNT = 5_259_600
RANDOM_COUNT = 100_000
RANDOM_YEARS = (1700, 2250)
SITE = inst.SITES[0]
# One instant a call, for the cost of a call itself, and the random instants that
# pvlib computes one call each (it takes one site per call).
CALLS = 20_000
PER_SITE_CALLS = 2_000


def dense_times(start: str = DENSE_START):
    import numpy as np

    return np.datetime64(start, "ns") + np.timedelta64(60, "s") * np.arange(DENSE_COUNT)


def decade_times():
    import numpy as np

    return np.datetime64(DECADE_START, "ns") + np.timedelta64(60, "s") * np.arange(DECADE_COUNT)


def random_observations(seed: int = 17102003) -> dict:
    import numpy as np

    rng = np.random.default_rng(seed)
    first, end = (np.datetime64(f"{y}-01-01", "s").astype(np.int64) for y in RANDOM_YEARS)
    return {
        "time": rng.integers(first, end, RANDOM_COUNT).view("datetime64[s]"),
        "latitude": rng.uniform(-90.0, 90.0, RANDOM_COUNT),
        "longitude": rng.uniform(-180.0, 180.0, RANDOM_COUNT),
        "elevation": rng.uniform(0.0, 3000.0, RANDOM_COUNT),
        "pressure": rng.uniform(700.0, 1050.0, RANDOM_COUNT),
        "temperature": rng.uniform(-20.0, 35.0, RANDOM_COUNT),
    }


def site_arguments() -> dict:
    return dict(
        latitude=SITE.latitude,
        longitude=SITE.longitude,
        elevation=SITE.elevation,
        pressure=SITE.pressure,
        temperature=SITE.temperature,
    )


def fixed_earth_rotation() -> dict:
    return dict(delta_t=inst.DELTA_T, delta_ut1=inst.DELTA_UT1, atmos_refract=inst.ATMOS_REFRACT)


def ours_calls(threads_all: int) -> dict[str, Callable[[], object]]:
    """The timed calls of our API, by key, each returning its result."""
    import numpy as np

    import vexo
    from vexo import _engine

    dense = dense_times()
    decade = decade_times()
    random = random_observations()
    site, fixed = site_arguments(), fixed_earth_rotation()
    one = dense[:1]

    # The binding alone, fed ready arrays: the Python layer's share is the rest.
    def flat(value):
        return np.array([value], dtype=np.float64)

    raw = [
        dense.view(np.int64),
        1_000_000_000,
        *(flat(site[k]) for k in ("latitude", "longitude", "elevation", "pressure")),
        flat(site["temperature"]),
        flat(inst.DELTA_T),
        flat(inst.DELTA_UT1),
        flat(inst.ATMOS_REFRACT),
        None,
        None,
        1361.0,
    ]
    columns = ("apparent_zenith", "zenith", "apparent_elevation", "elevation", "azimuth")
    columns += ("equation_of_time",)

    def calls_of_one():
        for _ in range(CALLS):
            vexo.solar_position(one, **site, **fixed, threads=1)

    return {
        "dense_1thread": lambda: vexo.solar_position(dense, **site, **fixed, threads=1),
        "dense_all": lambda: vexo.solar_position(dense, **site, **fixed, threads=threads_all),
        "random_1thread": lambda: vexo.solar_position(**random, **fixed, threads=1),
        "random_all": lambda: vexo.solar_position(**random, **fixed, threads=threads_all),
        "dense_default_1thread": lambda: vexo.solar_position(dense, **site, threads=1),
        "dense_default_all": lambda: vexo.solar_position(dense, **site, threads=threads_all),
        "random_default_1thread": lambda: vexo.solar_position(**random, threads=1),
        "random_default_all": lambda: vexo.solar_position(**random, threads=threads_all),
        **outside_calls(site, fixed),
        "dense_decade_default_1thread": lambda: vexo.solar_position(decade, **site, threads=1),
        "dense_decade_default_all": lambda: vexo.solar_position(
            decade, **site, threads=threads_all
        ),
        # A fresh output each call, as the API allocates one.
        "dense_1thread_binding_only": lambda: _engine.solar_position(
            *raw, dict(zip(columns, np.empty((6, DENSE_COUNT)))), 1
        ),
        "one_instant_call": calls_of_one,
    }


def outside_calls(site: dict, fixed: dict) -> dict[str, Callable[[], object]]:
    """A minutely year of OUTSIDE_YEARS each, one thread, defaults and given."""
    import vexo

    calls = {}
    for year in OUTSIDE_YEARS:
        times = dense_times(f"{year}-01-01")
        calls[f"dense_{year}_default_1thread"] = lambda t=times: vexo.solar_position(
            t, **site, threads=1
        )
        calls[f"dense_{year}_1thread"] = lambda t=times: vexo.solar_position(
            t, **site, **fixed, threads=1
        )
    return calls


def per_position_count(key: str) -> int:
    if key == "one_instant_call":
        return CALLS
    if key == "random_per_site_call_1thread":
        return PER_SITE_CALLS
    if key.startswith("dense_decade"):
        return DECADE_COUNT
    if key.startswith(("dense", "sg2_dense")):
        return DENSE_COUNT
    if key.startswith(("random", "sg2_random")):
        return RANDOM_COUNT
    raise KeyError(key)


def run(repeat: int, threads_all: int, with_pvlib: bool = True) -> dict:
    """ns per position of each call, as medians of repeat rounds, with the agreement
    of the two packages on the dense year and the memory of a fresh process."""
    import numpy as np

    calls = ours_calls(threads_all)
    pvlib_calls, pvlib_note, pvlib_error = {}, "", None
    if with_pvlib:
        try:
            from pvlib_peer import numba_batch_calls

            pvlib_calls, pvlib_note = numba_batch_calls(
                dense_times(), random_observations(), site_arguments(), threads_all, PER_SITE_CALLS
            )
        except Exception as error:  # a missing or broken peer must not hide our figures
            pvlib_error = f"{type(error).__name__}: {error}"
            log(f"batch: pvlib numba left out ({pvlib_error})")

    sg2_calls, sg2_note, sg2_error = {}, "", None
    try:
        from sg2_peer import sg2_batch_calls

        sg2_calls, sg2_note = sg2_batch_calls(
            dense_times(), random_observations(), site_arguments()
        )
    except Exception as error:  # as for pvlib
        sg2_error = f"{type(error).__name__}: {error}"
        log(f"batch: sg2 left out ({sg2_error})")

    everything = {("ours", k): f for k, f in calls.items()}
    everything.update({("pvlib_numba", k): f for k, f in pvlib_calls.items()})
    everything.update({("sg2", k): f for k, f in sg2_calls.items()})
    log(f"batch: {len(everything)} calls, {repeat} rounds, {threads_all} threads for all cores ...")
    results = {key: call() for key, call in everything.items()}  # warm-up, and answers
    samples: dict[tuple, list[float]] = {key: [] for key in everything}
    for _ in range(repeat):
        for key, call in everything.items():
            samples[key].append(timed(call) / per_position_count(key[1]))

    def figures(who):
        return {f"{k}_ns": statistics.median(v) for (w, k), v in samples.items() if w == who}

    batch = {**figures("ours"), **figures("sg2"), "threads": threads_all}
    if sg2_calls:
        batch["sg2_note"] = sg2_note
    else:
        batch["sg2_error"] = sg2_error or "not measured"
    if pvlib_calls:
        batch["pvlib_numba"] = {**figures("pvlib_numba"), "note": pvlib_note}
        ours, theirs = results[("ours", "dense_1thread")], results[("pvlib_numba", "dense_1thread")]
        zenith = np.abs(ours["apparent_zenith"] - theirs[0])
        azimuth = np.abs((ours["azimuth"] - theirs[4] + 180.0) % 360.0 - 180.0)
        batch["dense_agreement_with_pvlib"] = {
            "max_dzenith": float(zenith.max()),
            "max_dazimuth": float(azimuth.max()),
        }
    else:
        batch["pvlib_numba"] = {"error": pvlib_error or "not measured"}
    batch["binding_share_of_dense_1thread"] = 1.0 - (
        batch["dense_1thread_binding_only_ns"] / batch["dense_1thread_ns"]
    )
    batch.update(memory_in_fresh_process())
    batch["samples_ns"] = {f"{w}.{k}": v for (w, k), v in samples.items()}
    batch["requirements"] = requirements(batch)
    return batch


# (our row, the peer's figure, the least ratio of theirs to ours): the default call
# against pvlib with numba and sg2, and the explicit ΔT against pvlib.
_RATIOS = (
    ("dense_default_1thread", ("pvlib_numba", "dense_1thread"), 150),
    ("dense_default_all", ("pvlib_numba", "dense_all"), 150),
    ("dense_1thread", ("pvlib_numba", "dense_1thread"), 150),
    ("random_default_1thread", ("pvlib_numba", "random_1thread"), 40),
    ("random_default_all", ("pvlib_numba", "random_all"), 40),
    ("dense_default_1thread", ("sg2", "sg2_dense"), 20),
)
# Leaving ΔT and UT1 - UTC to the defaults costs at most this much more.
_DEFAULTS_COST = 1.10


def requirements(batch: dict) -> dict:
    out = {}
    for ours, (peer, theirs), needed in _RATIOS:
        figures = batch.get("pvlib_numba", {}) if peer == "pvlib_numba" else batch
        if f"{theirs}_ns" in figures:
            ratio = figures[f"{theirs}_ns"] / batch[f"{ours}_ns"]
            out[f"{ours}_vs_{peer}"] = {"ratio": ratio, "required": needed, "met": ratio >= needed}
    for default, given in (
        ("dense_default_1thread", "dense_1thread"),
        ("dense_default_all", "dense_all"),
        ("random_default_1thread", "random_1thread"),
        ("random_default_all", "random_all"),
        *((f"dense_{year}_default_1thread", f"dense_{year}_1thread") for year in OUTSIDE_YEARS),
    ):
        cost = batch[f"{default}_ns"] / batch[f"{given}_ns"]
        out[f"{default}_cost"] = {
            "cost": cost,
            "bound": _DEFAULTS_COST,
            "met": cost <= _DEFAULTS_COST,
        }
    # Memory: within twice the output plus 20 MB.
    for name, extra, output in (
        ("memory", "dense_peak_extra_mb", "dense_output_mb"),
        ("decade_memory", "decade_defaults_peak_extra_mb", "decade_output_mb"),
    ):
        if extra in batch:
            bound = 2 * batch[output] + 20
            out[name] = {"extra_mb": batch[extra], "bound_mb": bound, "met": batch[extra] <= bound}
    return out


def memory_in_fresh_process() -> dict:
    child = subprocess.run(
        [sys.executable, os.path.abspath(__file__), "--memory"],
        capture_output=True,
        text=True,
    )
    if child.returncode != 0:
        return {"memory_error": child.stderr.strip()[-500:]}
    return json.loads(child.stdout)


def _status_kb(field: str) -> int:
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise KeyError(field)


def _peak_extra_mb(compute: Callable[[], dict]) -> tuple[float, float, str]:
    """(peak resident memory gained while computing, bytes of the arrays returned, how)."""
    import gc

    gc.collect()
    try:
        # Resets the peak to the present size, so the peak after is this call's own.
        with open("/proc/self/clear_refs", "w") as clear:
            clear.write("5")
        baseline, how = _status_kb("VmRSS"), "VmHWM after, VmRSS before (peak reset)"
    except OSError:
        baseline, how = _status_kb("VmHWM"), "VmHWM after and before"
    result = compute()
    extra_kb = _status_kb("VmHWM") - baseline
    output = sum(values.nbytes for values in result.values())
    return extra_kb / 1024, output / 2**20, how


def memory_child() -> dict:
    import vexo

    dense = dense_times()
    site, fixed = site_arguments(), fixed_earth_rotation()
    # Loads everything a call touches (modules, tables, the thread pool) first.
    vexo.solar_position(dense[:1000], **site, **fixed)
    vexo.solar_position(dense[:1000], **site)
    extra, output, how = _peak_extra_mb(lambda: vexo.solar_position(dense, **site, **fixed))
    defaults_extra, _, _ = _peak_extra_mb(lambda: vexo.solar_position(dense, **site))
    decade = decade_times()
    decade_extra, decade_output, _ = _peak_extra_mb(lambda: vexo.solar_position(decade, **site))
    return {
        "dense_peak_extra_mb": extra,
        "dense_output_mb": output,
        "dense_defaults_peak_extra_mb": defaults_extra,
        "decade_defaults_peak_extra_mb": decade_extra,
        "decade_output_mb": decade_output,
        "memory_method": how,
    }


if __name__ == "__main__":
    if sys.argv[1:] != ["--memory"]:
        raise SystemExit("usage: python bench/batch.py --memory (compare.py runs the rest)")
    print(json.dumps(memory_child()))
