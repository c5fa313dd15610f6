#!/usr/bin/env python3
"""Two builds of the solar position library loaded side by side in one process: whether
they compute the same bits, and the ratio of their times on the same calls.

    python bench/side_by_side.py BEFORE/libvexo_spa.so AFTER/libvexo_spa.so [--rounds N] [--json]

Each library is called through its C interface (spa_batch.h) on the batch benchmark's
work and on grids: minutely years at one site (2024 on the Earth rotation table, 1950
and 2060 off it), 100,000 random instants each at a site of its own, and a 2° grid of
sites at every hour of two days, in the order a grid broadcasts (each instant over all
sites) and transposed (each site's series); each with delta_t given and with the
defaults (the model of vexo.earth_rotation), on one thread and on all. The bits of
every output are compared, NaN included, and so are the model's values alone
(spa_earth_rotation_values). The times then take turns, call by call, for --rounds
rounds: each ratio, after over before, is the median of the rounds' ratios, and
below 1 the second build is faster. VEXO_ISA narrows both alike. Nothing here is a
test.
"""

from __future__ import annotations

import argparse
import ctypes as C
import json
import os
import statistics
import sys
import time

import numpy as np

from vexo import earth_rotation

OUTPUTS = (
    "apparent_zenith",
    "zenith",
    "apparent_elevation",
    "elevation",
    "azimuth",
    "equation_of_time",
    "incidence",
    "declination",
    "right_ascension",
    "hour_angle",
    "geocentric_declination",
    "geocentric_right_ascension",
    "earth_sun_distance",
    "dni_extra",
    "ghi_extra",
)
# The outputs of the batch benchmark, which the times are taken on.
TIMED = OUTPUTS[:6]
INPUTS = ("latitude", "longitude", "elevation", "pressure", "temperature")
INPUTS += ("delta_t", "delta_ut1", "atmos_refract", "slope", "azm_rotation")
GOLDEN = dict(latitude=39.742476, longitude=-105.1786, elevation=1830.14)
GOLDEN |= dict(pressure=820.0, temperature=11.0)
GIVEN = dict(delta_t=69.0, delta_ut1=0.0)


class Array(C.Structure):
    _fields_ = [("data", C.POINTER(C.c_double)), ("stride", C.c_ssize_t)]


class Model(C.Structure):
    _fields_ = [
        ("first_day", C.c_int64),
        ("days", C.c_size_t),
        *((name, C.POINTER(C.c_double)) for name in ("delta_t_intercept", "delta_t_slope")),
        *((name, C.POINTER(C.c_double)) for name in ("ut1_utc_intercept", "ut1_utc_slope")),
        ("branches", C.c_size_t),
        ("terms", C.c_size_t),
        *((name, C.POINTER(C.c_double)) for name in ("branch_bound", "branch_origin")),
        *((name, C.POINTER(C.c_double)) for name in ("branch_scale", "branch_coefficients")),
        ("lead_in_days", C.c_double),
        ("lead_in_shift", C.c_double),
        ("lead_out_days", C.c_double),
    ]


class Input(C.Structure):
    _fields_ = [
        ("count", C.c_size_t),
        ("time", C.POINTER(C.c_int64)),
        ("ticks_per_second", C.c_int64),
        *((name, Array) for name in INPUTS),
        ("threads", C.c_int),
        ("solar_constant", C.c_double),
        ("earth_rotation", C.POINTER(Model)),
    ]


class Output(C.Structure):
    _fields_ = [(name, C.POINTER(C.c_double)) for name in OUTPUTS]


def doubles(a: np.ndarray):
    return a.ctypes.data_as(C.POINTER(C.c_double))


def packed_model() -> tuple[Model, np.ndarray]:
    """vexo's default model, unpacked as the binding unpacks it; the array keeps it alive."""
    packed = np.ascontiguousarray(earth_rotation.engine_model())
    model = Model(first_day=int(packed[0]), days=int(packed[1]))
    model.branches, model.terms = int(packed[2]), int(packed[3])
    model.lead_in_days, model.lead_in_shift, model.lead_out_days = packed[4:7]
    sizes = [model.days] * 4 + [model.branches - 1] + [model.branches] * 2
    sizes += [model.terms * model.branches]
    names = ("delta_t_intercept", "delta_t_slope", "ut1_utc_intercept", "ut1_utc_slope")
    names += ("branch_bound", "branch_origin", "branch_scale", "branch_coefficients")
    at = 7
    for name, size in zip(names, sizes):
        setattr(model, name, doubles(packed[at:]))
        at += size
    assert at == packed.size
    return model, packed


