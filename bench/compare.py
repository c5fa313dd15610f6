#!/usr/bin/env python3
"""How fast vexo gives the sun's position, next to the native library it wraps and
to the other Python packages that do the same, and how far their answers lie from
ours on the same instants.

    python bench/compare.py [--json] [--count N] [--repeat R]

Every figure is a median over repeated runs within this one process, so that the
ratios between them hold on a shared, noisy machine even when the absolute
nanoseconds do not. Nothing here is a test: it asserts nothing about speed.
"""

from __future__ import annotations

import os
import time

# The datetime overload reads a naive datetime as the process zone's wall clock;
# in UTC the fields pass through unchanged, so all three loops do the same work.
os.environ["TZ"] = "UTC"
time.tzset()

# Some machines here pin OpenBLAS to a core type that slows current numpy down;
# only the peers use numpy, and only this process is affected.
_OPENBLAS_UNSET = {
    k: os.environ.pop(k) for k in ("OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE") if k in os.environ
}

import argparse  # noqa: E402
import datetime as dt  # noqa: E402
import gc  # noqa: E402
import json  # noqa: E402
import math  # noqa: E402
import platform  # noqa: E402
import shutil  # noqa: E402
import statistics  # noqa: E402
import subprocess  # noqa: E402
import sys  # noqa: E402
import tempfile  # noqa: E402
import warnings  # noqa: E402
from collections.abc import Callable  # noqa: E402
from dataclasses import dataclass, field  # noqa: E402
from pathlib import Path  # noqa: E402

HERE = Path(__file__).resolve().parent
REPO = HERE.parent
sys.path.insert(0, str(HERE))

import instants as inst  # noqa: E402

_QUIET = False


def log(msg: str) -> None:
    if not _QUIET:
        print(msg, file=sys.stderr, flush=True)


def timed(fn: Callable[[], object]) -> int:
    """Wall time of fn() in ns, with the collector held off so that a collection
    triggered by some earlier allocation does not land inside one sample."""
    was_enabled = gc.isenabled()
    gc.collect()
    gc.disable()
    try:
        t0 = time.perf_counter_ns()
        fn()
        t1 = time.perf_counter_ns()
    finally:
        if was_enabled:
            gc.enable()
    return t1 - t0


def wrap180(d: float) -> float:
    return (d + 180.0) % 360.0 - 180.0


@dataclass
class Agreement:
    n: int = 0
    max_dzenith: float = 0.0
    max_dazimuth: float = 0.0
    n_up: int = 0
    max_dzenith_up: float = 0.0
    max_dazimuth_up: float = 0.0

    @classmethod
    def of(cls, ours_zen, ours_az, positions, zen, az) -> Agreement:
        a = cls()
        for p, z, b in zip(positions, zen, az):
            dz = abs(float(z) - ours_zen[p])
            da = abs(wrap180(float(b) - ours_az[p]))
            a.n += 1
            a.max_dzenith = max(a.max_dzenith, dz)
            a.max_dazimuth = max(a.max_dazimuth, da)
            # Below the horizon each package's refraction model (or lack of one)
            # dominates; above it the figures say how close the ephemerides are.
            if ours_zen[p] < 90.0:
                a.n_up += 1
                a.max_dzenith_up = max(a.max_dzenith_up, dz)
                a.max_dazimuth_up = max(a.max_dazimuth_up, da)
        return a


@dataclass
class PeerResult:
    name: str
    mode: str
    ns: float
    agreement: Agreement
    samples: list[float]
    note: str = ""
    extra: dict = field(default_factory=dict)


# --------------------------------------------------------------------------- ours


