"""The work users give vexo.solar_position most, beside pvlib numba on the same
work in the same run: hourly years, small calls, a Python loop over sites, the
dense year and random instants called again and again, and the same rows with
the AVX2 path forced.

* ``sustained``: the dense year and the random instants of ``batch.py`` with the
  defaults, timed over ``SUSTAINED_CALLS`` consecutive calls a sample with no
  collection between them, as a fleet or a grid calls them; pvlib numba timed
  the same way. The rows of ``batch.py`` time one call after a collection.
* ``hourly_*``: the 8,760 hours of 2024 at one site, defaults, timed as the
  sustained rows (a call is a tenth of a millisecond) and set against the
  sustained dense year a position.
* ``small_call_us``: one call of 1, 10 and 100 consecutive minutes at one site,
  through a NumPy datetime64 array and through a DatetimeIndex, in microseconds
  a call; pvlib's through ``get_solarposition`` with a DatetimeIndex and
  ``method="nrel_numba"``, one numba thread.
* ``site_loop``: ``LOOP_SITES`` sites, each an hourly year, in a Python loop of
  one call a site (``vexo.solar_position`` and pvlib's ``get_solarposition``
  with ``method="nrel_numba"``, both on a DatetimeIndex, in seconds for all the
  sites); pvlib's loop is timed over fewer sites and scaled, which the note says.
* ``avx2``: these rows and the dense year and random instants on one thread,
  and sg2's dense year, measured again in a child process with
  ``VEXO_ISA=x86-64-v3``; pvlib's figures are the main rows'.
* ``isa``: the instruction set of the main rows, as the engine picks it.

Run by ``bench/compare.py`` into its ``batch`` object; ``python bench/users.py
--child`` is the AVX2 child.
"""

from __future__ import annotations

import gc
import json
import os
import statistics
import subprocess
import sys
import time
import warnings
from collections.abc import Callable

import batch as dense_work
from timing import log, timed

SUSTAINED_CALLS = 10
HOURS = 8760
SMALL_COUNTS = (1, 10, 100)
# Calls of one small size a sample: long enough that the timer's own cost vanishes.
SMALL_CALLS = 500
LOOP_SITES = 10_000
# pvlib's loop, sampled: sites on one thread and on all.
PVLIB_LOOP_SITES = {"1thread": 8, "all": 60}
AVX2 = "x86-64-v3"


def isa(environment=os.environ) -> str:
    """The engine's instruction set: the processor's widest of x86-64-v4 (AVX-512),
    x86-64-v3 (AVX2 with FMA) and the baseline, narrowed by VEXO_ISA as the engine
    narrows it."""
    flags: set[str] = set()
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            for line in cpuinfo:
                if line.startswith("flags"):
                    flags = set(line.split(":", 1)[1].split())
                    break
    except OSError:
        pass
    levels = ["x86-64"]
    if {"avx2", "fma", "bmi2", "movbe"} <= flags:
        levels.append("x86-64-v3")
        if {"avx512f", "avx512bw", "avx512cd", "avx512dq", "avx512vl"} <= flags:
            levels.append("x86-64-v4")
    wanted = environment.get("VEXO_ISA")
    if wanted in levels:
        return wanted
    return levels[-1]


def timed_calls(fn: Callable[[], object], calls: int) -> float:
    """ns a call over ``calls`` consecutive calls, the collector held off throughout."""
    was_enabled = gc.isenabled()
    gc.collect()
    gc.disable()
    try:
        t0 = time.perf_counter_ns()
        for _ in range(calls):
            fn()
        t1 = time.perf_counter_ns()
    finally:
        if was_enabled:
            gc.enable()
    return (t1 - t0) / calls


def hourly_index():
    import pandas as pd

    return pd.date_range("2024-01-01", periods=HOURS, freq="h", tz="UTC")


def loop_sites(count: int, seed: int = 2024):
    import numpy as np

    rng = np.random.default_rng(seed)
    return list(zip(rng.uniform(-60.0, 70.0, count).tolist(), rng.uniform(-180, 180, count).tolist()))


