"""What the outputs asked of vexo.solar_position cost: pvlib's six default columns
against two of them (zenith and azimuth), the distance alone, and every output,
on the workloads of bench/batch.py (a dense minutely year at one site, and random
instants each at a site of its own), on one thread and on every core.

ΔT and UT1 - UTC are given, so that the figures are the engine's and the
allocation's alone. The rounds of all calls take turns, so that a burst of load
on the shared machine spreads over all of them; the figures are medians.

    .venv/bin/python bench/outputs.py [--repeat N] [--json]
"""

from __future__ import annotations

import argparse
import json
import os
import statistics

import batch
from timing import log, machine, timed, versions

# None: the default. "all" is every output of vexo.OUTPUTS, aoi with a surface.
CHOICES = {
    "default (6)": None,
    "zenith, azimuth": ["zenith", "azimuth"],
    "earth_sun_distance": ["earth_sun_distance"],
    "all (15)": "all",
}
SURFACE = dict(surface_tilt=30.0, surface_azimuth=180.0)


def calls(threads_all: int) -> dict:
    import vexo

    everything = list(vexo.OUTPUTS)
    dense = batch.dense_times()
    random = batch.random_observations()
    site, fixed = batch.site_arguments(), batch.fixed_earth_rotation()
    workloads = {"dense year": dict(time=dense, **site), "random instants": random}
    out = {}
    for workload, arguments in workloads.items():
        for threads in (1, threads_all):
            for choice, outputs in CHOICES.items():
                extra = {}
                if outputs == "all":
                    outputs, extra = everything, SURFACE

                def call(arguments=arguments, outputs=outputs, extra=extra, threads=threads):
                    return vexo.solar_position(
                        **arguments, **fixed, **extra, outputs=outputs, threads=threads
                    )

                out[(workload, threads, choice)] = (call, len(arguments["time"]))
    return out


def run(repeat: int, threads_all: int) -> dict:
    timed_calls = calls(threads_all)
    log(f"outputs: {len(timed_calls)} calls, {repeat} rounds ...")
    for call, _ in timed_calls.values():
        call()  # warm-up
    samples = {key: [] for key in timed_calls}
    for _ in range(repeat):
        for key, (call, count) in timed_calls.items():
            samples[key].append(timed(call) / count)
    rows = []
    for (workload, threads, choice), values in samples.items():
        default = statistics.median(samples[(workload, threads, "default (6)")])
        ns = statistics.median(values)
        rows.append(
            {
                "workload": workload,
                "threads": threads,
                "outputs": choice,
                "ns_per_position": ns,
                "to_default": ns / default,
            }
        )
    return {"rows": rows, "repeat": repeat, "machine": machine(), "versions": versions()}


def table(result: dict) -> str:
    lines = [
        "| work | threads | outputs | ns per position | × default |",
        "| --- | ---: | --- | ---: | ---: |",
    ]
    for row in result["rows"]:
        lines.append(
            f"| {row['workload']} | {row['threads']} | {row['outputs']} "
            f"| {row['ns_per_position']:.1f} | {row['to_default']:.2f} |"
        )
    return "\n".join(lines)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=9, help="rounds (default 9)")
    parser.add_argument("--json", action="store_true", help="one JSON object on stdout")
    args = parser.parse_args()
    result = run(args.repeat, len(os.sched_getaffinity(0)))
    print(json.dumps(result, indent=2) if args.json else table(result))


if __name__ == "__main__":
    main()
