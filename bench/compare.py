#!/usr/bin/env python3
"""How fast vexo gives the sun's position, next to the native library it wraps and
to the other Python packages that do the same, and how far their answers lie from
ours on the same instants.

    python bench/compare.py [--json] [--count N] [--repeat R] [--batch-repeat R]

The per-call figures come from ours.py, native.py and one module per peer
(pvlib_peer.py, pysolar_peer.py, ephem_peer.py); the many-positions-a-call figures
from batch.py; the sun over a global grid of hourly intervals from interval.py; the sun
events beside PyEphem, astral and pvlib from events.py; the site's skyline (positions
with a profile, events over it, skylines from an elevation model) from skyline.py; the
single-axis trackers beside pvlib from tracking.py.

Every figure is a median over repeated runs within this one process, so that the
ratios between them hold on a shared, noisy machine even when the absolute
nanoseconds do not. Nothing here is a test: it asserts nothing about speed.

The figures of one observation a call time the record's module _vexo, which only
CPython 3.10 has; elsewhere they are left out, with the reason, and the rest runs.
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
import json  # noqa: E402
import subprocess  # noqa: E402
import sys  # noqa: E402
from collections.abc import Callable  # noqa: E402
from pathlib import Path  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parent))

import batch  # noqa: E402
import events as events_bench  # noqa: E402
import instants as inst  # noqa: E402
import interval  # noqa: E402
import skyline  # noqa: E402
import timing  # noqa: E402
import tracking as tracking_bench  # noqa: E402
import users  # noqa: E402
from ephem_peer import ephem_modes  # noqa: E402
from native import NativeTimer, run_spa_bench  # noqa: E402
from ours import run_ours  # noqa: E402
from pvlib_peer import pvlib_modes  # noqa: E402
from pysolar_peer import pysolar_modes  # noqa: E402
from timing import (  # noqa: E402
    Mode,
    PeerResult,
    fmt_deg,
    fmt_ns,
    log,
    machine,
    measure,
    versions,
)


def main(argv=None) -> int:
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
    ap.add_argument(
        "--batch-repeat",
        type=int,
        default=9,
        help="rounds of the batch calls: a dense year and 100,000 random instants (default 9)",
    )
    ap.add_argument("--no-batch", action="store_true", help="leave out the batch calls")
    ap.add_argument(
        "--users-repeat",
        type=int,
        default=3,
        help="rounds of the hourly years, small calls, site loops, sustained calls and "
        "the AVX2 child (default 3)",
    )
    ap.add_argument(
        "--no-users",
        action="store_true",
        help="leave out the hourly years, small calls, site loops, sustained calls and AVX2 path",
    )
    ap.add_argument(
        "--interval-repeat",
        type=int,
        default=3,
        help="rounds of the hourly intervals of a global grid for a month (default 3)",
    )
    ap.add_argument(
        "--no-interval", action="store_true", help="leave out the hourly intervals of a grid"
    )
    ap.add_argument(
        "--events-repeat",
        type=int,
        default=5,
        help="rounds of the sun events: a year at one site and 100,000 random pairs (default 5)",
    )
    ap.add_argument("--no-events", action="store_true", help="leave out the sun events")
    ap.add_argument(
        "--horizon-repeat",
        type=int,
        default=5,
        help="rounds of the skyline's positions, events and elevation model (default 5)",
    )
    ap.add_argument("--no-horizon", action="store_true", help="leave out the site's skyline")
    ap.add_argument(
        "--tracking-repeat",
        type=int,
        default=3,
        help="rounds of the single-axis tracker beside pvlib (default 3)",
    )
    ap.add_argument("--no-tracking", action="store_true", help="leave out the trackers")
    ap.add_argument("--quiet", action="store_true", help="no progress on stderr")
    args = ap.parse_args(argv)
    timing.set_quiet(args.quiet)
    if min(args.count, args.repeat, args.peer_repeat, args.scalar_count, args.batch_repeat,
           args.users_repeat) < 1:  # fmt: skip
        ap.error("counts and repeats must be positive")

    started = dt.datetime.now(dt.timezone.utc)
    instants = inst.make(args.count, args.seed)
    scalar_pos = inst.spread(instants, args.scalar_count)

    peers: list[PeerResult] = []
    skipped: list[dict] = []
    leap_warnings: set[str] = set()

    try:
        import _vexo  # noqa: F401  (the timer must link the library this maps)
    except ImportError as e:
        # Only CPython 3.10 has the record's module: the figures of one observation
        # a call are left out, the batch, interval and events figures are not.
        per_call = f"_vexo not importable ({e}): it is built for CPython 3.10 alone"
        log(f"vexo: {per_call}; the figures of one observation a call are left out")
        skipped.append({"name": "_vexo", "reason": per_call})
        ours, native = None, {"error": f"skipped: {per_call}"}
    else:
        log(f"vexo: {len(instants)} instants at {len(inst.SITES)} sites, {args.repeat} runs ...")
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

    # The peers' figures of one observation a call are compared with ours.
    if not args.no_peers and ours is not None:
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

    batch_figures = {"error": "skipped (--no-batch)"}
    if not args.no_batch:
        batch_figures = batch.run(
            args.batch_repeat, machine()["nproc"], with_pvlib=not args.no_peers
        )

    # Where users are: hourly years, small calls, a loop over sites, calls again and
    # again, and the AVX2 path, added to the batch object (bench/users.py).
    if not args.no_batch and not args.no_users:
        added = users.run(
            args.users_repeat, machine()["nproc"], batch_figures, with_pvlib=not args.no_peers
        )
        batch_figures.update(added["figures"])
        batch_figures["users_requirements"] = added["requirements"]

    interval_figures = {"error": "skipped (--no-interval)"}
    if not args.no_interval:
        interval_figures = interval.run(args.interval_repeat)
    events_figures = {"error": "skipped (--no-events)"}
    if not args.no_events:
        events_figures = events_bench.run(
            args.events_repeat, machine()["nproc"], with_peers=not args.no_peers
        )

    horizon_figures = {"error": "skipped (--no-horizon)"}
    if not args.no_horizon:
        horizon_figures = skyline.run(args.horizon_repeat)

    tracking_figures = {"error": "skipped (--no-tracking)"}
    if not args.no_tracking:
        try:
            tracking_figures = tracking_bench.run(args.tracking_repeat)
        except ImportError as e:  # pvlib and numba come with the bench extra
            tracking_figures = {"error": f"not importable: {e}"}

    list_ns = ours["loop_ns"]["list"] if ours else None
    native_ns = native.get("ns")
    result = {
        "ours_calc_ns": ours["calc_ns"] if ours else None,
        "ours_noop_call_ns": ours["noop_ns"] if ours else None,
        "ours_loop_ns": ours["loop_ns"] if ours else None,
        "native_ns": native_ns,
        "ratio_calc_to_native": (ours["calc_ns"] / native_ns) if ours and native_ns else None,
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
        "batch": batch_figures,
        "interval": interval_figures,
        "events": events_figures,
        "horizon": horizon_figures,
        "tracking": tracking_figures,
        "native": {
            "source": "bench/native_timer.cpp: spa_calculate over the same instants, "
            "linked against the libvexo_spa.so that _vexo loaded",
            **{k: v for k, v in native.items() if k != "ns"},
        },
        "spa_bench": spa_bench,
        "ours": (
            {
                "samples_ns": ours["samples"],
                "failures": ours["failures"],
                "overload_max_difference_vs_list": ours["overload_mismatch"],
                "module": ours["module"],
            }
            if ours
            else None
        ),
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
    if r["ours"]:
        print_per_call(r)
    else:
        print()
        for s in r["skipped"]:
            print(f"{s['name']}{' ' + s['mode'] if 'mode' in s else ''}: skipped — {s['reason']}")
    print_batch(r["batch"])
    print_interval(r["interval"])
    events_bench.print_events(r["events"])
    skyline.print_skyline(r["horizon"])
    tracking_bench.print_tracking(r["tracking"])


def print_per_call(r: dict) -> None:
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


def print_interval(i: dict) -> None:
    print()
    if "error" in i:
        print(f"interval: {i['error']}")
        return
    g, e = i["grid"], i["midpoint_shortcut_error"]
    print(
        f"interval: {g['intervals']:,} hourly intervals ({g['sites']:,} sites, {g['hours']} "
        f"hours), {i['threads']} threads: {i['hourly_grid_ns_per_interval']:.1f} ns an "
        f"interval, {i['instant_ns_per_position']:.1f} ns an instant "
        f"({i['ratio_interval_to_instant']:.2f}×, required at most {i['required_ratio']:g}×)"
    )
    print(
        f"midpoint shortcut in mean cos zenith: largest {e['largest']:.4f}, typical "
        f"{e['median_daylit']:.2g} (median over daylit intervals), mean {e['mean_daylit']:.2g}"
    )


def print_batch(b: dict) -> None:
    print()
    if "error" in b:
        print(f"batch: {b['error']}")
        return
    theirs = b.get("pvlib_numba", {})
    print(
        f"batch: ns per position, one call for all positions ({b['threads']} threads for all "
        "cores); pvlib: spa.solar_position with numba"
    )
    head = f"{'work':<48} {'vexo':>9} {'pvlib numba':>12} {'× faster':>9}"
    print(head)
    print("-" * len(head))
    # (label, our row, pvlib's row): the default call first, as users make it.
    rows = [
        ("dense year of minutes, defaults, 1 thread", "dense_default_1thread", "dense_1thread"),
        ("dense year of minutes, defaults, all cores", "dense_default_all", "dense_all"),
        ("100,000 random instants, defaults, 1 thread", "random_default_1thread", "random_1thread"),
        ("100,000 random instants, defaults, all cores", "random_default_all", "random_all"),
        ("ten years of minutes, defaults, 1 thread", "dense_decade_default_1thread", None),
        ("ten years of minutes, defaults, all cores", "dense_decade_default_all", None),
        ("dense year of minutes, delta_t given, 1 thread", "dense_1thread", "dense_1thread"),
        ("dense year of minutes, delta_t given, all cores", "dense_all", "dense_all"),
        ("100,000 random instants, delta_t given, 1 thread", "random_1thread", "random_1thread"),
        ("100,000 random instants, delta_t given, all", "random_all", "random_all"),
        ("a minutely 1950, defaults, 1 thread", "dense_1950_default_1thread", None),
        ("a minutely 1950, delta_t given, 1 thread", "dense_1950_1thread", None),
        ("a minutely 2060, defaults, 1 thread", "dense_2060_default_1thread", None),
        ("a minutely 2060, delta_t given, 1 thread", "dense_2060_1thread", None),
        ("dense year, 1 thread, the binding fed arrays", "dense_1thread_binding_only", None),
        ("one instant a call (ns per call)", "one_instant_call", None),
        ("random, one call per instant at its site", None, "random_per_site_call_1thread"),
    ]
    for label, key, peer_key in rows:
        ours = b.get(f"{key}_ns") if key else None
        peer = theirs.get(f"{peer_key}_ns") if peer_key else None
        ratio = f"{peer / ours:>9.1f}" if ours and peer else f"{'':>9}"
        print(f"{label:<48} {fmt_ns(ours):>9} {fmt_ns(peer):>12} {ratio}")
    if "sg2_dense_ns" in b:
        print(
            f"sg2 (one thread, its own delta T, one site): dense year {fmt_ns(b['sg2_dense_ns'])}, "
            f"random instants {fmt_ns(b['sg2_random_ns'])}; dense, defaults, 1 thread: "
            f"{b['sg2_dense_ns'] / b['dense_default_1thread_ns']:.1f}× faster"
        )
    elif "sg2_error" in b:
        print(f"sg2: {b['sg2_error']}")
    if "dense_peak_extra_mb" in b:
        print(
            f"dense year: peak resident memory +{b['dense_peak_extra_mb']:.1f} MB for "
            f"{b['dense_output_mb']:.1f} MB of output arrays (defaults: "
            f"+{b['dense_defaults_peak_extra_mb']:.1f} MB), in a fresh process"
        )
    if "decade_defaults_peak_extra_mb" in b:
        print(
            f"ten years, defaults: peak resident memory +{b['decade_defaults_peak_extra_mb']:.1f} MB "
            f"for {b['decade_output_mb']:.1f} MB of output arrays"
        )
    elif "memory_error" in b:
        print(f"memory: {b['memory_error']}")
    agreement = b.get("dense_agreement_with_pvlib")
    if agreement:
        print(
            f"dense year against pvlib: max |dzenith| {agreement['max_dzenith']:.1e}°, "
            f"max |dazimuth| {agreement['max_dazimuth']:.1e}°"
        )
    for key, verdict in b.get("requirements", {}).items():
        if "cost" in verdict:
            print(
                f"required {key}: {verdict['cost']:.3f} of the given call <= {verdict['bound']}: "
                + ("met" if verdict["met"] else "NOT MET")
            )
        elif "ratio" in verdict:
            print(
                f"required {key}: {verdict['ratio']:.1f}× >= {verdict['required']}×: "
                + ("met" if verdict["met"] else "NOT MET")
            )
        else:
            print(
                f"required {key}: {verdict['extra_mb']:.1f} MB <= {verdict['bound_mb']:.1f} MB: "
                + ("met" if verdict["met"] else "NOT MET")
            )
    if theirs.get("note"):
        print(f"note, pvlib: {theirs['note']}")
    print_users(b)


def print_users(b: dict) -> None:
    """The rows of bench/users.py: the main path's and the AVX2 child's side by side."""
    if "isa" not in b:
        return
    child = b.get("avx2", {})
    print()
    print(f"where users are: the main rows on {b['isa']}, beside the AVX2 path (a child process)")
    if "error" in child:
        print(f"avx2: {child['error']}")
    head = f"{'work':<52} {b['isa']:>11} {'x86-64-v3':>11} {'pvlib numba':>12}"
    print(head)
    print("-" * len(head))

    def get(figures, path):
        for part in path:
            figures = figures.get(part, {}) if isinstance(figures, dict) else {}
        return figures if isinstance(figures, float) else None

    def cell(value, unit):
        return f"{'':>11}" if value is None else f"{value:>9.3g}{unit:>2}"

    rows = [
        ("hourly year, defaults, 1 thread (ns a position)", ("hourly_1thread_ns",), None, "ns"),
        ("hourly year, defaults, all cores (ns a position)", ("hourly_all_ns",), None, "ns"),
        *(
            (f"sustained: {what} (ns a position)", ("sustained", f"{key}_ns"),
             ("sustained", "pvlib_numba", f"{peer}_ns"), "ns")
            for what, key, peer in (
                ("dense year, defaults, 1 thread", "dense_default_1thread", "dense_1thread"),
                ("dense year, defaults, all cores", "dense_default_all", "dense_all"),
                ("random instants, defaults, 1 thread", "random_default_1thread", "random_1thread"),
                ("random instants, defaults, all cores", "random_default_all", "random_all"),
            )
        ),
        *(
            (f"one call of {n} through {kind} (µs)", ("small_call_us", kind, str(n)),
             ("small_call_us", "pvlib_numba", str(n)), "us")
            for kind in ("numpy", "index")
            for n in users.SMALL_COUNTS
        ),
        (f"{users.LOOP_SITES:,} sites × an hourly year, a call a site, 1 thread (s)",
         ("site_loop", "vexo_1thread_s"), ("site_loop", "pvlib_numba_1thread_s"), "s"),
        (f"{users.LOOP_SITES:,} sites × an hourly year, a call a site, all cores (s)",
         ("site_loop", "vexo_all_s"), ("site_loop", "pvlib_numba_all_s"), "s"),
    ]  # fmt: skip
    for label, path, peer, unit in rows:
        peer_value = get(b, peer) if peer else None
        print(f"{label:<52} {cell(get(b, path), unit)} {cell(get(child, path), unit)} "
              f"{cell(peer_value, unit)}")  # fmt: skip
    for where, verdicts in ((b["isa"], b.get("users_requirements", {})),
                            ("x86-64-v3", child.get("requirements", {}))):  # fmt: skip
        for key, verdict in verdicts.items():
            value = verdict.get("ratio", verdict.get("us"))
            bound = verdict.get("required", verdict.get("bound"))
            print(f"required ({where}) {key}: {value:.3g} against {bound}: "
                  + ("met" if verdict["met"] else "NOT MET"))  # fmt: skip
    if b.get("pvlib_note"):
        print(f"note, pvlib: {b['pvlib_note']}")


if __name__ == "__main__":
    sys.exit(main())