def ours(threads_all: int, child: bool) -> dict[str, tuple[Callable[[], object], int, float]]:
    """Our timed calls by key: (call, consecutive calls a sample, what the ns of one
    call are divided by to give the key's unit)."""
    import numpy as np
    import pandas as pd

    import vexo

    site = dense_work.site_arguments()
    dense = dense_work.dense_times()
    random = dense_work.random_observations()
    hours = hourly_index()
    hours_numpy = hours.tz_localize(None).to_numpy()
    sites = loop_sites(LOOP_SITES)
    calls = {
        "sustained.dense_default_1thread": (
            lambda: vexo.solar_position(dense, **site, threads=1),
            SUSTAINED_CALLS,
        ),
        "sustained.dense_default_all": (
            lambda: vexo.solar_position(dense, **site, threads=threads_all),
            SUSTAINED_CALLS,
        ),
        "sustained.random_default_1thread": (
            lambda: vexo.solar_position(**random, threads=1),
            SUSTAINED_CALLS,
        ),
        "sustained.random_default_all": (
            lambda: vexo.solar_position(**random, threads=threads_all),
            SUSTAINED_CALLS,
        ),
        "hourly_1thread": (
            lambda: vexo.solar_position(hours_numpy, **site, threads=1),
            SUSTAINED_CALLS,
        ),
        "hourly_all": (
            lambda: vexo.solar_position(hours_numpy, **site, threads=threads_all),
            SUSTAINED_CALLS,
        ),
    }
    if child:
        calls["dense_default_1thread"] = (lambda: vexo.solar_position(dense, **site, threads=1), 1)
        calls["random_default_1thread"] = (lambda: vexo.solar_position(**random, threads=1), 1)
    per = {
        "dense_default_1thread": dense_work.DENSE_COUNT,
        "random_default_1thread": dense_work.RANDOM_COUNT,
        "sustained.dense_default_1thread": dense_work.DENSE_COUNT,
        "sustained.dense_default_all": dense_work.DENSE_COUNT,
        "sustained.random_default_1thread": dense_work.RANDOM_COUNT,
        "sustained.random_default_all": dense_work.RANDOM_COUNT,
        "hourly_1thread": HOURS,
        "hourly_all": HOURS,
    }
    for count in SMALL_COUNTS:
        times = np.datetime64("2024-06-21T06:00", "ns") + np.timedelta64(60, "s") * np.arange(count)
        index = pd.DatetimeIndex(times, tz="UTC")
        calls[f"small_call_us.numpy.{count}"] = (
            lambda t=times: vexo.solar_position(t, **site),
            SMALL_CALLS,
        )
        calls[f"small_call_us.index.{count}"] = (
            lambda i=index: vexo.solar_position(i, **site),
            SMALL_CALLS,
        )
        per[f"small_call_us.numpy.{count}"] = per[f"small_call_us.index.{count}"] = 1000

    def loop(threads):
        for latitude, longitude in sites:
            vexo.solar_position(hours, latitude, longitude, threads=threads)

    calls["site_loop.vexo_1thread_s"] = (lambda: loop(1), 1)
    calls["site_loop.vexo_all_s"] = (lambda: loop(threads_all), 1)
    per["site_loop.vexo_1thread_s"] = per["site_loop.vexo_all_s"] = 1e9
    return {key: (fn, n, per[key]) for key, (fn, n) in calls.items()}