class Work:
    """One call's inputs: instants in ticks, the other inputs by name (a value shared by
    every position, or a column), delta_t given or left to the model."""

    def __init__(self, name, ticks, ticks_per_second, given, **columns):
        self.name, self.ticks, self.ticks_per_second = name, ticks, ticks_per_second
        values = dict(GOLDEN, atmos_refract=0.5667, slope=30.0, azm_rotation=-10.0)
        values |= GIVEN if given else {}
        values |= columns
        self.columns = {k: np.ascontiguousarray(np.atleast_1d(v), float) for k, v in values.items()}

    def input(self, threads: int, model: Model) -> Input:
        n = self.ticks.size
        arrays = {
            k: Array(doubles(v), 1 if v.size == n > 1 else 0) for k, v in self.columns.items()
        }
        unset = Array(None, 0)
        return Input(
            count=n,
            time=self.ticks.ctypes.data_as(C.POINTER(C.c_int64)),
            ticks_per_second=self.ticks_per_second,
            **{k: arrays.get(k, unset) for k in INPUTS},
            threads=threads,
            solar_constant=1361.0,
            earth_rotation=C.pointer(model),
        )


def works() -> list[Work]:
    def minutes(year):
        start = np.datetime64(f"{year}-01-01", "ns")
        return (start + np.timedelta64(60, "s") * np.arange(525_600)).view(np.int64)

    rng = np.random.default_rng(17102003)
    first, end = (np.datetime64(f"{y}-01-01", "s").astype(np.int64) for y in (1700, 2250))
    n = 100_000
    random = dict(
        latitude=rng.uniform(-90.0, 90.0, n),
        longitude=rng.uniform(-180.0, 180.0, n),
        elevation=rng.uniform(0.0, 3000.0, n),
        pressure=rng.uniform(700.0, 1050.0, n),
        temperature=rng.uniform(-20.0, 35.0, n),
    )
    random_ticks = rng.integers(first, end, n)
    # A 2° grid at every hour of two days: (time, latitude, longitude) broadcast as
    # the xarray adapter does, and its transpose.
    lat, lon = np.arange(89.0, -90.0, -2.0), np.arange(-179.0, 180.0, 2.0)
    hours = (np.datetime64("2024-06-20T00", "ns") + np.timedelta64(3600, "s") * np.arange(48))
    t, la, lo = np.meshgrid(hours.view(np.int64), lat, lon, indexing="ij")
    grid = dict(latitude=la.ravel(), longitude=lo.ravel())
    ticks = t.ravel()
    order = np.lexsort((ticks, lo.ravel(), la.ravel()))
    sites = dict(latitude=la.ravel()[order], longitude=lo.ravel()[order])
    result = []
    for given in (True, False):
        kind = "given" if given else "default"
        for year in (2024, 1950, 2060):
            result.append(Work(f"dense_{year}_{kind}", minutes(year), 10**9, given))
        result.append(Work(f"random_{kind}", random_ticks, 1, given, **random))
        result.append(Work(f"grid_{kind}", ticks, 10**9, given, **grid))
        result.append(Work(f"grid_by_site_{kind}", ticks[order], 10**9, given, **sites))
    return result


class Library:
    def __init__(self, path: str):
        self.path = os.path.abspath(path)
        # Two files of one name load as two libraries: dlopen tells them by their paths.
        self.lib = C.CDLL(self.path, mode=os.RTLD_LOCAL | os.RTLD_NOW)
        self.lib.spa_calculate_batch.argtypes = [
            C.POINTER(Input),
            C.POINTER(Output),
            C.POINTER(C.c_size_t),
        ]
        self.lib.spa_earth_rotation_values.argtypes = [
            C.POINTER(Model),
            C.POINTER(C.c_int64),
            C.c_size_t,
            C.c_int64,
            C.POINTER(C.c_double),
            C.POINTER(C.c_double),
        ]

    def calculate(self, work: Work, threads: int, model: Model, names=OUTPUTS) -> dict:
        n = work.ticks.size
        columns = {name: np.empty(n) for name in names}
        out = Output(**{name: doubles(a) for name, a in columns.items()})
        first_invalid = C.c_size_t()
        code = self.lib.spa_calculate_batch(
            C.byref(work.input(threads, model)), C.byref(out), C.byref(first_invalid)
        )
        if code != 0:
            raise RuntimeError(f"{self.path}: {work.name}: code {code} at {first_invalid.value}")
        return columns

    def model_values(self, work: Work, model: Model) -> dict:
        n = work.ticks.size
        columns = {"model_delta_t": np.empty(n), "model_delta_ut1": np.empty(n)}
        code = self.lib.spa_earth_rotation_values(
            C.byref(model),
            work.ticks.ctypes.data_as(C.POINTER(C.c_int64)),
            n,
            work.ticks_per_second,
            *(doubles(a) for a in columns.values()),
        )
        if code != 0:
            raise RuntimeError(f"{self.path}: {work.name}: code {code}")
        return columns