def run_ours(
    instants: list[inst.Instant], repeat: int, between: Callable[[], object] | None = None
) -> dict:
    import _vexo

    n = len(instants)
    groups = inst.by_site(instants)

    # One calculator per instant, fully prepared, so that the calc-alone loop
    # sees the same variety of instants as the others without setting anything.
    calc_fns = []
    for x in instants:
        c = _vexo.SPACalculator()
        c.set_observatory(inst.SITES[x.site].observatory())
        c.set_local_datetime(x.fields)
        calc_fns.append(c.calc_sun_position)

    def site_jobs(make_input):
        jobs = []
        for site, positions in groups:
            c = _vexo.SPACalculator()
            c.set_observatory(inst.SITES[site].observatory())
            jobs.append(
                (
                    c.set_local_datetime,
                    c.calc_sun_position,
                    [make_input(instants[p]) for p in positions],
                )
            )
        return jobs

    inputs = {
        "list": site_jobs(lambda x: x.fields),
        "text": site_jobs(lambda x: x.text),
        "datetime": site_jobs(lambda x: x.local),
    }

    def calc_alone():
        for f in calc_fns:
            f()

    def looping(jobs):
        def run():
            for set_, calc, values in jobs:
                for v in values:
                    set_(v)
                    calc()

        return run

    # One untimed pass per overload: gives the reference answers for the peers,
    # and shows that the three overloads stored the same instant.
    results: dict[str, list] = {}
    failures: dict[str, str] = {}
    for kind, jobs in inputs.items():
        out = [None] * n
        try:
            for (set_, calc, values), (_, positions) in zip(jobs, groups):
                for v, p in zip(values, positions):
                    set_(v)
                    out[p] = calc()
        except Exception as e:  # an overload still missing must not hide the others
            failures[kind] = f"{type(e).__name__}: {e}"
            continue
        results[kind] = out
    if "list" not in results:
        raise SystemExit(f"set_local_datetime(list) fails: {failures['list']}")
    ref = results["list"]
    overload_mismatch = {
        kind: max(max(abs(a - b) for a, b in zip(r, q)) for r, q in zip(res, ref))
        for kind, res in results.items()
        if kind != "list"
    }

    # A bound method that does no work: the floor that any call through the
    # binding pays, to read the gap between calc alone and native against.
    probe = _vexo.SPACalculator()
    noop_fns = [probe.has_set_observatory] * n

    def noop():
        for f in noop_fns:
            f()

    loops = {"calc": calc_alone, "noop": noop}
    loops.update({kind: looping(jobs) for kind, jobs in inputs.items() if kind in results})
    samples: dict[str, list[float]] = {k: [] for k in loops}
    for fn in loops.values():
        fn()  # warm-up
    # Round-robin, so that a burst of load on the machine spreads over all of
    # them rather than skewing one.
    for _ in range(repeat):
        for k, fn in loops.items():
            samples[k].append(timed(fn) / n)
        if between is not None:
            between()

    return {
        "calc_ns": statistics.median(samples["calc"]),
        "loop_ns": {
            k: (statistics.median(samples[k]) if k in samples else None)
            for k in ("text", "list", "datetime")
        },
        "noop_ns": statistics.median(samples["noop"]),
        "samples": samples,
        "failures": failures,
        "overload_mismatch": overload_mismatch,
        "zenith": [r[0] for r in ref],
        "azimuth": [r[1] for r in ref],
        "jd": [r[2] for r in ref],
        "module": _vexo.__file__,
    }


# ------------------------------------------------------------------------ native


def loaded_libspa() -> str | None:
    """The libspa.so that the imported _vexo actually mapped, so the native timer
    links the same build and not some other copy on the machine."""
    import _vexo  # noqa: F401

    try:
        with open("/proc/self/maps") as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 6 and Path(parts[-1]).name.startswith("libspa.so"):
                    return parts[-1]
    except OSError:
        pass
    libs = Path(_vexo.__file__).resolve().parents[2] / "vexo.libs" / "libspa.so"
    return str(libs) if libs.exists() else None