def pvlib_numba(threads_all: int) -> tuple[dict, str]:
    """pvlib numba's timed calls by key, as ours(), and a note."""
    import numpy as np
    import pandas as pd
    from pvlib.solarposition import get_solarposition
    from pvlib_peer import numba_batch_calls, spa_in_phase

    spa_in_phase("numba")
    site = dense_work.site_arguments()
    batch_calls, _ = numba_batch_calls(
        dense_work.dense_times(), dense_work.random_observations(), site, threads_all, 1
    )
    calls = {
        f"sustained.pvlib_numba.{key}": (batch_calls[key], SUSTAINED_CALLS, per)
        for key, per in (
            ("dense_1thread", dense_work.DENSE_COUNT),
            ("dense_all", dense_work.DENSE_COUNT),
            ("random_1thread", dense_work.RANDOM_COUNT),
            ("random_all", dense_work.RANDOM_COUNT),
        )
    }

    def solar(index, latitude, longitude, threads):
        return get_solarposition(
            index, latitude, longitude, site["elevation"], site["pressure"] * 100.0,
            method="nrel_numba", temperature=site["temperature"], numthreads=threads,
        )  # fmt: skip

    for count in SMALL_COUNTS:
        times = np.datetime64("2024-06-21T06:00", "ns") + np.timedelta64(60, "s") * np.arange(count)
        index = pd.DatetimeIndex(times, tz="UTC")
        calls[f"small_call_us.pvlib_numba.{count}"] = (
            lambda i=index: solar(i, site["latitude"], site["longitude"], 1),
            max(1, SMALL_CALLS // 5),
            1000,
        )
    hours = hourly_index()
    for name, sampled in PVLIB_LOOP_SITES.items():
        threads = 1 if name == "1thread" else threads_all
        sites = loop_sites(LOOP_SITES)[:sampled]

        def loop(sites=sites, threads=threads):
            for latitude, longitude in sites:
                solar(hours, latitude, longitude, threads)

        # Seconds for all LOOP_SITES sites, from the sampled ones.
        calls[f"site_loop.pvlib_numba_{name}_s"] = (loop, 1, 1e9 * sampled / LOOP_SITES)
    note = (
        "pvlib 'nrel_numba', compiled before timing; sustained: pvlib.spa.solar_position as in "
        f"the batch rows, {SUSTAINED_CALLS} calls a sample; small calls and the site loop "
        "through get_solarposition on a DatetimeIndex; the site loop timed over "
        f"{PVLIB_LOOP_SITES['1thread']} sites on one thread and {PVLIB_LOOP_SITES['all']} on "
        f"all, scaled to {LOOP_SITES:,}"
    )
    return calls, note


def sg2_dense() -> dict:
    from sg2_peer import sg2_batch_calls

    calls, _ = sg2_batch_calls(
        dense_work.dense_times(), dense_work.random_observations(), dense_work.site_arguments()
    )
    return {"sg2_dense": (calls["sg2_dense"], 1, dense_work.DENSE_COUNT)}


def measure(calls: dict, repeat: int) -> dict[str, float]:
    """Medians of ``repeat`` rounds that take turns, by key, in the key's unit."""
    for fn, _, _ in calls.values():
        fn()  # warm-up: compiles, loads tables, fills caches
    samples: dict[str, list[float]] = {key: [] for key in calls}
    for _ in range(repeat):
        for key, (fn, n, per) in calls.items():
            samples[key].append((timed(fn) if n == 1 else timed_calls(fn, n)) / per)
    return {key: statistics.median(v) for key, v in samples.items()}


def nested(flat: dict[str, float]) -> dict:
    """{"a.b.c": x} as {"a": {"b": {"c": x}}}; keys of one part end in _ns unless
    they name their own unit."""
    out: dict = {}
    for key, value in flat.items():
        *parents, last = key.split(".")
        if not parents and not last.endswith("_s"):
            last += "_ns"
        elif parents and parents[0] == "sustained":
            last += "_ns"
        node = out
        for part in parents:
            node = node.setdefault(part, {})
        node[last] = value
    return out


def rows(threads_all: int, repeat: int, with_pvlib: bool, child: bool) -> dict:
    """Our rows, and pvlib's where asked; the child's also the dense year and the
    random instants on one thread and sg2's dense year, which the main rows take
    from batch.py."""
    calls = ours(threads_all, child)
    pvlib_note, pvlib_error = "", None
    if with_pvlib:
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                theirs, pvlib_note = pvlib_numba(threads_all)
            calls.update(theirs)
        except Exception as error:  # a missing or broken peer must not hide our figures
            pvlib_error = f"{type(error).__name__}: {error}"
            log(f"users: pvlib numba left out ({pvlib_error})")
    if child:
        try:
            calls.update(sg2_dense())
        except Exception as error:
            log(f"users: sg2 left out ({type(error).__name__}: {error})")
    log(f"users: {len(calls)} calls, {repeat} rounds ...")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        figures = nested(measure(calls, repeat))
    if with_pvlib:
        figures["pvlib_note"] = pvlib_note or pvlib_error
    return figures


def requirements(ours: dict, batch: dict) -> dict:
    """The targets' ratios of ``ours`` (the main rows or the child's), each with
    whether it is met; pvlib's figures are the main run's, in ``batch``."""
    out = {}

    def ratio(name, theirs, mine, needed, at_most=False):
        if theirs is None or mine is None:
            return
        value = theirs / mine
        out[name] = {"ratio": value, "required": needed,
                     "met": value <= needed if at_most else value >= needed}  # fmt: skip

    sustained = ours.get("sustained", {})
    theirs = batch.get("sustained", {}).get("pvlib_numba", {})
    pvlib = batch.get("pvlib_numba", {})
    v4 = ours.get("isa") != AVX2
    for row, peer, needed in (
        ("dense_default_1thread", "dense_1thread", 200 if v4 else 150),
        ("random_default_1thread", "random_1thread", 50 if v4 else 40),
    ):
        ratio(f"{row}_vs_pvlib_numba", pvlib.get(f"{peer}_ns"),
              ours.get(f"{row}_ns", batch.get(f"{row}_ns")), needed)  # fmt: skip
    ratio("dense_default_1thread_vs_sg2", ours.get("sg2_dense_ns", batch.get("sg2_dense_ns")),
          ours.get("dense_default_1thread_ns", batch.get("dense_default_1thread_ns")),
          25 if v4 else 20)  # fmt: skip
    ratio("sustained_dense_default_all_vs_pvlib_numba", theirs.get("dense_all_ns"),
          sustained.get("dense_default_all_ns"), 150 if v4 else 100)  # fmt: skip
    ratio("sustained_random_default_all_vs_pvlib_numba", theirs.get("random_all_ns"),
          sustained.get("random_default_all_ns"), 40 if v4 else 30)  # fmt: skip
    ratio("hourly_over_minutely_1thread", ours.get("hourly_1thread_ns"),
          sustained.get("dense_default_1thread_ns"), 1.5, at_most=True)  # fmt: skip
    ratio("site_loop_all_vs_pvlib_numba", batch.get("site_loop", {}).get("pvlib_numba_all_s"),
          ours.get("site_loop", {}).get("vexo_all_s"), 20 if v4 else 15)  # fmt: skip
    small = ours.get("small_call_us", {})
    for kind, bound in (("numpy", 5.0), ("index", 25.0)):
        value = small.get(kind, {}).get("1")
        if value is not None:
            out[f"small_call_{kind}_1_us"] = {"us": value, "bound": bound, "met": value <= bound}
    return out


def run(repeat: int, threads_all: int, batch: dict, with_pvlib: bool = True) -> dict:
    """The keys this module adds to the batch object ``batch`` (batch.py's rows),
    and the ratios of the targets to add to its requirements."""
    figures = rows(threads_all, repeat, with_pvlib, child=False)
    figures["isa"] = isa()
    every = {**batch, **figures}
    targets = requirements(every, every)
    figures["avx2"] = avx2_child(repeat, threads_all, every)
    return {"figures": figures, "requirements": targets}


def avx2_child(repeat: int, threads_all: int, main: dict) -> dict:
    """The rows again in a child process on the AVX2 path."""
    if isa({"VEXO_ISA": AVX2}) != AVX2:
        return {"error": f"this processor has no {AVX2} path"}
    environment = {**os.environ, "VEXO_ISA": AVX2}
    log(f"users: the rows again with VEXO_ISA={AVX2}, in a child process ...")
    child = subprocess.run(
        [sys.executable, os.path.abspath(__file__), "--child", str(repeat), str(threads_all)],
        capture_output=True, text=True, env=environment,
    )  # fmt: skip
    if child.returncode != 0:
        return {"error": child.stderr.strip()[-500:]}
    figures = json.loads(child.stdout)
    figures["isa"] = AVX2
    figures["requirements"] = requirements(figures, main)
    if main.get("isa") == AVX2:
        figures["note"] = "the main rows took the AVX2 path already"
    return figures


if __name__ == "__main__":
    if sys.argv[1:2] != ["--child"]:
        raise SystemExit("usage: python bench/users.py --child REPEAT THREADS (compare.py runs it)")
    repeat, threads_all = int(sys.argv[2]), int(sys.argv[3])
    print(json.dumps(rows(threads_all, repeat, with_pvlib=False, child=True)))
