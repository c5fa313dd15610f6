"""Our own Python API, one call per instant: prepared calculators alone, and
set_local_datetime with each of its three overloads followed by calc_sun_position,
over the instants of instants.py."""

from __future__ import annotations

import statistics
from collections.abc import Callable

import instants as inst
from timing import timed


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