class NativeTimer:
    """bench/native_timer.cpp, built against the libspa.so that _vexo loaded and
    fed the same instants. Each sample() is one separate run of it, so that its
    runs can take turns with our loops and meet the same machine load."""

    def __init__(self, instants: list[inst.Instant]):
        self.error: str | None = None
        self.samples: list[float] = []
        self.lib = loaded_libspa()
        self._tmp = tempfile.TemporaryDirectory(prefix="vexo-bench-")
        tmp = Path(self._tmp.name)
        self.exe, self.src_in, self.res_out = (
            tmp / "native_timer",
            tmp / "instants.txt",
            tmp / "results.txt",
        )
        header = REPO / "src" / "libspa" / "include" / "spa.h"
        cxx = shutil.which(os.environ.get("CXX", "c++")) or shutil.which("g++")
        if self.lib is None or not header.exists() or cxx is None:
            self.error = (
                f"cannot build the C timer (library {self.lib}, header {header}, compiler {cxx})"
            )
            return
        libdir = str(Path(self.lib).parent)
        cmd = [
            cxx,
            "-O2",
            "-std=c++17",
            "-I",
            str(header.parent),
            str(HERE / "native_timer.cpp"),
            "-L",
            libdir,
            "-l:" + Path(self.lib).name,
            "-Wl,-rpath," + libdir,
            "-o",
            str(self.exe),
        ]
        p = subprocess.run(cmd, capture_output=True, text=True)
        if p.returncode != 0:
            self.error = "C timer did not compile: " + p.stderr.strip()
            return
        with open(self.src_in, "w") as f:
            for x in instants:
                s = inst.SITES[x.site]
                t = x.local
                f.write(
                    f"{t.year} {t.month} {t.day} {t.hour} {t.minute} {t.second} {s.timezone!r} "
                    f"{s.longitude!r} {s.latitude!r} {s.elevation!r} {s.pressure!r} "
                    f"{s.temperature!r} {inst.DELTA_UT1!r} {inst.DELTA_T!r} {inst.ATMOS_REFRACT!r}\n"
                )

    def sample(self) -> float | None:
        """ns per call of one timed pass over all instants, as each of our loop
        samples is one pass (the timer warms up with an untimed pass first)."""
        if self.error:
            return None
        p = subprocess.run(
            [str(self.exe), str(self.src_in), str(self.res_out), "1"],
            capture_output=True,
            text=True,
        )
        if p.returncode != 0:
            self.error = "C timer failed: " + p.stderr.strip()
            return None
        ns = float(p.stdout.split()[0])
        self.samples.append(ns)
        return ns

    def report(self, ours: dict) -> dict:
        try:
            if self.error or not self.samples:
                return {"error": self.error or "C timer never ran", "library": self.lib}
            zen, az, jd = [], [], []
            for line in self.res_out.read_text().splitlines():
                a, b, c = line.split()
                zen.append(float(a))
                az.append(float(b))
                jd.append(float(c))
            agree = Agreement.of(ours["zenith"], ours["azimuth"], range(len(zen)), zen, az)
            return {
                "ns": statistics.median(self.samples),
                "samples": self.samples,
                "library": self.lib,
                "max_dzenith_vs_ours": agree.max_dzenith,
                "max_dazimuth_vs_ours": agree.max_dazimuth,
                "max_djd_vs_ours": max(abs(a - b) for a, b in zip(jd, ours["jd"])),
            }
        finally:
            self._tmp.cleanup()


def spa_bench_binary() -> tuple[Path | None, str]:
    for p in (
        REPO / "build" / "native" / "bench" / "spa_bench",
        REPO / "build" / "bench-compare" / "native" / "bench" / "spa_bench",
    ):
        if p.is_file() and os.access(p, os.X_OK):
            return p, f"found {p.relative_to(REPO)}"
    return None, "not built"


def build_spa_bench() -> tuple[Path | None, str]:
    venv_bin = Path(sys.executable).parent
    cmake = shutil.which("cmake", path=f"{venv_bin}{os.pathsep}{os.environ.get('PATH', '')}")
    ninja = shutil.which("ninja", path=f"{venv_bin}{os.pathsep}{os.environ.get('PATH', '')}")
    if cmake is None:
        return None, "cmake not found"
    # A build tree of its own, so that this never races another build in build/native.
    bdir = REPO / "build" / "bench-compare" / "native"
    log(
        f"spa_bench is not built: building it in {bdir.relative_to(REPO)} from the working tree's sources ..."
    )
    conf = [
        cmake,
        "-S",
        str(REPO),
        "-B",
        str(bdir),
        "-DCMAKE_BUILD_TYPE=Release",
        "-DVEXO_BUILD_MODULE=OFF",
        "-DVEXO_BUILD_TESTS=ON",
        "-DVEXO_BUILD_BENCH=ON",
    ]
    if ninja:
        conf += ["-G", "Ninja", f"-DCMAKE_MAKE_PROGRAM={ninja}"]
    env = dict(os.environ, PATH=f"{venv_bin}{os.pathsep}{os.environ.get('PATH', '')}")
    for cmd in (conf, [cmake, "--build", str(bdir), "--target", "spa_bench"]):
        p = subprocess.run(cmd, capture_output=True, text=True, env=env, timeout=600)
        if p.returncode != 0:
            tail = (p.stdout + p.stderr).strip().splitlines()[-5:]
            return None, "build failed: " + " | ".join(tail)
    exe = bdir / "bench" / "spa_bench"
    if not exe.is_file():
        return None, f"build finished without {exe}"
    return exe, f"built {exe.relative_to(REPO)} from the working tree's sources"