def differing(a: dict, b: dict) -> dict:
    """Positions whose bits differ, by column."""
    return {k: int(np.count_nonzero(a[k].view(np.uint64) != b[k].view(np.uint64))) for k in a}


def compare(libraries, all_work, model) -> list[dict]:
    rows = []
    for work in all_work:
        for threads in (1, 0):
            before, after = (lib.calculate(work, threads, model) for lib in libraries)
            if threads == 1:
                model_before, model_after = (lib.model_values(work, model) for lib in libraries)
                before |= model_before
                after |= model_after
            rows.append(
                {"work": work.name, "threads": threads or "all", **differing(before, after)}
            )
    return rows


def time_rounds(libraries, all_work, model, rounds: int, thread_counts) -> list[dict]:
    rows = []
    for work in all_work:
        if work.name.startswith("grid_by_site"):
            continue
        for threads in thread_counts:
            seconds = [[], []]
            for r in range(rounds):
                # Each round takes the libraries in the other order.
                for k in (0, 1) if r % 2 == 0 else (1, 0):
                    start = time.perf_counter()
                    libraries[k].calculate(work, threads, model, TIMED)
                    seconds[k].append(time.perf_counter() - start)
            ratios = [a / b for a, b in zip(seconds[1], seconds[0])]
            rows.append(
                {
                    "work": work.name,
                    "threads": threads or "all",
                    "before_ms": 1e3 * statistics.median(seconds[0]),
                    "after_ms": 1e3 * statistics.median(seconds[1]),
                    "ratio": statistics.median(ratios),
                    "ratio_quartiles": statistics.quantiles(ratios, n=4)[::2],
                }
            )
    return rows


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("before")
    ap.add_argument("after")
    ap.add_argument("--rounds", type=int, default=15, help="rounds of the times (default 15)")
    ap.add_argument("--no-times", action="store_true", help="compare the bits alone")
    ap.add_argument("--one-thread", action="store_true", help="time the calls on one thread alone")
    ap.add_argument("--json", action="store_true", help="one JSON object")
    args = ap.parse_args(argv)
    libraries = [Library(args.before), Library(args.after)]
    if libraries[0].lib._handle == libraries[1].lib._handle:
        ap.error("both paths name one loaded library")
    model, keep = packed_model()
    all_work = works()
    bits = compare(libraries, all_work, model)
    thread_counts = (1,) if args.one_thread else (1, 0)
    times = []
    if not args.no_times:
        times = time_rounds(libraries, all_work, model, args.rounds, thread_counts)
    isa = os.environ.get("VEXO_ISA", "the processor's")
    if args.json:
        print(json.dumps({"isa": isa, "bits": bits, "times": times}))
        return 0
    print(f"instruction set: {isa}; differing values by column:")
    for row in bits:
        counts = {k: v for k, v in row.items() if k not in ("work", "threads")}
        total = sum(counts.values())
        detail = "" if total == 0 else " " + str({k: v for k, v in counts.items() if v})
        print(f"  {row['work']:<22} threads {row['threads']:<3}  {total}{detail}")
    if times:
        print("times, after over before (median of the rounds' ratios, quartiles):")
    for row in times:
        low, high = row["ratio_quartiles"]
        print(
            f"  {row['work']:<22} threads {row['threads']:<3}  {row['before_ms']:8.2f} ms "
            f"{row['after_ms']:8.2f} ms  {row['ratio']:.3f} ({low:.3f} to {high:.3f})"
        )
    return 0


if __name__ == "__main__":
    sys.exit(main())
