"""What every measurement of the benchmark shares: progress on stderr, a wall-clock
timer that holds the collector off, the agreement between two answers, one way of
asking a peer (a Mode) and its measured result, and a note of the machine and the
package versions that a figure belongs to."""

from __future__ import annotations

import gc
import os
import platform
import statistics
import subprocess
import sys
import time
from collections.abc import Callable
from dataclasses import dataclass, field

_QUIET = False


def set_quiet(quiet: bool) -> None:
    global _QUIET
    _QUIET = quiet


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
    # vexo is the distribution vexo-solar; the name vexo belongs to another project.
    for key, pkg in (
        ("vexo", "vexo-solar"),
        ("pvlib", "pvlib"),
        ("numba", "numba"),
        ("numpy", "numpy"),
        ("pandas", "pandas"),
        ("pysolar", "pysolar"),
        ("ephem", "ephem"),
    ):
        try:
            out[key] = metadata.version(pkg)
        except metadata.PackageNotFoundError:
            out[key] = None
    try:
        import vexo

        # Which build ran: a wheel and a build from source have the same version.
        out["vexo_location"] = os.path.dirname(vexo.__file__)
    except ImportError:
        out["vexo_location"] = None
    out["VEXO_ISA"] = os.environ.get("VEXO_ISA")
    return out


def fmt_ns(ns: float | None) -> str:
    if ns is None:
        return "—"
    return f"{ns:,.0f}" if ns >= 100 else f"{ns:.1f}"


def fmt_deg(d: float) -> str:
    return f"{d:.2e}"