def run_spa_bench(repeat: int, build: bool) -> dict:
    exe, how = spa_bench_binary()
    if exe is None and build:
        exe, how = build_spa_bench()
    if exe is None:
        return {"error": how}
    p = subprocess.run(
        [
            str(exe),
            "--benchmark_format=json",
            f"--benchmark_repetitions={repeat}",
            "--benchmark_report_aggregates_only=true",
        ],
        capture_output=True,
        text=True,
        timeout=600,
    )
    if p.returncode != 0:
        return {"error": f"{exe} failed: {p.stderr.strip()[-300:]}", "binary": how}
    data = json.loads(p.stdout)
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
    out = {}
    for b in data.get("benchmarks", []):
        if b.get("aggregate_name", "median" if repeat == 1 else None) == "median":
            out[b.get("run_name", b["name"])] = b["real_time"] * scale[b.get("time_unit", "ns")]
    return {"binary": how, "per_call_ns": out}


# ------------------------------------------------------------------------- peers


@dataclass
class Mode:
    """One way of asking a peer: collect() answers (untimed, also the warm-up),
    run() redoes the same work and returns the ns it spent in the timed parts."""

    name: str
    mode: str
    positions: list[int]
    collect: Callable[[], tuple[list, list]]
    run: Callable[[], int]
    note: str = ""


def measure(m: Mode, repeat: int, ours: dict) -> PeerResult:
    zen, az = m.collect()
    agree = Agreement.of(ours["zenith"], ours["azimuth"], m.positions, zen, az)
    samples = [m.run() / len(m.positions) for _ in range(repeat)]
    return PeerResult(m.name, m.mode, statistics.median(samples), agree, samples, m.note)


def pvlib_modes(instants, scalar_pos, phase: str):
    """pvlib's spa_python (its pandas front end) and pvlib.spa.solar_position (the
    numpy core under it), in the given phase: 'numpy' or 'numba'. All the modes of
    one phase run together because pvlib switches by reloading pvlib.spa, and a
    switch to numba recompiles."""
    import numpy as np
    import pandas as pd
    import pvlib.solarposition as ps

    groups = inst.by_site(instants)
    how = phase
    label = "numpy" if phase == "numpy" else "numba, 1 thread"

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # pvlib announces each reload
        t0 = time.perf_counter()
        ps.spa_python(
            pd.DatetimeIndex([instants[0].utc]),
            0.0,
            0.0,
            0.0,
            101325.0,
            12.0,
            inst.DELTA_T,
            inst.ATMOS_REFRACT,
            how=how,
            numthreads=1,
        )
        switch_s = time.perf_counter() - t0
    spa = sys.modules["pvlib.spa"]
    if bool(spa.USE_NUMBA) != (phase == "numba"):
        raise RuntimeError(f"pvlib.spa did not switch to {phase} (USE_NUMBA={spa.USE_NUMBA})")
    solar_position = spa.solar_position

    def site_args(site):
        s = inst.SITES[site]
        return s.latitude, s.longitude, s.elevation, s.pressure, s.temperature

    vec = []
    for site, positions in groups:
        unix = np.array([instants[p].unixtime for p in positions], dtype=np.int64)
        idx = pd.to_datetime(unix, unit="s", utc=True)
        vec.append((site_args(site), idx, unix.astype(np.float64), positions))
    one = []
    for p in scalar_pos:
        x = instants[p]
        one.append((site_args(x.site), pd.DatetimeIndex([x.utc]), np.array([float(x.unixtime)])))
    all_pos = [p for *_, positions in vec for p in positions]

    def sp(idx, a):
        lat, lon, elev, pres, temp = a
        return ps.spa_python(
            idx,
            lat,
            lon,
            elev,
            pres * 100.0,
            temp,
            inst.DELTA_T,
            inst.ATMOS_REFRACT,
            how=how,
            numthreads=1,
        )

    def core(unix, a):
        lat, lon, elev, pres, temp = a
        return solar_position(
            unix, lat, lon, elev, pres, temp, inst.DELTA_T, inst.ATMOS_REFRACT, numthreads=1
        )

    def sp_collect(items):
        zen, az = [], []
        for a, idx, *_ in items:
            df = sp(idx, a)
            zen.extend(df["apparent_zenith"].to_numpy())
            az.extend(df["azimuth"].to_numpy())
        return zen, az

    def core_collect(items):
        zen, az = [], []
        for item in items:
            r = core(item[2], item[0])
            zen.extend(r[0])
            az.extend(r[4])
        return zen, az

    def sp_one_run():
        def loop():
            for a, idx, _ in one:
                sp(idx, a)

        return timed(loop)

    def core_one_run():
        def loop():
            for a, _, unix in one:
                core(unix, a)

        return timed(loop)

    def sp_vec_run():
        return sum(timed(lambda: sp(idx, a)) for a, idx, _, _ in vec)

    def core_vec_run():
        return sum(timed(lambda: core(unix, a)) for a, _, unix, _ in vec)

    note = (
        f"numba: the first call reloaded pvlib.spa and compiled it in {switch_s:.1f} s (untimed)"
        if phase == "numba"
        else ""
    )
    return [
        Mode(
            "pvlib",
            f"spa_python {label}, one instant a call",
            list(scalar_pos),
            lambda: sp_collect(one),
            sp_one_run,
            note,
        ),
        Mode(
            "pvlib",
            f"spa_python {label}, vectorised per site",
            all_pos,
            lambda: sp_collect(vec),
            sp_vec_run,
        ),
        Mode(
            "pvlib",
            f"spa.solar_position {label}, one instant a call",
            list(scalar_pos),
            lambda: core_collect(one),
            core_one_run,
        ),
        Mode(
            "pvlib",
            f"spa.solar_position {label}, vectorised per site",
            all_pos,
            lambda: core_collect(vec),
            core_vec_run,
        ),
    ]


