"""The native library under our module: a small C++ timer (native_timer.cpp) linked
against the very libvexo_spa.so that the engine loaded, fed the same instants, and the Google
Benchmark binary spa_bench."""

from __future__ import annotations

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

import instants as inst
from timing import Agreement, log

HERE = Path(__file__).resolve().parent
REPO = HERE.parent


def loaded_libspa() -> str | None:
    """The libvexo_spa.so that the imported engine actually mapped, so the native timer
    links the same build and not some other copy on the machine."""
    import vexo._engine

    try:
        with open("/proc/self/maps") as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 6 and Path(parts[-1]).name.startswith("libvexo_spa.so"):
                    return parts[-1]
    except OSError:
        pass
    libs = Path(vexo.__file__).resolve().parents[1] / "vexo.libs" / "libvexo_spa.so"
    return str(libs) if libs.exists() else None


class NativeTimer:
    """bench/native_timer.cpp, built against the libvexo_spa.so that the engine loaded and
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