def pysolar_modes(instants, scalar_pos, leap_warnings: set):
    import pysolar.solar as solar

    jobs = []
    for p in scalar_pos:
        x = instants[p]
        s = inst.SITES[x.site]
        # pysolar takes kelvin and pascal.
        jobs.append(
            (
                s.latitude,
                s.longitude,
                x.utc,
                s.elevation,
                s.temperature + 273.15,
                s.pressure * 100.0,
            )
        )

    def collect_pair():
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            zen = [
                90.0 - solar.get_altitude(la, lo, w, elevation=e, temperature=t, pressure=pr)
                for la, lo, w, e, t, pr in jobs
            ]
            az = [solar.get_azimuth(la, lo, w, elevation=e) for la, lo, w, e, t, pr in jobs]
        leap_warnings.update(str(c.message) for c in caught)
        return zen, az

    def collect_position():
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            pos = [
                solar.get_position(la, lo, w, elevation=e, temperature=t, pressure=pr)
                for la, lo, w, e, t, pr in jobs
            ]
        return [90.0 - alt for _, alt in pos], [a for a, _ in pos]

    def run_pair():
        def loop():
            for la, lo, w, e, t, pr in jobs:
                solar.get_altitude(la, lo, w, elevation=e, temperature=t, pressure=pr)
                solar.get_azimuth(la, lo, w, elevation=e)

        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            return timed(loop)

    def run_position():
        def loop():
            for la, lo, w, e, t, pr in jobs:
                solar.get_position(la, lo, w, elevation=e, temperature=t, pressure=pr)

        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            return timed(loop)

    note = "own delta T and leap-second table; a different algorithm"
    return [
        Mode(
            "pysolar",
            "get_altitude + get_azimuth, one instant a call",
            list(scalar_pos),
            collect_pair,
            run_pair,
            note,
        ),
        Mode(
            "pysolar",
            "get_position, one instant a call",
            list(scalar_pos),
            collect_position,
            run_position,
            note,
        ),
    ]


def ephem_modes(instants, positions):
    import ephem

    observers = {}
    for site, s in enumerate(inst.SITES):
        o = ephem.Observer()
        o.lat = ephem.degrees(math.radians(s.latitude))
        o.lon = ephem.degrees(math.radians(s.longitude))
        o.elevation = s.elevation
        o.pressure = s.pressure  # mbar
        o.temp = s.temperature  # deg C
        observers[site] = o
    sun = ephem.Sun()
    jobs = [
        (observers[instants[p].site], ephem.Date(instants[p].utc.replace(tzinfo=None)))
        for p in positions
    ]

    def collect():
        zen, az = [], []
        for o, d in jobs:
            o.date = d
            sun.compute(o)
            zen.append(90.0 - math.degrees(sun.alt))
            az.append(math.degrees(sun.az))
        return zen, az

    def run():
        def loop():
            for o, d in jobs:
                o.date = d
                sun.compute(o)
                sun.alt
                sun.az

        return timed(loop)

    return [
        Mode(
            "ephem",
            "Sun.compute(Observer), one instant a call",
            list(positions),
            collect,
            run,
            "own delta T and refraction model",
        )
    ]


# ----------------------------------------------------------------------- machine


def machine() -> dict:
    model = None
    try:
        out = subprocess.run(["lscpu"], capture_output=True, text=True).stdout
        for line in out.splitlines():
            if line.startswith("Model name:"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    if model is None:
        try:
            for line in open("/proc/cpuinfo"):
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
        except OSError:
            pass
    try:
        nproc = len(os.sched_getaffinity(0))
    except AttributeError:
        nproc = os.cpu_count()
    return {
        "nproc": nproc,
        "cpu": model,
        "python": platform.python_version(),
        "platform": platform.platform(),
    }


def versions() -> dict:
    from importlib import metadata

    out = {}
    for pkg in ("vexo", "pvlib", "numba", "numpy", "pandas", "pysolar", "ephem"):
        try:
            out[pkg] = metadata.version(pkg)
        except metadata.PackageNotFoundError:
            out[pkg] = None
    return out


# -------------------------------------------------------------------------- main


def fmt_ns(ns: float | None) -> str:
    if ns is None:
        return "—"
    return f"{ns:,.0f}" if ns >= 100 else f"{ns:.1f}"


def fmt_deg(d: float) -> str:
    return f"{d:.2e}"


def main(argv=None) -> int:
    global _QUIET
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument(
        "--json", action="store_true", help="print one JSON object instead of the table"
    )
    ap.add_argument("--count", type=int, default=10_000, help="instants (default 10000)")
    ap.add_argument(
        "--repeat", type=int, default=5, help="runs for our loops and the native timer (default 5)"
    )
    ap.add_argument(
        "--peer-repeat", type=int, default=3, help="runs for each peer mode (default 3)"
    )
    ap.add_argument(
        "--scalar-count",
        type=int,
        default=300,
        help="instants for the slow one-at-a-time peer modes: pvlib, pysolar (default 300)",
    )
    ap.add_argument("--seed", type=int, default=17102003)
    ap.add_argument("--no-peers", action="store_true", help="time only vexo and the native library")
    ap.add_argument(
        "--no-spa-bench",
        action="store_true",
        help="neither run nor build the Google Benchmark binary spa_bench",
    )
    ap.add_argument("--quiet", action="store_true", help="no progress on stderr")
    args = ap.parse_args(argv)
    _QUIET = args.quiet
    if args.count < 1 or args.repeat < 1 or args.peer_repeat < 1 or args.scalar_count < 1:
        ap.error("counts and repeats must be positive")

    started = dt.datetime.now(dt.timezone.utc)
    instants = inst.make(args.count, args.seed)
    scalar_pos = inst.spread(instants, args.scalar_count)

    log(f"vexo: {len(instants)} instants at {len(inst.SITES)} sites, {args.repeat} runs ...")
    import _vexo  # noqa: F401  (the timer must link the library this maps)

    timer = NativeTimer(instants)
    if timer.error:
        log(f"native: {timer.error}")
    log("  with a run of the native C timer over the same instants after each round")
    ours = run_ours(instants, args.repeat, between=timer.sample)
    for kind, why in ours["failures"].items():
        log(f"vexo: set_local_datetime({kind}) fails, its loop is left out: {why}")
    native = timer.report(ours)
    if "error" in native:
        log(f"native: {native['error']}")
    spa_bench = {"error": "skipped (--no-spa-bench)"}
    if not args.no_spa_bench:
        log("native: spa_bench ...")
        try:
            spa_bench = run_spa_bench(max(args.repeat, 3), build=True)
        except (OSError, subprocess.SubprocessError, ValueError) as e:
            spa_bench = {"error": f"{type(e).__name__}: {e}"}
        if "error" in spa_bench:
            log(f"native: spa_bench: {spa_bench['error']}")

    peers: list[PeerResult] = []
    skipped: list[dict] = []
    leap_warnings: set[str] = set()

    def attempt(name: str, make_modes: Callable[[], list[Mode]]):
        try:
            modes = make_modes()
        except ImportError as e:
            skipped.append({"name": name, "reason": f"not importable: {e}"})
            log(f"{name}: not importable ({e}); skipped — pip install '.[bench]'")
            return
        except Exception as e:  # a peer that breaks must not take the others with it
            skipped.append({"name": name, "reason": f"{type(e).__name__}: {e}"})
            log(f"{name}: failed to prepare ({type(e).__name__}: {e}); skipped")
            return
        for m in modes:
            log(f"{name}: {m.mode} ({len(m.positions)} instants) ...")
            try:
                peers.append(measure(m, args.peer_repeat, ours))
            except Exception as e:
                skipped.append({"name": name, "mode": m.mode, "reason": f"{type(e).__name__}: {e}"})
                log(f"{name}: {m.mode} failed ({type(e).__name__}: {e}); skipped")

    if not args.no_peers:
        attempt("pvlib", lambda: pvlib_modes(instants, scalar_pos, "numpy"))
        if not any(s["name"] == "pvlib" and "mode" not in s for s in skipped):
            try:
                import numba  # noqa: F401
            except ImportError as e:
                skipped.append(
                    {"name": "pvlib", "mode": "numba", "reason": f"numba not importable: {e}"}
                )
                log(f"pvlib: numba not importable ({e}); numba modes skipped")
            else:
                log("pvlib: switching to numba (compiles on first call) ...")
                attempt("pvlib", lambda: pvlib_modes(instants, scalar_pos, "numba"))
        attempt("pysolar", lambda: pysolar_modes(instants, scalar_pos, leap_warnings))
        attempt("ephem", lambda: ephem_modes(instants, range(len(instants))))

    list_ns = ours["loop_ns"]["list"]
    native_ns = native.get("ns")
    result = {
        "ours_calc_ns": ours["calc_ns"],
        "ours_noop_call_ns": ours["noop_ns"],
        "ours_loop_ns": ours["loop_ns"],
        "native_ns": native_ns,
        "ratio_calc_to_native": (ours["calc_ns"] / native_ns) if native_ns else None,
        "ratio_basis": "peer ns per position / ours_loop_ns['list']",
        "peers": [
            {
                "name": r.name,
                "mode": r.mode,
                "ns": r.ns,
                "max_dzenith": r.agreement.max_dzenith,
                "max_dazimuth": r.agreement.max_dazimuth,
                "ratio_to_ours_list": r.ns / list_ns,
                "n": r.agreement.n,
                "n_sun_up": r.agreement.n_up,
                "max_dzenith_sun_up": r.agreement.max_dzenith_up,
                "max_dazimuth_sun_up": r.agreement.max_dazimuth_up,
                "samples_ns": r.samples,
                "note": r.note,
            }
            for r in peers
        ],
        "list_loop_beats_every_peer": all(list_ns < r.ns for r in peers) if peers else None,
        "skipped": skipped,
        "native": {
            "source": "bench/native_timer.cpp: spa_calculate over the same instants, "
            "linked against the libspa.so that _vexo loaded",
            **{k: v for k, v in native.items() if k != "ns"},
        },
        "spa_bench": spa_bench,
        "ours": {
            "samples_ns": ours["samples"],
            "failures": ours["failures"],
            "overload_max_difference_vs_list": ours["overload_mismatch"],
            "module": ours["module"],
        },
        "counts": {
            "instants": len(instants),
            "sites": len(inst.SITES),
            "scalar_instants": len(scalar_pos),
            "repeat": args.repeat,
            "peer_repeat": args.peer_repeat,
            "years": [inst.FIRST.year, inst.END.year - 1],
            "delta_t": inst.DELTA_T,
            "seed": args.seed,
        },
        "pysolar_warnings": sorted(leap_warnings),
        "openblas_env_unset": _OPENBLAS_UNSET,
        "machine": machine(),
        "versions": versions(),
        "date": started.replace(microsecond=0).isoformat(),
    }

    if args.json:
        print(json.dumps(result, indent=2))
    else:
        print_table(result)
    return 0


def print_table(r: dict) -> None:
    c = r["counts"]
    m = r["machine"]
    print(
        f"vexo {r['versions']['vexo']} — {c['instants']} instants at {c['sites']} sites, "
        f"{c['years'][0]}–{c['years'][1]}, delta_t {c['delta_t']:g} s; "
        f"medians of {c['repeat']} runs (peer modes {c['peer_repeat']})"
    )
    print(f"{r['date']}, {m['nproc']} CPUs, {m['cpu']}, Python {m['python']}")
    if r["openblas_env_unset"]:
        print(f"unset in this process before numpy loaded: {', '.join(r['openblas_env_unset'])}")
    print()
    rows = [
        ("calc_sun_position() alone, prepared calculator", r["ours_calc_ns"]),
        ("set_local_datetime(list of six) + calc", r["ours_loop_ns"]["list"]),
        ("set_local_datetime(text) + calc", r["ours_loop_ns"]["text"]),
        ("set_local_datetime(datetime) + calc", r["ours_loop_ns"]["datetime"]),
        ("native spa_calculate (C timer, same instants)", r["native_ns"]),
        ("has_set_observatory() (a call that does no work)", r["ours_noop_call_ns"]),
    ]
    print(f"{'vexo':<52} {'ns/call':>10}")
    for label, ns in rows:
        print(f"{label:<52} {fmt_ns(ns):>10}")
    sb = r["spa_bench"]
    for name, ns in sb.get("per_call_ns", {}).items():
        print(f"{'spa_bench ' + name + ' (its own 512 records)':<52} {fmt_ns(ns):>10}")
    if "error" in sb:
        print(f"spa_bench: {sb['error']}")
    elif "binary" in sb:
        print(f"spa_bench: {sb['binary']}")
    if r["ratio_calc_to_native"]:
        print(f"ours_calc_ns / native_ns = {r['ratio_calc_to_native']:.2f}")
    nat = r["native"]
    if "error" in nat:
        print(f"native: {nat['error']}")
    else:
        print(
            f"native vs ours: max |dzenith| {nat['max_dzenith_vs_ours']:.1e}°, "
            f"max |dazimuth| {nat['max_dazimuth_vs_ours']:.1e}° (library {nat['library']})"
        )
    mism = r["ours"]["overload_max_difference_vs_list"]
    if mism:
        print(
            "text/datetime overloads vs list: max difference "
            + ", ".join(f"{k} {v:.1e}" for k, v in mism.items())
        )
    for kind, why in r["ours"]["failures"].items():
        print(f"set_local_datetime({kind}) fails: {why}")

    print()
    print("peers: ns per position; ratio = peer ns / our set_local_datetime(list) + calc loop ns;")
    print(
        "max |d| in degrees over all compared instants, and over those with the sun up (our zenith < 90)"
    )
    head = (
        f"{'peer':<8} {'mode':<58} {'n':>6} {'ns/pos':>11} {'ratio':>8} "
        f"{'max dzen':>9} {'max daz':>9} {'up dzen':>9} {'up daz':>9}"
    )
    print(head)
    print("-" * len(head))
    for p in r["peers"]:
        print(
            f"{p['name']:<8} {p['mode']:<58} {p['n']:>6} {fmt_ns(p['ns']):>11} "
            f"{p['ratio_to_ours_list']:>8.1f} {fmt_deg(p['max_dzenith']):>9} {fmt_deg(p['max_dazimuth']):>9} "
            f"{fmt_deg(p['max_dzenith_sun_up']):>9} {fmt_deg(p['max_dazimuth_sun_up']):>9}"
        )
    for s in r["skipped"]:
        print(f"{s['name']}{' ' + s['mode'] if 'mode' in s else ''}: skipped — {s['reason']}")
    notes = {(p["name"], p["note"]) for p in r["peers"] if p["note"]}
    for name, note in sorted(notes):
        print(f"note, {name}: {note}")
    if r["pysolar_warnings"]:
        print(
            "pysolar warned: "
            + "; ".join(r["pysolar_warnings"][:3])
            + (" ..." if len(r["pysolar_warnings"]) > 3 else "")
        )
    if r["list_loop_beats_every_peer"] is not None:
        print()
        if r["list_loop_beats_every_peer"]:
            print("our list loop is faster per position than every peer mode above")
        else:
            faster = [
                f"{p['name']} {p['mode']}"
                for p in r["peers"]
                if p["ns"] <= r["ours_loop_ns"]["list"]
            ]
            print("our list loop is NOT faster than: " + "; ".join(faster))


if __name__ == "__main__":
    sys.exit(main())
